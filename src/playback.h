// The playback scheduler and the key preview, both advanced once per frame,
// and the Control commands that start, stop and rewind playback.
#pragma once

#include "declare.h"
#include "platform.h"

void playback_step(Velmora& app, WindowHandle& window);
void preview_step(Velmora& app);

// Silences the output and stops playback where it is: the Stop command, and
// what a gesture or a file command does before it changes the song.
void stop_playback(Velmora& app);

void control_play(Velmora& app);
void control_stop(Velmora& app);
void control_first(Velmora& app);
