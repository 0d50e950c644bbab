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
#include "output_choice.h"
#include "probe.h"
#include "screen.h"
#include "command_table.h"
#include "files.h"
#include "smf_bytes.h"
#include "velmora_files.h"

namespace {

MidiNote made_on(uint64_t tick, uint8_t key) { return on(tick, key, 127); }
MidiNote made_off(uint64_t tick, uint8_t key) { return off(tick, key, 0); }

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

// The file Save writes belongs to the song shown, whichever way undo and
// redo went: undo of New and Open brings back the song's file (or none),
// an ordinary step leaves it, and Save As gives the song shown its file.
struct SaveTargetCase {
    const char* name;
    // Runs with the files A (a copy of a real song), B and C.
    std::function<void(HistoryScreen&, const std::vector<std::string>&)> act;
    int written; // the file Ctrl+S then writes: 0 A, 1 B, 2 C; -1 when it asks for one
};

void PrintTo(const SaveTargetCase& c, std::ostream* os) { *os << c.name; }

class SaveTarget : public ::testing::TestWithParam<SaveTargetCase> {};

void open_file(HistoryScreen& s, const std::string& path) {
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, path});
    s.chord('O', true);
}

void save_as(HistoryScreen& s, const std::string& path) {
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, path});
    s.chord('S', true, true);
}

void undo(HistoryScreen& s) { s.chord('Z', true); }
void redo(HistoryScreen& s) { s.chord('Z', true, true); }
void edit(HistoryScreen& s) { s.right_click(450, 62); }

TEST_P(SaveTarget, IsTheFileOfTheSongShown) {
    const SaveTargetCase& c = GetParam();
    HistoryScreen s;
    TempDir dir;
    const std::vector<std::string> files = {(dir / "a.mid").string(), (dir / "b.mid").string(),
                                            (dir / "c.mid").string(), (dir / "asked.mid").string()};
    write_file(files[0], read_file(CORPUS_DIR / "tonejs__bach_format0.mid")); // 3,642 bytes
    c.act(s, files);
    ASSERT_TRUE(s.t.app.message.empty()) << s.t.app.message;
    std::vector<Bytes> before;
    for (const std::string& f : files) before.push_back(read_file(f));
    const size_t asked = s.dialog.asked.size();

    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, files[3]});
    s.chord('S', true);
    const size_t written = c.written < 0 ? 3 : static_cast<size_t>(c.written);
    EXPECT_EQ(s.dialog.asked.size(), asked + (c.written < 0 ? 1u : 0u));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        if (i == written) {
            EXPECT_EQ(read_file(files[i]), export_midi_bytes(s.t.app).value());
        } else {
            EXPECT_EQ(read_file(files[i]), before[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTarget,
    ::testing::Values(
        SaveTargetCase{"OpenUndone",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           undo(s);
                       },
                       -1},
        SaveTargetCase{"OpenUndoneAndRedone",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           undo(s);
                           redo(s);
                       },
                       0},
        SaveTargetCase{"AnEditUndoneAfterSaveAs",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           edit(s);
                           save_as(s, f[1]);
                           undo(s);
                       },
                       1},
        SaveTargetCase{"OpenUndoneBackToASavedSong",
                       [](HistoryScreen& s, const auto& f) {
                           save_as(s, f[1]);
                           open_file(s, f[0]);
                           undo(s);
                       },
                       1},
        SaveTargetCase{"NewUndone",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           s.chord('N', true);
                           undo(s);
                       },
                       0},
        SaveTargetCase{"New",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           s.chord('N', true);
                       },
                       -1},
        SaveTargetCase{"OpenRedoneAfterSaveAs",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           save_as(s, f[1]);
                           undo(s);
                           redo(s);
                       },
                       1},
        // B holds the new song, saved over the first one's: back at the
        // first song, Save asks instead of writing over it.
        SaveTargetCase{"AFileSavedByAnotherSong",
                       [](HistoryScreen& s, const auto& f) {
                           save_as(s, f[1]);
                           s.chord('N', true);
                           save_as(s, f[1]);
                           undo(s);
                       },
                       -1},
        // Opened again to undo edits, then undone: B holds a version of
        // this song, and gets the edits back.
        SaveTargetCase{"ReopenedAndUndone",
                       [](HistoryScreen& s, const auto& f) {
                           save_as(s, f[1]);
                           edit(s);
                           open_file(s, f[1]);
                           undo(s);
                       },
                       1},
        SaveTargetCase{"SaveAsWhileTheOpenIsUndone",
                       [](HistoryScreen& s, const auto& f) {
                           open_file(s, f[0]);
                           undo(s);
                           save_as(s, f[2]);
                           redo(s);
                           undo(s);
                       },
                       2}),
    [](const ::testing::TestParamInfo<SaveTargetCase>& case_info) { return std::string(case_info.param.name); });

// A command given while a drag holds a note ends the drag first, as if the
// button were let go there: the drag is one complete step, the command acts
// on the song as the drag left it, and the rest of the press does nothing.
struct DragCommandCase {
    const char* name;
    std::function<void(HistoryScreen&)> command;
    // What the song is after the command, from the song as the drag left it.
    std::function<void(HistoryScreen&, const SongState& dragged)> check;
};

void PrintTo(const DragCommandCase& c, std::ostream* os) { *os << c.name; }

class CommandsDuringADrag : public ::testing::TestWithParam<DragCommandCase> {};

TEST_P(CommandsDuringADrag, EndTheDragFirst) {
    const DragCommandCase& c = GetParam();
    HistoryScreen s;
    TempDir dir;
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, (dir / "saved.mid").string()});
    const SongState start = state_of(s.t.app);
    s.right_click(450, 62); // a step before the drag
    // The end of the note of key 60 (0..480), five pixels right.
    s.canvas_point_at(205, row_middle(60));
    s.frames(1);
    s.gui.press(0);
    s.frames(1);
    for (int i = 1; i <= 5; ++i) {
        s.canvas_point_at(205.0f + static_cast<float>(i), row_middle(60));
        s.frames(1);
    }
    const SongState dragged = state_of(s.t.app);
    ASSERT_EQ(dragged.events[1], made_off(520, 60));

    c.command(s);
    const SongState commanded = state_of(s.t.app);
    c.check(s, dragged);
    // The rest of the press: further over the notes, up a row, let go.
    for (int i = 1; i <= 5; ++i) {
        s.canvas_point_at(210.0f + 20.0f * static_cast<float>(i), row_middle(64));
        s.frames(1);
    }
    s.gui.release(0);
    s.frames(2);
    EXPECT_EQ(describe(state_of(s.t.app)), describe(commanded));

    // Every change is in the history, back to the start and forth again (to
    // the drag's end where the command undid it).
    const SongState end = s.t.app.history.can_redo() ? dragged : state_of(s.t.app);
    while (s.t.app.history.can_undo()) ASSERT_TRUE(s.t.app.history.undo(s.t.app));
    EXPECT_EQ(describe(state_of(s.t.app)), describe(start));
    while (s.t.app.history.can_redo()) ASSERT_TRUE(s.t.app.history.redo(s.t.app));
    EXPECT_EQ(describe(state_of(s.t.app)), describe(end));
}

const auto unchanged = [](HistoryScreen& s, const SongState& dragged) {
    EXPECT_EQ(describe(state_of(s.t.app)), describe(dragged));
};

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsDuringADrag,
    ::testing::Values(
        DragCommandCase{"Undo", [](HistoryScreen& s) { s.chord('Z', true); },
                        [](HistoryScreen& s, const SongState&) {
                            // The drag's step is undone, and only it.
                            EXPECT_EQ(s.t.app.notes.to_vector()[1], off(480, 60));
                            EXPECT_EQ(s.t.app.notes.size(), 6u);
                            EXPECT_EQ(s.t.app.history.undo_steps(), 1u);
                            EXPECT_EQ(s.t.app.history.redo_steps(), 1u);
                        }},
        DragCommandCase{"Redo", [](HistoryScreen& s) { s.chord('Y', true); }, unchanged},
        DragCommandCase{"Delete", [](HistoryScreen& s) { s.chord(ImGuiKey_Delete); },
                        [](HistoryScreen& s, const SongState& dragged) {
                            // The held note goes; the note after it stays 960..1440.
                            std::vector<MidiNote> expected = dragged.events;
                            expected.erase(expected.begin(), expected.begin() + 2);
                            EXPECT_EQ(describe(s.t.app.notes.to_vector()), describe(expected));
                        }},
        DragCommandCase{"Up", [](HistoryScreen& s) { s.chord(ImGuiKey_UpArrow); },
                        [](HistoryScreen& s, const SongState&) {
                            EXPECT_EQ(s.t.app.notes.to_vector()[0], made_on(0, 61));
                            EXPECT_EQ(s.t.app.notes.to_vector()[1], made_off(520, 61));
                        }},
        DragCommandCase{"Escape", [](HistoryScreen& s) { s.chord(ImGuiKey_Escape); }, unchanged},
        DragCommandCase{"Play", [](HistoryScreen& s) { s.chord(ImGuiKey_Space); },
                        [](HistoryScreen& s, const SongState&) { EXPECT_TRUE(s.t.app.playing); }},
        DragCommandCase{"New", [](HistoryScreen& s) { s.chord('N', true); },
                        [](HistoryScreen& s, const SongState&) { EXPECT_TRUE(s.t.app.notes.empty()); }},
        DragCommandCase{"Open",
                        [](HistoryScreen& s) {
                            s.dialog.answers.front().text = (CORPUS_DIR / "jazzsoft__test-c-major-scale.mid").string();
                            s.chord('O', true);
                        },
                        [](HistoryScreen& s, const SongState&) { EXPECT_EQ(s.t.app.notes.size(), 16u); }},
        DragCommandCase{"Save", [](HistoryScreen& s) { s.chord('S', true); },
                        [](HistoryScreen& s, const SongState& dragged) {
                            TestApp read;
                            ASSERT_TRUE(read.app.import_midi(s.t.app.file_path).ok());
                            EXPECT_EQ(read.app.notes.to_vector()[2], dragged.events[1]);
                        }},
        DragCommandCase{"Resolution", [](HistoryScreen& s) { choose_resolution(s.t.app, 960); },
                        [](HistoryScreen& s, const SongState&) {
                            EXPECT_EQ(s.t.app.notes.to_vector()[1], made_off(1040, 60));
                        }},
        DragCommandCase{"Track", [](HistoryScreen& s) { choose_track(s.t.app, 1); }, unchanged},
        DragCommandCase{"Instrument", [](HistoryScreen& s) { choose_program(s.t.app, 41); },
                        [](HistoryScreen& s, const SongState&) { EXPECT_EQ(s.t.app.track_programs[0], 41); }},
        DragCommandCase{"Output",
                        [](HistoryScreen& s) {
                            auto ports = std::make_shared<FakePorts>();
                            ports->ports = {OutputPort{128, 0, "Synth", "Synth input port"}};
                            s.t.app.connection = std::make_unique<SoundingOutput>(std::make_unique<FakeSequencer>(ports));
                            choose_output(s.t.app, ports->ports[0]);
                            ASSERT_TRUE(ports->connected.has_value());
                        },
                        unchanged}),
    [](const ::testing::TestParamInfo<DragCommandCase>& case_info) { return std::string(case_info.param.name); });

// A command during a press that holds no note: a right or left click on
// the grid that the command came in the middle of is no click.
TEST(History, APressACommandEndedIsNoClick) {
    for (const int button : {0, 1}) {
        SCOPED_TRACE(button == 0 ? "left" : "right");
        HistoryScreen s;
        s.canvas_point_at(700, row_middle(70));
        s.frames(1);
        const float playhead = s.t.app.position_ms;
        s.gui.press(button);
        s.frames(1);
        s.chord(ImGuiKey_Escape);
        s.gui.release(button);
        s.frames(2);
        EXPECT_EQ(s.t.app.notes.size(), 4u);
        EXPECT_EQ(s.t.app.position_ms, playhead);
    }
}

// The Tempo window's slider is held the same way: Ctrl+Z takes its step
// back, and moving on sets no tempo until the release.
TEST(History, ACommandEndsATempoDrag) {
    HistoryScreen s;
    s.t.app.tempo_window_open = true;
    s.settle();
    const std::optional<WindowFacts> w = drawn_window("Tempo");
    ASSERT_TRUE(w.has_value());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float x = w->pos.x + style.WindowPadding.x + 40.0f;
    const float y = w->pos.y + ImGui::GetFrameHeight() + style.WindowPadding.y + ImGui::GetFrameHeight() / 2.0f;
    const uint32_t before = s.t.app.tempo;
    s.gui.move_mouse(ImVec2(x, y));
    s.frames(1);
    s.gui.press(0);
    s.frames(1);
    for (int i = 1; i <= 5; ++i) {
        s.gui.move_mouse(ImVec2(x + 10.0f * static_cast<float>(i), y));
        s.frames(1);
    }
    const uint32_t dragged = s.t.app.tempo;
    ASSERT_NE(dragged, before);
    s.chord('Z', true);
    EXPECT_EQ(s.t.app.tempo, before);
    for (int i = 6; i <= 10; ++i) {
        s.gui.move_mouse(ImVec2(x + 10.0f * static_cast<float>(i), y));
        s.frames(1);
    }
    EXPECT_EQ(s.t.app.tempo, before);
    s.gui.release(0);
    s.frames(1);
    EXPECT_EQ(s.t.app.tempo, before);
    EXPECT_EQ(s.t.app.history.undo_steps(), 0u);
    s.chord('Z', true, true);
    EXPECT_EQ(s.t.app.tempo, dragged);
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
    // The rule for a command given while a drag is held.
    EXPECT_TRUE(s.shows("During a drag"));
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
