// The menu bar driven through whole frames with a synthetic pointer: the
// titles, the marks, the Track, Resolution and Instrument commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "appgui.h"
#include "commands.h"
#include "convert.h"
#include "instruments.h"
#include "screen.h"
#include "seeds.h"

namespace {

std::vector<std::string> marked_texts(const Screen& s) {
    std::vector<std::string> out;
    for (const ScreenText& t : s.texts())
        if (t.text.starts_with("* ")) out.push_back(t.text);
    return out;
}

// The messages that are not note-offs (the canvas silences every key on
// each frame while the song is stopped).
std::vector<Message> sounding(const std::vector<Message>& sent) {
    std::vector<Message> out;
    for (const Message& m : sent)
        if ((m[0] & 0xF0) != 0x80) out.push_back(m);
    return out;
}

// Opens the Instrument menu and the submenu of a group, and clicks an item.
void choose(Screen& s, const char* group, const char* item) {
    if (!s.shows(group)) s.click("Instrument");
    s.point_at(group);
    s.click(item);
}

} // namespace

TEST(MenuBar, ShowsItsTitlesInOneRowAndTheMarksAtStart) {
    Screen s;
    s.frames(2);
    const std::vector<std::string> titles = {"File",  "Edit",       "Control", "Track",
                                             "Instrument", "Tempo", "Resolution", "Output", "Help"};
    float x = -1.0f;
    for (const std::string& title : titles) {
        const ScreenText t = s.only(title);
        EXPECT_EQ(t.min.y, s.only("File").min.y) << title;
        EXPECT_GT(t.min.x, x) << title;
        x = t.min.x;
    }

    s.click("Track");
    std::vector<std::string> tracks = {"* Track 1"};
    for (int n = 2; n <= 16; ++n) tracks.push_back("Track " + std::to_string(n));
    EXPECT_EQ(s.top_down(tracks), tracks);
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* Track 1"});

    // With a menu open, pointing at another title opens that one instead.
    s.point_at("Resolution");
    EXPECT_FALSE(s.shows("Track 2"));
    const std::vector<std::string> resolutions = {"96", "192", "384", "* 480", "960", "1920"};
    EXPECT_EQ(s.top_down(resolutions), resolutions);
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* 480"});

    s.point_at("Instrument");
    std::vector<std::string> groups;
    for (size_t g = 0; g < 16; ++g)
        groups.push_back(std::to_string(INSTRUMENT_GROUP_BOUNDS[g]) + " - " +
                         std::to_string(INSTRUMENT_GROUP_BOUNDS[g + 1] - 1));
    EXPECT_EQ(groups.front(), "0 - 7");
    EXPECT_EQ(groups.back(), "120 - 127");
    EXPECT_EQ(s.top_down(groups), groups);

    // The submenu opens beside its entry.
    s.point_at("0 - 7");
    std::vector<std::string> pianos = {"* 0 Acoustic Grand Piano"};
    for (size_t p = 1; p < 8; ++p) pianos.emplace_back(INSTRUMENT_NAMES[p]);
    EXPECT_EQ(s.top_down(pianos), pianos);
    EXPECT_GT(s.only("* 0 Acoustic Grand Piano").min.x, s.only("0 - 7").max.x);
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* 0 Acoustic Grand Piano"});
}

TEST(MenuBar, TrackItemSetsTheTrackAndTheMenuStaysOpen) {
    Screen s;
    s.frames(2);
    s.click("Track");
    s.click("Track 3");
    EXPECT_EQ(s.t.app.track, 2u);
    EXPECT_EQ(s.t.app.current_channel, 1);
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* Track 3"});
    s.click("Track 16");
    EXPECT_EQ(s.t.app.track, 15u);
    EXPECT_TRUE(s.shows("* Track 16"));
    EXPECT_TRUE(s.shows("Track 1"));
}

TEST(MenuBar, ResolutionRescalesTheSongAndMovesTheMark) {
    Screen s;
    Velmora& app = s.t.app;
    app.resolution = 960;
    app.notes = {on(0, 60), off(959, 60), on(1920, 62), off(2879, 62)};
    s.frames(2);
    s.click("Resolution");
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* 960"});

    s.click("480");
    EXPECT_EQ(app.resolution, 480u);
    EXPECT_EQ(app.notes, (std::vector<MidiNote>{on(0, 60), off(479, 60), on(960, 62), off(1439, 62)}));
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* 480"});

    s.click("960");
    EXPECT_EQ(app.resolution, 960u);
    EXPECT_EQ(app.notes, (std::vector<MidiNote>{on(0, 60), off(958, 60), on(1920, 62), off(2878, 62)}));
}

TEST(MenuBar, ResolutionOfAnEmptySongChangesOnlyTheResolution) {
    Screen s;
    s.frames(2);
    s.click("Resolution");
    s.click("96");
    EXPECT_EQ(s.t.app.resolution, 96u);
    EXPECT_TRUE(s.t.app.notes.empty());
}

// The rescaling rule: the ratio in double precision times the low 32 bits of
// each tick, truncated.
struct RescaleCase {
    const char* name;
    uint16_t from;
    uint16_t to;
    std::vector<uint64_t> ticks;
    std::vector<uint64_t> expected;
};

void PrintTo(const RescaleCase& c, std::ostream* os) { *os << c.name; }

class Rescale : public ::testing::TestWithParam<RescaleCase> {};

TEST_P(Rescale, Ticks) {
    TestApp t;
    const RescaleCase& c = GetParam();
    t.app.resolution = c.from;
    for (uint64_t tick : c.ticks) t.app.notes.push_back(on(tick, 60));
    change_resolution(t.app, c.to);
    EXPECT_EQ(t.app.resolution, c.to);
    std::vector<uint64_t> ticks;
    for (const MidiNote& e : t.app.notes) ticks.push_back(e.tick);
    EXPECT_EQ(ticks, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rescale,
    ::testing::Values(RescaleCase{"Doubles", 480, 960, {0, 1, 959, 1920}, {0, 2, 1918, 3840}},
                      RescaleCase{"HalvesWithTruncation", 960, 480, {1, 959, 960}, {0, 479, 480}},
                      RescaleCase{"ToNinetySix", 480, 96, {7, 481, 480}, {1, 96, 96}},
                      // Ticks beyond 32 bits are rescaled whole, so the song keeps
                      // its order (their low bits alone would put 2^32 + 7 at 7).
                      RescaleCase{"SameResolution", 480, 480, {4294967295u, 4294967296u + 7}, {4294967295u, 4294967296u + 7}},
                      RescaleCase{"UpFromNinetySix", 96, 1920, {4294967295u}, {85899345900u}},
                      // A file may declare 0 ticks per quarter; its ticks are kept.
                      RescaleCase{"FromZero", 0, 480, {0, 5, 100}, {0, 5, 100}}),
    [](const ::testing::TestParamInfo<RescaleCase>& case_info) { return std::string(case_info.param.name); });

// A coarser resolution keeps every note at least a tick long: the notes of
// its key and channel after it move on as far as they must.
struct KeepLengthCase {
    const char* name;
    uint16_t from;
    uint16_t to;
    std::vector<MidiNote> song;
    std::vector<MidiNote> expected;
};

void PrintTo(const KeepLengthCase& c, std::ostream* os) { *os << c.name; }

class NotesKeepALength : public ::testing::TestWithParam<KeepLengthCase> {};

TEST_P(NotesKeepALength, AcrossAResolutionChange) {
    const KeepLengthCase& c = GetParam();
    TestApp t;
    t.app.resolution = c.from;
    t.app.notes = c.song;
    change_resolution(t.app, c.to);
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotesKeepALength,
    ::testing::Values(
        // 80 and 80.8: the end would fall on the note-on's tick.
        KeepLengthCase{"OneTickAt384", 480, 384, {on(100, 60), off(101, 60)}, {on(80, 60), off(81, 60)}},
        KeepLengthCase{"TheNextNoteOfTheKeyMovesOn", 480, 96,
                       {on(100, 60), off(101, 60), on(101, 60), on(101, 62), off(102, 60), off(600, 62)},
                       {on(20, 60), on(20, 62), off(21, 60), on(21, 60), off(22, 60), off(120, 62)}},
        // Both ends of a note that has two stay after its note-on.
        KeepLengthCase{"EveryEnd", 480, 96, {on(100, 60), on(101, 60, 0), off(102, 60)},
                       {on(20, 60), on(21, 60, 0), off(21, 60)}},
        KeepLengthCase{"OnOtherChannelsTheKeyIsFree", 480, 96,
                       {on(100, 60), off(101, 60), on(101, 60, 100, 1), off(104, 60, 0, 1)},
                       {on(20, 60), on(20, 60, 100, 1), off(21, 60), off(21, 60, 0, 1)}},
        // A note that began and ended on one tick in the file is left so.
        KeepLengthCase{"AlreadyEmpty", 480, 384, {on(100, 60), off(100, 60)}, {on(80, 60), off(80, 60)}}),
    [](const ::testing::TestParamInfo<KeepLengthCase>& case_info) { return std::string(case_info.param.name); });

// Random songs through chains of resolution changes: the notes of every key
// and channel keep their events in their order (so none runs into another,
// and no end changes notes), no note with a length loses it, an event moves
// past its rescaled tick only to stay a tick after the event before it in
// its key, and a finer resolution only rescales.
TEST(NotesKeepALength, ThroughRandomResolutionChanges) {
    for (const uint32_t seed : seeds("VELMORA_RESOLUTION_SEED", 400)) {
        std::mt19937 rng(seed);
        const auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
        TestApp t;
        // Notes of three keys on two channels, a few ticks long or none,
        // with second ends, unended notes and ends of no note among them.
        std::vector<MidiNote> song;
        uint64_t tick = 0;
        for (int i = 0; i < 60; ++i) {
            tick += pick(4) == 0 ? pick(200) : pick(3);
            const uint8_t key = uint8_t(60 + pick(3));
            const uint8_t channel = uint8_t(pick(2));
            switch (pick(6)) {
            case 0: case 1: case 2: song.push_back(on(tick, key, uint8_t(1 + pick(127)), channel)); break;
            case 3: song.push_back(on(tick, key, 0, channel)); break;
            case 4: song.push_back(off(tick, key, 0, channel)); break;
            default: song.push_back(event(EventKind::ProgramChange, tick, 0, 0, channel, uint8_t(pick(128)))); break;
            }
        }
        t.app.notes = song;
        std::string trail = "seed " + std::to_string(seed) + " (VELMORA_RESOLUTION_SEED), resolutions 480";
        for (int change = 0; change < 6; ++change) {
            const uint16_t from = t.app.resolution;
            const uint16_t to = RESOLUTION_CHOICES[pick(6)];
            trail += " " + std::to_string(to);
            SCOPED_TRACE(trail);
            const std::vector<MidiNote> before = t.app.notes.to_vector();
            choose_resolution(t.app, to);
            const std::vector<MidiNote> after = t.app.notes.to_vector();
            const double ratio = double(to) / double(from);

            // Each event by key and channel (the rest apart), in order.
            using Lanes = std::map<std::pair<int, int>, std::vector<MidiNote>>;
            const auto lanes_of = [](const std::vector<MidiNote>& events) {
                Lanes lanes;
                for (const MidiNote& e : events) {
                    const bool note = e.begins_note() || e.ends_note();
                    lanes[note ? std::pair(int(e.channel), int(e.key)) : std::pair(-1, 0)].push_back(e);
                }
                return lanes;
            };
            const Lanes was = lanes_of(before);
            const Lanes now = lanes_of(after);
            ASSERT_EQ(was.size(), now.size());
            for (const auto& [lane, old_events] : was) {
                const std::vector<MidiNote>& events = now.at(lane);
                ASSERT_EQ(events.size(), old_events.size());
                std::optional<size_t> note_on; // of the note each event is in
                for (size_t i = 0; i < events.size(); ++i) {
                    MidiNote same = events[i];
                    same.tick = old_events[i].tick;
                    ASSERT_EQ(same, old_events[i]) << "event " << i << " of its lane";
                    const uint64_t rescaled = to_u64(ratio * double(old_events[i].tick));
                    EXPECT_GE(events[i].tick, rescaled);
                    // Only rescaled: by a finer resolution, and what is no note.
                    if (ratio >= 1.0 || lane.first < 0) {
                        EXPECT_EQ(events[i].tick, rescaled);
                    }
                    // Moved on no further than a tick after the one before.
                    if (i > 0 && events[i].tick > rescaled) {
                        EXPECT_LE(events[i].tick, events[i - 1].tick + 1);
                    }
                    if (events[i].begins_note()) note_on = i;
                    if (events[i].ends_note() && note_on && old_events[i].tick > old_events[*note_on].tick) {
                        EXPECT_GT(events[i].tick, events[*note_on].tick) << "an end at its note-on";
                    }
                }
            }
            for (size_t i = 1; i < after.size(); ++i) ASSERT_LE(after[i - 1].tick, after[i].tick);
            for (uint64_t track : {0u, 1u}) EXPECT_EQ(indexed_note_list(t.app, track), t.app.note_list(track));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(InstrumentMenu, ChoiceReplacesTheChannelsProgramChangesAndSoundsMiddleC) {
    Screen s;
    Velmora& app = s.t.app;
    const MidiNote change2a = event(EventKind::ProgramChange, 0, 0, 0, 2, 10);
    const MidiNote change5 = event(EventKind::ProgramChange, 0, 0, 0, 5, 20);
    const MidiNote change2b = event(EventKind::ProgramChange, 1920, 0, 0, 2, 11, 1);
    app.notes = {event(EventKind::Tempo, 0), change2a, change5, on(0, 60, 100, 2), off(480, 60, 0, 2), change2b,
                 on(1920, 64, 100, 5), off(2400, 64, 0, 5)};
    s.frames(2);
    s.click("Track");
    s.click("Track 3");
    s.click("Instrument");
    s.point_at("40 - 47");
    // The click by hand, to see what the frame of the release sends.
    s.gui.move_mouse(s.only("41 Viola").center());
    s.frames(1);
    s.gui.press();
    s.frames(1);
    s.t.take_sent();
    s.gui.release();
    s.frames(1);
    EXPECT_EQ(sounding(s.t.take_sent()), (std::vector<Message>{program_change(2, 41), note_on(2, 60, 127)}));
    s.settle();

    EXPECT_EQ(app.track_programs[2], 41);
    EXPECT_EQ(app.notes, (std::vector<MidiNote>{event(EventKind::ProgramChange, 0, 0, 0, 2, 41),
                                                event(EventKind::Tempo, 0), change5, on(0, 60, 100, 2),
                                                off(480, 60, 0, 2), on(1920, 64, 100, 5), off(2400, 64, 0, 5)}));
    EXPECT_EQ(app.current_channel, 2);
    EXPECT_EQ(app.current_key, 60u);
    EXPECT_EQ(app.current_program, 41);
    EXPECT_EQ(app.preview_state, PreviewState::Sounding);
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* 41 Viola"});

    // The mark follows the current track.
    s.click("Track");
    s.click("Track 1");
    s.click("Instrument");
    s.point_at("0 - 7");
    EXPECT_EQ(app.track, 0u);
    EXPECT_EQ(marked_texts(s), std::vector<std::string>{"* 0 Acoustic Grand Piano"});
}

TEST(InstrumentMenu, ChoiceWhileAPreviewSoundsStartsNoOther) {
    Screen s;
    Velmora& app = s.t.app;
    app.preview_state = PreviewState::Sounding;
    app.current_key = 72;
    app.current_channel = 4;
    app.current_program = 9;
    s.frames(2);
    choose(s, "120 - 127", "127 Gunshot");
    EXPECT_EQ(app.track_programs[0], 127);
    EXPECT_EQ(app.notes, std::vector<MidiNote>{event(EventKind::ProgramChange, 0, 0, 0, 0, 127)});
    EXPECT_EQ(app.preview_state, PreviewState::Sounding);
    EXPECT_TRUE(sounding(s.t.take_sent()).empty());
    EXPECT_EQ(app.current_key, 72u);
    EXPECT_EQ(app.current_channel, 4);
    EXPECT_EQ(app.current_program, 9);
}

TEST(InstrumentMenu, ChoosingTheMarkedProgramAgainStillPutsItAtTheHead) {
    TestApp t;
    t.app.track = 15;
    t.app.notes = {on(0, 60, 100, 15), event(EventKind::ProgramChange, 0, 0, 0, 15, 0)};
    choose_instrument(t.app, 0);
    EXPECT_EQ(t.app.notes, (std::vector<MidiNote>{event(EventKind::ProgramChange, 0, 0, 0, 15, 0), on(0, 60, 100, 15)}));
    EXPECT_EQ(t.app.current_channel, 15);
}

TEST(MenuBar, ControlItemsStartStopAndRewind) {
    Screen s;
    Velmora& app = s.t.app;
    app.rewind = false;
    app.position_ms = 250.0f;
    app.notes = {on(96000, 60), off(96480, 60)}; // far enough not to end the song
    s.frames(2);
    s.click("Control");
    s.t.clock->advance_ms(1000);
    s.click("Play");
    EXPECT_TRUE(app.playing);
    EXPECT_EQ(app.play_clock, s.t.clock->now);
    s.click("Stop");
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.position_ms, 250.0f);
    s.click("Play");
    s.click("First");
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.play_index, 0u);
    // The canvas has carried the rewind out: back at the start.
    EXPECT_EQ(app.position_ms, 0.0f);
    EXPECT_TRUE(s.shows("Play")); // still open
}

TEST(MenuBar, MetronomeAndLoopFollowAllNotesOffWithTheirKeys) {
    Screen s;
    Velmora& app = s.t.app;
    s.frames(2);
    s.click("Control");
    const std::vector<std::string> items = {"Play", "Stop", "First", "All Notes Off", "Metronome", "Loop"};
    EXPECT_EQ(s.top_down(items), items);
    EXPECT_EQ(s.only("M").min.y, s.only("Metronome").min.y);
    EXPECT_EQ(s.only("L").min.y, s.only("Loop").min.y);
    s.click("Metronome");
    EXPECT_TRUE(app.metronome);
    EXPECT_TRUE(s.shows("* Metronome"));
    s.click("Loop");
    EXPECT_TRUE(app.loop);
    EXPECT_TRUE(s.shows("* Loop"));
    s.chord(ImGuiKey_Escape); // closes the menu
    s.chord('M');
    EXPECT_FALSE(app.metronome);
    s.chord('L');
    EXPECT_FALSE(app.loop);
    EXPECT_TRUE(app.notes.empty()); // neither touches the song

    // The Keys window gives both keys a line of their own; a tall screen
    // shows the whole window.
    ImGui::GetIO().DisplaySize = ImVec2(1024.0f, 2400.0f);
    s.settle();
    s.click("Help");
    s.click("Keys and mouse");
    for (const auto& [key, line] : {std::pair{"M", "Metronome: "}, std::pair{"L", "Loop: "}}) {
        const float y = s.only(key).min.y;
        const std::vector<ScreenText> texts = s.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const ScreenText& t) { return t.min.y == y && t.text.starts_with(line); }))
            << key;
    }
}

TEST(MenuBar, CutRemovesTheSelectedNoteOfTheCurrentTrack) {
    Screen s;
    Velmora& app = s.t.app;
    const std::vector<MidiNote> song = {on(0, 60, 100, 0), on(0, 62, 100, 2), off(480, 60, 0, 0),
                                        off(480, 62, 0, 2), on(960, 64, 100, 2), off(1440, 64, 0, 2)};
    app.notes = song;
    app.track = 2;
    s.frames(2);
    s.click("Edit");

    // Nothing selected: nothing changes.
    s.click("Cut");
    EXPECT_EQ(app.notes, song);

    // The second note of track 3, not the second note of the song.
    app.selected_note = 1;
    s.click("Cut");
    EXPECT_EQ(app.notes, (std::vector<MidiNote>{song[0], song[1], song[2], song[3]}));
    EXPECT_TRUE(s.shows("Cut")); // still open
}
