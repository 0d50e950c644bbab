// Playback, the key preview and the Control commands, driven by a clock the
// tests step; the metronome and the loop of one performance, the clock
// jumping to each moment it names; and the playback thread against the real
// clock, judged by what it sends and when it stops, never by how late.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

#include "commands.h"
#include "file_menu.h"
#include "output_choice.h"
#include "playback.h"
#include "test_app.h"

using namespace std::chrono_literals;

namespace {

struct Playback : ::testing::Test {
    TestApp t;
    FakeWindow window;
    Velmora& app = t.app;

    // Plays from the current position; the Play command's own mute is
    // dropped from the log.
    void play() {
        control_play(app);
        ASSERT_EQ(t.take_sent(), mute_messages());
    }
    std::vector<Message> step_after(std::chrono::microseconds wait) {
        t.clock->advance(wait);
        if (playback_step(app)) window.request_repaint();
        return t.take_sent();
    }
};

// Tempo 500000 at resolution 480: 960 ticks are one second.
std::vector<MidiNote> one_note_per_second() {
    return {on(0, 60), off(960, 60), on(960, 62, 90), off(1920, 62, 64), on(2880, 64)};
}

} // namespace

TEST_F(Playback, EmptySongStopsAtTheFirstStep) {
    play();
    EXPECT_EQ(step_after(0us), mute_messages());
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.play_index, 0u);
    EXPECT_EQ(window.repaints, 1);
}

TEST_F(Playback, StoppedPlaybackDoesNothing) {
    app.notes = one_note_per_second();
    EXPECT_TRUE(step_after(5s).empty());
    EXPECT_EQ(window.repaints, 0);
}

TEST_F(Playback, SendsEverythingDueAtOnceThenFollowsTime) {
    app.tempo = 500000;
    app.notes = one_note_per_second();
    app.position_ms = 2000.0f; // as a click on the canvas leaves it
    play();
    EXPECT_EQ(step_after(0us), (std::vector<Message>{note_on(0, 60, 127), note_off(0, 60, 0),
                                                     note_on(0, 62, 90), note_off(0, 62, 64)}));
    EXPECT_EQ(app.play_index, 4u);
    EXPECT_TRUE(step_after(999ms).empty());
    EXPECT_EQ(app.position_ms, 2999.0f);
    EXPECT_EQ(step_after(1ms).front(), note_on(0, 64, 127));
    // The last event ends the song: silence, stop, one more frame.
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.play_index, 0u);
    EXPECT_EQ(app.position_ms, 3000.0f);
    EXPECT_EQ(window.repaints, 3);
}

TEST_F(Playback, AnEventIsDueExactlyAtItsTime) {
    app.tempo = 500000;
    app.resolution = 480;
    app.notes = {on(960, 60)};
    play();
    EXPECT_TRUE(step_after(999ms).empty());
    EXPECT_TRUE(step_after(999us).empty()); // 1999.999 ms: still 999 whole ms
    EXPECT_EQ(step_after(1us).front(), note_on(0, 60, 127));
}

TEST_F(Playback, EqualTicksGoOutInOneStepInListOrder) {
    app.notes = {event(EventKind::ProgramChange, 480, 0, 0, 3, 41), on(480, 50, 1, 3),
                 event(EventKind::Tempo, 480), off(480, 20, 5, 9), on(960, 1)};
    play();
    EXPECT_TRUE(step_after(0us).empty());
    // 480 ticks at tempo 375000 are 375 ms.
    EXPECT_EQ(step_after(375ms), (std::vector<Message>{program_change(3, 41), note_on(3, 50, 1),
                                                       note_off(9, 20, 5)}));
}

TEST_F(Playback, KeepsThePartOfAMillisecondBetweenSteps) {
    app.notes = {on(1'000'000, 60)};
    play();
    for (int i = 0; i < 100; ++i) step_after(16700us);
    EXPECT_EQ(app.position_ms, 1670.0f);
    EXPECT_EQ(window.repaints, 100);
}

TEST_F(Playback, AClockRunningBackwardsDoesNotMoveThePositionBack) {
    app.notes = {on(1'000'000, 60)};
    play();
    step_after(500ms);
    t.clock->advance(-200ms);
    (void)playback_step(app);
    EXPECT_EQ(app.position_ms, 500.0f);
    step_after(100ms);
    EXPECT_EQ(app.position_ms, 600.0f);
}

// The tempo slider moved while the song plays changes the speed from that
// moment: the song goes on from the tick it has reached, the playhead stays.
TEST_F(Playback, ATempoChangeGoesOnFromTheTickReached) {
    app.tempo = 500000;
    app.notes = {on(0, 60), on(960, 62)};
    play();
    EXPECT_EQ(step_after(500ms).size(), 1u); // tick 480 reached
    app.tempo = 1000000;
    EXPECT_TRUE(step_after(0us).empty());
    EXPECT_EQ(app.position_ms, 1000.0f); // tick 480 at the new tempo
    EXPECT_TRUE(step_after(999ms).empty());
    EXPECT_EQ(step_after(1ms).front(), note_on(0, 62, 127));
}

TEST_F(Playback, OnlyTheLow32BitsOfATickCount) {
    app.notes = {on((uint64_t{1} << 32) + 480, 60)};
    play();
    EXPECT_TRUE(step_after(374ms).empty());
    EXPECT_EQ(step_after(1ms).front(), note_on(0, 60, 127));
}

TEST_F(Playback, ResolutionZeroSendsTickZeroAndWaitsForever) {
    app.resolution = 0;
    app.notes = {on(0, 60), on(1, 61)};
    play();
    EXPECT_EQ(step_after(0us), (std::vector<Message>{note_on(0, 60, 127)}));
    EXPECT_TRUE(step_after(std::chrono::hours(1000)).empty());
    EXPECT_TRUE(app.playing);
    EXPECT_EQ(app.play_index, 1u);
}

TEST_F(Playback, ControlCommands) {
    app.notes = one_note_per_second();
    app.position_ms = 1234.0f;
    play();
    EXPECT_TRUE(app.playing);
    EXPECT_EQ(app.play_clock, t.clock->now);
    step_after(0us);
    EXPECT_GT(app.play_index, 0u);

    control_stop(app);
    EXPECT_EQ(t.take_sent(), mute_messages());
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.play_index, 0u);
    EXPECT_EQ(app.position_ms, 1234.0f);

    app.rewind = false;
    play();
    control_first(app);
    EXPECT_EQ(t.take_sent(), mute_messages());
    EXPECT_TRUE(app.rewind);
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.play_index, 0u);
}

TEST_F(Playback, PreviewSoundsTheKeyForAtLeast101Ms) {
    app.current_channel = 4;
    app.current_key = 0x80 + 60; // only the low 7 bits count
    app.current_program = 41;
    app.preview_state = PreviewState::Start;
    preview_step(app);
    EXPECT_EQ(t.take_sent(), (std::vector<Message>{program_change(4, 41), note_on(4, 60, 127)}));
    EXPECT_EQ(app.preview_state, PreviewState::Sounding);

    t.clock->advance(100ms);
    preview_step(app);
    EXPECT_TRUE(t.take_sent().empty());
    t.clock->advance(999us);
    preview_step(app);
    EXPECT_TRUE(t.take_sent().empty());
    t.clock->advance(1ms);
    preview_step(app);
    EXPECT_EQ(t.take_sent(), (std::vector<Message>{note_off(4, 60, 0)}));
    EXPECT_EQ(app.preview_state, PreviewState::Idle);

    t.clock->advance(1s);
    preview_step(app);
    EXPECT_TRUE(t.take_sent().empty());
}

TEST_F(Playback, APreviewRequestedWhileSoundingStartsAnew) {
    app.current_key = 60;
    app.preview_state = PreviewState::Start;
    preview_step(app);
    t.clock->advance(80ms);
    preview_step(app);
    app.current_key = 64;
    app.preview_state = PreviewState::Start;
    preview_step(app);
    t.clock->advance(80ms);
    preview_step(app); // 80 ms of the new note: not yet
    t.clock->advance(21ms);
    preview_step(app);
    EXPECT_EQ(t.take_sent(), (std::vector<Message>{program_change(1, 0), note_on(1, 60, 127),
                                                   program_change(1, 0), note_on(1, 64, 127),
                                                   note_off(1, 64, 0)}));
}

TEST_F(Playback, AClickWhilePlayingMovesThePositionAndTheSongFollows) {
    app.tempo = 500000;
    app.notes = one_note_per_second();
    play();
    EXPECT_EQ(step_after(100ms).size(), 1u);
    app.position_ms = 2000.0f; // as a click on the roll leaves it
    EXPECT_EQ(step_after(0us), (std::vector<Message>{note_off(0, 60, 0), note_on(0, 62, 90), note_off(0, 62, 64)}));
    EXPECT_EQ(app.position_ms, 2000.0f);
    EXPECT_EQ(step_after(1s).front(), note_on(0, 64, 127));
}

// The song changed while it plays: an instrument chosen goes on with every
// later event once, and a loop plays the new program from its next round.
TEST_F(Playback, AnInstrumentChosenWhilePlayingIsPlayedFromTheNextRound) {
    app.loop = true; // nothing selected: the whole song, one bar
    app.notes = {event(EventKind::ProgramChange, 0, 0, 0, 0, 5), on(240, 60), off(480, 60), on(960, 62),
                 off(1200, 62)};
    play();
    // 480 ticks at tempo 375000 are 375 ms.
    EXPECT_EQ(step_after(200ms), (std::vector<Message>{program_change(0, 5), note_on(0, 60, 127)}));
    choose_program(app, 41);
    std::vector<Message> sent;
    for (int ms = 0; ms < 1500; ++ms) {
        const std::vector<Message> step = step_after(1ms);
        sent.insert(sent.end(), step.begin(), step.end());
    }
    // One bar is 1920 ticks, 1.5 s: the turn comes at 1.5 s, 1.3 s from here.
    // The note sounding is ended at the change (the new song might have
    // lost its end), and again by its own end.
    EXPECT_EQ(sent, (std::vector<Message>{note_off(0, 60, 0), note_off(0, 60, 0), note_on(0, 62, 127),
                                          note_off(0, 62, 0), program_change(0, 41), note_on(0, 60, 127)}));
}

// A note cut while it sounds gets its end at once; the song plays on.
TEST_F(Playback, ACutWhilePlayingEndsTheCutNoteAndPlaysOn) {
    app.notes = {on(0, 60), off(10000, 60), on(480, 62), off(960, 62)};
    app.selected_note = 0;
    play();
    EXPECT_EQ(step_after(10ms).size(), 1u);
    edit_cut(app);
    EXPECT_TRUE(app.playing);
    EXPECT_EQ(step_after(0us), (std::vector<Message>{note_off(0, 60, 0)}));
    EXPECT_EQ(step_after(365ms), (std::vector<Message>{note_on(0, 62, 127)}));
}

namespace {

// The messages a performance sends, each with the moment it left, in µs
// after the start.
struct TimedRecording final : MidiOutput {
    ClockTime start;
    ClockTime now;
    std::vector<std::pair<int64_t, Message>> sent;
    Status send_message(std::span<const uint8_t> bytes) override {
        sent.emplace_back(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count(),
                          Message(bytes.begin(), bytes.end()));
        return Status::success();
    }
};

// Advances the performance as its thread would, the clock jumping to each
// moment the performance names, up to `until` after the start.
void perform(Performance& performance, TimedRecording& out, std::chrono::microseconds until) {
    out.now = out.start;
    for (;;) {
        const Advance next = performance.advance(out.now, out);
        if (next.state != Advance::State::Waiting || next.next > out.start + until) return;
        out.now = next.next;
    }
}

PerformanceStart starting(const EventList& song, uint32_t tempo, ClockTime at) {
    PerformanceStart start;
    start.messages = song_messages(song);
    start.timing = {tempo, 480, std::nullopt};
    start.bars = SongBars(480);
    start.at = at;
    return start;
}

const Message BAR_CLICK = note_on(9, 76, 127);
const Message BAR_CLICK_END = note_off(9, 76, 0);
const Message BEAT_CLICK = note_on(9, 77, 100);
const Message BEAT_CLICK_END = note_off(9, 77, 0);

} // namespace

TEST(Metronome, ClicksEachBeatAtItsMomentTheFirstOfABarHigher) {
    struct Case {
        const char* what;
        uint64_t from_us;
        uint32_t tempo;
        std::chrono::microseconds over;
        std::vector<std::pair<int64_t, Message>> expected;
        std::optional<MeterChange> meter = std::nullopt; // from tick 0; bars of 4/4 without
        std::optional<TempoChange> tempo_change = std::nullopt; // a song that keeps its tempo changes
    };
    const Case cases[] = {
        {"from the start, beats of 500 ms",
         0,
         500000,
         2100ms,
         {{0, BAR_CLICK}, {50000, BAR_CLICK_END}, {500000, BEAT_CLICK}, {550000, BEAT_CLICK_END},
          {1000000, BEAT_CLICK}, {1050000, BEAT_CLICK_END}, {1500000, BEAT_CLICK}, {1550000, BEAT_CLICK_END},
          {2000000, BAR_CLICK}, {2050000, BAR_CLICK_END}}},
        {"from the middle of the third beat: the fourth is next",
         1250000,
         500000,
         2100ms,
         {{250000, BEAT_CLICK}, {300000, BEAT_CLICK_END}, {750000, BAR_CLICK}, {800000, BAR_CLICK_END},
          {1250000, BEAT_CLICK}, {1300000, BEAT_CLICK_END}, {1750000, BEAT_CLICK}, {1800000, BEAT_CLICK_END}}},
        {"beats shorter than the click: the first a click's length after the last",
         0,
         40000,
         200ms,
         {{0, BAR_CLICK}, {50000, BAR_CLICK_END}, {80000, BEAT_CLICK}, {130000, BEAT_CLICK_END},
          {160000, BAR_CLICK}}},
        {"bars of 3/4",
         0,
         500000,
         1600ms,
         {{0, BAR_CLICK}, {50000, BAR_CLICK_END}, {500000, BEAT_CLICK}, {550000, BEAT_CLICK_END},
          {1000000, BEAT_CLICK}, {1050000, BEAT_CLICK_END}, {1500000, BAR_CLICK}, {1550000, BAR_CLICK_END}},
         MeterChange{0, 3, 2}},
        {"bars of 6/8: a beat is an eighth",
         0,
         500000,
         1600ms,
         {{0, BAR_CLICK}, {50000, BAR_CLICK_END}, {250000, BEAT_CLICK}, {300000, BEAT_CLICK_END},
          {500000, BEAT_CLICK}, {550000, BEAT_CLICK_END}, {750000, BEAT_CLICK}, {800000, BEAT_CLICK_END},
          {1000000, BEAT_CLICK}, {1050000, BEAT_CLICK_END}, {1250000, BEAT_CLICK}, {1300000, BEAT_CLICK_END},
          {1500000, BAR_CLICK}, {1550000, BAR_CLICK_END}},
         MeterChange{0, 6, 3}},
        {"twice as fast from the third beat: the beats follow the tempo map",
         0,
         500000,
         1600ms,
         {{0, BAR_CLICK}, {50000, BAR_CLICK_END}, {500000, BEAT_CLICK}, {550000, BEAT_CLICK_END},
          {1000000, BEAT_CLICK}, {1050000, BEAT_CLICK_END}, {1250000, BEAT_CLICK}, {1300000, BEAT_CLICK_END},
          {1500000, BAR_CLICK}, {1550000, BAR_CLICK_END}},
         std::nullopt,
         TempoChange{960, 250000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimedRecording out;
        PerformanceStart start = starting({on(1'000'000, 60)}, c.tempo, out.start);
        if (c.meter) start.bars = SongBars(480, BarMap(std::vector<MeterChange>{*c.meter}, 480));
        if (c.tempo_change) start.timing.map = TempoMap(std::vector<TempoChange>{*c.tempo_change}, c.tempo, 480);
        start.position_us = c.from_us;
        start.metronome = true;
        Performance performance(std::move(start));
        perform(performance, out, c.over);
        EXPECT_EQ(out.sent, c.expected);
    }
}

// Two bars at 240 beats a minute, two seconds a round: every round sends
// the same messages at the same moments of the round, and ends the notes
// still sounding at its end, here the one that runs across it.
TEST(Loop, TenRoundsSendTheSameMessagesAndEndEveryNote) {
    const EventList song = {on(240, 60), off(720, 60, 40), event(EventKind::ProgramChange, 960, 0, 0, 0, 5),
                            on(1920, 62), on(3600, 64), off(3840, 62), on(3840, 67), off(4200, 64),
                            off(4300, 67)};
    const std::vector<std::pair<int64_t, Message>> round = {
        {125000, note_on(0, 60, 127)}, {375000, note_off(0, 60, 40)}, {500000, program_change(0, 5)},
        {1000000, note_on(0, 62, 127)}, {1875000, note_on(0, 64, 127)},
        // The end tick's note-off is the round's own; its note-on belongs to
        // the bar after the loop.
        {2000000, note_off(0, 62, 0)}, {2000000, note_off(0, 64, 0)}};
    TimedRecording out;
    PerformanceStart start = starting(song, 250000, out.start);
    start.loop = LoopSpan{0, 3840};
    Performance performance(std::move(start));
    perform(performance, out, 20s);

    std::vector<std::pair<int64_t, Message>> expected;
    for (int64_t r = 0; r < 10; ++r)
        for (const auto& [us, message] : round) expected.emplace_back(us + r * 2000000, message);
    EXPECT_EQ(out.sent, expected);
    EXPECT_FALSE(performance.ended());
}

TEST(Loop, PlayFromBeforeTheLoopGoesToItsStartAndTheClicksStartEachRoundOnTheBar) {
    TimedRecording out;
    PerformanceStart start = starting({on(2160, 60), off(2640, 60)}, 250000, out.start);
    start.loop = LoopSpan{1920, 3840}; // the second bar, one second a round
    start.metronome = true;
    Performance performance(std::move(start));
    EXPECT_EQ(performance.position_us(out.start), 1000000u);
    perform(performance, out, 2999ms);
    std::vector<std::pair<int64_t, Message>> expected;
    for (int64_t r = 0; r < 3; ++r) {
        const int64_t at = r * 1000000;
        const std::vector<std::pair<int64_t, Message>> one = {
            {at, BAR_CLICK},           {at + 50000, BAR_CLICK_END},   {at + 125000, note_on(0, 60, 127)},
            {at + 250000, BEAT_CLICK}, {at + 300000, BEAT_CLICK_END}, {at + 375000, note_off(0, 60, 0)},
            {at + 500000, BEAT_CLICK}, {at + 550000, BEAT_CLICK_END}, {at + 750000, BEAT_CLICK},
            {at + 800000, BEAT_CLICK_END}};
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(out.sent, expected);
}

TEST(Loop, SpansTheSelectedNotesBarsOrTheWholeSong) {
    struct Case {
        const char* what;
        std::vector<MidiNote> song;
        int32_t selected;
        uint16_t resolution;
        std::optional<LoopSpan> expected;
    };
    const Case cases[] = {
        {"nothing selected: the song to the bar line after its end", {on(100, 60), off(2000, 60)}, -1, 480,
         LoopSpan{0, 3840}},
        {"a song that ends on a bar line", {on(0, 60), off(1920, 60)}, -1, 480, LoopSpan{0, 1920}},
        {"a song of tick 0 alone: its first bar", {event(EventKind::ProgramChange, 0)}, -1, 480, LoopSpan{0, 1920}},
        {"a note inside a bar", {on(2000, 60), off(2100, 60)}, 0, 480, LoopSpan{1920, 3840}},
        {"a note across a bar line", {on(1800, 60), off(2000, 60)}, 0, 480, LoopSpan{0, 3840}},
        {"a note from bar line to bar line", {on(1920, 60), off(3840, 60)}, 0, 480, LoopSpan{1920, 3840}},
        {"a note of no length on a bar line", {on(1920, 60), off(1920, 60)}, 0, 480, LoopSpan{1920, 3840}},
        {"a selection out of date: the whole song", {on(0, 60), off(100, 60)}, 5, 480, LoopSpan{0, 1920}},
        {"another resolution", {on(0, 60), off(100, 60)}, -1, 96, LoopSpan{0, 384}},
        {"an empty song", {}, -1, 480, std::nullopt},
        {"no resolution", {on(0, 60), off(10, 60)}, -1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestApp t;
        t.app.notes = c.song;
        t.app.selected_note = c.selected;
        t.app.resolution = c.resolution;
        EXPECT_EQ(loop_span(t.app), c.expected);
    }
}

// However late or often a performance is advanced, it sends the same
// messages in the same order, each at or after the moment it is sent at when
// advanced exactly at every moment it names, and never a step's length
// later: seeded random songs with the metronome, a loop, a start inside the
// song, advanced exactly and then in random steps of up to 30 ms.
TEST(PerformanceProperty, WhatItSendsDoesNotDependOnWhenItIsAdvanced) {
    constexpr auto UNTIL = std::chrono::microseconds(9s);
    constexpr int64_t MOST_LATE_US = 30000;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        std::ostringstream replay;
        replay << "seed " << seed << ":";
        std::vector<MidiNote> events;
        for (int n = pick(0, 40); n > 0; --n) {
            const auto tick = static_cast<uint64_t>(pick(0, 4 * 1920));
            const auto key = static_cast<uint8_t>(pick(40, 80));
            const auto channel = static_cast<uint8_t>(pick(0, 2));
            events.push_back(on(tick, key, static_cast<uint8_t>(pick(1, 127)), channel));
            events.push_back(off(tick + static_cast<uint64_t>(pick(0, 960)), key, 0, channel));
            if (pick(0, 5) == 0) events.push_back(event(EventKind::ProgramChange, tick, 0, 0, channel, 7));
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; });
        const EventList song(events);
        const uint32_t tempo = std::array<uint32_t, 3>{250000, 500000, 1000000}[static_cast<size_t>(pick(0, 2))];
        const bool metronome = pick(0, 1) == 1;
        std::optional<LoopSpan> loop;
        if (pick(0, 1) == 1) {
            const auto first = static_cast<uint64_t>(pick(0, 2)) * 1920;
            loop = LoopSpan{first, first + static_cast<uint64_t>(pick(1, 2)) * 1920};
        }
        const auto from_us = static_cast<uint64_t>(pick(0, 1) * pick(0, 3000000));
        replay << " " << events.size() << " events, tempo " << tempo << ", metronome " << metronome << ", loop "
               << (loop ? std::to_string(loop->start) + ".." + std::to_string(loop->end) : "off") << ", from "
               << from_us << " us";
        const auto start = [&](ClockTime at) {
            PerformanceStart p = starting(song, tempo, at);
            p.metronome = metronome;
            p.loop = loop;
            p.position_us = from_us;
            return p;
        };

        TimedRecording exact;
        Performance reference(start(exact.start));
        perform(reference, exact, UNTIL);

        TimedRecording late;
        Performance stepped(start(late.start));
        late.now = late.start;
        while (late.now < late.start + UNTIL) {
            (void)stepped.advance(late.now, late);
            late.now += std::chrono::microseconds(pick(1, MOST_LATE_US));
        }

        // What the exact run sent up to a step before the end, the stepped
        // run sent too, in the same order.
        size_t compared = 0;
        for (; compared < exact.sent.size(); ++compared) {
            const auto& [at, message] = exact.sent[compared];
            if (at > UNTIL.count() - MOST_LATE_US) break;
            ASSERT_LT(compared, late.sent.size()) << replay.str() << ": message " << compared << " never sent";
            ASSERT_EQ(late.sent[compared].second, message) << replay.str() << ": message " << compared;
            ASSERT_GE(late.sent[compared].first, at) << replay.str() << ": message " << compared << " early";
            ASSERT_LE(late.sent[compared].first, at + MOST_LATE_US) << replay.str() << ": message " << compared;
        }
    }
}

// Several selected notes: from the first start to the last end, in whole
// bars; the span follows a change of the selection and of the song.
TEST(Loop, SpansEverySelectedNoteAndFollowsTheSelection) {
    TestApp t;
    t.app.notes = {on(100, 60), off(300, 60), on(4000, 62), off(4100, 62), on(8000, 64), off(8100, 64)};
    select_all(t.app);
    EXPECT_EQ(loop_span(t.app), (LoopSpan{0, 9600}));
    select_only(t.app, t.app.notes.index().at(0, 1)->on);
    EXPECT_EQ(loop_span(t.app), (LoopSpan{3840, 5760}));
    t.app.resolution = 96; // bars of 384 ticks
    EXPECT_EQ(loop_span(t.app), (LoopSpan{3840, 4224}));
}

namespace {

// A song with a message every millisecond (1000 ticks a quarter note at 60
// beats a minute): note-ons at velocity 100, note-offs at 64, unlike any
// silencing's.
std::vector<MidiNote> dense_song(int notes) {
    std::vector<MidiNote> song;
    for (int i = 0; i < notes; ++i) {
        const auto key = static_cast<uint8_t>(40 + i % 40);
        song.push_back(on(static_cast<uint64_t>(2 * i), key, 100));
        song.push_back(off(static_cast<uint64_t>(2 * i + 1), key, 64));
    }
    return song;
}

std::vector<Message> messages_of(const std::vector<MidiNote>& song) {
    std::vector<Message> out;
    for (const MidiNote& e : song) {
        const TimedMessage m = timed_message(e);
        if (m.size > 0) out.emplace_back(m.bytes.begin(), m.bytes.begin() + m.size);
    }
    return out;
}

bool of_the_song(const Message& m) { return (m[0] == 0x90 && m[2] == 100) || (m[0] == 0x80 && m[2] == 64); }

// Runs frames on the real clock until the song is over, for at most ten
// seconds.
void frames_until_stopped(Velmora& app) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app.playing && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        (void)playback_step(app);
    }
    ASSERT_FALSE(app.playing) << "the song did not end";
}

// Waits, for at most ten seconds, until the playing thread has sent up to
// the song's message `index`.
void wait_for_message(const Velmora& app, size_t index) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app.engine->progress(app.clock()).next_index < index && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(app.engine->progress(app.clock()).next_index, index) << "the song did not get that far";
}

} // namespace

// The thread sends what the frames sent: every message, in the same order,
// with the same fields, the metronome's clicks among them.
TEST(PlaybackThread, SendsTheSameMessagesAsPlaybackOnFrames) {
    const std::vector<MidiNote> song = {
        event(EventKind::ProgramChange, 0, 0, 0, 3, 41), on(0, 60, 100, 3), event(EventKind::Tempo, 30),
        on(30, 64, 90), off(60, 60, 17, 3), on(60, 64, 0), on(90, 67, 1, 15), off(250, 67, 127, 15)};
    const auto played = [&](TestApp& t, const std::function<void()>& until_stopped) {
        t.app.tempo = 250000; // a beat of 250 ms: two clicks
        t.app.resolution = 96;
        t.app.metronome = true;
        t.app.notes = song;
        control_play(t.app);
        until_stopped();
        return t.take_sent();
    };
    TestApp frames;
    const std::vector<Message> on_frames = played(frames, [&] {
        for (int ms = 0; ms < 1000 && frames.app.playing; ++ms) {
            frames.clock->advance(1ms);
            (void)playback_step(frames.app);
        }
    });
    TestApp thread{TestApp::RealTime{}};
    const std::vector<Message> on_thread = played(thread, [&] { frames_until_stopped(thread.app); });

    std::vector<Message> expected = mute_messages();
    // Ticks of 2604 µs, beats of 250 ms; the song ends at 651 ms.
    const std::vector<Message> body = {
        program_change(3, 41), note_on(3, 60, 100), BAR_CLICK,  BAR_CLICK_END,  note_on(0, 64, 90),
        note_off(3, 60, 17),   note_on(0, 64, 0),   note_on(15, 67, 1), BEAT_CLICK, BEAT_CLICK_END,
        BEAT_CLICK,            BEAT_CLICK_END,      note_off(15, 67, 127)};
    expected.insert(expected.end(), body.begin(), body.end());
    const std::vector<Message> mute = mute_messages();
    expected.insert(expected.end(), mute.begin(), mute.end());
    EXPECT_EQ(on_frames, expected);
    EXPECT_EQ(on_thread, expected);
}

// Stopped in the middle of a dense passage: the song up to some message,
// then the silencing, and nothing after it.
TEST(PlaybackThread, NothingOfTheSongLeavesAfterTheStopsSilencing) {
    TestApp t{TestApp::RealTime{}};
    t.app.tempo = 1000000;
    t.app.resolution = 1000;
    const std::vector<MidiNote> song = dense_song(2000);
    t.app.notes = song;
    control_play(t.app);
    wait_for_message(t.app, 100);
    control_stop(t.app);
    EXPECT_FALSE(t.app.engine->active());
    std::this_thread::sleep_for(20ms);

    const std::vector<Message> sent = t.take_sent();
    ASSERT_GE(sent.size(), 2 * 2048 + 100);
    const std::vector<Message> mute = mute_messages();
    EXPECT_TRUE(std::equal(mute.begin(), mute.end(), sent.begin()));
    EXPECT_TRUE(std::equal(mute.begin(), mute.end(), sent.end() - 2048)) << "the last messages are not the silencing";
    const std::vector<Message> played(sent.begin() + 2048, sent.end() - 2048);
    const std::vector<Message> all = messages_of(song);
    ASSERT_LE(played.size(), all.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), all.begin())) << "not the song's first messages in order";
    EXPECT_LT(played.size(), all.size()); // stopped before the end
}

// The file dialog holds up the GUI thread, not the song.
TEST(PlaybackThread, GoesOnWhileAFileDialogIsOpen) {
    TestApp t{TestApp::RealTime{}};
    t.app.tempo = 1000000;
    t.app.resolution = 1000;
    t.app.notes = dense_song(2000);
    control_play(t.app);
    FakeDialog dialog;
    size_t reached = 0;
    dialog.while_open = [&] {
        wait_for_message(t.app, 200);
        reached = t.app.engine->progress(t.app.clock()).next_index;
    };
    file_open(t.app, dialog); // cancelled
    EXPECT_GE(reached, 200u);
    EXPECT_TRUE(t.app.playing);
    control_stop(t.app);
}

// A change of output while the song plays: the old port gets its silencing
// after the last message the song sent it, the new port the rest of the
// song, nothing lost and nothing twice.
TEST(PlaybackThread, AChangeOfOutputSilencesTheOldPortAfterItsLastMessage) {
    const OutputPort a{128, 0, "A", "A in"};
    const OutputPort b{129, 0, "B", "B in"};
    TestApp t{TestApp::RealTime{}};
    auto ports = std::make_shared<FakePorts>();
    ports->ports = {a, b};
    ports->connected = a;
    t.app.connection = std::make_unique<SoundingOutput>(std::make_unique<FakeSequencer>(ports));
    t.app.tempo = 1000000;
    t.app.resolution = 1000;
    const std::vector<MidiNote> song = dense_song(2000);
    t.app.notes = song;
    control_play(t.app);
    wait_for_message(t.app, 100);
    choose_output(t.app, b);
    const size_t at_change = t.app.engine->progress(t.app.clock()).next_index;
    wait_for_message(t.app, at_change + 100);
    control_stop(t.app);

    std::vector<Message> to_a;
    std::vector<Message> song_sent;
    bool b_began = false;
    for (const auto& [label, message] : ports->sent) {
        if (label == port_label(a)) {
            EXPECT_FALSE(b_began) << "a message went to A after B began";
            to_a.push_back(message);
        } else {
            b_began = true;
        }
        if (of_the_song(message)) song_sent.push_back(message);
    }
    const std::vector<Message> mute = mute_messages();
    ASSERT_GE(to_a.size(), 2 * 2048u);
    EXPECT_TRUE(std::equal(mute.begin(), mute.end(), to_a.end() - 2048)) << "A was not silenced last";
    const std::vector<Message> all = messages_of(song);
    ASSERT_LE(song_sent.size(), all.size());
    EXPECT_TRUE(std::equal(song_sent.begin(), song_sent.end(), all.begin()));
    EXPECT_GT(song_sent.size(), at_change);
}
