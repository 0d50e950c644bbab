// The one transform between the model's canvas coordinates and the canvas
// as the scroll area lays it out at the view's zoom. The model keeps 8 ticks
// a pixel after the 150 px keyboard strip and the key rows of ROW_EDGES (the
// note index, the note list's "start" and "end", a drag's pixels); every
// drawn shape and every pointer position passes through here, and nowhere
// else is the zoom applied. At zoom 1 both directions are the identity.
#pragma once

#include <cmath>
#include <cstdint>

#include "canvas_units.h"
#include "convert.h"
#include "view_state.h"

inline constexpr float CANVAS_WIDTH = 100000.0f;
inline constexpr float CANVAS_HEIGHT = 2241.0f;

struct CanvasView {
    float zoom_x = 1.0f;
    float zoom_y = 1.0f;

    static CanvasView of(const ViewState& view) { return CanvasView{view.zoom_x(), view.zoom_y()}; }
    static CanvasView at_steps(int x_steps, int y_steps) {
        return CanvasView{zoom_factor(x_steps), zoom_factor(y_steps)};
    }

    // Laid-out x of a model x: the keyboard strip keeps its width and the
    // grid right of it stretches.
    float x(float model_x) const {
        return zoom_x == 1.0f ? model_x : KEYBOARD_WIDTH + (model_x - KEYBOARD_WIDTH) * zoom_x;
    }
    float y(float model_y) const { return zoom_y == 1.0f ? model_y : model_y * zoom_y; }
    float model_x(float x) const {
        return zoom_x == 1.0f ? x : KEYBOARD_WIDTH + (x - KEYBOARD_WIDTH) / zoom_x;
    }
    float model_y(float y) const { return zoom_y == 1.0f ? y : y / zoom_y; }

    // The tick at the left edge of the whole laid-out pixel at x; left of
    // the grid, tick 0. At zoom 1 it is 8 ticks a pixel.
    uint64_t tick_at(float x) const {
        const uint64_t pixels = to_u32(x - KEYBOARD_WIDTH);
        if (zoom_x == 1.0f) return pixels * TICKS_PER_PIXEL;
        return to_u64(static_cast<double>(pixels) * TICKS_PER_PIXEL / static_cast<double>(zoom_x));
    }
    // Ticks of a horizontal movement on screen.
    double movement_ticks(float dx) const {
        return static_cast<double>(dx) * TICKS_PER_PIXEL / static_cast<double>(zoom_x);
    }

    // The canvas's laid-out size, the scroll area's content.
    float width() const { return x(CANVAS_WIDTH); }
    float height() const { return y(CANVAS_HEIGHT); }
};
