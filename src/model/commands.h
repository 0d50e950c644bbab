// The user's commands on the song, each one step of the undo history: what
// the menus and the keyboard run. Gestures on the piano roll make their own
// steps (a right click, a whole drag).
#pragma once

#include <cstdint>

#include "declare.h"

// Edit > Cut: removes the selected note of the current track.
void edit_cut(Velmora& app);
// Edit > Undo and Redo; both stop playback as Stop does.
void edit_undo(Velmora& app);
void edit_redo(Velmora& app);
// The Resolution menu.
void choose_resolution(Velmora& app, uint16_t resolution);
// The Instrument menu.
void choose_program(Velmora& app, uint8_t program);
// File > New: empties the song, which then counts as saved.
void new_song(Velmora& app);

// Moves the selected note of the current track by semitones and by ticks,
// as one step; refused exactly where a drag to that place would be. True
// when it moved.
bool move_selected_note(Velmora& app, int semitones, int64_t ticks);
