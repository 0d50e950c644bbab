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
    {
        const HistoryScope step(app);
        app.notes.clear();
    }
    // Nothing of a new song can be lost; the one before comes back by undo.
    app.history.mark_saved(app);
}

bool move_selected_note(Velmora& app, int semitones, int64_t ticks) {
    const auto channel = static_cast<uint8_t>(app.track & 0x0F);
    const std::optional<IndexedNote> note = selected_note_of(app, channel);
    if (!note) return false;
    const int key = int{note->key} + semitones;
    if (key < 0 || key > 127) return false;
    // A note that would begin before the song's start is refused, not
    // squeezed: a move keeps the note's length.
    const int64_t start = shifted_tick(note->on.tick, ticks);
    if (start < 0) return false;
    const HistoryScope step(app);
    return move_note(app, channel, *note, start, shifted_tick(note->off.tick, ticks), static_cast<uint8_t>(key))
        .has_value();
}
