// The piano-roll canvas: grid, key rows, notes, playhead and keyboard, and the
// pointer gestures that edit the song.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "canvas_units.h"
#include "canvas_view.h"
#include "declare.h"

// Canvas y of the 129 edges of the 128 key rows, key 127 at the top: key K
// spans ROW_EDGES[127 - K] to ROW_EDGES[128 - K]. Row heights repeat every
// octave (210 px, seven white keys of 30 px).
inline constexpr std::array<float, 129> ROW_EDGES = [] {
    constexpr int heights[12] = {17, 17, 17, 18, 18, 18, 18, 18, 18, 17, 17, 17};
    std::array<float, 129> edges{};
    int y = 0;
    for (int r = 0; r < 128; ++r) {
        edges[static_cast<size_t>(r)] = static_cast<float>(y);
        y += heights[r % 12];
    }
    edges[128] = static_cast<float>(y);
    return edges;
}();

// The drawn keyboard's 76 white-key boundaries at canvas y = 30 j - 8, from
// the top: 1 has a black key on it, 0 lies between an F and an E, 2 lies
// below a C (an octave line, drawn across the grid).
inline constexpr std::array<uint8_t, 76> KEY_EDGE_KINDS = [] {
    constexpr uint8_t octave[7] = {1, 1, 0, 1, 1, 2, 1};
    std::array<uint8_t, 76> kinds{};
    for (size_t j = 0; j < kinds.size(); ++j) kinds[j] = octave[j % 7];
    return kinds;
}();

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// One shape in screen coordinates: a two-point open path with a stroke, or a
// rectangle with corner radius, fill and stroke.
struct Shape {
    enum class Kind : uint8_t { Line, Rect };
    Kind kind = Kind::Line;
    ImVec2 from;
    ImVec2 to;
    float stroke_width = 0.0f;
    Rgba stroke;
    Rgba fill;
    float radius = 0.0f;
};

// A text drawn over the shapes, right-aligned at `right_x` (screen x) and
// centred on `middle_y` (screen y).
struct Label {
    std::string text;
    float right_x = 0.0f;
    float middle_y = 0.0f;
    Rgba colour;
};

// Where the canvas lies on the screen this frame: its origin (top-left
// corner, moving with the scroll) and the visible part of the scroll area.
struct CanvasRegion {
    ImVec2 origin;
    ImVec2 clip_min;
    ImVec2 clip_max;
};

// One path from (x1, y1) to (x2, y2) placed below the canvas origin, and
// also right of it when relative_x is set; otherwise x is a screen x.
Shape add_line(const CanvasRegion& region, float width, Rgba colour, bool relative_x, float x1, float y1,
               float x2, float y2);

// This frame's pointer reports for the canvas. A press and a release each
// come in a frame of their own, with the pointer where they happened.
struct CanvasInput {
    bool secondary_click = false; // released without having moved
    bool pressed = false;         // any button went down on the canvas this frame
    bool dragged = false;         // any button, from the press frame until release
    bool released = false;        // the button held since the press came up
    bool primary_click = false;   // released without having moved
    ImVec2 pointer;               // canvas coordinates as laid out
    bool pointer_on_canvas = false; // over the visible part of the canvas
    float drag_dx = 0.0f;         // horizontal movement this frame, on screen
    bool alt = false;             // Alt held: a click picks another track's note
    bool shift = false;           // Shift held: a click adds or drops a note, a drag moves notes whole
    bool ctrl = false;            // Ctrl held: a drag in the velocity lane draws a line
    bool left_button = false;     // the primary button is the one held
    ImVec2 press_pointer;         // where the primary button went down (canvas coordinates as laid out)
    float press_distance = 0.0f;  // how far the pointer has gone from there at most, on screen
};

// What a frame of the canvas hands back to the toolkit: the shapes in
// painting order and the scroll requests (dx, dy) in order, positive x moving
// the content right and positive y moving it down.
struct CanvasFrame {
    std::vector<Shape> shapes;
    std::vector<ImVec2> scrolls;
    std::vector<Label> labels; // painted after the shapes
};

// This frame's pointer reports turned into the editor's gestures and the
// song's edits.
// The velocity lane along the bottom of the visible canvas, while shown: its
// top and bottom in canvas coordinates.
struct LaneSpan {
    float top = 0.0f;
    float bottom = 0.0f;
};
void canvas_input(Velmora& app, const CanvasView& view, const CanvasInput& input,
                  std::optional<LaneSpan> lane = std::nullopt);

// The canvas's work for one frame, apart from reading the pointer and
// talking to the toolkit. Shapes wholly outside the visible part are left
// out of the list.
CanvasFrame canvas_frame(Velmora& app, const CanvasRegion& region, const CanvasInput& input);

// The scroll area's scroll position and range as laid out this frame.
struct ScrollState {
    ImVec2 scroll;
    ImVec2 scroll_max;
};

// This frame's Ctrl + mouse wheel over the canvas, in notches: `wheel_x`
// zooms the time axis, `wheel_y` (with Shift) the key rows, both around the
// pointer (canvas coordinates as laid out).
struct ZoomInput {
    float wheel_x = 0.0f;
    float wheel_y = 0.0f;
    ImVec2 pointer;
};

// Zoom steps of some wheel notches: a notch is half a doubling, and any
// movement of the wheel at least one step.
int wheel_steps(float notches);

// Applies this frame's zoom: the wheel's around the pointer, and a change
// made since the canvas was last laid out (the View menu, a key) around the
// middle of the visible grid. Returns the scroll request (dx, dy) that keeps
// the tick and key there in place on screen, as the scroll area will apply
// it: whole pixels, within the scroll range of the new canvas size.
ImVec2 settle_zoom(ViewState& view, const CanvasRegion& region, const ScrollState& scroll, const ZoomInput& input);

// The scroll area's content routine, run once per frame inside it.
void piano(Velmora& app);
