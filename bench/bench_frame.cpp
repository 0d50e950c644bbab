// One whole headless frame of the program with songs of growing size on the
// current track: the canvas builds the note list and draws every
// visible shape, so a frame should grow linearly with the song.
#include <benchmark/benchmark.h>

#include "headless.h"
#include "test_app.h"

namespace {

void BM_Frame(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0));
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    gui.frames(10, app, window, dialog); // past the start-up scroll
    for (auto _ : state) gui.frame(app, window, dialog);
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_Frame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
