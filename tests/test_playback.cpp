// The playback scheduler, the key preview and the Control commands, driven by
// a clock the tests step.
#include <gtest/gtest.h>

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

TEST_F(Playback, ATempoChangeMovesTheLaterEvents) {
    app.tempo = 500000;
    app.notes = {on(0, 60), on(960, 62)};
    play();
    EXPECT_EQ(step_after(500ms).size(), 1u);
    app.tempo = 1000000; // tick 960 is now two seconds in
    EXPECT_TRUE(step_after(500ms).empty());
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
