// What the window tells of the song beyond the roll: each track's instrument
// and notes in the Track menu, the hint over an empty track that names the
// tracks with notes, and the help and message windows of a small window,
// which stay inside it and scroll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "hints.h"
#include "probe.h"
#include "screen.h"

namespace {

// Notes on tracks 1 (two), 3 (one, a viola) and 9 (one).
void three_tracks(Velmora& app) {
    app.notes = {event(EventKind::ProgramChange, 0, 0, 0, 2, 41),
                 on(0, 60),
                 on(0, 67, 100, 2),
                 on(0, 36, 100, 8),
                 off(480, 60),
                 off(480, 67, 0, 2),
                 off(480, 36, 0, 8),
                 on(480, 62),
                 off(960, 62)};
    app.track_programs[2] = 41;
}

bool shows_part(const Screen& s, std::string_view part) {
    for (const ScreenText& t : s.texts())
        if (t.text.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(TrackMenu, EachItemKeepsItsNumberAndTellsTheInstrumentAndNotes) {
    Screen s;
    s.frames(2);
    three_tracks(s.t.app);
    s.click("Track");
    const std::vector<std::pair<std::string, std::string>> items = {
        {"* Track 1", "0 Acoustic Grand Piano, 2 notes"},
        {"Track 2", "0 Acoustic Grand Piano, no notes"},
        {"Track 3", "41 Viola, 1 note"},
        {"Track 9", "0 Acoustic Grand Piano, 1 note"},
    };
    float column = -1.0f;
    for (const auto& [item, summary] : items) {
        const ScreenText number = s.only(item);
        ScreenText text{"", ImVec2(-1000.0f, -1000.0f), ImVec2(-1000.0f, -1000.0f)};
        for (const ScreenText& drawn : s.find(summary))
            if (drawn.min.y == number.min.y) text = drawn;
        EXPECT_EQ(text.text, summary) << "not beside " << item;
        EXPECT_GT(text.min.x, s.only("* Track 1").max.x) << summary;
        if (column >= 0.0f) {
            EXPECT_EQ(text.min.x, column) << summary << ": not in one column";
        }
        column = text.min.x;
    }
    // The whole row is the item: a click on the summary chooses the track.
    s.click("41 Viola, 1 note");
    EXPECT_EQ(s.t.app.track, 2u);
    EXPECT_TRUE(s.shows("* Track 3"));
}

TEST(EmptyTrackHint, NamesTheTracksThatHaveNotes) {
    TestApp t;
    EXPECT_EQ(empty_track_hint_text(t.app), std::nullopt); // an empty song
    three_tracks(t.app);
    EXPECT_EQ(empty_track_hint_text(t.app), std::nullopt); // track 1 has notes
    t.app.track = 1;
    EXPECT_EQ(empty_track_hint_text(t.app),
              "Track 2 has no notes. The song's notes are on tracks 1, 3 and 9: choose one in the Track menu.");
    t.app.notes = {on(0, 60, 100, 15), off(480, 60, 0, 15)};
    EXPECT_EQ(empty_track_hint_text(t.app),
              "Track 2 has no notes. The song's notes are on track 16: choose it in the Track menu.");
    t.app.track = 15;
    EXPECT_EQ(empty_track_hint_text(t.app), std::nullopt);
}

TEST(EmptyTrackHint, IsDrawnOverTheGridAndTakesNoClick) {
    Screen s;
    s.frames(8);
    s.t.app.notes = {on(0, 60, 100, 4), off(480, 60, 0, 4)};
    s.frames(1);
    EXPECT_TRUE(shows_part(s, "Track 1 has no notes."));
    ScreenText hint;
    for (const ScreenText& t : s.texts())
        if (t.text.starts_with("Track 1 has no notes.")) hint = t;
    EXPECT_GT(hint.min.x, 150.0f); // right of the keyboard
    // A right click on it adds a note on track 1 below it, as anywhere on
    // the grid; the track then has notes and the hint goes.
    s.gui.move_mouse(hint.center());
    s.frames(1);
    s.gui.press(1);
    s.frames(1);
    s.gui.release(1);
    s.settle();
    EXPECT_EQ(s.t.app.notes.index().count(0), 1u);
    EXPECT_FALSE(shows_part(s, "has no notes"));
}

// A window of 640 x 480: the help and the messages fit inside it below the
// menu bar, and what does not fit scrolls.
TEST(SmallWindow, HelpMessagesAndTheQuestionStayInsideAndScroll) {
    Screen s;
    ImGui::GetIO().DisplaySize = ImVec2(1024.0f, 1400.0f);
    s.frames(8);
    s.click("Help");
    s.click("Keys and mouse");
    s.settle();
    EXPECT_TRUE(shows_part(s, "New and Open ask nothing"));
    // The window made smaller under it.
    ImGui::GetIO().DisplaySize = ImVec2(640.0f, 480.0f);
    s.settle();
    const auto inside = [](const char* name) {
        const std::optional<WindowFacts> w = drawn_window(name);
        EXPECT_TRUE(w.has_value()) << name;
        if (!w) return;
        EXPECT_GE(w->pos.x, 0.0f) << name;
        EXPECT_GE(w->pos.y, ImGui::GetFrameHeight()) << name << " covers the menu bar";
        EXPECT_LE(w->pos.x + w->size.x, 640.0f) << name;
        EXPECT_LE(w->pos.y + w->size.y, 480.0f) << name;
    };

    inside("Keys and mouse");
    EXPECT_GT(drawn_window("Keys and mouse")->scroll_max.y, 0.0f);
    s.t.app.help_window_open = false;
    s.settle();
    // Opened anew in the small window.
    s.click("Help");
    s.click("Keys and mouse");
    s.settle();
    inside("Keys and mouse");
    s.t.app.help_window_open = false;

    std::string long_message = "Could not open the file\n";
    for (int line = 0; line < 60; ++line) long_message += "line " + std::to_string(line) + " of a long reason\n";
    s.t.app.message = long_message;
    s.settle();
    inside("Velmora");
    EXPECT_GT(drawn_window("Velmora")->scroll_max.y, 0.0f);
    s.t.app.message.clear();
    s.settle();

    choose_resolution(s.t.app, 960);
    s.chord('Q', true);
    inside("Velmora###quit_question");
}
