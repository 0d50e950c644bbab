// The piano-roll canvas: turns this frame's pointer reports into edits,
// builds the frame's shapes, follows or silences playback, paints, and asks
// for the pending scrolls. Positions are worked out in the model's canvas
// coordinates and placed on screen through the view's one transform
// (canvas_view.h).
#include "drawfns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <string>

#include "canvas_units.h"
#include "convert.h"
#include "editing.h"
#include "gesture.h"
#include "playback.h"

namespace {

constexpr float ROW_LINE_END = 1920.0f; // the widest window
constexpr float NOWHERE = 1000000.0f;
// Printed on every drag frame with the pointer off the visible canvas. Test
// scripts and users watching the terminal look for exactly this line.
constexpr const char* OUT_OF_CANVAS_LINE = "Out!\n";

constexpr Rgba BAR_LINE{96, 96, 96, 255};
constexpr Rgba BEAT_LINE{160, 160, 160, 255};
constexpr Rgba SNAP_LINE{208, 208, 224, 255};
constexpr Rgba KEY_ROW_LINE{160, 160, 160, 255};
constexpr Rgba BLUE{0, 0, 255, 255};
constexpr Rgba CLEAR{0, 0, 0, 0};
constexpr Rgba PLAYHEAD{255, 0, 0, 255};
constexpr Rgba WHITE{255, 255, 255, 255};
constexpr Rgba BLACK{0, 0, 0, 255};
constexpr Rgba C_NAME{40, 40, 40, 255};
constexpr Rgba KEY_NAME{110, 110, 110, 255};
// Loop's span: a see-through band over the grid, edged at its bar lines.
constexpr Rgba LOOP_BAND{255, 190, 60, 48};
constexpr Rgba LOOP_EDGE{230, 140, 0, 255};
constexpr Rgba SELECTION_LINE{0, 0, 255, 160};
constexpr Rgba SELECTION_FILL{0, 0, 255, 24};
constexpr Rgba BLACK_KEY_NAME{225, 225, 225, 255};
constexpr Rgba LANE_FILL{244, 244, 248, 255};
constexpr Rgba LANE_EDGE{120, 120, 120, 255};
constexpr Rgba LANE_TEXT{40, 40, 40, 255};
constexpr Rgba STEM{110, 110, 230, 255};

// Each track's colour for its notes shown behind the current track's: hues
// far apart from each other and from the current track's blue, drawn see-
// through so that they stay behind.
constexpr std::array<Rgba, 16> TRACK_HUES = {{
    {230, 25, 75, 0},   {60, 180, 75, 0},   {245, 130, 48, 0},  {145, 30, 180, 0},
    {0, 170, 190, 0},   {220, 40, 210, 0},  {150, 190, 20, 0},  {240, 120, 150, 0},
    {0, 128, 128, 0},   {170, 110, 40, 0},  {225, 190, 0, 0},   {128, 0, 0, 0},
    {128, 128, 0, 0},   {70, 70, 160, 0},   {230, 160, 110, 0}, {110, 110, 110, 0},
}};
constexpr uint8_t OTHER_FILL_ALPHA = 100;
constexpr uint8_t OTHER_STROKE_ALPHA = 150;

// Grid lines closer than this on screen (at zooms below 1) make a grey
// blur: the beat lines are left out and only every so many bars drawn.
constexpr float DENSEST_GRID = 4.0f;
// The snap grid's lines are drawn only this far apart at least.
constexpr float DENSEST_SNAP_LINES = 6.0f;
// Zoomed out, a note narrower than this on screen is drawn as a plain
// rectangle: corners and outline would not show, and each costs the painter
// dozens of vertices where a plain rectangle costs four.
constexpr float COMPACT_NOTE = 4.0f;
// From this vertical zoom on every key's row has room for its name.
constexpr float ALL_NAMES_ZOOM = 2.0f;
// The black keys' length from the window's left edge.
constexpr float BLACK_KEY_WIDTH = 75.0f;
// The height of a key's name: the toolkit's own font, which the program
// keeps.
constexpr float KEY_NAME_HEIGHT = 13.0f;

Rgba track_colour(uint8_t channel, uint8_t alpha) {
    Rgba c = TRACK_HUES[channel & 15];
    c.a = alpha;
    return c;
}

// The key of the row at model y: the row below an edge owns it.
std::optional<uint64_t> row_key(float y) {
    if (y < 0.0f) return std::nullopt;
    const auto above = std::upper_bound(ROW_EDGES.begin(), ROW_EDGES.end(), y);
    if (above == ROW_EDGES.end()) return std::nullopt;
    return 128 - static_cast<uint64_t>(above - ROW_EDGES.begin());
}

// Playback position in milliseconds of a tick. Without a resolution a tick
// has no length in time, and the position stays at the start.
float position_of_tick(const Velmora& app, uint64_t tick) {
    if (app.resolution == 0) return 0.0f;
    return static_cast<float>(tick_time_us(app, tick)) / 1000.0f;
}

// Model x of the playhead: seconds over the seconds of a four-quarter bar,
// times the bar width. A tempo of 0 puts every moment at the start.
float playhead_x(const Velmora& app) {
    // Following the song's tempo changes: the x of the tick at the position.
    if (app.keep_everything) {
        const double tick = tick_at_ms(app, app.position_ms);
        const auto x = static_cast<float>(tick / TICKS_PER_PIXEL + KEYBOARD_WIDTH);
        return std::isfinite(x) ? x : KEYBOARD_WIDTH;
    }
    const float x = 0.5f * static_cast<float>(app.resolution) * (app.position_ms / 1000.0f) /
                        (static_cast<float>(app.tempo) * 4.0f / 1000000.0f) +
                    KEYBOARD_WIDTH;
    return std::isfinite(x) ? x : KEYBOARD_WIDTH;
}

bool note_hit(const IndexedNote& note, float x, float y) {
    const auto s = static_cast<float>(note.start);
    const auto e = static_cast<float>(note.end);
    return s <= x && x <= e && ROW_EDGES[127u - note.key] <= y && y <= ROW_EDGES[128u - note.key];
}

// Calls visit(rank, note) for every note of the channel under the point
// (model coordinates), in note list order.
template <class Visit>
void visit_hits(const Velmora& app, uint8_t channel, float x, float y, Visit&& visit) {
    if (!(x >= 0.0f) || x > 4294967295.0f) return;
    app.notes.index().visit_visible(channel, to_u32(std::floor(x)), to_u32(std::ceil(x)),
                                    [&](size_t rank, const IndexedNote& note) {
                                        if (note_hit(note, x, y)) visit(rank, note);
                                    });
}

// The first note of the channel under the point, with its place in the list.
std::optional<std::pair<size_t, IndexedNote>> first_hit(const Velmora& app, uint8_t channel, float x, float y) {
    std::optional<std::pair<size_t, IndexedNote>> hit;
    visit_hits(app, channel, x, y, [&](size_t rank, const IndexedNote& note) {
        if (!hit) hit.emplace(rank, note);
    });
    return hit;
}

// Another track's note under the point: the one drawn on top, that is the
// last hit of the last channel in drawing order.
struct OtherHit {
    uint8_t channel = 0;
    size_t rank = 0;
};
std::optional<OtherHit> other_hit(const Velmora& app, uint8_t current, float x, float y) {
    std::optional<OtherHit> hit;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if (channel == current) continue;
        visit_hits(app, channel, x, y, [&](size_t rank, const IndexedNote&) { hit = OtherHit{channel, rank}; });
    }
    return hit;
}

// An eighth note (half a quarter of the song's resolution) from the tick
// under the pointer. A song that declares no resolution gets the eighth of
// the usual 480.
std::pair<float, float> right_click_span(const Velmora& app, uint64_t tick) {
    const uint32_t quarter = app.resolution == 0 ? 480u : app.resolution;
    const uint64_t eighth = quarter / 2; // whole ticks
    return {static_cast<float>(tick), static_cast<float>(tick + eighth)};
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

// Whether the notes met in note list order (their note-ons in order) are
// selected: one walk along the sorted selection, so that a frame with
// thousands of selected notes costs what one without does.
class SelectedWalk {
public:
    SelectedWalk(const Velmora& app, uint8_t channel) {
        const NoteSelection& selection = app.editor.selection;
        if (selection.channel == channel && !selection.empty()) {
            ids_ = selection.ids;
        } else if (const std::optional<IndexedNote> note = selected_note_of(app, channel)) {
            single_ = note->on;
            ids_ = std::span<const NoteId>(&single_, 1);
        }
        next_ = ids_.begin();
    }
    bool holds(NoteId id) {
        if (!started_) {
            next_ = std::lower_bound(ids_.begin(), ids_.end(), id);
            started_ = true;
        }
        while (next_ != ids_.end() && *next_ < id) ++next_;
        return next_ != ids_.end() && *next_ == id;
    }

private:
    NoteId single_;
    std::span<const NoteId> ids_;
    std::span<const NoteId>::iterator next_;
    bool started_ = false;
};

// The range of model x that the visible part shows, with a margin.
struct ModelSpan {
    float left = 0.0f;
    float right = 0.0f;
};
ModelSpan visible_model_x(const CanvasRegion& region, const CanvasView& view) {
    return {view.model_x(region.clip_min.x - region.origin.x - 2.0f),
            view.model_x(region.clip_max.x - region.origin.x + 2.0f)};
}

// Bars of the song's time signatures (a song that keeps everything may have
// them), over as much of the song as 447 bars of four quarters, of which
// those in view are drawn. A bar line closer than a few pixels to the last
// one drawn is left out, and so are beat lines that would crowd.
void meter_grid_lines(const Velmora& app, const BarMap& bars, const CanvasRegion& region, const CanvasView& view,
                      ShapeList& shapes) {
    const uint64_t grid_end = uint64_t{447} * 4 * app.resolution;
    const float height = view.height();
    const ModelSpan span = visible_model_x(region, view);
    const auto tick_of = [](float model_x) {
        return to_u64(static_cast<double>(std::max(0.0f, model_x - KEYBOARD_WIDTH)) * TICKS_PER_PIXEL);
    };
    const uint64_t from = tick_of(span.left);
    const uint64_t to = std::min(grid_end, tick_of(span.right));
    const uint64_t first = bars.position(from).bar;
    float last_drawn = -1.0e9f;
    for (uint64_t n = first > 0 ? first - 1 : 0;; ++n) {
        const BarPosition bar = bars.bar(n);
        if (bar.bar_tick > to) break;
        const float x = view.x(tick_x(bar.bar_tick));
        if (x - last_drawn >= DENSEST_GRID) {
            shapes.add(add_line(region, 1.0f, BAR_LINE, true, x, 0.0f, x, height));
            last_drawn = x;
        }
        const float beat_width = static_cast<float>(bar.beat_ticks) / static_cast<float>(TICKS_PER_PIXEL) * view.zoom_x;
        if (beat_width < DENSEST_GRID) continue;
        const uint64_t next = bars.bar_tick(n + 1);
        for (uint32_t b = 1; b < bar.beats; ++b) {
            const auto beat = bar.bar_tick + to_u64(bar.beat_ticks * b);
            if (beat >= next || beat > grid_end) break;
            const float xd = view.x(tick_x(beat));
            shapes.add(add_line(region, 1.0f, BEAT_LINE, true, xd, 0.0f, xd, height));
        }
        if (next == bar.bar_tick) break; // bars without length: there is no further bar
    }
}

// Bars and beats; 447 bars whatever the resolution, of which those in view
// are drawn. Below zoom 1, lines that would crowd are thinned out.
void grid_lines(const Velmora& app, const CanvasRegion& region, const CanvasView& view, ShapeList& shapes) {
    if (app.keep_everything && app.resolution > 0) {
        const BarMap& bars = app.notes.bar_map(app.resolution);
        if (!bars.plain()) {
            meter_grid_lines(app, bars, region, view, shapes);
            return;
        }
    }
    constexpr uint32_t BARS = 447;
    const float height = view.height();
    const float bar_width = static_cast<float>(app.resolution) * 0.5f; // model px
    uint32_t first = 0;
    uint32_t last = BARS - 1;
    if (bar_width > 0.0f) {
        const ModelSpan span = visible_model_x(region, view);
        // A bar either side more, for the lines' own width.
        first = std::min(BARS - 1, to_u32(std::floor((span.left - KEYBOARD_WIDTH) / bar_width) - 1.0f));
        last = std::min(BARS - 1, to_u32(std::ceil((span.right - KEYBOARD_WIDTH) / bar_width) + 1.0f));
    }
    uint32_t every = 1;
    bool beats = true;
    if (view.zoom_x < 1.0f) {
        const float on_screen = bar_width * view.zoom_x;
        beats = on_screen * 0.25f >= DENSEST_GRID;
        if (on_screen <= 0.0f) {
            every = BARS;
        } else {
            while (static_cast<float>(every) * on_screen < DENSEST_GRID && every < BARS) every *= 2;
        }
        first -= first % every;
    }
    for (uint32_t i = first; i <= last; i += every) {
        const float xb = static_cast<float>(static_cast<uint32_t>(app.resolution) * i) * 0.5f + KEYBOARD_WIDTH;
        const float x = view.x(xb);
        shapes.add(add_line(region, 1.0f, BAR_LINE, true, x, 0.0f, x, height));
        if (!beats) continue;
        for (const float part : {0.125f, 0.25f, 0.375f}) {
            const float d = static_cast<float>(app.resolution) * part;
            const float xd = view.x(xb + d);
            shapes.add(add_line(region, 1.0f, BEAT_LINE, true, xd, 0.0f, xd, height));
        }
    }
}

// The snap grid's points between the beats, where they are at least a few
// pixels apart, as far as the bars reach; only those in view.
void snap_lines(const Velmora& app, const CanvasRegion& region, const CanvasView& view, ShapeList& shapes) {
    const std::optional<GridSpacing> spacing = grid_spacing(app.view.snap, app.resolution);
    if (!spacing || spacing->ticks() >= static_cast<double>(app.resolution)) return;
    const double on_screen = spacing->ticks() / TICKS_PER_PIXEL * static_cast<double>(view.zoom_x);
    if (on_screen < DENSEST_SNAP_LINES) return;
    const ModelSpan span = visible_model_x(region, view);
    const uint64_t grid_end = uint64_t{447} * 4 * app.resolution;
    const uint64_t from = to_u64(static_cast<double>(std::max(0.0f, span.left - KEYBOARD_WIDTH)) * TICKS_PER_PIXEL);
    const uint64_t to = std::min(grid_end, to_u64(static_cast<double>(std::max(0.0f, span.right - KEYBOARD_WIDTH)) *
                                                   TICKS_PER_PIXEL));
    const float height = view.height();
    for (uint64_t n = grid_index_at_or_before(*spacing, from);; ++n) {
        const uint64_t tick = grid_point(*spacing, n);
        if (tick > to) break;
        if (n % spacing->denominator == 0) continue; // on a beat line
        const float x = view.x(tick_x(tick));
        shapes.add(add_line(region, 1.0f, SNAP_LINE, true, x, 0.0f, x, height));
    }
}

// The notes of one track as rectangles on screen. Zoomed out, the narrow
// ones are plain rectangles, and those of a row that touch are drawn as one,
// so that the shapes of a frame stay within what the screen can show.
class NoteShapes {
public:
    NoteShapes(const CanvasRegion& region, const CanvasView& view, ShapeList& shapes)
        : origin_(region.origin), view_(view), shapes_(shapes) {}
    ~NoteShapes() { flush(); }
    NoteShapes(const NoteShapes&) = delete;
    NoteShapes& operator=(const NoteShapes&) = delete;

    // The note's rectangle drawn as given, or plainly in `compact` when it
    // is narrow on screen at a zoom below 1.
    void add(const IndexedNote& note, float radius, float stroke_width, Rgba stroke, Rgba fill, Rgba compact) {
        const ImVec2 from(origin_.x + view_.x(static_cast<float>(note.start)),
                          origin_.y + view_.y(ROW_EDGES[127u - note.key]));
        const ImVec2 to(origin_.x + view_.x(static_cast<float>(note.end)),
                        origin_.y + view_.y(ROW_EDGES[128u - note.key]));
        if (view_.zoom_x >= 1.0f || to.x - from.x >= COMPACT_NOTE) {
            shapes_.add(rect(from, to, radius, stroke_width, stroke, fill));
            return;
        }
        std::optional<Shape>& run = runs_[note.key & 127];
        if (run && run->fill == compact && from.x <= run->to.x + 1.0f) {
            run->to.x = std::max(run->to.x, to.x);
            return;
        }
        if (run) shapes_.add(*run);
        run = rect(from, to, 0.0f, 0.0f, CLEAR, compact);
    }

    void flush() {
        for (std::optional<Shape>& run : runs_) {
            if (run) shapes_.add(*run);
            run.reset();
        }
    }

private:
    ImVec2 origin_;
    const CanvasView& view_;
    ShapeList& shapes_;
    std::array<std::optional<Shape>, 128> runs_;
};

// The other tracks' notes in view, each track in its colour, see-through.
void other_tracks(const Velmora& app, uint8_t current, const CanvasRegion& region, const CanvasView& view,
                  ShapeList& shapes) {
    const ModelSpan span = visible_model_x(region, view);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        if (channel == current) continue;
        const Rgba fill = track_colour(channel, OTHER_FILL_ALPHA);
        const Rgba stroke = track_colour(channel, OTHER_STROKE_ALPHA);
        NoteShapes notes(region, view, shapes);
        app.notes.index().visit_visible(channel, to_u32(std::max(0.0f, span.left)),
                                        to_u32(std::max(0.0f, span.right)),
                                        [&](size_t, const IndexedNote& note) {
                                            notes.add(note, 10.0f, 1.0f, stroke, fill, stroke);
                                        });
    }
}

bool is_black_key(uint8_t key) {
    const int pitch = key % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

// The white keys drawn above a key: the keyboard begins with key 127's G.
float white_keys_above(uint8_t key) {
    int count = 0;
    for (int above = 127; above > key; --above)
        if (!is_black_key(static_cast<uint8_t>(above))) ++count;
    return static_cast<float>(count);
}

// The rectangle being drawn over the grid, around the rows it spans.
void selection_rectangle(const gesture::Rectangle& rectangle, const CanvasRegion& region, const CanvasView& view,
                         ShapeList& shapes) {
    const float left = view.x(tick_x(std::min(rectangle.from_tick, rectangle.to_tick)));
    const float right = view.x(tick_x(std::max(rectangle.from_tick, rectangle.to_tick)));
    const uint8_t high = std::max(rectangle.from_key, rectangle.to_key);
    const uint8_t low = std::min(rectangle.from_key, rectangle.to_key);
    const float top = view.y(ROW_EDGES[127u - high]);
    const float bottom = view.y(ROW_EDGES[128u - low]);
    const ImVec2 origin = region.origin;
    shapes.add(rect(ImVec2(origin.x + left, origin.y + top), ImVec2(origin.x + right, origin.y + bottom), 0.0f, 1.0f,
                    SELECTION_LINE, SELECTION_FILL));
}

// The names of the keys on the keyboard: every C, and every key once the
// rows are tall enough. A name stands at the middle of its key's row, moved
// as little as it takes to lie within the key as drawn, clear of the
// keyboard's lines: a white key's on the white key beside the black ones, a
// black key's on the black key, light on black.
void key_names(const CanvasRegion& region, const CanvasView& view, std::vector<Label>& labels) {
    const bool all = view.zoom_y >= ALL_NAMES_ZOOM;
    for (uint8_t key = 0; key < 128; ++key) {
        if (!all && key % 12 != 0) continue;
        const bool black = is_black_key(key);
        // The key as drawn: a white key between two boundaries 30 px
        // apart, a black one on the boundary below the white key above.
        const float edge = 30.0f * white_keys_above(key) - 8.0f;
        const float top = region.origin.y + view.y(black ? edge - 7.5f : edge);
        const float bottom = region.origin.y + view.y(black ? edge + 7.5f : edge + 30.0f);
        float middle = region.origin.y + view.y((ROW_EDGES[127u - key] + ROW_EDGES[128u - key]) * 0.5f);
        const float half = KEY_NAME_HEIGHT * 0.5f + 1.0f;
        middle = bottom - top > 2.0f * half ? std::clamp(middle, top + half, bottom - half) : (top + bottom) * 0.5f;
        if (middle < region.clip_min.y - 20.0f || middle > region.clip_max.y + 20.0f) continue;
        if (black) {
            labels.push_back(Label{note_name(key), BLACK_KEY_WIDTH - 4.0f, middle, BLACK_KEY_NAME});
        } else {
            labels.push_back(Label{note_name(key), KEYBOARD_WIDTH - 4.0f, middle, key % 12 == 0 ? C_NAME : KEY_NAME});
        }
    }
}

ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void paint(ImDrawList& draw, const CanvasFrame& frame) {
    for (const Shape& shape : frame.shapes) {
        if (shape.kind == Shape::Kind::Line) {
            draw.AddLine(shape.from, shape.to, packed(shape.stroke), shape.stroke_width);
            continue;
        }
        if (shape.fill.a > 0) draw.AddRectFilled(shape.from, shape.to, packed(shape.fill), shape.radius);
        if (shape.stroke_width > 0.0f && shape.stroke.a > 0) {
            draw.AddRect(shape.from, shape.to, packed(shape.stroke), shape.radius, 0, shape.stroke_width);
        }
    }
    for (const Label& label : frame.labels) {
        const ImVec2 size = ImGui::CalcTextSize(label.text.c_str());
        draw.AddText(ImVec2(std::floor(label.right_x - size.x), std::floor(label.middle_y - size.y * 0.5f)),
                     packed(label.colour), label.text.c_str());
    }
}

// The new scroll position of one axis that puts the anchor (canvas
// coordinate as laid out before) back under itself after the zoom, as the
// scroll area will take it: whole pixels, within the new range (which it
// takes from the content size in whole pixels).
float anchored_scroll(float scroll, float scroll_max, float anchor, float new_anchor, float size, float new_size) {
    const float target = scroll + new_anchor - anchor;
    const float new_max = std::max(0.0f, scroll_max + std::floor(new_size) - std::floor(size));
    return std::min(std::floor(std::max(target, 0.0f)), new_max);
}

} // namespace

Shape add_line(const CanvasRegion& region, float width, Rgba colour, bool relative_x, float x1, float y1,
               float x2, float y2) {
    const float ox = relative_x ? region.origin.x : 0.0f;
    const float oy = region.origin.y;
    return Shape{Shape::Kind::Line, ImVec2(x1 + ox, y1 + oy), ImVec2(x2 + ox, y2 + oy), width, colour, CLEAR, 0.0f};
}

int wheel_steps(float notches) {
    if (!(notches != 0.0f) || !std::isfinite(notches)) return 0;
    const int steps = static_cast<int>(std::clamp(std::round(notches * 2.0f), -64.0f, 64.0f));
    if (steps != 0) return steps;
    return notches > 0.0f ? 1 : -1;
}

ImVec2 settle_zoom(ViewState& view, const CanvasRegion& region, const ScrollState& scroll, const ZoomInput& input) {
    const int x_steps = zoom_x_stepped(view.zoom_x_steps, wheel_steps(input.wheel_x));
    const int y_steps = zoom_y_stepped(view.zoom_y_steps, wheel_steps(input.wheel_y));
    view.zoom_x_steps = x_steps;
    view.zoom_y_steps = y_steps;
    if (x_steps == view.laid_out_x_steps && y_steps == view.laid_out_y_steps) return ImVec2(0.0f, 0.0f);

    const CanvasView before = CanvasView::at_steps(view.laid_out_x_steps, view.laid_out_y_steps);
    const CanvasView after = CanvasView::at_steps(x_steps, y_steps);
    view.laid_out_x_steps = x_steps;
    view.laid_out_y_steps = y_steps;

    // The wheel zooms around the pointer; the menu and the keys around the
    // middle of the grid in view.
    ImVec2 anchor;
    if (input.wheel_x != 0.0f || input.wheel_y != 0.0f) {
        anchor = input.pointer;
    } else {
        anchor = ImVec2((std::max(region.clip_min.x, KEYBOARD_WIDTH) + region.clip_max.x) * 0.5f - region.origin.x,
                        (region.clip_min.y + region.clip_max.y) * 0.5f - region.origin.y);
    }
    const float new_x = anchored_scroll(scroll.scroll.x, scroll.scroll_max.x, anchor.x,
                                        after.x(before.model_x(anchor.x)), before.width(), after.width());
    const float new_y = anchored_scroll(scroll.scroll.y, scroll.scroll_max.y, anchor.y,
                                        after.y(before.model_y(anchor.y)), before.height(), after.height());
    return ImVec2(scroll.scroll.x - new_x, scroll.scroll.y - new_y);
}

namespace {

// A press on the empty grid becomes a rectangle once the pointer has gone
// this far from it, on screen.
constexpr float RECTANGLE_START = 4.0f;

// A note's colour by its velocity: at 127 the blue notes have always had,
// softer ones lighter, down to 60 % of the way to white at velocity 1.
Rgba velocity_colour(uint8_t velocity) {
    const float light = 0.6f * static_cast<float>(127 - std::min<uint8_t>(velocity, 127)) / 126.0f;
    const auto towards_white = [light](uint8_t c) {
        return static_cast<uint8_t>(std::lround(static_cast<float>(c) + (255.0f - static_cast<float>(c)) * light));
    };
    return Rgba{towards_white(BLUE.r), towards_white(BLUE.g), towards_white(BLUE.b), BLUE.a};
}

uint8_t velocity_of(const Velmora& app, NoteId on) {
    const MidiNote* event = app.notes.find(on);
    return event != nullptr ? event->velocity : 127;
}

// The lane's height, and the room kept above its tallest stem and below its
// shortest.
constexpr float LANE_HEIGHT = 110.0f;
constexpr float LANE_PAD = 8.0f;
// How near a stem the pointer must be to take it, on screen.
constexpr float STEM_REACH = 5.0f;

// The velocity (1..127) a height in the lane stands for, and back.
double lane_velocity(const LaneSpan& lane, float y) {
    const double along = (lane.bottom - LANE_PAD - y) / (LANE_HEIGHT - 2.0f * LANE_PAD);
    return std::clamp(1.0 + along * 126.0, 1.0, 127.0);
}
float lane_y(const LaneSpan& lane, double velocity) {
    return lane.bottom - LANE_PAD - static_cast<float>((velocity - 1.0) / 126.0) * (LANE_HEIGHT - 2.0f * LANE_PAD);
}

// The note of the current track whose stem (at its start) is nearest the
// pointer's x, within reach.
std::optional<NoteId> stem_at(const Velmora& app, const CanvasView& view, float pointer_x) {
    const uint8_t channel = static_cast<uint8_t>(app.track & 15);
    const float reach = STEM_REACH / view.zoom_x;
    const float x = view.model_x(pointer_x);
    std::optional<NoteId> best;
    float nearest = reach;
    app.notes.index().visit_visible(channel, to_u32(std::max(0.0f, x - reach)), to_u32(std::max(0.0f, x + reach)),
                                    [&](size_t, const IndexedNote& note) {
                                        const float distance = std::abs(tick_x(note.on.tick) - x);
                                        if (distance <= nearest) {
                                            nearest = distance;
                                            best = note.on;
                                        }
                                    });
    return best;
}

// The velocity lane over the bottom of the visible canvas: a stem at the
// start of every note of the track in view, as tall as its velocity, the
// selected notes' stems bold; the velocity of the stem under the pointer.
void velocity_lane(const Velmora& app, const LaneSpan& lane, const CanvasRegion& region, const CanvasView& view,
                   const CanvasInput& input, ShapeList& shapes, std::vector<Label>& labels) {
    const ImVec2 origin = region.origin;
    shapes.add(rect(ImVec2(region.clip_min.x, origin.y + lane.top), ImVec2(region.clip_max.x, origin.y + lane.bottom),
                    0.0f, 1.0f, LANE_EDGE, LANE_FILL));
    const uint8_t channel = static_cast<uint8_t>(app.track & 15);
    const ModelSpan span = visible_model_x(region, view);
    SelectedWalk selected(app, channel);
    app.notes.index().visit_visible(channel, to_u32(std::max(0.0f, span.left)), to_u32(std::max(0.0f, span.right)),
                                    [&](size_t, const IndexedNote& note) {
                                        const bool bold = selected.holds(note.on);
                                        const uint8_t velocity = velocity_of(app, note.on);
                                        const float x = view.x(tick_x(note.on.tick));
                                        if (x < KEYBOARD_WIDTH) return;
                                        const float top = lane_y(lane, velocity);
                                        const Rgba colour = bold ? BLUE : STEM;
                                        const float width = bold ? 3.0f : 1.5f;
                                        shapes.add(add_line(region, width, colour, true, x, lane.bottom, x, top));
                                        shapes.add(add_line(region, width, colour, true, x - 3.0f, top, x + 3.0f, top));
                                    });
    // Built piece by piece: GCC 12 warns of an overlapping copy in
    // " " + string at -O2.
    std::optional<NoteId> shown;
    const auto* held = std::get_if<gesture::Velocity>(&app.editor.gesture);
    if (held != nullptr && !held->notes.empty()) {
        shown = held->notes.front();
    } else if (input.pointer_on_canvas && input.pointer.y >= lane.top) {
        shown = stem_at(app, view, input.pointer.x);
    }
    std::string text = "Velocity";
    if (shown) {
        text += ' ';
        text += std::to_string(velocity_of(app, *shown));
    }
    labels.push_back(Label{text, KEYBOARD_WIDTH - 4.0f, origin.y + lane.top + 12.0f, LANE_TEXT});
}

// The right click: an eighth note written at the pointer, the key sounded,
// the playhead moved there and the note selected.
void right_click(Velmora& app, const CanvasView& view, const CanvasInput& input, float x, float y) {
    const uint8_t channel = static_cast<uint8_t>(app.track & 15);
    const bool snapping = grid_spacing(app.view.snap, app.resolution).has_value();
    const std::optional<uint64_t> key = row_key(y);
    if (y > 0.0f && key) {
        app.current_channel = channel;
        app.current_program = app.track_programs[channel];
        app.preview_state = PreviewState::Start;
        uint64_t tick = view.tick_at(input.pointer.x);
        if (snapping) tick = snap_at_or_before(tick, app.view.snap, app.resolution);
        app.position_ms = position_of_tick(app, tick);
        app.current_key = *key;
        const auto [start, end] = right_click_span(app, tick);
        const HistoryScope step(app);
        const std::optional<OrderKey> added = app.add_note(start, end);
        // A snapped note may lie left of the pointer: it is selected as the
        // note just made rather than by what is under the click.
        if (snapping && added) {
            select_only(app, *added);
        } else if (const auto hit = first_hit(app, channel, x, y)) {
            select_only(app, hit->second.on);
        }
    }
    stop_playback(app);
}

// A frame of a drag with the pointer over the rows: the key under it becomes
// the current key (a click sounds it), and the gesture in progress follows.
void drag_frame(Velmora& app, const CanvasView& view, const CanvasInput& input, uint8_t key) {
    const uint8_t channel = static_cast<uint8_t>(app.track & 15);
    app.current_key = key;
    app.current_channel = channel;
    app.current_program = app.track_programs[channel];
    if (input.pressed) return; // the press itself moves nothing
    const double ticks = view.movement_ticks(input.drag_dx);
    const Gesture& g = app.editor.gesture;
    if (std::holds_alternative<gesture::Edge>(g)) {
        drag_edge_by(app, ticks, key);
    } else if (std::holds_alternative<gesture::Move>(g)) {
        drag_move_by(app, ticks, key);
    } else if (std::holds_alternative<gesture::Rectangle>(g)) {
        drag_rectangle(app, view.tick_at(input.pointer.x), key);
    } else if (std::holds_alternative<gesture::Idle>(g) && input.left_button && !input.alt &&
               input.press_distance >= RECTANGLE_START) {
        // A left press that took hold of no note, drawn out: a rectangle.
        const std::optional<uint64_t> from = row_key(view.model_y(input.press_pointer.y));
        begin_rectangle(app, view.tick_at(input.press_pointer.x), static_cast<uint8_t>(from.value_or(key)),
                        input.shift);
        drag_rectangle(app, view.tick_at(input.pointer.x), key);
    }
}

} // namespace

void canvas_input(Velmora& app, const CanvasView& view, const CanvasInput& input, std::optional<LaneSpan> lane) {
    // The lane takes what happens over it: a press there, and the drag and
    // release that follow, never reach the notes under it.
    const bool in_lane = lane && input.pointer.y >= lane->top;
    const bool pressed_in_lane = lane && input.press_pointer.y >= lane->top;
    const uint8_t channel = static_cast<uint8_t>(app.track & 15);
    const bool snapping = grid_spacing(app.view.snap, app.resolution).has_value();
    const float x = view.model_x(input.pointer.x);
    const float y = view.model_y(input.pointer.y);

    // A press that a command ended before its release does nothing more,
    // and its release is no click (gesture.h).
    const bool spent = app.held == Held::Spent;

    // With Alt, a press and click on another track's note (shown behind)
    // switch to that track instead of acting on the current one.
    std::optional<OtherHit> other;
    if (input.alt && app.view.other_tracks && (input.pressed || (input.primary_click && !spent)))
        other = other_hit(app, channel, x, y);

    if (input.secondary_click && !spent && !in_lane) right_click(app, view, input, x, y);

    // The press picks the note the drag will hold and which end it moves;
    // both stay until the release, whatever the pointer passes over.
    if (input.pressed && in_lane) {
        hold_press(app, Held::Canvas);
        app.drag_edge = DragEdge::None;
        if (input.left_button) {
            const double velocity = lane_velocity(*lane, input.pointer.y);
            const uint64_t tick = view.tick_at(input.pointer.x);
            if (input.ctrl) {
                press_velocity(app, std::nullopt, true, tick, velocity);
                drag_velocity(app, tick, velocity);
            } else if (const std::optional<NoteId> stem = stem_at(app, view, input.pointer.x)) {
                press_velocity(app, stem, false, tick, velocity);
            }
        }
    } else if (input.pressed) {
        hold_press(app, Held::Canvas);
        app.drag_edge = DragEdge::None;
        if (!other) {
            if (const auto hit = first_hit(app, channel, x, y)) {
                const float middle =
                    (static_cast<float>(hit->second.start) + static_cast<float>(hit->second.end)) * 0.5f;
                press_note(app, hit->second, x > middle ? DragEdge::End : DragEdge::Start, input.shift, snapping);
            }
        }
    }

    if (input.dragged && !spent && std::holds_alternative<gesture::Velocity>(app.editor.gesture)) {
        if (!input.pressed) drag_velocity(app, view.tick_at(input.pointer.x), lane_velocity(*lane, input.pointer.y));
    } else if (input.dragged && !spent && !pressed_in_lane) {
        if (!input.pointer_on_canvas) {
            std::fputs(OUT_OF_CANVAS_LINE, stdout);
            std::fflush(stdout);
        } else if (const std::optional<uint64_t> key = row_key(y)) {
            drag_frame(app, view, input, static_cast<uint8_t>(*key));
        }
        halt_sparing_preview(app);
    }

    bool clicked = input.primary_click && !spent && !pressed_in_lane;
    if (input.released) {
        const bool whole = release_gesture(app);
        clicked = release_press(app) && whole && clicked;
    }

    if (clicked) {
        if (other) {
            app.track = other->channel;
            if (const auto note = app.notes.index().at(other->channel, other->rank)) select_only(app, note->on);
            app.selected_note = static_cast<int32_t>(other->rank);
        } else {
            app.preview_state = PreviewState::Start;
            app.position_ms = position_of_tick(app, view.tick_at(input.pointer.x));
            // A click picks the note under it alone; Shift picked or dropped
            // it at the press and release already.
            if (!input.shift) {
                if (const auto hit = first_hit(app, channel, x, y)) select_only(app, hit->second.on);
            }
        }
    }
}

// The span Loop repeats, while Loop is on.
void loop_band(Velmora& app, const CanvasRegion& region, const CanvasView& view, ShapeList& shapes) {
    if (!app.loop) return;
    const std::optional<LoopSpan> span = loop_span(app);
    if (!span) return;
    const float left = view.x(tick_x(span->start));
    const float right = view.x(tick_x(span->end));
    const float height = view.height();
    shapes.add(rect(ImVec2(region.origin.x + left, region.origin.y),
                    ImVec2(region.origin.x + right, region.origin.y + height), 0.0f, 0.0f, CLEAR, LOOP_BAND));
    shapes.add(add_line(region, 2.0f, LOOP_EDGE, true, left, 0.0f, left, height));
    shapes.add(add_line(region, 2.0f, LOOP_EDGE, true, right, 0.0f, right, height));
}

// The notes of the take being recorded, as they are played; a key still
// held reaches the playhead. They go into the song at the take's end.
void take_notes(const Velmora& app, const CanvasRegion& region, const CanvasView& view, ShapeList& shapes) {
    if (!app.take) return;
    const float playhead = playhead_x(app);
    for (const TakeNote& n : app.take->notes) {
        const float left = view.x(tick_x(n.start));
        const float right = std::max(left + 1.0f, view.x(n.end ? tick_x(*n.end) : playhead));
        const Rgba colour = velocity_colour(n.velocity);
        shapes.add(rect(ImVec2(region.origin.x + left, region.origin.y + view.y(ROW_EDGES[127u - n.key])),
                        ImVec2(region.origin.x + right, region.origin.y + view.y(ROW_EDGES[128u - n.key])), 10.0f,
                        2.0f, colour, CLEAR));
    }
}

CanvasFrame canvas_frame(Velmora& app, const CanvasRegion& region, const CanvasInput& input) {
    CanvasFrame frame;
    ShapeList shapes(region, frame.shapes);
    const ImVec2 origin = region.origin;
    const CanvasView view = CanvasView::of(app.view);
    std::optional<LaneSpan> lane;
    if (app.view.velocity_lane) lane = LaneSpan{region.clip_max.y - origin.y - LANE_HEIGHT, region.clip_max.y - origin.y};
    canvas_input(app, view, input, lane);
    const uint8_t channel = static_cast<uint8_t>(app.track & 15);
    const bool snapping = grid_spacing(app.view.snap, app.resolution).has_value();

    if (snapping) snap_lines(app, region, view, shapes);
    grid_lines(app, region, view, shapes);

    for (size_t r = 0; r < 128; ++r) {
        const float ry = view.y(ROW_EDGES[r]);
        shapes.add(add_line(region, 1.0f, KEY_ROW_LINE, false, KEYBOARD_WIDTH, ry, ROW_LINE_END, ry));
    }
    loop_band(app, region, view, shapes);

    if (app.view.other_tracks) other_tracks(app, channel, region, view, shapes);

    // The notes in view, in note list order; the selected ones filled.
    const ModelSpan span = visible_model_x(region, view);
    {
        NoteShapes notes(region, view, shapes);
        SelectedWalk selected(app, channel);
        app.notes.index().visit_visible(channel, to_u32(std::max(0.0f, span.left)),
                                        to_u32(std::max(0.0f, span.right)),
                                        [&](size_t, const IndexedNote& note) {
                                            const Rgba colour = velocity_colour(velocity_of(app, note.on));
                                            if (selected.holds(note.on)) {
                                                notes.add(note, 10.0f, 0.0f, CLEAR, colour, colour);
                                            } else {
                                                notes.add(note, 10.0f, 2.0f, colour, CLEAR, colour);
                                            }
                                        });
    }
    take_notes(app, region, view, shapes);
    if (const auto* rectangle = std::get_if<gesture::Rectangle>(&app.editor.gesture)) {
        selection_rectangle(*rectangle, region, view, shapes);
    }

    // Playhead: while playing, page the view on once it nears the right edge,
    // and back to it when the loop starts again left of the view. A step of
    // step entry does the same: the playhead is where the next note goes.
    // While stopped, keep the output silent.
    const float p = view.x(playhead_x(app));
    const float visible_width = region.clip_max.x - region.clip_min.x;
    const bool stepped = std::exchange(app.step_entry.moved, false);
    if (app.playing || stepped) {
        if (origin.x + p > visible_width - 150.0f) {
            frame.scrolls.emplace_back(150.0f - (visible_width - 150.0f), 0.0f);
        } else if ((app.loop || !app.playing) && origin.x + p < KEYBOARD_WIDTH) {
            frame.scrolls.emplace_back(KEYBOARD_WIDTH - (origin.x + p), 0.0f);
        }
    }
    if (!app.playing) mute_sparing_preview(app);
    shapes.add(add_line(region, 1.0f, PLAYHEAD, true, p, 0.0f, p, view.height()));

    // The keyboard, pinned to the window's left edge, over grid and notes.
    shapes.add(rect(ImVec2(0.0f, 0.0f), ImVec2(KEYBOARD_WIDTH, CANVAS_HEIGHT), 0.0f, 0.0f, CLEAR, WHITE));
    shapes.add(add_line(region, 1.0f, BLACK, false, KEYBOARD_WIDTH, 0.0f, KEYBOARD_WIDTH, view.height()));
    for (size_t j = 0; j < KEY_EDGE_KINDS.size(); ++j) {
        const float ky = view.y(30.0f * static_cast<float>(j) - 8.0f);
        const float right = KEY_EDGE_KINDS[j] == 2 ? ROW_LINE_END : KEYBOARD_WIDTH;
        shapes.add(add_line(region, 1.0f, BLACK, false, 0.0f, ky, right, ky));
    }
    const float black_key = view.y(15.0f);
    for (size_t j = 0; j < KEY_EDGE_KINDS.size(); ++j) {
        if (KEY_EDGE_KINDS[j] != 1) continue;
        const float ky = view.y(30.0f * static_cast<float>(j) - 8.0f);
        shapes.add(add_line(region, black_key, BLACK, false, 0.0f, ky, BLACK_KEY_WIDTH, ky));
    }
    if (app.view.note_names) key_names(region, view, frame.labels);
    if (lane) velocity_lane(app, *lane, region, view, input, shapes, frame.labels);

    // Pending scrolls repeat every frame until the view has reached its goal:
    // the start-up scroll shows the same keys at every vertical zoom, and the
    // rewind crosses the whole canvas at once.
    if (app.initial_scroll) {
        frame.scrolls.emplace_back(0.0f, view.y(-100.0f));
        if (origin.y < view.y(-300.0f)) app.initial_scroll = false;
    }
    if (app.rewind) {
        frame.scrolls.emplace_back(view.width(), 0.0f);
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
    const ImVec2 laid_out = ImGui::GetCursorScreenPos();
    const ImVec2 clip_min = draw->GetClipRectMin();
    const ImVec2 clip_max = draw->GetClipRectMax();
    const ImVec2 mouse = io.MousePos;
    const bool mouse_known = ImGui::IsMousePosValid(&mouse);
    const bool hovered = mouse_known && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

    // Ctrl + wheel zooms around the pointer (with Shift, the key rows). The
    // scroll area moves on its next layout; this frame is drawn as it will
    // stand then.
    ZoomInput zoom;
    if (io.KeyCtrl && hovered) {
        (io.KeyShift ? zoom.wheel_y : zoom.wheel_x) = io.MouseWheel;
        zoom.pointer = ImVec2(mouse.x - laid_out.x, mouse.y - laid_out.y);
    }
    const ScrollState scroll{ImVec2(ImGui::GetScrollX(), ImGui::GetScrollY()),
                             ImVec2(ImGui::GetScrollMaxX(), ImGui::GetScrollMaxY())};
    const ImVec2 shift = settle_zoom(app.view, CanvasRegion{laid_out, clip_min, clip_max}, scroll, zoom);
    const CanvasView view = CanvasView::of(app.view);
    const ImVec2 origin(laid_out.x + shift.x, laid_out.y + shift.y);

    // The whole canvas is one interactive area for every button; its size
    // sets the scroll range.
    ImGui::InvisibleButton("canvas", ImVec2(view.width(), view.height()),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);

    const CanvasRegion region{origin, clip_min, clip_max};
    const bool in_view = mouse.x >= std::max(region.clip_min.x, origin.x) &&
                         mouse.y >= std::max(region.clip_min.y, origin.y) &&
                         mouse.x < std::min(region.clip_max.x, origin.x + view.width()) &&
                         mouse.y < std::min(region.clip_max.y, origin.y + view.height());

    CanvasInput input;
    input.pointer = ImVec2(mouse.x - origin.x, mouse.y - origin.y);
    input.pointer_on_canvas =
        mouse_known && in_view && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // Active from the press until the release, with any button.
    input.pressed = ImGui::IsItemActivated();
    input.dragged = ImGui::IsItemActive();
    input.released = ImGui::IsItemDeactivated();
    input.drag_dx = io.MouseDelta.x;
    input.alt = io.KeyAlt;
    input.shift = io.KeyShift;
    input.ctrl = io.KeyCtrl;
    input.left_button = io.MouseDown[ImGuiMouseButton_Left];
    input.press_pointer = ImVec2(io.MouseClickedPos[ImGuiMouseButton_Left].x - origin.x,
                                 io.MouseClickedPos[ImGuiMouseButton_Left].y - origin.y);
    input.press_distance = std::sqrt(io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left]);
    // A click is the release of a press on the canvas that never went
    // further than the toolkit's drag threshold.
    if (input.released && mouse_known) {
        const float limit = io.MouseDragThreshold * io.MouseDragThreshold;
        input.primary_click = io.MouseReleased[ImGuiMouseButton_Left] &&
                              io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < limit;
        input.secondary_click = io.MouseReleased[ImGuiMouseButton_Right] &&
                                io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] < limit;
    }

    CanvasFrame frame = canvas_frame(app, region, input);
    if (shift.x != 0.0f || shift.y != 0.0f) frame.scrolls.insert(frame.scrolls.begin(), shift);
    paint(*draw, frame);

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
