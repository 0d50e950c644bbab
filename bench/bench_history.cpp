// Undo and redo in a large song, and what the history costs a drag: one drag
// frame with a step open (its changes go to the journal) against the same
// frame with no history at all.
#include <benchmark/benchmark.h>

#include "commands.h"
#include "test_app.h"

namespace {

// One undo and one redo of a right-click note.
void BM_UndoRedo(benchmark::State& state) {
    Velmora app = song_with_a_held_note(state.range(0));
    {
        const HistoryScope step(app);
        app.current_key = 120;
        (void)app.add_note(48000.0f, 48240.0f);
    }
    for (auto _ : state) {
        app.history.undo(app);
        app.history.redo(app);
    }
    state.SetLabel("undo + redo");
}

// One drag frame: the held note's end moved a pixel back and forth. With
// history, the frames of 1000 iterations at a time make one step.
void BM_DragFrame(benchmark::State& state) {
    Velmora app = song_with_a_held_note(state.range(0));
    const bool history = state.range(1) != 0;
    if (history) app.history.begin(app);
    int64_t frames = 0;
    for (auto _ : state) {
        (void)app.pianoroll(0, (frames & 1) == 0 ? "1" : "-1");
        ++frames;
        if (history && frames % 1000 == 0) {
            state.PauseTiming();
            app.history.commit(app);
            app.history.begin(app);
            state.ResumeTiming();
        }
    }
    if (history) app.history.commit(app);
    state.SetLabel(history ? "history on" : "history off");
    state.counters["changes"] = static_cast<double>(app.notes.revision());
}

} // namespace

BENCHMARK(BM_UndoRedo)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragFrame)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond);
