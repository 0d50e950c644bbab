// One whole headless frame of the program, at the start of songs from a
// thousand to ten million events. The canvas asks the note index for the
// notes in view, so a frame costs the same whatever the song's length; a
// song whose notes all lie on the current track, and one of ten million
// events where the current track holds a million notes among four other
// tracks of a million each, show the same notes in view.
//
// The first frame after a song is read builds the note index from the
// whole song (BM_IndexBuild); every later one only reads it.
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
BENCHMARK(BM_IndexBuild)
    ->Apply(song_sizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
