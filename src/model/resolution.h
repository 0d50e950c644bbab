// The resolutions the program offers and the change from one to another.
#pragma once

#include <array>
#include <cstdint>

#include "declare.h"

// The Resolution menu's choices, in ticks per quarter note.
inline constexpr std::array<uint16_t, 6> RESOLUTION_CHOICES = {96, 192, 384, 480, 960, 1920};

// Rescales every event's tick to the new resolution and sets it, so that
// every event keeps its time and its place in the bar.
void change_resolution(Velmora& app, uint16_t resolution);
