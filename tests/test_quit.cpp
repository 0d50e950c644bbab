// Quitting without losing work: whether the song has changed since it was
// last made new, opened or saved, through random sequences of edits, undo,
// redo, saves and changes made outside any step; and the question every way
// of quitting asks when it has, answered with the mouse and the keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "editing.h"
#include "file_menu.h"
#include "files.h"
#include "playback.h"
#include "probe.h"
#include "resolution.h"
#include "screen.h"
#include "seeds.h"

namespace {

const std::string scale_file = (CORPUS_DIR / "jazzsoft__test-c-major-scale.mid").string();

// What a save keeps of the song: its events and its fields.
struct Content {
    std::vector<MidiNote> events;
    SongFields fields;
    friend bool operator==(const Content&, const Content&) = default;
};

Content content_of(const Velmora& app) { return {app.notes.to_vector(), song_fields(app)}; }

// The user's actions on the song, picked at random, beside a model of what
// the answer must be: the versions the steps made, in a line that undo and
// redo walk, and the place in it of the saved song. A change outside any
// step (the Tempo window writes back the tempo it shows) is a song the line
// does not know; from then on only the weaker rule is checked, that a song
// reported unchanged is the saved one.
class SavedSequence {
public:
    // Odd seeds make no change outside a step, so that the whole sequence
    // is checked against the line of versions.
    explicit SavedSequence(uint32_t seed) : rng_(seed), seed_(seed), outside_allowed_(seed % 2 == 0) {
        app().notes = {on(0, 60), off(480, 60), on(480, 64, 90), off(960, 64)};
        app().history.clear();
        app().history.mark_saved(app());
        saved_ = content_of(app());
    }

    std::string run(int steps) {
        for (int i = 0; i < steps; ++i) {
            log_.push_back(step());
            const bool changed = app().history.changed_since_saved(app());
            std::string fault;
            if (!changed && content_of(app()) != saved_) fault = "reported unchanged, but the song is not the saved one";
            if (exact_ && changed != (place_ != saved_place_))
                fault = changed ? "reported changed, but the song is the saved version"
                                : "reported unchanged, but the song is another version";
            if (!fault.empty()) {
                std::ostringstream out;
                out << "seed " << seed_ << " (replay: VELMORA_SAVED_SEED=" << seed_ << "), after step " << i + 1
                    << ": " << fault << "\nsteps:";
                for (size_t j = 0; j < log_.size(); ++j) out << "\n  " << j + 1 << ": " << log_[j];
                return out.str();
            }
        }
        return {};
    }

private:
    Velmora& app() { return t_.app; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // A step of the history: a kept one adds a version after the current
    // place and drops the versions that were undone.
    void stepped(size_t undo_steps_before) {
        if (app().history.undo_steps() <= undo_steps_before) return;
        ++place_;
        if (saved_place_ >= place_) saved_place_ = -1; // the saved version can no longer come back
    }

    void saved() {
        saved_ = content_of(app());
        saved_place_ = place_;
    }

    std::string select_a_note() {
        const size_t notes = app().notes.index().count(0);
        if (notes == 0) return "";
        app().selected_note = pick(0, static_cast<int>(notes) - 1);
        return " note " + std::to_string(app().selected_note);
    }

    std::string step() {
        const size_t before = app().history.undo_steps();
        switch (pick(0, outside_allowed_ ? 12 : 11)) {
        case 0: {
            const int key = pick(50, 70);
            const int tick = pick(0, 40) * 60;
            app().current_key = static_cast<uint64_t>(key);
            app().current_channel = 0;
            {
                const HistoryScope scope(app());
                (void)app().add_note(static_cast<float>(tick), static_cast<float>(tick + 240));
            }
            stepped(before);
            return "note " + std::to_string(key) + " at " + std::to_string(tick);
        }
        case 1: {
            const std::string note = select_a_note();
            edit_cut(app());
            stepped(before);
            return "cut" + note;
        }
        case 2: {
            const std::string note = select_a_note();
            const int semitones = pick(-2, 2);
            const int ticks = pick(-2, 2) * 120;
            (void)move_selected_note(app(), semitones, ticks);
            stepped(before);
            return "move" + note + " by " + std::to_string(semitones) + " keys, " + std::to_string(ticks) + " ticks";
        }
        case 3: {
            const uint16_t resolution = RESOLUTION_CHOICES[static_cast<size_t>(pick(0, 5))];
            choose_resolution(app(), resolution);
            stepped(before);
            return "resolution " + std::to_string(resolution);
        }
        case 4: {
            const int program = pick(0, 3);
            choose_program(app(), static_cast<uint8_t>(program));
            stepped(before);
            return "instrument " + std::to_string(program);
        }
        case 5: {
            // As the Tempo window: the tempo moves in the frame that opens
            // the step, which is given the fields from before.
            const SongFields fields = song_fields(app());
            const auto tempo = static_cast<uint32_t>(pick(4, 6) * 100000);
            app().tempo = tempo;
            (void)app().history.begin(app(), fields);
            app().history.commit(app());
            stepped(before);
            return "tempo drag to " + std::to_string(tempo);
        }
        case 6:
            if (app().history.undo(app())) --place_;
            return "undo";
        case 7:
            if (app().history.redo(app())) ++place_;
            return "redo";
        case 8:
            app().history.mark_saved(app());
            saved();
            return "save";
        case 9:
            new_song(app());
            stepped(before);
            saved();
            return "new";
        case 10: {
            {
                const HistoryScope scope(app());
                EXPECT_TRUE(app().import_midi(scale_file).ok());
            }
            stepped(before);
            app().history.mark_saved(app());
            saved();
            return "open";
        }
        case 11: {
            // A press on a note that moves nothing: a step that is dropped.
            (void)app().history.begin(app());
            app().history.commit(app());
            stepped(before);
            return "click";
        }
        default: {
            app().tempo = static_cast<uint32_t>(pick(4, 6) * 100000 + 1);
            exact_ = false;
            return "tempo changed outside a step to " + std::to_string(app().tempo);
        }
        }
    }

    TestApp t_;
    std::mt19937 rng_;
    uint32_t seed_;
    std::vector<std::string> log_;
    Content saved_;
    bool outside_allowed_;
    long place_ = 0;
    long saved_place_ = 0;
    bool exact_ = true;
};

TEST(SavedSong, ChangedExactlyWhenTheSongIsAnotherVersionThanTheSavedOne) {
    for (const uint32_t seed : seeds("VELMORA_SAVED_SEED", 200)) {
        SavedSequence sequence(seed);
        const std::string fault = sequence.run(60);
        ASSERT_TRUE(fault.empty()) << fault;
    }
}

TEST(SavedSong, ANewRecordAndAGestureInProgress) {
    TestApp t;
    EXPECT_FALSE(t.app.history.changed_since_saved(t.app));
    // A drag holds its step open from the press: changed once it moves
    // something, not before.
    t.app.notes = {on(0, 60), off(480, 60)};
    t.app.history.clear();
    t.app.history.mark_saved(t.app);
    ASSERT_TRUE(t.app.history.begin(t.app));
    EXPECT_FALSE(t.app.history.changed_since_saved(t.app));
    t.app.current_key = 62;
    (void)t.app.add_note(960, 1200);
    EXPECT_TRUE(t.app.history.changed_since_saved(t.app));
    // Saved in the middle of it, the song is taken as changed after all.
    t.app.history.mark_saved(t.app);
    t.app.history.commit(t.app);
    EXPECT_TRUE(t.app.history.changed_since_saved(t.app));
    t.app.history.mark_saved(t.app);
    EXPECT_FALSE(t.app.history.changed_since_saved(t.app));
}

// ------------------------------------------------------------ the question

struct QuitScreen : Screen {
    QuitScreen() {
        frames(8); // the start-up scroll
        t.app.notes = {on(0, 60), off(480, 60)};
        t.app.history.clear();
        t.app.history.mark_saved(t.app); // as if just opened
    }
    void change_the_song() { choose_resolution(t.app, 960); }
    bool asks() const { return shows("Save changes before closing?"); }
};

struct QuitWay {
    const char* name;
    std::function<void(QuitScreen&)> quit;
};

void PrintTo(const QuitWay& w, std::ostream* os) { *os << w.name; }

class QuitWays : public ::testing::TestWithParam<QuitWay> {};

TEST_P(QuitWays, AnUnchangedSongQuitsAtOnceAndAChangedOneAsksFirst) {
    {
        QuitScreen s;
        GetParam().quit(s);
        EXPECT_TRUE(s.window.closed);
        EXPECT_FALSE(s.asks());
    }
    QuitScreen changed;
    changed.change_the_song();
    GetParam().quit(changed);
    EXPECT_FALSE(changed.window.closed);
    EXPECT_TRUE(changed.asks());
    for (const char* button : {"Save", "Don't Save", "Cancel"}) EXPECT_TRUE(changed.shows(button)) << button;
    // Undone back to the song as it was saved, nothing is lost any more.
    changed.click("Cancel");
    changed.chord('Z', true);
    GetParam().quit(changed);
    EXPECT_TRUE(changed.window.closed);
}

INSTANTIATE_TEST_SUITE_P(
    FileQuitAndCtrlQ, QuitWays,
    ::testing::Values(QuitWay{"Menu",
                              [](QuitScreen& s) {
                                  s.click("File");
                                  s.click("Quit");
                              }},
                      QuitWay{"CtrlQ", [](QuitScreen& s) { s.chord('Q', true); }}),
    [](const ::testing::TestParamInfo<QuitWay>& case_info) { return std::string(case_info.param.name); });

// Each answer, with the mouse and with its keys: whether the window closes
// and what is on disk.
struct Answer {
    const char* name;
    std::function<void(QuitScreen&)> give;
    bool closes;
    bool writes;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class QuitAnswers : public ::testing::TestWithParam<Answer> {};

TEST_P(QuitAnswers, SaveWritesAndQuitsDontSaveQuitsCancelStays) {
    QuitScreen s;
    TempDir dir;
    const std::string path = (dir / "song.mid").string();
    ASSERT_TRUE(s.t.app.export_midi(path).ok());
    s.t.app.file_path = path;
    const std::vector<uint8_t> before = read_file(path);
    s.change_the_song();
    const std::vector<MidiNote> song = s.t.app.notes;
    s.chord('Q', true);
    ASSERT_TRUE(s.asks());

    GetParam().give(s);
    EXPECT_EQ(s.window.closed, GetParam().closes);
    EXPECT_FALSE(s.asks());
    EXPECT_TRUE(s.dialog.asked.empty()); // the song has a file: no dialog
    EXPECT_EQ(read_file(path) != before, GetParam().writes);
    EXPECT_EQ(s.t.app.notes, song);
    // The question takes the keys it answers to and no others.
    if (!GetParam().closes) {
        EXPECT_TRUE(s.t.app.history.changed_since_saved(s.t.app));
        s.chord(ImGuiKey_Space);
        EXPECT_TRUE(s.t.app.playing); // the keys work again
    }
}

INSTANTIATE_TEST_SUITE_P(
    MouseAndKeys, QuitAnswers,
    ::testing::Values(Answer{"SaveButton", [](QuitScreen& s) { s.click("Save"); }, true, true},
                      Answer{"S", [](QuitScreen& s) { s.chord('S'); }, true, true},
                      Answer{"Enter", [](QuitScreen& s) { s.chord(ImGuiKey_Enter); }, true, true},
                      Answer{"DontSaveButton", [](QuitScreen& s) { s.click("Don't Save"); }, true, false},
                      Answer{"D", [](QuitScreen& s) { s.chord('D'); }, true, false},
                      Answer{"CancelButton", [](QuitScreen& s) { s.click("Cancel"); }, false, false},
                      Answer{"Escape", [](QuitScreen& s) { s.chord(ImGuiKey_Escape); }, false, false}),
    [](const ::testing::TestParamInfo<Answer>& case_info) { return std::string(case_info.param.name); });

// A take still being recorded is part of the song: quitting ends it first,
// so that the question covers it, where the song had no change before.
TEST(QuitQuestion, IsAskedForATakeStillBeingRecorded) {
    QuitScreen s;
    control_record(s.t.app);
    s.t.app.keyboard->arrive(std::vector<uint8_t>{0x90, 64, 100}, s.t.clock->now);
    s.frames(1);
    ASSERT_TRUE(s.t.app.take.has_value());
    s.chord('Q', true);
    EXPECT_FALSE(s.window.closed);
    EXPECT_TRUE(s.asks());
    EXPECT_FALSE(s.t.app.take.has_value());
    EXPECT_EQ(s.t.app.notes.size(), 4u);
}

TEST(QuitQuestion, WhileItIsOpenOtherKeysDoNothing) {
    QuitScreen s;
    s.change_the_song();
    s.t.app.selected_note = 0;
    s.chord('Q', true);
    ASSERT_TRUE(s.asks());
    s.t.take_sent();
    s.chord(ImGuiKey_Delete);
    s.chord(ImGuiKey_Space);
    s.chord('N', true);
    EXPECT_EQ(s.t.app.notes.size(), 2u);
    EXPECT_FALSE(s.t.app.playing);
    EXPECT_TRUE(s.asks());
    // Escape answers Cancel and sends no All Notes Off.
    s.chord(ImGuiKey_Escape);
    EXPECT_FALSE(s.asks());
    for (const Message& m : s.t.take_sent()) EXPECT_EQ(m[0] & 0xF0, 0x80) << "only the stopped canvas's note-offs";
}

TEST(QuitQuestion, WithoutAFileSaveAsksForOneAndOnlyASavedSongQuits) {
    QuitScreen s;
    TempDir dir;
    s.change_the_song();

    // The dialog is cancelled: the program goes on with the song.
    s.chord('Q', true);
    s.click("Save");
    EXPECT_EQ(s.dialog.asked, std::vector<std::string>{"save"});
    EXPECT_EQ(s.dialog.suggested, std::vector<std::string>{"untitled.mid"});
    EXPECT_FALSE(s.window.closed);
    EXPECT_FALSE(s.asks());

    // The save fails: its message is shown and the program goes on.
    const std::string unwritable = (dir / "missing" / "song.mid").string();
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, unwritable});
    s.chord('Q', true);
    s.chord('S');
    EXPECT_FALSE(s.window.closed);
    EXPECT_NE(s.t.app.message.find(unwritable), std::string::npos) << s.t.app.message;
    s.click("OK");

    // The save succeeds: the file holds the song and the program ends.
    const std::string path = (dir / "song.mid").string();
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, path});
    s.chord('Q', true);
    s.chord(ImGuiKey_Enter);
    EXPECT_TRUE(s.window.closed);
    TestApp reread;
    ASSERT_TRUE(reread.app.import_midi(path).ok());
    EXPECT_EQ(reread.app.resolution, 960);
    EXPECT_EQ(s.t.app.file_path, path);
}

TEST(QuitQuestion, SaveAsProposesTheSongsFileOrUntitled) {
    QuitScreen s;
    s.chord('S', true, true);
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, scale_file});
    s.chord('O', true);
    s.chord('S', true, true);
    EXPECT_EQ(s.dialog.suggested, (std::vector<std::string>{"untitled.mid", scale_file}));
    s.chord('N', true);
    s.chord('S', true, true);
    EXPECT_EQ(s.dialog.suggested.back(), "untitled.mid");
    // Opened or made new, the song is unchanged: quitting asks nothing.
    s.chord('Q', true);
    EXPECT_TRUE(s.window.closed);
}

TEST(QuitQuestion, OpeningAFileFromTheCommandLineIsAnOpen) {
    QuitScreen s;
    file_open_path(s.t.app, scale_file);
    EXPECT_EQ(s.t.app.file_path, scale_file);
    EXPECT_GT(s.t.app.notes.size(), 2u);
    EXPECT_FALSE(s.t.app.history.changed_since_saved(s.t.app));
    file_open_path(s.t.app, (CORPUS_DIR / "jazzsoft__test-not-a-midi-file.mid").string());
    EXPECT_NE(s.t.app.message.find("jazzsoft__test-not-a-midi-file"), std::string::npos);
    EXPECT_EQ(s.t.app.file_path, scale_file);
}

} // namespace
