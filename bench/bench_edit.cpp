// The piano roll's note list ("get") and one drag step, on songs of growing
// length: both walk the whole song and should grow linearly with it.
#include <benchmark/benchmark.h>

#include "declare.h"
#include "test_app.h"

namespace {

void BM_PianorollGet(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    for (auto _ : state) benchmark::DoNotOptimize(app.pianoroll(0, "get"));
    state.SetComplexityN(state.range(0));
}

// One drag frame on a note in the middle of the song: build the note list,
// check the span, cut the note and add it back.
void BM_DragStep(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    const auto middle = static_cast<size_t>(state.range(0) / 4);
    app.selected_note = static_cast<int32_t>(middle);
    app.drag_edge = DragEdge::End;
    app.current_key = app.notes[middle * 2].key;
    app.current_channel = 0;
    for (auto _ : state) benchmark::DoNotOptimize(app.pianoroll(0, "0"));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_PianorollGet)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_DragStep)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
