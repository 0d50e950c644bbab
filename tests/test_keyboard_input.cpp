// Notes from a MIDI keyboard: thru on the current track's channel, a take
// written as one undo step, and step entry of a scale and a chord.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "commands.h"
#include "keyboard_input.h"
#include "playback.h"
#include "test_app.h"

using namespace std::chrono_literals;

namespace {

PlayedMessage played(std::initializer_list<uint8_t> bytes) {
    PlayedMessage m;
    for (const uint8_t b : bytes) m.bytes[m.size++] = b;
    return m;
}

// The song's notes of a channel as "key@start-end v=velocity/release".
std::vector<std::string> notes_of(const Velmora& app, uint8_t channel = 0) {
    std::vector<std::string> out;
    app.notes.index().for_each(channel, [&](size_t, const IndexedNote& n) {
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
        if (moved) {
            EXPECT_EQ(std::vector<uint8_t>(moved->message().begin(), moved->message().end()), *c.out);
        }
    }
}

TEST(Take, IsWrittenAsOneUndoStepAroundTheNotesThereWere) {
    TestApp t;
    t.app.notes = {on(1000, 62), off(1200, 62)};
    Take take;
    take.press(60, 100, 0);
    take.release(60, 30, 480);
    take.press(62, 90, 900);  // runs into the note of key 62 at 1000: shortened
    take.press(62, 60, 1050); // ends the held 62 first; lies inside the old note: no room, left out
    take.release(62, 0, 1100);
    take.press(62, 80, 1150); // starts inside the old note: begins after it
    take.press(64, 70, 1500);
    take.release(99, 0, 1600); // never pressed
    take.end_held(2000);       // Stop: 62 and 64 end there
    EXPECT_EQ(write_take(t.app, take), 4u);
    // A tick apart from the note there was, as a note placed by hand would be.
    EXPECT_EQ(notes_of(t.app),
              (std::vector<std::string>{"60@0-480 v=100/30", "62@900-999 v=90/0", "62@1000-1200 v=127/0",
                                        "62@1201-2000 v=80/0", "64@1500-2000 v=70/0"}));
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
    edit_undo(t.app);
    EXPECT_EQ(notes_of(t.app), (std::vector<std::string>{"62@1000-1200 v=127/0"}));
}

// Whatever is played over whatever the track holds, a take goes in as one
// undo step (none when nothing of it fits), no two notes of a key overlap
// afterwards, each note written lies within a note played, of its key and
// velocity, and undo and redo give back the song before and after exactly.
TEST(Take, PropertyOneUndoStepNoOverlapsNotesWithinWhatWasPlayed) {
    constexpr uint8_t keys[] = {60, 61, 62, 63};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(rng); };
        std::ostringstream story;
        story << "seed " << seed << "\n";
        TestApp t;
        // The notes there were: a few a key, apart from one another.
        std::vector<MidiNote> song;
        for (const uint8_t key : keys) {
            if (key == 63) continue; // a key the track does not hold yet
            uint64_t at = pick(200);
            for (uint32_t n = pick(4); n > 0; --n) {
                const uint64_t length = 1 + pick(300);
                song.push_back(on(at, key, 127));
                song.push_back(off(at + length, key));
                story << "there: " << int{key} << "@" << at << "-" << at + length << "\n";
                at += length + 1 + pick(400);
            }
        }
        std::stable_sort(song.begin(), song.end(), [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; });
        t.app.notes = EventList(song);
        t.app.history.clear();
        const std::vector<std::string> before = notes_of(t.app);

        // Played in time order: presses and releases, some keys still held
        // at the end.
        Take take;
        uint64_t tick = pick(100);
        for (uint32_t n = 5 + pick(30); n > 0; --n) {
            tick += pick(150);
            const uint8_t key = keys[pick(4)];
            if (pick(2) == 0) {
                const auto velocity = static_cast<uint8_t>(1 + pick(127));
                take.press(key, velocity, tick);
                story << "press " << int{key} << " v" << int{velocity} << " @" << tick << "\n";
            } else {
                take.release(key, 0, tick);
                story << "release " << int{key} << " @" << tick << "\n";
            }
        }
        take.end_held(tick + pick(100));
        SCOPED_TRACE(story.str());

        const size_t written = write_take(t.app, take);
        const std::vector<std::string> after = notes_of(t.app);
        ASSERT_EQ(after.size(), before.size() + written);
        ASSERT_EQ(t.app.history.undo_steps(), written > 0 ? 1u : 0u);
        std::vector<std::pair<uint8_t, std::pair<uint64_t, uint64_t>>> spans;
        t.app.notes.index().for_each(0, [&](size_t, const IndexedNote& n) {
            spans.push_back({static_cast<uint8_t>(n.key), {n.on.tick, n.off.tick}});
            const std::string text =
                std::to_string(n.key) + "@" + std::to_string(n.on.tick) + "-" + std::to_string(n.off.tick);
            if (std::any_of(before.begin(), before.end(), [&](const std::string& b) { return b.rfind(text + " ", 0) == 0; })) {
                return;
            }
            const uint8_t velocity = t.app.notes.find(n.on)->velocity;
            const bool within = std::any_of(take.notes.begin(), take.notes.end(), [&](const TakeNote& p) {
                return p.key == n.key && p.velocity == velocity && n.on.tick >= p.start &&
                       n.off.tick <= std::max(*p.end, p.start + 1);
            });
            EXPECT_TRUE(within) << "written but never played so: " << text;
        });
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i) {
            EXPECT_LT(spans[i - 1].second.first, spans[i - 1].second.second);
            if (spans[i].first == spans[i - 1].first) {
                EXPECT_GE(spans[i].second.first, spans[i - 1].second.second)
                    << "key " << int{spans[i].first} << " overlaps at " << spans[i].second.first;
            }
        }
        if (written == 0) continue;
        edit_undo(t.app);
        ASSERT_EQ(notes_of(t.app), before);
        edit_redo(t.app);
        ASSERT_EQ(notes_of(t.app), after);
        if (HasFailure()) return;
    }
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

// Record at tempo 120 and resolution 480 (0.96 ticks a millisecond): a bar
// of clicks, then notes played at known moments land within a tick of where
// they were played, with their velocities, as one undo step at Stop. What
// the keyboard plays sounds at once on the track's channel, and nothing of
// it is counted among the keys Stop silences.
TEST(Recording, ACountInThenTheNotesPlayedLandWhereTheyWerePlayed) {
    TestApp t;
    Velmora& app = t.app;
    app.tempo = 500000;
    app.track = 2;
    app.notes = {on(0, 48, 100, 2), off(480, 48, 0, 2)}; // a note to play along with
    app.history.clear();
    put_playhead(app, 960);
    const ClockTime pressed = t.clock->now;
    control_record(app);
    ASSERT_TRUE(app.take.has_value());
    // The bar of 4/4 before the song: 2 s of four clicks.
    std::vector<std::pair<double, Message>> clicks;
    for (int ms = 0; ms < 2000; ms += 10) {
        t.clock->now = pressed + std::chrono::milliseconds(ms);
        follow_keyboard(app); // each frame, as the window draws them
        (void)playback_step(app);
        for (const Message& m : t.take_sent()) {
            if (m.size() == 3 && m[0] == 0x99 && m[2] > 0) clicks.emplace_back(ms, m);
        }
    }
    EXPECT_EQ(clicks, (std::vector<std::pair<double, Message>>{{0, {0x99, 76, 127}},
                                                                 {500, {0x99, 77, 100}},
                                                                 {1000, {0x99, 77, 100}},
                                                                 {1500, {0x99, 77, 100}}}));
    // The song starts at the playhead (tick 960) 2 s after the press.
    const ClockTime song_start = pressed + 2s;
    struct Played {
        std::chrono::microseconds after;
        std::vector<uint8_t> bytes;
    };
    const Played played[] = {
        {250ms, {0x90, 60, 100}},   // tick 960 + 240
        {500ms, {0x90, 64, 80}},    // 960 + 480
        {751ms, {0x80, 60, 33}},    // 960 + 720.96: rounds to 721
        {1000ms, {0x90, 64, 0}},    // 960 + 960, without a release velocity
        {1100ms, {0x90, 67, 70}},   // still held at Stop
        {1200ms, {0xB0, 64, 127}},  // the sustain pedal: sounds, is not recorded
    };
    for (const Played& p : played) {
        t.clock->now = song_start + p.after;
        app.keyboard->arrive(p.bytes, t.clock->now);
        Message sounded = p.bytes;
        sounded[0] = static_cast<uint8_t>((sounded[0] & 0xF0) | 2);
        EXPECT_EQ(t.take_sent(), std::vector<Message>{sounded}) << "thru of the message at " << p.after.count();
        follow_keyboard(app);
        (void)playback_step(app);
        (void)t.take_sent();
    }
    t.clock->now = song_start + 1500ms; // tick 960 + 1440
    control_stop(app);
    EXPECT_FALSE(app.take.has_value());
    EXPECT_EQ(notes_of(app, 2), (std::vector<std::string>{"48@0-480 v=100/0", "60@1200-1681 v=100/33", "64@1440-1920 v=80/0",
                                                "67@2016-2400 v=70/0"}));
    EXPECT_EQ(app.history.undo_steps(), 1u);
    edit_undo(app);
    EXPECT_EQ(app.notes.size(), 2u);
}

TEST(Recording, AStepEntryKeyIsNotWrittenWhilePlayingAndNothingIsWrittenWhenStopped) {
    TestApp t;
    t.app.step_entry.on = true;
    control_play(t.app);
    t.app.keyboard->arrive(std::vector<uint8_t>{0x90, 60, 100}, t.clock->now);
    follow_keyboard(t.app);
    control_stop(t.app);
    t.app.step_entry.on = false;
    t.app.keyboard->arrive(std::vector<uint8_t>{0x90, 62, 100}, t.clock->now);
    follow_keyboard(t.app);
    EXPECT_EQ(t.app.notes.size(), 0u);
    EXPECT_EQ(t.app.history.undo_steps(), 0u);
}
