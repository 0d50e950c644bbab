// Edits on songs from a thousand to ten million events: one drag step and
// one right-click note, each as a whole headless frame of the program at the
// start of the song and as the model's own operation in its middle. They
// reach the note through the note index and change a few events of the
// chunked event list, so they cost the same whatever the song's length.
// The note list built from the whole song (the piano roll's "get", the
// reference the index is tested against) grows with it, for comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "drawfns.h"
#include "headless.h"
#include "probe.h"
#include "sizes.h"
#include "test_app.h"

namespace {

// A gesture's surroundings: the GUI on a large screen, past its start-up
// scroll.
struct Screen {
    explicit Screen(Velmora& a) : app(a), gui(ImVec2(1920.0f, 1080.0f)) { gui.frames(10, app, window, dialog); }
    void frame() { gui.frame(app, window, dialog); }
    // Points at canvas x on the middle of the key's row.
    void point_at(float x, uint8_t key) {
        const ImVec2 o = canvas_origin();
        const float y = (ROW_EDGES[127u - key] + ROW_EDGES[128u - key]) * 0.5f;
        gui.move_mouse(ImVec2(o.x + x, o.y + y));
    }
    // The key whose row lies `dy` below the top of the view.
    uint8_t key_in_view(float dy) const {
        const float y = -canvas_origin().y + dy;
        uint8_t key = 127;
        while (key > 0 && ROW_EDGES[128u - key] < y) --key;
        return key;
    }
    Velmora& app;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
};

void counters(benchmark::State& state, const Velmora& app) {
    state.counters["events"] = static_cast<double>(app.notes.size());
    state.SetComplexityN(state.range(0));
}

// One frame of a drag that holds a note's end, the pointer 8 px to the right
// and back on alternate frames: the note is made anew each frame.
void BM_DragFrame(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    Screen screen(app);
    // A note in view on a row in view: the n-th note, of key 36 + n % 48,
    // begins at canvas x 150 + 30 n.
    const uint8_t key = screen.key_in_view(700.0f);
    if (key < 36 || key > 83) state.SkipWithError("no key of the song in view");
    const auto start = static_cast<float>(150 + 30 * (key - 36));
    screen.point_at(start + 20.0f, key);
    screen.frame();
    screen.gui.press(0);
    screen.frame();
    if (app.drag_edge != DragEdge::End) state.SkipWithError("the press took no note's end");
    float x = start + 20.0f;
    for (auto _ : state) {
        x += x > start + 20.0f ? -8.0f : 8.0f;
        screen.point_at(x, key);
        screen.frame();
    }
    screen.gui.release(0);
    screen.frame();
    counters(state, app);
}

// The frame of a right click's release, which adds a note on an empty row
// with its undo step, selects it and starts its preview. Undone unmeasured.
void BM_RightClickFrame(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    Screen screen(app);
    const uint8_t key = screen.key_in_view(100.0f);
    if (key <= 83) state.SkipWithError("the row in view is one of the song's keys");
    for (auto _ : state) {
        state.PauseTiming();
        screen.point_at(400.0f, key);
        screen.frame();
        screen.gui.press(1);
        screen.frame();
        screen.gui.release(1);
        state.ResumeTiming();
        screen.frame();
        state.PauseTiming();
        if (app.history.undo_steps() == 0) state.SkipWithError("the right click added no note");
        edit_undo(app);
        state.ResumeTiming();
    }
    counters(state, app);
}

// The model's drag step in the middle of the song: the end of a note moved
// 8 px to the right and back on alternate steps.
void BM_DragStep(benchmark::State& state) {
    Velmora app = song_with_a_held_note(state.range(0));
    bool right = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app.pianoroll(0, right ? "8" : "-8"));
        right = !right;
    }
    counters(state, app);
}

// A right-click note in the middle of the song through the model: its undo
// step and the note; undone unmeasured.
void BM_AddNote(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    app.current_key = 100;
    app.current_channel = 0;
    const auto tick = static_cast<float>(state.range(0) / 4 * 240);
    (void)app.notes.index(); // built once, as by the first frame
    for (auto _ : state) {
        {
            const HistoryScope step(app);
            benchmark::DoNotOptimize(app.add_note(tick, tick + 240.0f));
        }
        state.PauseTiming();
        edit_undo(app);
        state.ResumeTiming();
    }
    counters(state, app);
}

// The note list built from scratch, the reference of the tests.
void BM_PianorollGet(benchmark::State& state) {
    Velmora app = record_with_notes(state.range(0) / 2);
    for (auto _ : state) benchmark::DoNotOptimize(app.pianoroll(0, "get"));
    counters(state, app);
}

} // namespace

BENCHMARK(BM_DragFrame)->Apply(song_sizes)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::o1);
BENCHMARK(BM_RightClickFrame)->Apply(song_sizes)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::o1);
BENCHMARK(BM_DragStep)->Apply(song_sizes)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::o1);
BENCHMARK(BM_AddNote)->Apply(song_sizes)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::o1);
BENCHMARK(BM_PianorollGet)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
