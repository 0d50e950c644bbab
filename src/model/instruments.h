// The program labels of the Instrument menu, their grouping into submenus of
// eight, and the choice of a program for the current track.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "declare.h"

// Labels of the 128 General MIDI programs as this program names them; some
// rows differ from the official names on purpose.
extern const std::array<std::string_view, 128> INSTRUMENT_NAMES;

// Submenu g covers the programs from bound g up to, not including, bound g + 1.
inline constexpr std::array<uint32_t, 17> INSTRUMENT_GROUP_BOUNDS = {
    0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128};

// Gives the current track the program and puts one program change for its
// channel at the head of the song; sounds middle C when no preview is busy.
void choose_instrument(Velmora& app, uint8_t program);
