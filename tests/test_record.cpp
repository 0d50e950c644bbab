// The application record's start values, a whole headless frame, and the
// note list that the piano roll builds from the song.
#include <gtest/gtest.h>

#include "convert.h"
#include "screen.h"
#include "test_app.h"

// Both clocks must read the test clock's time from construction, and nothing may reach the output
// before the first call.
TEST(Record, StartsWithItsStartValues) {
    TestApp t;
    const Velmora& app = t.app;
    EXPECT_TRUE(app.notes.empty());
    // Tempo is microseconds per quarter and resolution ticks per quarter, so one tick starts at
    // 375000 / 480 = 781.25 µs.
    EXPECT_EQ(app.tempo, 375000u);
    EXPECT_EQ(app.resolution, 480u);
    EXPECT_EQ(app.track, 0u);
    // Every one of the 16 channel programs starts at zero.
    EXPECT_EQ(app.track_programs, (std::array<uint8_t, 16>{}));
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.play_index, 0u);
    EXPECT_EQ(app.position_ms, 0.0f);
    EXPECT_EQ(app.preview_state, PreviewState::Idle);
    EXPECT_EQ(app.current_key, 0u);
    EXPECT_EQ(app.current_channel, 1);
    EXPECT_EQ(app.current_program, 0);
    EXPECT_EQ(app.preview_elapsed_ms, 0.0f);
    EXPECT_EQ(app.selected_note, -1);
    EXPECT_EQ(app.drag_edge, DragEdge::None);
    EXPECT_TRUE(app.initial_scroll);
    EXPECT_TRUE(app.rewind);
    EXPECT_FALSE(app.tempo_window_open);
    EXPECT_EQ(app.play_clock, t.clock->now);
    EXPECT_EQ(app.preview_clock, t.clock->now);
    EXPECT_TRUE(t.sent->empty());
}

// The exact message list, order included, must match what the helper builds.
TEST(Record, MuteSendsANoteOffForEveryKeyOfEveryChannel) {
    TestApp t;
    t.app.mute();
    EXPECT_EQ(t.take_sent(), mute_messages());
}

// Three frames run through the GUI without a window; the last frame's draw data must hold
// vertices, and the window must stay open.
TEST(Record, RunsWholeFramesWithoutAWindow) {
    Screen s;
    s.frames(3);
    EXPECT_GT(s.gui.draw_data()->TotalVtxCount, 0);
    EXPECT_FALSE(s.window.closed);
}

// Conversions truncate toward zero and clamp: negatives and NaN give 0 for unsigned types, values
// at or past the top give the maximum. For example, -2.9f gives -2, not -3.
TEST(Conversion, SaturatesInsteadOfOverflowing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_u64(12.9), 12u);
    EXPECT_EQ(to_u64(-0.5), 0u);
    EXPECT_EQ(to_u64(-1e30), 0u);
    EXPECT_EQ(to_u64(nan), 0u);
    EXPECT_EQ(to_u64(inf), UINT64_MAX);
    // 2^64 itself must saturate, so the upper check has to be at 2^64 rather than just above the
    // largest result.
    EXPECT_EQ(to_u64(18446744073709551616.0), UINT64_MAX);
    EXPECT_EQ(to_u64(18446744073709549568.0), 18446744073709549568u); // largest double below 2^64
    // 4294967295.0 is exact in a double and must map to itself rather than saturate.
    EXPECT_EQ(to_u32(4294967295.0), 4294967295u);
    EXPECT_EQ(to_u32(4294967294.9), 4294967294u);
    EXPECT_EQ(to_u32(5e9f), UINT32_MAX);
    EXPECT_EQ(to_u32(nan), 0u);
    EXPECT_EQ(to_i32(-2.9f), -2);
    EXPECT_EQ(to_i32(3e9), INT32_MAX);
    EXPECT_EQ(to_i32(-3e9f), INT32_MIN);
    EXPECT_EQ(to_i32(nan), 0);
}

// The note list: canvas x is tick / 8 + 150.
struct NoteListCase {
    // Used by PrintTo and as the instance name, so it must be unique and contain only letters,
    // digits or underscores.
    const char* name;
    std::vector<MidiNote> song;
    uint64_t track;
    // Each entry reads start x, end x, key, then the song positions of the starting and ending
    // events. A note nothing ends gets 50 px and names its start event as its end; for example,
    // on(8) gives x 151 to 201, positions 0 and 0.
    NoteList expected;
};

// Prints only the case name, so a failure shows the name instead of the raw bytes of the struct.
void PrintTo(const NoteListCase& c, std::ostream* os) { *os << c.name; }

class NoteListTest : public ::testing::TestWithParam<NoteListCase> {};

// The plain builder and the indexed one must agree on every case. Track 16 folds to channel 0, and
// positions count events of every channel.
TEST_P(NoteListTest, Builds) {
    TestApp t;
    // Assigning the song directly leaves no undo step, so each case sees only its own events.
    t.app.notes = GetParam().song;
    // In ThirtyTicksIsNot, 30 ticks span 3.75 px and the end truncates to 153. At 29 ticks
    // (TwentyNineTicksIsShort) the note is widened around its middle instead.
    EXPECT_EQ(t.app.note_list(GetParam().track), GetParam().expected);
    EXPECT_EQ(indexed_note_list(t.app, GetParam().track), GetParam().expected);
}

// The last argument names each instance after its case, so a failing case is reported by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteListTest,
    ::testing::Values(
        NoteListCase{"Empty", {}, 0, {}},
        NoteListCase{"OnlyOtherChannelsAndMarkers",
                     {event(EventKind::Tempo, 0), event(EventKind::ProgramChange, 0, 0, 0, 0, 5),
                      on(0, 60, 100, 1)},
                     0,
                     {}},
        NoteListCase{"PlainNote", {on(0, 60), off(480, 60)}, 0, {{150, 210, 60, 0, 1}}},
        NoteListCase{"UnendedNote", {on(8, 60)}, 0, {{151, 201, 60, 0, 0}}},
        NoteListCase{"EndWithoutNoteIsIgnored", {off(0, 61), on(16, 60)}, 0, {{152, 202, 60, 1, 1}}},
        // on, on, off, off: both ends close the later note; the earlier stays open.
        NoteListCase{"OverlapOfOneKey",
                     {on(0, 60), on(240, 60), off(480, 60), off(960, 60)},
                     0,
                     {{150, 200, 60, 0, 0}, {180, 270, 60, 1, 3}}},
        NoteListCase{"OffBeforeOnAtOneTickClosesTheOlderNote",
                     {on(0, 60), off(240, 60), on(240, 60), off(480, 60)},
                     0,
                     {{150, 180, 60, 0, 1}, {180, 210, 60, 2, 3}}},
        NoteListCase{"OffAfterOnAtOneTickMakesAShortNote",
                     {on(0, 60), on(240, 60), off(240, 60)},
                     0,
                     {{150, 200, 60, 0, 0}, {171, 189, 60, 1, 2}}},
        NoteListCase{"TwentyNineTicksIsShort", {on(0, 60), off(29, 60)}, 0, {{141, 162, 60, 0, 1}}},
        NoteListCase{"ThirtyTicksIsNot", {on(0, 60), off(30, 60)}, 0, {{150, 153, 60, 0, 1}}},
        // A velocity-0 note-on measures from the event that last ended the note.
        NoteListCase{"VelocityZeroMeasuresFromTheLastEnd",
                     {on(0, 60), off(480, 60), on(500, 60, 0)},
                     0,
                     {{141, 221, 60, 0, 2}}},
        NoteListCase{"OffMeasuresFromTheStart",
                     {on(0, 60), off(480, 60), off(500, 60)},
                     0,
                     {{150, 212, 60, 0, 2}}},
        NoteListCase{"VelocityZeroNoteOnEndsANote", {on(0, 60), on(480, 60, 0)}, 0, {{150, 210, 60, 0, 1}}},
        NoteListCase{"OtherChannelsCountInPositions",
                     {on(0, 60, 100, 3), on(0, 60), on(0, 62, 100, 3), off(480, 60), off(480, 62, 0, 3)},
                     16,
                     {{150, 210, 60, 1, 3}}},
        NoteListCase{"TrackSixteenIsChannelZero", {on(0, 60)}, 16, {{150, 200, 60, 0, 0}}},
        // Widening saturates: a start never wraps to the far right, an end
        // of a tick beyond the canvas stays at the largest x.
        NoteListCase{"ManyShortEndsStopAtTheLeftEdge",
                     {on(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60),
                      off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60), off(0, 60),
                      off(0, 60), off(0, 60), off(1, 60)},
                     0,
                     {{0, 159, 60, 0, 18}}},
        NoteListCase{"EndsBeyondTheCanvasSaturate",
                     {on(uint64_t{1} << 40, 60), on(uint64_t{1} << 40, 61), off((uint64_t{1} << 40) + 5, 61)},
                     0,
                     {{UINT32_MAX, UINT32_MAX, 60, 0, 0}, {UINT32_MAX - 9, UINT32_MAX, 61, 1, 2}}},
        NoteListCase{"KeysDoNotMix",
                     {on(0, 60), on(0, 64), off(240, 60), off(480, 64)},
                     0,
                     {{150, 180, 60, 0, 2}, {150, 210, 64, 1, 3}}}),
    [](const ::testing::TestParamInfo<NoteListCase>& case_info) { return std::string(case_info.param.name); });
