// Many notes at once: Select All then a semitone up on a track of a million
// notes, a paste of a hundred thousand notes and its undo, a whole frame
// with a hundred thousand notes selected against none, and a rectangle
// dragged over a hundred thousand notes; frames with the velocity lane
// shown against hidden. A group edit of more than a
// sixteenth of the song rebuilds the event list whole instead of changing it
// event by event, and the note index follows on the next frame; both are
// counted here. The allocator keeps freed memory, as the program sets it.
#include <benchmark/benchmark.h>

#include "commands.h"
#include "headless.h"
#include "memory_policy.h"
#include "piano_roll_editor.h"
#include "probe.h"
#include "test_app.h"

namespace {

// Select All, then Up, with the note index the next frame needs.
void BM_SelectAllThenUp(benchmark::State& state) {
    keep_freed_memory();
    Velmora app = record_with_notes(state.range(0));
    (void)app.notes.index();
    int semitones = 1;
    for (auto _ : state) {
        select_all(app);
        // Up and down by turns, so that the notes stay within the keys.
        if (!move_selection(app, 0, semitones)) {
            state.SkipWithError("the move was refused");
            break;
        }
        semitones = -semitones;
        benchmark::DoNotOptimize(&app.notes.index());
        state.PauseTiming();
        app.history.clear(); // the steps would fill the budget
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(state.range(0));
}

// A paste of `range(0)` copied notes into a song of a million notes, and
// its undo, each with the index the next frame needs.
void BM_PasteAndUndo(benchmark::State& state) {
    keep_freed_memory();
    Velmora app = record_with_notes(1000000);
    select_all(app);
    copy_selection(app);
    app.editor.clipboard.resize(static_cast<size_t>(state.range(0)));
    app.editor.selection.assign(0, {});
    // Past the song's end, where nothing is in the way.
    app.position_ms = 1e9f;
    for (auto _ : state) {
        if (!paste_clipboard(app)) state.SkipWithError("the paste was refused");
        benchmark::DoNotOptimize(&app.notes.index());
        if (!app.history.undo(app)) state.SkipWithError("nothing to undo");
        benchmark::DoNotOptimize(&app.notes.index());
    }
    state.counters["pasted_notes"] = static_cast<double>(state.range(0));
}

// Whole frames with the view on a song of a hundred thousand notes, all of
// them selected (range 1) or none.
void BM_FrameWithSelection(benchmark::State& state) {
    Velmora app = record_with_notes(100000);
    if (state.range(0) == 1) select_all(app);
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    gui.frames(10, app, window, dialog);
    for (auto _ : state) gui.frame(app, window, dialog);
    state.counters["selected"] = static_cast<double>(selected_ids(app).size());
}

// Whole frames of a hundred thousand notes zoomed out as far as the view
// goes (the most notes in view), with the velocity lane shown (range 1) or
// hidden.
void BM_FrameWithLane(benchmark::State& state) {
    Velmora app = record_with_notes(100000);
    app.view.zoom_x_steps = ZOOM_X_MIN_STEPS;
    app.view.velocity_lane = state.range(0) == 1;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    gui.frames(10, app, window, dialog);
    for (auto _ : state) gui.frame(app, window, dialog);
    state.counters["lane"] = static_cast<double>(state.range(0));
}

// One frame of a rectangle being dragged over the whole track of a hundred
// thousand notes: every note it touches is found again.
void BM_RectangleFrame(benchmark::State& state) {
    Velmora app = record_with_notes(100000);
    begin_rectangle(app, 0, 0, false);
    uint64_t tick = 100000ull * 240;
    for (auto _ : state) {
        drag_rectangle(app, tick, 127);
        tick ^= 1; // a frame of movement
    }
    state.counters["selected"] = static_cast<double>(app.editor.selection.ids.size());
}

} // namespace

BENCHMARK(BM_SelectAllThenUp)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteAndUndo)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithLane)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectangleFrame)->Unit(benchmark::kMillisecond);
