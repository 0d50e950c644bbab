// The user's commands on the song, each one step of the undo history: what
// the menus and the keyboard run. Gestures on the piano roll make their own
// steps (a right click, a whole drag). Every command first ends a gesture
// that a held button is still making (finish_gesture, gesture.h).
#pragma once

#include <cstdint>
#include <string>

#include "declare.h"
#include "status.h"

// Edit > Cut: copies the selected notes of the current track and removes
// them; the Delete key removes them without copying.
void edit_cut(Velmora& app);
void edit_delete(Velmora& app);
// Edit > Paste, Duplicate and Quantize.
void edit_select_all(Velmora& app);
void edit_copy(Velmora& app);
void edit_paste(Velmora& app);
void edit_duplicate(Velmora& app);
void edit_quantize(Velmora& app);
// The velocities of the selected notes changed by `by` (Alt+Up, Alt+Down).
void edit_velocity(Velmora& app, int by);
// Edit > Undo and Redo; both stop playback as Stop does.
void edit_undo(Velmora& app);
void edit_redo(Velmora& app);
// The Resolution menu.
void choose_resolution(Velmora& app, uint16_t resolution);
// The Instrument menu.
void choose_program(Velmora& app, uint8_t program);
// The Track menu: track 0..15.
void choose_track(Velmora& app, uint64_t track);
// File > New: empties the song, which then belongs to no file and counts
// as saved.
void new_song(Velmora& app);
// File > Open once a file is chosen: replaces the song with the file's,
// which the song then belongs to. Playback must have been stopped.
Status open_song(Velmora& app, const std::string& path);
// File > Save and Save As once a file is chosen: writes the song there,
// and the song then belongs to that file.
Status save_song(Velmora& app, const std::string& path);

// Moves the selected note of the current track by semitones and by ticks,
// as one step; refused exactly where a drag to that place would be. True
// when it moved.
bool move_selected_note(Velmora& app, int semitones, int64_t ticks);
