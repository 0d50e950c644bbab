// The user's commands on the song, each one step of the undo history.
#include "commands.h"

#include "editing.h"
#include "gesture.h"
#include "instruments.h"
#include "resolution.h"

// Each command ends a drag still held first, as if it were let go there.
void edit_cut(Velmora& app) {
    finish_gesture(app);
    (void)cut_selection(app);
}

void edit_delete(Velmora& app) {
    finish_gesture(app);
    (void)delete_selection(app);
}

void edit_select_all(Velmora& app) {
    finish_gesture(app);
    select_all(app);
}

void edit_copy(Velmora& app) {
    finish_gesture(app);
    copy_selection(app);
}

void edit_paste(Velmora& app) {
    finish_gesture(app);
    (void)paste_clipboard(app);
}

void edit_duplicate(Velmora& app) {
    finish_gesture(app);
    (void)duplicate_selection(app);
}

void edit_velocity(Velmora& app, int by) {
    finish_gesture(app);
    (void)change_velocities(app, by);
}

void edit_quantize(Velmora& app) {
    finish_gesture(app);
    (void)quantize_selection(app);
}

void edit_undo(Velmora& app) {
    finish_gesture(app);
    (void)app.history.undo(app);
}

void edit_redo(Velmora& app) {
    finish_gesture(app);
    (void)app.history.redo(app);
}

void choose_resolution(Velmora& app, uint16_t resolution) {
    finish_gesture(app);
    const HistoryScope step(app);
    change_resolution(app, resolution);
}

void choose_program(Velmora& app, uint8_t program) {
    finish_gesture(app);
    const HistoryScope step(app);
    choose_instrument(app, program);
}

void choose_track(Velmora& app, uint64_t track) {
    finish_gesture(app);
    app.track = track;
}

void new_song(Velmora& app) {
    finish_gesture(app);
    {
        const HistoryScope step(app);
        app.history.gives_file(app);
        app.notes.clear();
        app.file_path.clear();
        app.editor.selection.assign(app.editor.selection.channel, {});
    }
    // Nothing of a new song can be lost; the one before comes back by undo.
    app.history.mark_saved(app);
}

Status open_song(Velmora& app, const std::string& path) {
    finish_gesture(app);
    const HistoryScope step(app);
    app.history.gives_file(app);
    Status status = app.import_midi(path);
    if (status.ok()) app.file_path = path;
    return status;
}

Status save_song(Velmora& app, const std::string& path) {
    finish_gesture(app);
    Status status = app.export_midi(path);
    if (!status.ok()) return status;
    app.file_path = path;
    app.history.saved_as(path);
    return status;
}

bool move_selected_note(Velmora& app, int semitones, int64_t ticks) {
    finish_gesture(app);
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
