// Playback as the GUI thread sees it: the Control commands that start, stop
// and rewind it, the once-a-frame exchange with the playback engine that
// sends the song in time, the metronome and the loop, and the key preview.
#pragma once

#include <functional>
#include <optional>

#include "declare.h"

// Microseconds from the start of the song to a tick, at the tempo and
// resolution in force now; only the low 32 bits of the tick count. With
// Keep Everything, following the song's tempo changes (the tempo map), the
// whole tick counting.
uint64_t tick_time_us(const Velmora& app, uint64_t tick);
// The tick, with its fraction, at a playback position: the other way round.
double tick_at_ms(const Velmora& app, float position_ms);

// The tick nearest a time of the song, in microseconds from its start.
uint64_t nearest_tick_at_us(const Velmora& app, uint64_t us);

// The song's time and bars as playback copies them at Play.
SongTiming song_timing(const Velmora& app);
SongBars song_bars(const Velmora& app);

// What Loop repeats: the span of the selected notes of the current track,
// from the first start to the last end, widened to whole bars; with nothing
// selected the whole song, from its start to the bar line at or after its
// last event. None for an empty song or bars without length. Kept until the
// song or the selection changes, since the playhead and the band on the
// roll ask for it every frame.
std::optional<LoopSpan> loop_span(Velmora& app);

// Hands the engine what the record changed (tempo, metronome, loop, the
// song) and takes back where the song has got to: run before the canvas
// draws the playhead.
void follow_playback(Velmora& app);
// The same after the canvas, which may have moved the position (a click) or
// stopped playback; a record set playing by hand starts playing here. True
// when it wants another frame drawn: while the song plays, and once when it
// has ended. Without a thread of its own the engine sends here.
[[nodiscard]] bool playback_step(Velmora& app);
void preview_step(Velmora& app);

// Silences the output and stops playback where it is: the Stop command, and
// what a gesture or a file command does before it changes the song. The
// silencing follows the last message of the song the engine sends.
void stop_playback(Velmora& app);

// Silences every key that may still sound but the one a key preview is
// sounding, which ends on its own after its tenth of a second: what the
// piano roll does on each of its frames while stopped, so that a clicked key
// can be heard. Unlike `mute` it sends nothing for keys that are silent
// already, so frames drawn while nothing sounds send nothing.
void mute_sparing_preview(Velmora& app);
// The same for a frame of a drag: stop, then silence all but the preview.
void halt_sparing_preview(Velmora& app);

// Runs `f` while no message of the song is sent: a change of output
// silences the old destination with nothing of the song after it.
void with_playback_held(Velmora& app, const std::function<void()>& f);

// The Control commands; each first ends a gesture still held (gesture.h).
void control_play(Velmora& app);
void control_stop(Velmora& app);
// Control > Record: from the playhead, after a bar of clicks, plays the song
// and records what the keyboard plays into the current track until it is
// stopped, which writes the take as one undo step. While the song plays,
// recording begins at once; while recording, it stops as Stop does.
void control_record(Velmora& app);
void control_first(Velmora& app);
// Stops playback as Stop does and, after the note-offs, sends All Notes Off
// and All Sound Off on every channel: a synthesiser that holds notes on its
// sustain pedal or lets them ring out ignores note-offs alone.
void control_panic(Velmora& app);
// Control > Metronome and Control > Loop turn their setting on and off; a
// song that plays follows at once.
void control_metronome(Velmora& app);
void control_loop(Velmora& app);
