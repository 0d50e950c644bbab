// The piano roll's note list ("get") and one drag step, on songs of growing
// length: both walk the whole song and should grow linearly with it.
#include <benchmark/benchmark.h>

#include "declare.h"

namespace {

struct SilentOutput final : MidiOutput {
    Status send_message(std::span<const uint8_t>) override { return Status::success(); }
};

// A song of `events` events on channel 0: notes of 200 ticks, one every 240
// ticks, on keys cycling through four octaves.
Velmora song_of(int64_t events) {
    Velmora app(std::make_unique<SilentOutput>());
    app.notes.reserve(static_cast<size_t>(events) + 2);
    for (int64_t i = 0; i < events / 2; ++i) {
        const auto tick = static_cast<uint64_t>(i) * 240;
        const auto key = static_cast<uint8_t>(36 + i % 48);
        app.notes.push_back(MidiNote{0, tick, key, 100, 0, 0, EventKind::NoteOn});
        app.notes.push_back(MidiNote{0, tick + 200, key, 0, 0, 0, EventKind::NoteOff});
    }
    return app;
}

void BM_PianorollGet(benchmark::State& state) {
    Velmora app = song_of(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(app.pianoroll(0, "get"));
    state.SetComplexityN(state.range(0));
}

// One drag frame on a note in the middle of the song: build the note list,
// check the span, cut the note and add it back.
void BM_DragStep(benchmark::State& state) {
    Velmora app = song_of(state.range(0));
    const auto middle = static_cast<size_t>(state.range(0) / 4);
    app.selected_note = static_cast<int32_t>(middle);
    app.drag_edge = 2;
    app.current_key = app.notes[middle * 2].key;
    app.current_channel = 0;
    for (auto _ : state) benchmark::DoNotOptimize(app.pianoroll(0, "0"));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_PianorollGet)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK(BM_DragStep)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);
