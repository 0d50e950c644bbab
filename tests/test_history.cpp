// Undo and redo through whole frames, and the keyboard: every kind of step
// gives back exactly the song as it was before it and, redone, as it was
// after it; a drag is one step however many frames it takes; a new change
// drops what was undone; the history's memory grows with what was changed,
// not with the song.
#include <gtest/gtest.h>

#include <functional>

#include "commands.h"
#include "drawfns.h"
#include "instruments.h"
#include "probe.h"
#include "screen.h"
#include "command_table.h"
#include "files.h"
#include "smf_bytes.h"

namespace {

// What a step must give back: the events and the song's fields.
struct SongState {
    std::vector<MidiNote> events;
    SongFields fields;
    friend bool operator==(const SongState&, const SongState&) = default;
};

SongState state_of(const Velmora& app) { return {app.notes.to_vector(), song_fields(app)}; }

std::string describe(const SongState& s) {
    std::ostringstream out;
    out << "tempo " << s.fields.tempo << " resolution " << s.fields.resolution << " program[0] "
        << int(s.fields.track_programs[0]) << '\n'
        << ::describe(s.events);
    return out.str();
}

struct HistoryScreen : Screen {
    HistoryScreen() {
        frames(8); // the start-up scroll
        t.app.notes = {on(0, 60), off(480, 60), on(960, 64, 90), off(1440, 64, 30)};
        t.app.history.clear();
        t.app.selected_note = 0;
        frames(1);
    }
    void right_click(float x, int key) {
        canvas_point_at(x, row_middle(key));
        frames(1);
        gui.press(1);
        frames(1);
        gui.release(1);
        frames(1);
    }
    // Pressed on the canvas, moved a pixel a frame for `steps` frames.
    void drag(float x, int key, int steps, float dx) {
        canvas_point_at(x, row_middle(key));
        frames(1);
        gui.press(0);
        frames(1);
        for (int i = 1; i <= steps; ++i) {
            canvas_point_at(x + dx * static_cast<float>(i), row_middle(key));
            frames(1);
        }
        gui.release(0);
        frames(1);
    }
};

struct StepCase {
    const char* name;
    std::function<void(HistoryScreen&)> act;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class UndoSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(UndoSteps, GiveBackTheSongBeforeAndAfter) {
    HistoryScreen s;
    const SongState before = state_of(s.t.app);
    GetParam().act(s);
    const SongState after = state_of(s.t.app);
    ASSERT_NE(describe(after), describe(before)) << "the step changed nothing";
    ASSERT_EQ(s.t.app.history.undo_steps(), 1u);

    s.t.app.playing = true;
    s.chord('Z', true);
    EXPECT_EQ(describe(state_of(s.t.app)), describe(before));
    EXPECT_FALSE(s.t.app.playing); // undo stops playback as Stop does
    s.chord('Z', true, true);
    EXPECT_EQ(describe(state_of(s.t.app)), describe(after));
    s.chord('Z', true);
    s.chord('Y', true); // the other redo key
    EXPECT_EQ(describe(state_of(s.t.app)), describe(after));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UndoSteps,
    ::testing::Values(
        StepCase{"RightClick", [](HistoryScreen& s) { s.right_click(450, 62); }},
        StepCase{"Drag", [](HistoryScreen& s) { s.drag(205, 60, 30, 1.0f); }},
        StepCase{"CutFromTheMenu",
                 [](HistoryScreen& s) {
                     s.click("Edit");
                     s.click("Cut");
                 }},
        StepCase{"CutWithDelete", [](HistoryScreen& s) { s.chord(ImGuiKey_Delete); }},
        StepCase{"Instrument",
                 [](HistoryScreen& s) {
                     s.click("Instrument");
                     s.point_at("40 - 47");
                     s.click("41 Viola");
                 }},
        StepCase{"Resolution",
                 [](HistoryScreen& s) {
                     s.click("Resolution");
                     s.click("960");
                 }},
        StepCase{"TempoSliderDrag",
                 [](HistoryScreen& s) {
                     s.t.app.tempo_window_open = true;
                     s.settle();
                     const std::optional<WindowFacts> w = drawn_window("Tempo");
                     ASSERT_TRUE(w.has_value());
                     const ImGuiStyle& style = ImGui::GetStyle();
                     const float y = w->pos.y + ImGui::GetFrameHeight() + style.WindowPadding.y +
                                     ImGui::GetFrameHeight() / 2.0f;
                     s.gui.move_mouse(ImVec2(w->pos.x + style.WindowPadding.x + 40.0f, y));
                     s.frames(1);
                     s.gui.press(0);
                     s.frames(1);
                     for (int i = 1; i <= 10; ++i) {
                         s.gui.move_mouse(ImVec2(w->pos.x + style.WindowPadding.x + 40.0f + 5.0f * static_cast<float>(i), y));
                         s.frames(1);
                     }
                     s.gui.release(0);
                     s.frames(1);
                     s.t.app.tempo_window_open = false;
                     s.frames(1);
                 }},
        StepCase{"New", [](HistoryScreen& s) { s.chord('N', true); }},
        StepCase{"Open",
                 [](HistoryScreen& s) {
                     s.dialog.answers.push_back(
                         {PathChoice::Outcome::Chosen, (CORPUS_DIR / "jazzsoft__test-c-major-scale.mid").string()});
                     s.chord('O', true);
                 }},
        StepCase{"SemitoneUp", [](HistoryScreen& s) { s.chord(ImGuiKey_UpArrow); }},
        StepCase{"OctaveDown", [](HistoryScreen& s) { s.chord(ImGuiKey_DownArrow, false, true); }},
        StepCase{"BeatRight", [](HistoryScreen& s) { s.chord(ImGuiKey_RightArrow); }}),
    [](const ::testing::TestParamInfo<StepCase>& case_info) { return std::string(case_info.param.name); });

TEST(History, ADragOfThirtyFramesIsOneStep) {
    HistoryScreen s;
    s.drag(205, 60, 30, 1.0f);
    EXPECT_EQ(s.t.app.history.undo_steps(), 1u);
    EXPECT_EQ(s.t.app.notes.to_vector()[1].tick, 480u + 30u * 8u);
    s.chord('Z', true);
    EXPECT_EQ(s.t.app.notes.to_vector()[1], off(480, 60));
    EXPECT_EQ(s.t.app.history.undo_steps(), 0u);
}

TEST(History, ANewChangeDropsWhatWasUndone) {
    HistoryScreen s;
    s.right_click(450, 62);
    s.right_click(600, 62);
    s.chord('Z', true);
    EXPECT_EQ(s.t.app.history.redo_steps(), 1u);
    s.right_click(800, 62);
    EXPECT_EQ(s.t.app.history.redo_steps(), 0u);
    EXPECT_EQ(s.t.app.history.undo_steps(), 2u);
    s.chord('Z', true, true); // nothing to redo
    EXPECT_EQ(s.t.app.notes.size(), 8u);
}

TEST(History, KeyMovesAreRefusedWhereADragWouldBe) {
    HistoryScreen s;
    // The note at 0..480 of key 60 cannot move a beat left (before the
    // start), nor up to key 64 where another note lies at 960..1440 once
    // moved two beats right; it can move up a semitone.
    s.chord(ImGuiKey_LeftArrow);
    s.chord(ImGuiKey_RightArrow);
    s.chord(ImGuiKey_RightArrow);
    EXPECT_EQ(s.t.app.history.undo_steps(), 2u);
    for (int i = 0; i < 4; ++i) s.chord(ImGuiKey_UpArrow); // 61, 62, 63: the fourth would reach 64
    EXPECT_EQ(s.t.app.history.undo_steps(), 5u);
    const std::optional<IndexedNote> moved = s.t.app.notes.index().at(0, static_cast<size_t>(s.t.app.selected_note));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->key, 63u);
    EXPECT_EQ(moved->on.tick, 960u);
    // The moved note sounds at its new place.
    EXPECT_EQ(s.t.app.current_key, 63u);
}

TEST(History, TypingIntoTheTempoBoxIsNotAShortcut) {
    HistoryScreen s;
    s.t.app.tempo_window_open = true;
    s.settle();
    const std::optional<WindowFacts> w = drawn_window("Tempo");
    ASSERT_TRUE(w.has_value());
    // Double-click on the number box to type into it.
    const ScreenText bpm = s.only("BPM");
    const ImVec2 box(bpm.min.x - 40.0f, bpm.center().y);
    s.gui.move_mouse(box);
    s.frames(1);
    for (int i = 0; i < 2; ++i) {
        s.gui.press(0);
        s.frames(1);
        s.gui.release(0);
        s.frames(1);
    }
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    s.chord(ImGuiKey_Delete);
    s.chord(ImGuiKey_Space);
    EXPECT_EQ(s.t.app.notes.size(), 4u);
    EXPECT_FALSE(s.t.app.playing);
}

TEST(History, SpacePlaysAndStopsAndHomeGoesToTheStart) {
    HistoryScreen s;
    s.t.app.position_ms = 900.0f;
    s.chord(ImGuiKey_Space);
    EXPECT_TRUE(s.t.app.playing);
    s.chord(ImGuiKey_Space);
    EXPECT_FALSE(s.t.app.playing);
    s.chord(ImGuiKey_Home);
    EXPECT_EQ(s.t.app.position_ms, 0.0f); // once the view is back at the start
}

TEST(History, SaveWritesTheOpenedFileWithoutADialog) {
    HistoryScreen s;
    TempDir dir;
    const auto path = (dir / "song.mid").string();
    // Without a file, Save asks as Save As does.
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, path});
    s.chord('S', true);
    EXPECT_EQ(s.dialog.asked, (std::vector<std::string>{"save"}));
    const Bytes first = read_file(path);
    s.right_click(450, 62);
    s.chord('S', true);
    EXPECT_EQ(s.dialog.asked.size(), 1u);
    EXPECT_NE(read_file(path), first);
    TestApp reread;
    ASSERT_TRUE(reread.app.import_midi(path).ok());
    EXPECT_EQ(reread.app.notes.size(), 7u); // the six events and the file's tempo
    // Save As always asks.
    s.chord('S', true, true);
    EXPECT_EQ(s.dialog.asked.size(), 2u);
}

TEST(History, MenusShowTheirShortcutsBesideTheLabels) {
    HistoryScreen s;
    s.click("File");
    for (const char* label : {"New", "Open", "Save", "Save As", "Quit"}) EXPECT_TRUE(s.shows(label)) << label;
    EXPECT_EQ(s.top_down({"New", "Open", "Save", "Save As", "Quit"}),
              (std::vector<std::string>{"New", "Open", "Save", "Save As", "Quit"}));
    for (const char* label : {"New", "Open", "Save", "Save As", "Quit"}) {
        const std::string shortcut = keys_text(command(label), false);
        const ScreenText text = s.only(shortcut);
        EXPECT_GT(text.min.x, s.only("Save As").max.x) << label;
    }
    s.click("Edit");
    EXPECT_EQ(s.top_down({"Cut", "Undo", "Redo"}), (std::vector<std::string>{"Cut", "Undo", "Redo"}));
    s.click("Help");
    s.click("Keys and mouse");
    EXPECT_TRUE(s.t.app.help_window_open);
    EXPECT_TRUE(s.shows("Right click on a key row"));
}

// The memory of a thousand steps in a song of 100,000 events: in proportion
// to what the steps changed, far inside the budget.
TEST(History, AThousandStepsInALargeSongStayWithinTheBudget) {
    Velmora app = record_with_notes(50000);
    app.current_channel = 0;
    for (int i = 0; i < 1000; ++i) {
        const HistoryScope step(app);
        app.current_key = static_cast<uint64_t>(90 + i % 30);
        (void)app.add_note(static_cast<float>(i * 480), static_cast<float>(i * 480 + 200));
    }
    EXPECT_EQ(app.history.undo_steps(), 1000u);
    EXPECT_LE(app.history.bytes(), History::BUDGET);
    EXPECT_LE(app.history.bytes(), 1000u * 1024u); // well under a kilobyte a step
    ::testing::Test::RecordProperty("history_bytes_for_1000_steps", std::to_string(app.history.bytes()));
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(app.history.undo(app));
    EXPECT_EQ(app.notes.size(), 100000u);
}

// A step that changes the whole song (New, Open, a resolution) keeps the
// other version of the song once, and undo and redo trade it with the list
// instead of copying it.
TEST(History, AWholeSongStepHoldsOneCopyOfTheOtherSong) {
    Velmora app = record_with_notes(50000);
    const std::vector<MidiNote> song = app.notes.to_vector();
    new_song(app);
    const size_t song_bytes = song.size() * sizeof(EventEntry);
    EXPECT_GE(app.history.bytes(), song_bytes);
    EXPECT_LT(app.history.bytes(), song_bytes + 4096);
    ASSERT_TRUE(app.history.undo(app));
    EXPECT_EQ(app.notes.to_vector(), song);
    EXPECT_LT(app.history.bytes(), 4096u); // it now holds the empty song
    ASSERT_TRUE(app.history.redo(app));
    EXPECT_TRUE(app.notes.empty());
    EXPECT_GE(app.history.bytes(), song_bytes);
}

} // namespace
