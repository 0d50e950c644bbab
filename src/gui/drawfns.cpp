// The piano-roll canvas: turns this frame's pointer reports into edits,
// builds the frame's shapes, follows or silences playback, paints, and asks
// for the pending scrolls.
#include "drawfns.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "canvas_units.h"
#include "convert.h"
#include "editing.h"
#include "playback.h"

namespace {

constexpr float ROW_LINE_END = 1920.0f; // the widest window
constexpr float NOWHERE = 1000000.0f;
// Printed on every drag frame with the pointer off the visible canvas. Test
// scripts and users watching the terminal look for exactly this line.
constexpr const char* OUT_OF_CANVAS_LINE = "Out!\n";

constexpr Rgba BAR_LINE{96, 96, 96, 255};
constexpr Rgba BEAT_LINE{160, 160, 160, 255};
constexpr Rgba KEY_ROW_LINE{160, 160, 160, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba CLEAR{0, 0, 0, 0};
constexpr Rgba PLAYHEAD{255, 0, 0, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba BLACK{0, 0, 0, 255};

// The key of the row at canvas y: the row below an edge owns it.
std::optional<uint64_t> row_key(float y) {
    if (y < 0.0f) return std::nullopt;
    const auto above = std::upper_bound(ROW_EDGES.begin(), ROW_EDGES.end(), y);
    if (above == ROW_EDGES.end()) return std::nullopt;
    return 128 - static_cast<uint64_t>(above - ROW_EDGES.begin());
}

// The tick of the whole pixel at canvas x; left of the grid is tick 0.
uint64_t tick_at(float x) { return uint64_t{to_u32(x - KEYBOARD_WIDTH)} * TICKS_PER_PIXEL; }

// Playback position in milliseconds of a tick. Without a resolution a tick
// has no length in time, and the position stays at the start.
float position_of_tick(const Velmora& app, uint64_t tick) {
    if (app.resolution == 0) return 0.0f;
    const uint64_t us = to_u64(static_cast<double>(app.tempo) * static_cast<double>(static_cast<uint32_t>(tick)) /
                               static_cast<double>(app.resolution));
    return static_cast<float>(us) / 1000.0f;
}

// Playback position in milliseconds of the whole pixel at canvas x.
float position_of(const Velmora& app, float x) { return position_of_tick(app, tick_at(x)); }

// Canvas x of the playhead: seconds over the seconds of a four-quarter bar,
// times the bar width. A tempo of 0 puts every moment at the start.
float playhead_x(const Velmora& app) {
    const float x = 0.5f * static_cast<float>(app.resolution) * (app.position_ms / 1000.0f) /
                        (static_cast<float>(app.tempo) * 4.0f / 1000000.0f) +
                    KEYBOARD_WIDTH;
    return std::isfinite(x) ? x : KEYBOARD_WIDTH;
}

// The shortest decimal text that reads back as the same float, without an
// exponent, as the drag command expects.
std::string movement_text(float dx) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, dx, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

bool note_hit(const IndexedNote& note, float x, float y) {
    const auto s = static_cast<float>(note.start);
    const auto e = static_cast<float>(note.end);
    return s <= x && x <= e && ROW_EDGES[127u - note.key] <= y && y <= ROW_EDGES[128u - note.key];
}

// The first note of the track under the point, in note list order, with its
// place in the list.
std::optional<std::pair<size_t, IndexedNote>> first_hit(const Velmora& app, uint8_t channel, float x, float y) {
    if (!(x >= 0.0f) || x > 4294967295.0f) return std::nullopt;
    std::optional<std::pair<size_t, IndexedNote>> hit;
    app.notes.index().visit_visible(channel, to_u32(std::floor(x)), to_u32(std::ceil(x)),
                                    [&](size_t rank, const IndexedNote& note) {
                                        if (!hit && note_hit(note, x, y)) hit.emplace(rank, note);
                                    });
    return hit;
}

// An eighth note (half a quarter of the song's resolution) from the tick
// under the pointer. A song that declares no resolution gets the eighth of
// the usual 480.
std::pair<float, float> right_click_span(const Velmora& app, uint64_t tick) {
    const uint32_t quarter = app.resolution == 0 ? 480u : app.resolution;
    return {static_cast<float>(tick), static_cast<float>(tick + quarter / 2)};
}

// Gathers the frame's shapes, leaving out those that cannot touch the
// visible part (the margin covers half the stroke and the antialiasing
// fringe), so that what is painted stays the same.
class ShapeList {
public:
    ShapeList(const CanvasRegion& region, std::vector<Shape>& shapes) : region_(region), shapes_(shapes) {}

    void add(const Shape& shape) {
        const float margin = shape.stroke_width * 0.5f + 2.0f;
        const float left = std::min(shape.from.x, shape.to.x) - margin;
        const float right = std::max(shape.from.x, shape.to.x) + margin;
        const float top = std::min(shape.from.y, shape.to.y) - margin;
        const float bottom = std::max(shape.from.y, shape.to.y) + margin;
        if (right < region_.clip_min.x || left > region_.clip_max.x || bottom < region_.clip_min.y ||
            top > region_.clip_max.y) {
            return;
        }
        shapes_.push_back(shape);
    }

private:
    const CanvasRegion& region_;
    std::vector<Shape>& shapes_;
};

Shape rect(ImVec2 from, ImVec2 to, float radius, float stroke_width, Rgba stroke, Rgba fill) {
    return Shape{Shape::Kind::Rect, from, to, stroke_width, stroke, fill, radius};
}

ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void paint(ImDrawList& draw, const std::vector<Shape>& shapes) {
    for (const Shape& shape : shapes) {
        if (shape.kind == Shape::Kind::Line) {
            draw.AddLine(shape.from, shape.to, packed(shape.stroke), shape.stroke_width);
            continue;
        }
        if (shape.fill.a > 0) draw.AddRectFilled(shape.from, shape.to, packed(shape.fill), shape.radius);
        if (shape.stroke_width > 0.0f && shape.stroke.a > 0) {
            draw.AddRect(shape.from, shape.to, packed(shape.stroke), shape.radius, 0, shape.stroke_width);
        }
    }
}

} // namespace

Shape add_line(const CanvasRegion& region, float width, Rgba colour, bool relative_x, float x1, float y1,
               float x2, float y2) {
    const float ox = relative_x ? region.origin.x : 0.0f;
    const float oy = region.origin.y;
    return Shape{Shape::Kind::Line, ImVec2(x1 + ox, y1 + oy), ImVec2(x2 + ox, y2 + oy), width, colour, CLEAR, 0.0f};
}

CanvasFrame canvas_frame(Velmora& app, const CanvasRegion& region, const CanvasInput& input) {
    CanvasFrame frame;
    ShapeList shapes(region, frame.shapes);
    const ImVec2 origin = region.origin;
    const uint64_t track = app.track;
    const uint8_t channel = static_cast<uint8_t>(track & 15);
    const uint8_t program = app.track_programs[track & 15];

    // Where a gesture of this frame points; nothing is hit without one.
    // After a right click it stays at the click, so the selection below
    // takes the note just added.
    float x = NOWHERE;
    float y = NOWHERE;
    bool select = false;

    if (input.secondary_click) {
        x = input.pointer.x;
        y = input.pointer.y;
        select = true;
        const std::optional<uint64_t> key = row_key(y);
        if (y > 0.0f && key) {
            app.current_channel = channel;
            app.current_program = program;
            app.preview_state = PreviewState::Start;
            const uint64_t tick = tick_at(x);
            app.position_ms = position_of_tick(app, tick);
            app.current_key = *key;
            const auto [start, end] = right_click_span(app, tick);
            const HistoryScope step(app);
            (void)app.add_note(start, end);
        }
        stop_playback(app);
    }

    // The press picks the note the drag will hold and which end it moves;
    // both stay until the release, whatever the pointer passes over.
    if (input.pressed) {
        x = input.pointer.x;
        y = input.pointer.y;
        select = true;
        app.drag_edge = DragEdge::None;
        if (const auto hit = first_hit(app, channel, x, y)) {
            const float middle = (static_cast<float>(hit->second.start) + static_cast<float>(hit->second.end)) * 0.5f;
            app.drag_edge = x > middle ? DragEdge::End : DragEdge::Start;
            app.drag_holds_step = app.history.begin(app);
        }
    }

    if (input.dragged) {
        if (!input.pointer_on_canvas) {
            std::fputs(OUT_OF_CANVAS_LINE, stdout);
            std::fflush(stdout);
        } else if (const std::optional<uint64_t> key = row_key(input.pointer.y)) {
            // Setting the key before the drag command carries the note to
            // the row under the pointer, since it is made anew with it. The
            // press itself moves nothing, and a frame that neither moves the
            // pointer sideways nor changes its row leaves the note as it is
            // (so a slow click does not remake an imported note).
            const std::optional<IndexedNote> held = selected_note_of(app, channel);
            const bool moves = !input.pressed && (input.drag_dx != 0.0f || (held && held->key != *key));
            app.current_key = *key;
            app.current_channel = channel;
            app.current_program = program;
            if (moves && app.drag_edge != DragEdge::None) (void)app.pianoroll(track, movement_text(input.drag_dx));
        }
        halt_sparing_preview(app);
    }

    if (input.released) {
        if (app.drag_holds_step) app.history.commit(app);
        app.drag_holds_step = false;
        app.drag_edge = DragEdge::None;
    }

    if (input.primary_click) {
        x = input.pointer.x;
        y = input.pointer.y;
        select = true;
        app.preview_state = PreviewState::Start;
        app.position_ms = position_of(app, x);
    }

    // A gesture's point selects the first note under it; elsewhere, and
    // while a drag holds its note, the selection stays.
    if (select) {
        if (const auto hit = first_hit(app, channel, x, y)) app.selected_note = static_cast<int32_t>(hit->first);
    }

    // Bars and beats; 447 bars whatever the resolution.
    for (uint32_t i = 0; i < 447; ++i) {
        const float xb = static_cast<float>(static_cast<uint32_t>(app.resolution) * i) * 0.5f + KEYBOARD_WIDTH;
        shapes.add(add_line(region, 1.0f, BAR_LINE, true, xb, 0.0f, xb, CANVAS_HEIGHT));
        for (const float part : {0.125f, 0.25f, 0.375f}) {
            const float d = static_cast<float>(app.resolution) * part;
            shapes.add(add_line(region, 1.0f, BEAT_LINE, true, xb + d, 0.0f, xb + d, CANVAS_HEIGHT));
        }
    }

    for (size_t r = 0; r < 128; ++r) {
        shapes.add(add_line(region, 1.0f, KEY_ROW_LINE, false, KEYBOARD_WIDTH, ROW_EDGES[r], ROW_LINE_END,
                            ROW_EDGES[r]));
    }

    // The notes in view, in note list order; the selected one filled.
    const float view_left = std::max(0.0f, region.clip_min.x - origin.x - 2.0f);
    const float view_right = std::max(0.0f, region.clip_max.x - origin.x + 2.0f);
    app.notes.index().visit_visible(
        channel, to_u32(view_left), to_u32(view_right), [&](size_t rank, const IndexedNote& note) {
            const auto s = static_cast<float>(note.start);
            const auto e = static_cast<float>(note.end);
            const ImVec2 from(origin.x + s, origin.y + ROW_EDGES[127u - note.key]);
            const ImVec2 to(origin.x + e, origin.y + ROW_EDGES[128u - note.key]);
            if (static_cast<int64_t>(rank) == app.selected_note) {
                shapes.add(rect(from, to, 10.0f, 0.0f, CLEAR, BLUE));
            } else {
                shapes.add(rect(from, to, 10.0f, 2.0f, BLUE, CLEAR));
            }
        });

    // Playhead: while playing, page the view on once it nears the right edge;
    // while stopped, keep the output silent.
    const float p = playhead_x(app);
    const float visible_width = region.clip_max.x - region.clip_min.x;
    if (app.playing) {
        if (origin.x + p > visible_width - 150.0f) frame.scrolls.emplace_back(150.0f - (visible_width - 150.0f), 0.0f);
    } else {
        mute_sparing_preview(app);
    }
    shapes.add(add_line(region, 1.0f, PLAYHEAD, true, p, 0.0f, p, CANVAS_HEIGHT));

    // The keyboard, pinned to the window's left edge, over grid and notes.
    shapes.add(rect(ImVec2(0.0f, 0.0f), ImVec2(KEYBOARD_WIDTH, CANVAS_HEIGHT), 0.0f, 0.0f, CLEAR, WHITE));
    shapes.add(add_line(region, 1.0f, BLACK, false, KEYBOARD_WIDTH, 0.0f, KEYBOARD_WIDTH, CANVAS_HEIGHT));
    for (size_t j = 0; j < KEY_EDGE_KINDS.size(); ++j) {
        const float ky = 30.0f * static_cast<float>(j) - 8.0f;
        const float right = KEY_EDGE_KINDS[j] == 2 ? ROW_LINE_END : KEYBOARD_WIDTH;
        shapes.add(add_line(region, 1.0f, BLACK, false, 0.0f, ky, right, ky));
    }
    for (size_t j = 0; j < KEY_EDGE_KINDS.size(); ++j) {
        if (KEY_EDGE_KINDS[j] != 1) continue;
        const float ky = 30.0f * static_cast<float>(j) - 8.0f;
        shapes.add(add_line(region, 15.0f, BLACK, false, 0.0f, ky, 75.0f, ky));
    }

    // Pending scrolls repeat every frame until the view has reached its goal.
    if (app.initial_scroll) {
        frame.scrolls.emplace_back(0.0f, -100.0f);
        if (origin.y < -300.0f) app.initial_scroll = false;
    }
    if (app.rewind) {
        frame.scrolls.emplace_back(100000.0f, 0.0f);
        if (origin.x >= -8.0f) {
            app.rewind = false;
            app.position_ms = 0.0f;
        }
    }
    return frame;
}

void piano(Velmora& app) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // The whole canvas is one interactive area for every button; its size
    // sets the scroll range.
    ImGui::InvisibleButton("canvas", ImVec2(CANVAS_WIDTH, CANVAS_HEIGHT),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);

    const CanvasRegion region{origin, draw->GetClipRectMin(), draw->GetClipRectMax()};
    const ImVec2 mouse = io.MousePos;
    const bool mouse_known = ImGui::IsMousePosValid(&mouse);
    const bool in_view = mouse.x >= std::max(region.clip_min.x, origin.x) &&
                         mouse.y >= std::max(region.clip_min.y, origin.y) &&
                         mouse.x < std::min(region.clip_max.x, origin.x + CANVAS_WIDTH) &&
                         mouse.y < std::min(region.clip_max.y, origin.y + CANVAS_HEIGHT);

    CanvasInput input;
    input.pointer = ImVec2(mouse.x - origin.x, mouse.y - origin.y);
    input.pointer_on_canvas =
        mouse_known && in_view && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // Active from the press until the release, with any button.
    input.pressed = ImGui::IsItemActivated();
    input.dragged = ImGui::IsItemActive();
    input.released = ImGui::IsItemDeactivated();
    input.drag_dx = io.MouseDelta.x;
    // A click is the release of a press on the canvas that never went
    // further than the toolkit's drag threshold.
    if (input.released && mouse_known) {
        const float limit = io.MouseDragThreshold * io.MouseDragThreshold;
        input.primary_click = io.MouseReleased[ImGuiMouseButton_Left] &&
                              io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < limit;
        input.secondary_click = io.MouseReleased[ImGuiMouseButton_Right] &&
                                io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] < limit;
    }

    const CanvasFrame frame = canvas_frame(app, region, input);
    paint(*draw, frame.shapes);

    // Scroll requests of one frame add up; the scroll area moves when it is
    // next laid out, so the frame loop is asked for that frame.
    ImVec2 delta(0.0f, 0.0f);
    for (const ImVec2& d : frame.scrolls) {
        delta.x += d.x;
        delta.y += d.y;
    }
    app.scroll_requested = !frame.scrolls.empty();
    if (delta.x != 0.0f) ImGui::SetScrollX(ImGui::GetScrollX() - delta.x);
    if (delta.y != 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() - delta.y);
}
