// The File menu's commands run through their buttons: emptying the song,
// opening and saving through a dialog that answers as the test says, quitting,
// and the message that reports a failed file command.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <iterator>

#include "file_menu.h"
#include "files.h"
#include "headless.h"
#include "playback.h"
#include "probe.h"
#include "screen.h"
#include "test_app.h"

namespace fs = std::filesystem;

namespace {

const std::string corpus = CORPUS_DIR.string();

// The File menu's items in a plain window at the top left, followed by the
// message popup as `update` draws it; items are clicked with the mouse.
class FileMenuTest : public ::testing::Test {
protected:
    FileMenuTest() {
        // Windows must exist for one frame before the mouse can hover them.
        frame();
    }

    void frame() {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::Begin("file_menu_host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        file_menu_items(t.app, window, dialog);
        ImGui::End();
        message_popup(t.app);
        ImGui::Render();
    }

    void click_at(ImVec2 position) {
        gui.move_mouse(position);
        frame();
        gui.press();
        frame();
        gui.release();
        frame();
        gui.move_mouse(ImVec2(-FLT_MAX, -FLT_MAX));
        frame();
    }

    // Items are stacked buttons: New, Open, Save As, Quit.
    void choose(int item) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float height = ImGui::GetFrameHeight();
        click_at(ImVec2(style.WindowPadding.x + 10.0f,
                        style.WindowPadding.y + static_cast<float>(item) * (height + style.ItemSpacing.y) +
                            height / 2.0f));
    }
    void choose_new() { choose(0); }
    void choose_open() { choose(1); }
    void choose_save() { choose(2); }
    void choose_save_as() { choose(3); }
    void choose_quit() { choose(4); }

    static std::optional<WindowFacts> popup() { return drawn_window("Velmora"); }
    void press_ok() {
        const std::optional<WindowFacts> w = popup();
        ASSERT_TRUE(w.has_value());
        const ImGuiStyle& style = ImGui::GetStyle();
        click_at(ImVec2(w->pos.x + style.WindowPadding.x + 10.0f,
                        w->pos.y + w->size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2.0f));
    }

    void answer(PathChoice::Outcome outcome, std::string text) {
        dialog.answers.push_back({outcome, std::move(text)});
    }

    // A short song, playing, with tempo, resolution and programs off their
    // start values.
    void play_a_song() {
        t.app.notes = {event(EventKind::ProgramChange, 0, 0, 0, 2, 19), on(0, 60, 100, 2), off(480, 60, 0, 2),
                       on(480, 64), off(960, 64)};
        t.app.tempo = 500000;
        t.app.resolution = 960;
        t.app.track_programs[2] = 19;
        t.app.playing = true;
        t.app.play_index = 3;
        t.app.position_ms = 250.0f;
        t.take_sent();
    }

    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
};

TEST_F(FileMenuTest, NewEmptiesTheSongOnlyAndTheNextStepEndsPlayback) {
    play_a_song();
    choose_new();
    EXPECT_TRUE(t.app.notes.empty());
    EXPECT_EQ(t.app.tempo, 500000u);
    EXPECT_EQ(t.app.resolution, 960u);
    EXPECT_EQ(t.app.track_programs[2], 19);
    EXPECT_TRUE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 3u);
    EXPECT_TRUE(t.take_sent().empty());
    EXPECT_TRUE(dialog.asked.empty());

    (void)playback_step(t.app);
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 0u);
    EXPECT_EQ(t.app.position_ms, 250.0f);
}

TEST_F(FileMenuTest, CancelledDialogsChangeNothing) {
    play_a_song();
    const auto song = t.app.notes;
    choose_open();
    choose_save_as();
    EXPECT_EQ(dialog.asked, (std::vector<std::string>{"open", "save"}));
    EXPECT_EQ(t.app.notes, song);
    EXPECT_TRUE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 3u);
    EXPECT_TRUE(t.take_sent().empty());
    EXPECT_TRUE(t.app.message.empty());
    EXPECT_FALSE(popup().has_value());
}

TEST_F(FileMenuTest, OpenReplacesTheSongAfterSilencingTheOutput) {
    play_a_song();
    answer(PathChoice::Outcome::Chosen, corpus + "/jazzsoft__test-c-major-scale.mid");
    choose_open();
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 0u);
    EXPECT_EQ(t.take_sent(), mute_messages());
    EXPECT_TRUE(t.app.message.empty()) << t.app.message;
    EXPECT_FALSE(popup().has_value());

    TestApp direct;
    ASSERT_TRUE(direct.app.import_midi(corpus + "/jazzsoft__test-c-major-scale.mid").ok());
    EXPECT_FALSE(t.app.notes.empty());
    EXPECT_EQ(t.app.notes, direct.app.notes);
    EXPECT_EQ(t.app.resolution, direct.app.resolution);
}

// A failed Open shows its text and the file name until OK is pressed; the
// song stays, but playback has already been stopped.
TEST_F(FileMenuTest, FailedOpenIsShownAndLeavesTheSong) {
    play_a_song();
    const auto song = t.app.notes;
    const std::string broken = corpus + "/jazzsoft__test-not-a-midi-file.mid";
    answer(PathChoice::Outcome::Chosen, broken);
    choose_open();
    EXPECT_EQ(t.app.notes, song);
    EXPECT_EQ(t.app.tempo, 500000u);
    EXPECT_EQ(t.app.resolution, 960u);
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.take_sent(), mute_messages());
    EXPECT_NE(t.app.message.find("invalid midi: not a midi file"), std::string::npos) << t.app.message;
    EXPECT_NE(t.app.message.find(broken), std::string::npos) << t.app.message;
    ASSERT_TRUE(popup().has_value());

    // The modal keeps the menu from being used until it is closed.
    choose_new();
    EXPECT_EQ(t.app.notes, song);
    press_ok();
    EXPECT_TRUE(t.app.message.empty());
    EXPECT_FALSE(popup().has_value());
    choose_new();
    EXPECT_TRUE(t.app.notes.empty());
}

// Files that are no songs are refused at once with a message, before
// anything is read: nothing waits for a writer, reads without end or
// allocates a file's claimed size. The song stays.
TEST_F(FileMenuTest, OpenRefusesSpecialAndHugeFilesAndKeepsTheSong) {
    // Were a refusal to block, the test would hang; the alarm ends it instead.
    alarm(120);
    TempDir dir;
    const fs::path pipe = dir.path / "pipe.mid";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    const fs::path written_pipe = dir.path / "written pipe.mid";
    ASSERT_EQ(mkfifo(written_pipe.c_str(), 0666), 0);
    const int writer = open(written_pipe.c_str(), O_RDWR | O_NONBLOCK); // keeps a writer on it
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "MThd", 4), 4);
    fs::create_symlink("/dev/zero", dir.path / "song.mid");
    const auto sparse = [&dir](const char* name, uint64_t size) {
        fs::path path = dir.path / name;
        std::ofstream(path).close();
        EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
        return path;
    };
    const fs::path just_over = sparse("just over.mid", (uint64_t{1} << 30) + 1);
    const fs::path huge = sparse("huge.mid", uint64_t{64} << 30);

    const std::pair<fs::path, std::string> cases[] = {
        {pipe, "Not a regular file (a named pipe)"},
        {written_pipe, "Not a regular file (a named pipe)"},
        {dir.path / "song.mid", "Not a regular file (a device)"},
        {just_over, "The file is larger than 1 GiB, too large for a song"},
        {huge, "The file is larger than 1 GiB, too large for a song"},
        {dir.path, "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        play_a_song();
        const auto song = t.app.notes;
        t.app.initial_scroll = false;
        t.app.rewind = false;
        answer(PathChoice::Outcome::Chosen, path.string());
        choose_open();
        EXPECT_EQ(t.app.message, "Could not open the file\n" + path.string() + "\n" + reason);
        EXPECT_EQ(t.app.notes, song);
        EXPECT_EQ(t.app.tempo, 500000u);
        EXPECT_EQ(t.app.resolution, 960u);
        EXPECT_EQ(t.app.track_programs[2], 19);
        EXPECT_FALSE(t.app.initial_scroll || t.app.rewind);
        ASSERT_TRUE(popup().has_value());
        press_ok();
    }
    close(writer);
    EXPECT_TRUE(fs::is_fifo(pipe));
    alarm(0);
}

TEST_F(FileMenuTest, PathsThatAreNotUtf8AreReportedWithoutReadingOrWriting) {
    TempDir dir;
    const std::string path = (dir.path / "caf\xE9.mid").string();
    play_a_song();
    const auto song = t.app.notes;
    answer(PathChoice::Outcome::Chosen, path);
    answer(PathChoice::Outcome::Chosen, path);
    choose_open();
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.take_sent(), mute_messages());
    EXPECT_EQ(t.app.notes, song);
    EXPECT_NE(t.app.message.find("caf\xEF\xBF\xBD.mid"), std::string::npos) << t.app.message;
    EXPECT_NE(t.app.message.find("UTF-8"), std::string::npos) << t.app.message;
    EXPECT_TRUE(valid_utf8(t.app.message));
    ASSERT_TRUE(popup().has_value());
    press_ok();

    choose_save_as();
    EXPECT_NE(t.app.message.find("UTF-8"), std::string::npos) << t.app.message;
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileMenuTest, FailedDialogIsShownAndChangesNothingElse) {
    play_a_song();
    answer(PathChoice::Outcome::Failed, "no display");
    choose_open();
    EXPECT_TRUE(t.app.playing);
    EXPECT_TRUE(t.take_sent().empty());
    EXPECT_NE(t.app.message.find("no display"), std::string::npos) << t.app.message;
    EXPECT_TRUE(popup().has_value());
}

TEST_F(FileMenuTest, SaveAsWritesUnderExactlyTheChosenNameAndStopsPlayback) {
    TempDir dir;
    play_a_song();
    const auto song = t.app.notes;
    answer(PathChoice::Outcome::Chosen, (dir.path / "song").string());
    choose_save_as();
    EXPECT_TRUE(t.app.message.empty()) << t.app.message;
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 0u);
    EXPECT_EQ(t.take_sent(), mute_messages());
    EXPECT_EQ(t.app.notes, song);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path), fs::directory_iterator()),
              std::vector<fs::path>{dir.path / "song"});

    TestApp direct;
    direct.app.notes = song;
    direct.app.tempo = t.app.tempo;
    direct.app.resolution = t.app.resolution;
    ASSERT_TRUE(direct.app.export_midi((dir.path / "direct.mid").string()).ok());
    EXPECT_EQ(read_file(dir.path / "song"), read_file(dir.path / "direct.mid"));
}

TEST_F(FileMenuTest, FailedSaveAsIsShownAndTheProgramGoesOn) {
    TempDir dir;
    play_a_song();
    const auto song = t.app.notes;
    const std::string path = (dir.path / "missing" / "song.mid").string();
    answer(PathChoice::Outcome::Chosen, path);
    choose_save_as();
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.notes, song);
    EXPECT_NE(t.app.message.find(path), std::string::npos) << t.app.message;
    EXPECT_NE(t.app.message.find(std::system_category().message(ENOENT)), std::string::npos) << t.app.message;
    EXPECT_TRUE(popup().has_value());
    EXPECT_FALSE(fs::exists(path));
    press_ok();
    EXPECT_FALSE(popup().has_value());
}

TEST_F(FileMenuTest, QuitClosesTheWindowOnly) {
    play_a_song();
    t.app.history.mark_saved(t.app); // as if just opened: nothing to ask
    const auto song = t.app.notes;
    choose_quit();
    EXPECT_TRUE(window.closed);
    EXPECT_TRUE(t.app.playing);
    EXPECT_EQ(t.app.notes, song);
    EXPECT_TRUE(dialog.asked.empty());
}

bool shows_part(const Screen& s, std::string_view part) {
    for (const ScreenText& t : s.texts())
        if (t.text.find(part) != std::string::npos) return true;
    return false;
}

// The whole window as the user sees it: the File menu of the menu bar, and the
// message that `update` shows over everything until OK is pressed.
TEST(FileMenuWindow, ShowsTheItemsAndAFailedOpenInTheWholeWindow) {
    Screen s;
    s.frames(2);
    s.click("File");
    std::vector<float> rows;
    for (const char* item : {"New", "Open", "Save As", "Quit"}) rows.push_back(s.only(item).min.y);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "items out of order";

    s.t.app.notes = {on(0, 60), off(480, 60)};
    const std::string broken = corpus + "/jazzsoft__test-not-a-midi-file.mid";
    s.dialog.answers.push_back({PathChoice::Outcome::Chosen, broken});
    s.click("Open");
    EXPECT_EQ(s.dialog.asked, std::vector<std::string>{"open"});
    s.settle();
    // The path may wrap; its file name is what the user looks for.
    EXPECT_TRUE(shows_part(s, "jazzsoft__test-not-a-midi-file"));
    EXPECT_TRUE(s.shows("invalid midi: not a midi file"));
    EXPECT_EQ(s.t.app.notes, (std::vector<MidiNote>{on(0, 60), off(480, 60)}));

    // While the message is up, the menu bar takes no clicks.
    s.click("File");
    EXPECT_FALSE(s.shows("Quit"));
    s.click("OK");
    EXPECT_TRUE(s.t.app.message.empty());
    EXPECT_FALSE(shows_part(s, "jazzsoft__test-not-a-midi-file"));
    s.t.app.history.mark_saved(s.t.app); // nothing to ask before quitting
    s.click("File");
    s.click("Quit");
    EXPECT_TRUE(s.window.closed);
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"/home/user/song.mid", true},
        {"/tmp/caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB9.mid", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"caf\xE9", false},           // Latin-1
        {"\xC3", false},              // cut short
        {"\xE2\x99", false},          // cut short
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong '/'
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // continuation without lead
        {"\xC3\x28", false},          // lead without continuation
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

} // namespace
