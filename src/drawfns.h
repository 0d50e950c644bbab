// The piano-roll canvas: grid, key rows, notes, playhead and keyboard, and the
// pointer gestures that edit the song.
#pragma once

#include "declare.h"

// The scroll area's content routine, run once per frame.
void piano(Velmora& app);
