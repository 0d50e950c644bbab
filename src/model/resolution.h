// The resolutions the program offers and the change from one to another.
#pragma once

#include <array>
#include <cstdint>

#include "declare.h"

// The Resolution menu's choices, in ticks per quarter note.
inline constexpr std::array<uint16_t, 6> RESOLUTION_CHOICES = {96, 192, 384, 480, 960, 1920};

// Rescales every event's tick to the new resolution, truncated to a whole
// tick, and sets it, so that every event keeps its time and its place in
// the bar. A coarser resolution can make a short note begin and end on one
// tick: it keeps one tick instead, and the notes of its key and channel
// after it move on as far as they must (a tick or a few), so that no note
// is emptied and none runs into the next. A finer one only rescales.
void change_resolution(Velmora& app, uint16_t resolution);
