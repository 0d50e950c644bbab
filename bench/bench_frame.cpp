// One whole headless frame of the program with songs of growing size on the
// current track: the canvas fetches the note list twice and draws every
// visible shape, so a frame should grow linearly with the song.
#include <benchmark/benchmark.h>

#include "headless.h"
#include "test_app.h"

namespace {

struct SilentOutput final : MidiOutput {
    Status send_message(std::span<const uint8_t>) override { return Status::success(); }
};

// `count` notes on channel 0, 200 ticks long, one every 240 ticks, on keys
// cycling through four octaves; the view stays at the song's start.
Velmora song_of(int64_t count) {
    Velmora app(std::make_unique<SilentOutput>());
    app.notes.reserve(static_cast<size_t>(count) * 2);
    for (int64_t i = 0; i < count; ++i) {
        const auto tick = static_cast<uint64_t>(i) * 240;
        const auto key = static_cast<uint8_t>(36 + i % 48);
        app.notes.push_back(MidiNote{0, tick, key, 100, 0, 0, EventKind::NoteOn});
        app.notes.push_back(MidiNote{0, tick + 200, key, 0, 0, 0, EventKind::NoteOff});
    }
    return app;
}

void BM_Frame(benchmark::State& state) {
    Velmora app = song_of(state.range(0));
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    gui.frames(10, app, window, dialog); // past the start-up scroll
    for (auto _ : state) gui.frame(app, window, dialog);
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_Frame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
