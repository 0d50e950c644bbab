// Notes from a MIDI keyboard: thru on the current track's channel, a take
// written as one undo step, and step entry of a scale and a chord.
#include <gtest/gtest.h>

#include "commands.h"
#include "keyboard_input.h"
#include "playback.h"
#include "test_app.h"

namespace {

PlayedMessage played(std::initializer_list<uint8_t> bytes) {
    PlayedMessage m;
    for (const uint8_t b : bytes) m.bytes[m.size++] = b;
    return m;
}

// The song's notes as "key@start-end v=velocity/release" on channel 0.
std::vector<std::string> notes_of(const Velmora& app) {
    std::vector<std::string> out;
    app.notes.index().for_each(0, [&](size_t, const IndexedNote& n) {
        const MidiNote* on = app.notes.find(n.on);
        const MidiNote* off = app.notes.find(n.off);
        out.push_back(std::to_string(n.key) + "@" + std::to_string(n.on.tick) + "-" + std::to_string(n.off.tick) +
                      " v=" + std::to_string(on->velocity) + "/" + std::to_string(off->velocity));
    });
    return out;
}

} // namespace

TEST(Thru, ChannelMessagesGoToTheTracksChannelAndNothingElsePasses) {
    struct Case {
        const char* what;
        PlayedMessage in;
        std::optional<std::vector<uint8_t>> out;
    };
    const Case cases[] = {
        {"a note-on", played({0x93, 60, 100}), std::vector<uint8_t>{0x95, 60, 100}},
        {"a note-off", played({0x80, 60, 40}), std::vector<uint8_t>{0x85, 60, 40}},
        {"a controller", played({0xB0, 64, 127}), std::vector<uint8_t>{0xB5, 64, 127}},
        {"a pitch bend", played({0xEF, 0, 64}), std::vector<uint8_t>{0xE5, 0, 64}},
        {"a program change", played({0xC2, 41}), std::vector<uint8_t>{0xC5, 41}},
        {"channel pressure", played({0xD0, 90}), std::vector<uint8_t>{0xD5, 90}},
        {"a clock tick", played({0xF8}), std::nullopt},
        {"active sensing", played({0xFE}), std::nullopt},
        {"a note-on cut short", played({0x90, 60}), std::nullopt},
        {"nothing", played({}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<PlayedMessage> moved = on_channel(c.in, 5);
        ASSERT_EQ(moved.has_value(), c.out.has_value());
        if (moved) EXPECT_EQ(std::vector<uint8_t>(moved->message().begin(), moved->message().end()), *c.out);
    }
}

TEST(Take, IsWrittenAsOneUndoStepAroundTheNotesThereWere) {
    TestApp t;
    t.app.notes = {on(1000, 62), off(1200, 62)};
    Take take;
    take.press(60, 100, 0);
    take.press(62, 90, 900); // runs into the note of key 62 at 1000: shortened
    take.release(60, 30, 480);
    take.press(62, 80, 1100); // ends the held 62 first; starts inside the old note: left out
    take.press(64, 70, 1500);
    take.release(99, 0, 1600); // never pressed
    take.end_held(2000);       // Stop: 64 ends there
    EXPECT_EQ(write_take(t.app, take), 3u);
    EXPECT_EQ(notes_of(t.app),
              (std::vector<std::string>{"60@0-480 v=100/30", "62@900-1000 v=90/0", "62@1000-1200 v=127/0",
                                        "64@1500-2000 v=70/0"}));
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
    edit_undo(t.app);
    EXPECT_EQ(notes_of(t.app), (std::vector<std::string>{"62@1000-1200 v=127/0"}));
}

TEST(StepEntry, AScaleThenAChordAndBackspace) {
    TestApp t;
    t.app.position_ms = 0.0f;
    const uint8_t scale[] = {60, 62, 64, 65};
    for (const uint8_t key : scale) {
        step_key(t.app, key, 100, true);
        step_key(t.app, key, 0, false);
    }
    // An eighth (240 ticks) a step while Snap is off.
    EXPECT_EQ(nearest_playhead_tick(t.app), 960u);
    // A chord: keys held together are one step.
    step_key(t.app, 67, 90, true);
    step_key(t.app, 71, 90, true);
    step_key(t.app, 67, 0, false);
    EXPECT_EQ(nearest_playhead_tick(t.app), 960u); // 71 still held
    step_key(t.app, 74, 90, true);         // joins the chord
    step_key(t.app, 71, 0, false);
    step_key(t.app, 74, 0, false);
    EXPECT_EQ(nearest_playhead_tick(t.app), 1200u);
    EXPECT_EQ(notes_of(t.app),
              (std::vector<std::string>{"60@0-240 v=100/0", "62@240-480 v=100/0", "64@480-720 v=100/0",
                                        "65@720-960 v=100/0", "67@960-1200 v=90/0", "71@960-1200 v=90/0",
                                        "74@960-1200 v=90/0"}));
    EXPECT_EQ(t.app.history.undo_steps(), 5u);

    ASSERT_TRUE(step_back(t.app));
    EXPECT_EQ(nearest_playhead_tick(t.app), 960u);
    EXPECT_EQ(notes_of(t.app).size(), 4u);
    edit_undo(t.app); // the chord comes back
    EXPECT_EQ(notes_of(t.app).size(), 7u);

    // With Snap on a sixteenth, a step is a sixteenth.
    t.app.view.snap = SnapGrid::Sixteenth;
    put_playhead(t.app, 1200);
    step_key(t.app, 60, 100, true);
    step_key(t.app, 60, 0, false);
    EXPECT_EQ(nearest_playhead_tick(t.app), 1320u);
}
