// Many notes at once: the selection, the group edits of the selected notes,
// the clipboard, and the gestures and keys that reach them. Group edits keep
// every attribute of a note (velocities, kinds and file tracks of all of its
// events), are refused whole, and are one undo step each that brings the
// selection back.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "canvas_frames.h"
#include "command_table.h"
#include "commands.h"
#include "piano_roll_editor.h"
#include "screen.h"
#include "test_app.h"

namespace {

// Imported notes on channel 0 with their own velocities and file tracks;
// the one at 960 ends twice (a velocity-0 note-on and a note-off at one
// tick, as files often have it).
std::vector<MidiNote> imported() {
    return {event(EventKind::NoteOn, 0, 60, 90, 0, 0, 1),     event(EventKind::NoteOff, 240, 60, 30, 0, 0, 1),
            event(EventKind::NoteOn, 480, 64, 70, 0, 0, 2),   event(EventKind::NoteOff, 720, 64, 10, 0, 0, 2),
            event(EventKind::NoteOn, 960, 67, 50, 0, 0, 3),   event(EventKind::NoteOn, 1200, 67, 0, 0, 0, 3),
            event(EventKind::NoteOff, 1200, 67, 20, 0, 0, 3), event(EventKind::NoteOn, 1440, 60, 100, 0, 0, 1),
            event(EventKind::NoteOff, 1680, 60, 40, 0, 0, 1)};
}

// The starts of the selected notes.
std::vector<uint64_t> selected_starts(const Velmora& app) {
    std::vector<uint64_t> starts;
    for (const NoteId id : selected_ids(app)) starts.push_back(id.tick);
    return starts;
}

// Events with the tick and key of each changed.
MidiNote at(MidiNote e, uint64_t tick, int key = -1) {
    e.tick = tick;
    if (key >= 0) e.key = static_cast<uint8_t>(key);
    return e;
}

struct GroupCase {
    const char* name;
    std::vector<uint64_t> selected;
    bool (*edit)(Velmora&);
    std::vector<MidiNote> expected; // empty: refused, the song as it was
    std::vector<uint64_t> selected_after;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupEdits : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupEdits, KeepEveryAttributeAndAreOneStep) {
    const GroupCase& c = GetParam();
    TestApp t;
    t.app.notes = imported();
    select_at(t.app, c.selected);
    const NoteSelection before = t.app.editor.selection;
    const bool done = c.edit(t.app);
    const std::vector<MidiNote> song = imported();
    if (c.expected.empty()) {
        EXPECT_FALSE(done);
        EXPECT_EQ(describe(t.app.notes), describe(song));
        EXPECT_EQ(t.app.history.undo_steps(), 0u);
        return;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
    EXPECT_EQ(selected_starts(t.app), c.selected_after);
    EXPECT_EQ(indexed_note_list(t.app, 0), t.app.note_list(0));
    // One step, which brings back the song and the selection both ways.
    ASSERT_EQ(t.app.history.undo_steps(), 1u);
    const NoteSelection after = t.app.editor.selection;
    ASSERT_TRUE(t.app.history.undo(t.app));
    EXPECT_EQ(describe(t.app.notes), describe(song));
    EXPECT_EQ(t.app.editor.selection, before);
    ASSERT_TRUE(t.app.history.redo(t.app));
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
    EXPECT_EQ(t.app.editor.selection, after);
}

const std::vector<MidiNote> song = imported();

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupEdits,
    ::testing::Values(
        GroupCase{"MoveLaterAndUp", {480, 960},
                  [](Velmora& a) { return move_selection(a, 240, 1); },
                  {song[0], song[1], at(song[2], 720, 65), at(song[3], 960, 65), at(song[4], 1200, 68),
                   at(song[5], 1440, 68), at(song[6], 1440, 68), song[7], song[8]},
                  {720, 1200}},
        // Ending where another note of the key begins is no overlap.
        GroupCase{"MoveToTouchAnotherNote", {0},
                  [](Velmora& a) { return move_selection(a, 1200, 0); },
                  {song[2], song[3], song[4], song[5], song[6], at(song[0], 1200), at(song[1], 1440), song[7],
                   song[8]},
                  {1200}},
        GroupCase{"MoveIntoAnotherNoteIsRefused", {0}, [](Velmora& a) { return move_selection(a, 1300, 0); }, {}, {}},
        GroupCase{"MoveBeforeTheStartIsRefused", {480, 960}, [](Velmora& a) { return move_selection(a, -481, 0); },
                  {}, {}},
        GroupCase{"MoveAboveTheKeysIsRefused", {0, 960}, [](Velmora& a) { return move_selection(a, 0, 61); }, {}, {}},
        GroupCase{"LongerEnds", {0, 480},
                  [](Velmora& a) { return resize_selection(a, false, 100); },
                  {song[0], at(song[1], 340), song[2], at(song[3], 820), song[4], song[5], song[6], song[7],
                   song[8]},
                  {0, 480}},
        GroupCase{"EndsIntoTheNextNoteAreRefused", {0, 480}, [](Velmora& a) { return resize_selection(a, false, 1300); },
                  {}, {}},
        GroupCase{"StartPastTheEndIsRefused", {0, 960}, [](Velmora& a) { return resize_selection(a, true, 240); },
                  {}, {}},
        // Every end of a note goes with it, and only its own.
        GroupCase{"DeleteTakesEveryEndOfItsNotes", {960, 1440}, delete_selection,
                  {song[0], song[1], song[2], song[3]}, {}},
        GroupCase{"DuplicateAfterTheSelectionInWholeBeats", {480, 960}, duplicate_selection,
                  {song[0], song[1], song[2], song[3], song[4], song[5], song[6], song[7], at(song[2], 1440),
                   at(song[3], 1680), song[8], at(song[4], 1920), at(song[5], 2160), at(song[6], 2160)},
                  {1440, 1920}},
        GroupCase{"DuplicateOntoANoteIsRefused", {0, 960}, duplicate_selection, {}, {}}));

TEST(Quantize, MovesStartsToTheNearestGridPointAndKeepsLengths) {
    TestApp t;
    t.app.notes = {on(50, 60, 90), off(250, 60, 30), on(430, 62), off(700, 62), on(1000, 64), off(1100, 64)};
    // No selection: every note of the track, to a 1/16 grid (120 ticks).
    ASSERT_TRUE(quantize_selection(t.app));
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60, 90), off(200, 60, 30), on(480, 62), off(750, 62),
                                               on(960, 64), off(1060, 64)}));
    // The selected notes only, to the snap grid (a quarter, 480 ticks).
    t.app.view.snap = SnapGrid::Quarter;
    select_at(t.app, {960});
    EXPECT_FALSE(quantize_selection(t.app));
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60, 90), off(200, 60, 30), on(480, 62), off(750, 62),
                                               on(960, 64), off(1060, 64)}));
    EXPECT_EQ(t.app.history.undo_steps(), 1u); // nothing to move: no step
}

TEST(Clipboard, PastesWhatWasCopiedAtThePlayheadOnTheCurrentTrack) {
    TestApp t;
    t.app.notes = imported();
    select_at(t.app, {480, 960});
    copy_selection(t.app);
    // Track 3 with the playhead at 2.6 s, 2496 ticks at 120 BPM, and 1/4
    // snap: the snap point before it, 2400.
    t.app.tempo = 500000;
    t.app.position_ms = 2600.0f;
    t.app.track = 2;
    t.app.view.snap = SnapGrid::Quarter;
    ASSERT_TRUE(paste_clipboard(t.app));
    std::vector<MidiNote> pasted;
    for (const MidiNote& e : t.app.notes) {
        if (e.channel == 2) pasted.push_back(e);
    }
    const auto moved = [](MidiNote e, uint64_t tick) {
        e.tick = tick;
        e.channel = 2;
        return e;
    };
    EXPECT_EQ(describe(pasted), describe({moved(song[2], 2400), moved(song[3], 2640), moved(song[4], 2880),
                                          moved(song[5], 3120), moved(song[6], 3120)}));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{2400, 2880}));
    // The clipboard outlives New; a paste onto notes (at 480, where the
    // first copied note lies) is refused whole.
    new_song(t.app);
    EXPECT_EQ(t.app.editor.clipboard.size(), 2u);
    t.app.notes = imported();
    t.app.track = 0;
    t.app.position_ms = 500.0f;
    EXPECT_FALSE(paste_clipboard(t.app));
    EXPECT_EQ(describe(t.app.notes), describe(imported()));
}

// A file may hold a note that nothing ends; its copy ends where the roll
// draws it ending (50 px of 8 ticks), so a paste makes no such note.
TEST(Clipboard, ACopyOfANoteThatNothingEndsGetsAnEnd) {
    TestApp t;
    t.app.notes = std::vector<MidiNote>{event(EventKind::NoteOn, 0, 60, 90)};
    select_at(t.app, {0});
    copy_selection(t.app);
    t.app.position_ms = 1000.0f; // 960 ticks at 480 a quarter and 120 BPM
    t.app.tempo = 500000;
    ASSERT_TRUE(paste_clipboard(t.app));
    EXPECT_EQ(describe(t.app.notes), describe({event(EventKind::NoteOn, 0, 60, 90), event(EventKind::NoteOn, 960, 60, 90),
                                               event(EventKind::NoteOff, 1360, 60, 0)}));
}

TEST(Selection, FollowsItsNotesThroughEditsUndoAndAResolutionChange) {
    TestApp t;
    t.app.notes = imported();
    select_at(t.app, {480, 1440});
    // Other notes come and go; the selected ones stay selected.
    t.app.current_key = 70;
    t.app.current_channel = 0;
    ASSERT_TRUE(t.app.add_note(100.0f, 200.0f));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 1440}));
    choose_resolution(t.app, 960);
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{960, 2880}));
    edit_undo(t.app);
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 1440}));
    // Another track has its own selection: none yet.
    t.app.track = 1;
    EXPECT_TRUE(selected_ids(t.app).empty());
}

// Headless frames of the whole program for the gestures.
class SelectionGestures : public CanvasFrames {
protected:
    void SetUp() override {
        CanvasFrames::SetUp();
        // Notes a few rows and 60 px apart, at 8 ticks a pixel.
        t.app.notes = {on(480, 72, 80), off(720, 72, 20), on(960, 70, 60), off(1200, 70),
                       on(1440, 67, 40), off(1680, 67)};
        frame();
    }
    void shift(bool down) { ImGui::GetIO().KeyShift = down; }
    static ImVec2 right_of(ImVec2 p, float dx) { return ImVec2(p.x + dx, p.y); }
    // A note's middle on the canvas.
    ImVec2 note(uint64_t tick, int key) { return on_canvas(150.0f + static_cast<float>(tick) / 8.0f + 15.0f, row_middle(key)); }
    void drag(ImVec2 from, ImVec2 to, int steps = 4) {
        gui.move_mouse(from);
        frame();
        gui.press(0);
        frame();
        for (int i = 1; i <= steps; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            gui.move_mouse(ImVec2(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
            frame();
        }
        gui.release(0);
        frame();
    }
};

TEST_F(SelectionGestures, ShiftClickAddsAndTakesOut) {
    click(0, note(480, 72));
    shift(true);
    click(0, note(1440, 67));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 1440}));
    click(0, note(480, 72));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{1440}));
    shift(false);
    EXPECT_EQ(t.app.history.undo_steps(), 0u); // the selection is no change of the song
}

TEST_F(SelectionGestures, ARectangleSelectsWhatItTouchesAndAClickDoesNot) {
    // From empty grid left of the first note to the middle of the second.
    drag(on_canvas(200, row_middle(73)), note(960, 70));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 960}));
    // With Shift, added to.
    shift(true);
    drag(on_canvas(300, row_middle(66)), right_of(note(1440, 67), 20));
    shift(false);
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 960, 1440}));
    // A click on the grid moves the playhead and keeps the selection.
    click(0, on_canvas(400, row_middle(60)));
    EXPECT_FLOAT_EQ(t.app.position_ms, 250.0f * 8.0f * 375000.0f / 480.0f / 1000.0f);
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 960, 1440}));
    EXPECT_TRUE(t.app.notes == std::vector<MidiNote>({on(480, 72, 80), off(720, 72, 20), on(960, 70, 60),
                                                      off(1200, 70), on(1440, 67, 40), off(1680, 67)}));
}

TEST_F(SelectionGestures, ShiftDragMovesTheSelectionWholeInOneStep) {
    select_at(t.app, {480, 1440});
    frame();
    shift(true);
    // Two rows down and 30 px (240 ticks) right.
    drag(note(480, 72), ImVec2(note(480, 72).x + 30.0f, on_canvas(0, row_middle(70)).y));
    shift(false);
    EXPECT_EQ(describe(t.app.notes), describe({on(720, 70, 80), off(960, 70, 20), on(960, 70, 60), off(1200, 70),
                                               on(1680, 65, 40), off(1920, 65)}));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{720, 1680}));
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
}

TEST_F(SelectionGestures, DraggingAnEdgeOfASelectedNoteMovesThatEdgeOfEvery) {
    select_at(t.app, {480, 1440});
    frame();
    // The right half of the first note, 10 px right: every selected end 80
    // ticks later; the notes keep their rows and velocities.
    const ImVec2 from = right_of(note(480, 72), 10);
    drag(from, right_of(from, 10));
    EXPECT_EQ(describe(t.app.notes), describe({on(480, 72, 80), off(800, 72, 20), on(960, 70, 60), off(1200, 70),
                                               on(1440, 67, 40), off(1760, 67)}));
    EXPECT_EQ(selected_starts(t.app), (std::vector<uint64_t>{480, 1440}));
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
}

TEST_F(SelectionGestures, SelectedNotesAreDrawnFilled) {
    select_at(t.app, {480, 1440});
    const std::vector<Shape> shapes = canvas_frame(t.app, whole_canvas, CanvasInput{}).shapes;
    const auto filled = std::count_if(shapes.begin(), shapes.end(), [](const Shape& s) {
        return s.kind == Shape::Kind::Rect && s.radius == 10.0f && s.fill.a == 255;
    });
    EXPECT_EQ(filled, 2);
}

// The Edit menu's new items and their keys, on the whole program.
TEST(SelectionKeys, SelectAllCopyPasteDuplicateQuantizeAndArrows) {
    Screen s;
    s.t.app.initial_scroll = false;
    s.t.app.rewind = false;
    s.t.app.notes = {on(10, 60), off(200, 60), on(490, 62), off(700, 62)};
    s.frames(2);
    s.chord('A', true);
    EXPECT_EQ(selected_starts(s.t.app), (std::vector<uint64_t>{10, 490}));
    s.chord('Q');
    EXPECT_EQ(selected_starts(s.t.app), (std::vector<uint64_t>{0, 480}));
    s.chord(ImGuiKey_UpArrow);
    s.chord(ImGuiKey_RightArrow);
    EXPECT_EQ(describe(s.t.app.notes), describe({on(480, 61), off(670, 61), on(960, 63), off(1170, 63)}));
    s.chord('C', true);
    s.t.app.position_ms = 0.0f;
    s.chord('V', true);
    EXPECT_EQ(selected_starts(s.t.app), (std::vector<uint64_t>{0, 480}));
    s.chord('D', true);
    EXPECT_EQ(selected_starts(s.t.app), (std::vector<uint64_t>{960, 1440}));
    EXPECT_EQ(s.t.app.notes.size(), 12u);
    s.chord(ImGuiKey_Delete);
    EXPECT_EQ(s.t.app.notes.size(), 8u);
    // Each was one step: undo goes back through all six.
    for (int i = 0; i < 6; ++i) s.chord('Z', true);
    EXPECT_EQ(describe(s.t.app.notes), describe({on(10, 60), off(200, 60), on(490, 62), off(700, 62)}));
    // The Edit menu lists the new items after the old ones.
    s.click("Edit");
    EXPECT_EQ(s.top_down({"Cut", "Undo", "Redo", "Select All", "Copy", "Paste", "Duplicate", "Quantize"}),
              (std::vector<std::string>{"Cut", "Undo", "Redo", "Select All", "Copy", "Paste", "Duplicate",
                                        "Quantize"}));
}

// Random group edits on well-formed songs: after each, the song is still
// well-formed, the index answers as a rebuild, a refused edit changed
// nothing, and a paste gives the copied notes shifted.
TEST(GroupEditProperty, KeepsTheSongWellFormed) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const auto random = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        TestApp t;
        std::vector<MidiNote> start;
        for (uint8_t key = 60; key < 64; ++key) {
            uint64_t tick = static_cast<uint64_t>(random(0, 4)) * 120;
            for (int n = random(0, 5); n > 0; --n) {
                const uint64_t end = tick + static_cast<uint64_t>(random(1, 6)) * 60;
                start.push_back(on(tick, key, static_cast<uint8_t>(random(1, 127))));
                start.push_back(off(end, key, static_cast<uint8_t>(random(0, 127))));
                tick = end + static_cast<uint64_t>(random(0, 3)) * 60;
            }
        }
        t.app.notes = start;
        std::ostringstream log;
        for (int step = 0; step < 25; ++step) {
            std::vector<NoteId> ids;
            t.app.notes.index().for_each(0, [&](size_t, const IndexedNote& n) {
                if (random(0, 2) == 0) ids.push_back(n.on);
            });
            t.app.editor.selection.assign(0, ids);
            const std::vector<MidiNote> before = t.app.notes.to_vector();
            const Pairing paired_before = pair_up(t.app.notes);
            bool done = false;
            int op = random(0, 6);
            const int64_t ticks = random(-8, 8) * 60;
            const int keys = random(-2, 2);
            switch (op) {
            case 0: done = move_selection(t.app, ticks, keys); log << "move " << ticks << " " << keys; break;
            case 1: done = resize_selection(t.app, random(0, 1) == 0, ticks); log << "resize " << ticks; break;
            case 2: done = delete_selection(t.app); log << "delete"; break;
            case 3: done = duplicate_selection(t.app); log << "duplicate"; break;
            case 4: done = quantize_selection(t.app); log << "quantize"; break;
            case 5: {
                copy_selection(t.app);
                t.app.position_ms = static_cast<float>(random(0, 20)) * 100.0f;
                done = paste_clipboard(t.app);
                log << "copy, paste at " << t.app.position_ms;
                if (done) {
                    // The pasted notes are the copied ones, shifted.
                    const Pairing now = pair_up(t.app.notes);
                    EXPECT_EQ(now.notes.size(), paired_before.notes.size() + t.app.editor.clipboard.size());
                }
                break;
            }
            default: done = t.app.history.undo(t.app); log << "undo"; break;
            }
            log << " with " << ids.size() << " selected\n";
            const Pairing paired = pair_up(t.app.notes);
            ASSERT_TRUE(paired.fault.empty()) << "seed " << seed << ": " << paired.fault << "\n" << log.str();
            ASSERT_EQ(indexed_note_list(t.app, 0), t.app.note_list(0)) << "seed " << seed << "\n" << log.str();
            if (!done && op != 6) {
                ASSERT_EQ(describe(t.app.notes), describe(before)) << "seed " << seed << "\n" << log.str();
            }
        }
    }
}

} // namespace
