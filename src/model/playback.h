// The playback scheduler and the key preview, both advanced once per frame,
// and the Control commands that start, stop and rewind playback.
#pragma once

#include "declare.h"

// Microseconds from the start of the song to a tick, at the tempo and
// resolution in force now; only the low 32 bits of the tick count. With
// Keep Everything, following the song's tempo changes (the tempo map), the
// whole tick counting.
uint64_t tick_time_us(const Velmora& app, uint64_t tick);
// The tick, with its fraction, at a playback position: the other way round.
double tick_at_ms(const Velmora& app, float position_ms);

// One step of playback; true when it wants another frame drawn (while the
// song plays, and once when it has ended).
[[nodiscard]] bool playback_step(Velmora& app);
void preview_step(Velmora& app);

// Silences the output and stops playback where it is: the Stop command, and
// what a gesture or a file command does before it changes the song.
void stop_playback(Velmora& app);

// Silences every key that may still sound but the one a key preview is
// sounding, which ends on its own after its tenth of a second: what the
// piano roll does on each of its frames while stopped, so that a clicked key
// can be heard. Unlike `mute` it sends nothing for keys that are silent
// already, so frames drawn while nothing sounds send nothing.
void mute_sparing_preview(Velmora& app);
// The same for a frame of a drag: silence all but the preview and stop.
void halt_sparing_preview(Velmora& app);

// The Control commands; each first ends a gesture still held (gesture.h).
void control_play(Velmora& app);
void control_stop(Velmora& app);
void control_first(Velmora& app);
// Stops playback as Stop does and, after the note-offs, sends All Notes Off
// and All Sound Off on every channel: a synthesiser that holds notes on its
// sustain pedal or lets them ring out ignores note-offs alone.
void control_panic(Velmora& app);
