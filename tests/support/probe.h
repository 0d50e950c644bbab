// What the tests read of ImGui's own state after a frame: where the scroll
// area laid out the canvas, and where a window stands.
#pragma once

#include <imgui.h>

#include <optional>

// The canvas origin (screen position of its top-left corner) as the last
// frame laid it out.
ImVec2 canvas_origin();
// The screen position of the point x, y of the canvas.
ImVec2 on_canvas(float x, float y);
// The canvas y of the middle of the row of key K.
float row_middle(int key);
// Where the canvas's scroll area is scrolled to.
ImVec2 canvas_scroll();
// Scrolls the canvas's scroll area to x (or y) from the next frame on.
void scroll_canvas_to_x(float x);
void scroll_canvas_to_y(float y);

// A window drawn in the last frame, by its name.
struct WindowFacts {
    ImVec2 pos;
    ImVec2 size;
    bool collapsed = false;
    ImVec2 scroll_max; // how far its content scrolls
};
std::optional<WindowFacts> drawn_window(const char* name);
