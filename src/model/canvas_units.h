// The piano roll's time axis, which the song model shares with the canvas:
// the note list holds canvas x values, and drags arrive in pixels. A pixel is
// 8 ticks whatever the resolution, after a keyboard strip 150 px wide; the
// view's zoom is a separate transform on top of these canvas coordinates.
#pragma once

#include <cstdint>

inline constexpr uint32_t TICKS_PER_PIXEL = 8;
inline constexpr float KEYBOARD_WIDTH = 150.0f;

// Canvas x of a tick, in single precision as the drawing has it.
constexpr float tick_x(uint64_t tick) {
    return static_cast<float>(tick) / static_cast<float>(TICKS_PER_PIXEL) + KEYBOARD_WIDTH;
}

// Ticks of a horizontal distance in canvas pixels, in single precision.
constexpr float pixel_ticks(float pixels) { return pixels * static_cast<float>(TICKS_PER_PIXEL); }
