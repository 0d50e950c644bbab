// The user's commands on the song, each one step of the undo history.
#include "commands.h"

#include "editing.h"
#include "instruments.h"
#include "resolution.h"

void edit_cut(Velmora& app) {
    const HistoryScope step(app);
    (void)app.pianoroll(app.track, "cut");
}

void edit_undo(Velmora& app) { (void)app.history.undo(app); }
void edit_redo(Velmora& app) { (void)app.history.redo(app); }

void choose_resolution(Velmora& app, uint16_t resolution) {
    const HistoryScope step(app);
    change_resolution(app, resolution);
}

void choose_program(Velmora& app, uint8_t program) {
    const HistoryScope step(app);
    choose_instrument(app, program);
}

void new_song(Velmora& app) {
    const HistoryScope step(app);
    app.notes.clear();
}

void move_selected_note(Velmora& app, int semitones, int64_t ticks) {
    const auto channel = static_cast<uint8_t>(app.track & 0x0F);
    const std::optional<IndexedNote> note = selected_note_of(app, channel);
    if (!note) return;
    const int key = int{note->key} + semitones;
    if (key < 0 || key > 127) return;
    const auto shifted = [ticks](uint64_t tick) -> int64_t {
        const auto t = static_cast<int64_t>(tick);
        return ticks < 0 && t < -ticks ? -1 : t + ticks;
    };
    // A note that would begin before the song's start is refused, not
    // squeezed: a move keeps the note's length.
    const int64_t start = shifted(note->on.tick);
    if (start < 0) return;
    const HistoryScope step(app);
    (void)move_note(app, channel, *note, start, shifted(note->off.tick), static_cast<uint8_t>(key));
}
