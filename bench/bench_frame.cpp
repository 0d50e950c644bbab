// One whole headless frame of the program, at the start of songs from a
// thousand to ten million events. The canvas asks the note index for the
// notes in view, so a frame costs the same whatever the song's length; a
// song whose notes all lie on the current track, and one of ten million
// events where the current track holds a million notes among four other
// tracks of a million each, show the same notes in view.
//
// The first frame after a song is read builds the note index from the
// whole song (BM_IndexBuild); every later one only reads it.
//
// BM_IdleFrame counts what a frame drawn while the song is stopped sends:
// such frames come with every move of the pointer over the window, and a
// hardware synthesiser behind a 31.25 kbit/s MIDI cable takes a millisecond
// for each three-byte message.
#include <benchmark/benchmark.h>

#include "headless.h"
#include "sizes.h"
#include "test_app.h"

namespace {

void run_frames(benchmark::State& state, Velmora& app) {
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    gui.frames(10, app, window, dialog); // past the start-up scroll
    for (auto _ : state) gui.frame(app, window, dialog);
    state.counters["events"] = static_cast<double>(app.notes.size());
    state.counters["track_notes"] = static_cast<double>(app.notes.index().count(0));
}

// All notes on the current track: `range(0)` events.
void BM_Frame(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    run_frames(state, app);
    state.SetComplexityN(state.range(0));
}

// `range(0)` notes on the current track and as many on each of four more.
void BM_FrameAmongTracks(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0), 5);
    run_frames(state, app);
}

// An output that counts what it is given.
struct CountingOutput final : MidiOutput {
    Status send_message(std::span<const uint8_t> message) override {
        ++messages;
        bytes += message.size();
        return Status::success();
    }
    size_t messages = 0;
    size_t bytes = 0;
};

// A stopped song of a thousand events whose key preview has ended: frames
// without input, as the pointer moving over the window draws them.
void BM_IdleFrame(benchmark::State& state) {
    Velmora app = record_with_notes(500);
    auto counting = std::make_unique<CountingOutput>();
    CountingOutput& output = *counting;
    app.connection = std::make_unique<SoundingOutput>(std::move(counting));
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    app.current_key = 60;
    app.preview_state = PreviewState::Start;
    gui.frames(10, app, window, dialog); // past the start-up scroll
    app.preview_state = PreviewState::Idle;
    gui.frame(app, window, dialog);
    const size_t messages_before = output.messages;
    const size_t bytes_before = output.bytes;
    size_t frames = 0;
    for (auto _ : state) {
        gui.frame(app, window, dialog);
        ++frames;
    }
    const auto per_frame = [&](size_t total) {
        return frames == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(frames);
    };
    state.counters["messages"] = per_frame(output.messages - messages_before);
    state.counters["bytes"] = per_frame(output.bytes - bytes_before);
}

void BM_IndexBuild(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    for (auto _ : state) {
        state.PauseTiming();
        app.notes.replace_entries(app.notes.entries()); // as a song just read: no index yet
        state.ResumeTiming();
        benchmark::DoNotOptimize(&app.notes.index());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_Frame)
    ->Apply(song_sizes)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::o1);
BENCHMARK(BM_FrameAmongTracks)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexBuild)
    ->Apply(song_sizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
