// One whole headless frame at the zoom's two ends, 1/16x and 16x, with 100k
// notes on the current track and 100k on the other 15 tracks shown behind
// it, the snap grid on: the frame's work should follow what is in view, not
// the zoom or the song's length. The view stands in the middle of the song.
#include <benchmark/benchmark.h>

#include <cmath>

#include "canvas_view.h"
#include "headless.h"
#include "probe.h"
#include "test_app.h"

namespace {

constexpr int64_t NOTES = 100000;

// 100k notes on channel 0 (record_with_notes), and as many again spread
// over channels 1..15, each 200 ticks long, one every 240 ticks a channel.
Velmora crowded_song() {
    Velmora app = record_with_notes(NOTES);
    for (int64_t i = 0; i < NOTES; ++i) {
        const auto channel = static_cast<uint8_t>(1 + i % 15);
        const auto tick = static_cast<uint64_t>(i / 15) * 240 + static_cast<uint64_t>(channel) * 16;
        const auto key = static_cast<uint8_t>(40 + (i * 7) % 50);
        app.notes.push_back(MidiNote{0, tick, key, 90, channel, 0, EventKind::NoteOn});
        app.notes.push_back(MidiNote{0, tick + 200, key, 0, channel, 0, EventKind::NoteOff});
    }
    return app;
}

void BM_ZoomedFrame(benchmark::State& state) {
    const auto steps = static_cast<int>(state.range(0));
    Velmora app = crowded_song();
    app.view.other_tracks = true;
    app.view.note_names = true;
    app.view.snap = SnapGrid::ThirtySecond;
    app.view.zoom_x_steps = app.view.laid_out_x_steps = steps;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    gui.frames(10, app, window, dialog); // past the start-up scroll
    // Halfway along the canvas.
    scroll_canvas_to_x(std::floor(CanvasView::of(app.view).width() * 0.5f));
    gui.frames(2, app, window, dialog);
    for (auto _ : state) gui.frame(app, window, dialog);
    state.SetLabel(steps < 0 ? "1/16x" : steps > 0 ? "16x" : "1x");
}

} // namespace

BENCHMARK(BM_ZoomedFrame)->Arg(-16)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);
