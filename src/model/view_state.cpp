// The view's zoom steps and the snap grid's points.
#include "view_state.h"

#include <algorithm>
#include <cmath>

#include "convert.h"

namespace {

// Ticks past this are left as they are: far beyond any song (2^48 ticks are
// years at any tempo), and the grid arithmetic stays inside 64 bits.
constexpr uint64_t SNAP_LIMIT = uint64_t{1} << 48;

} // namespace

const char* snap_label(SnapGrid grid) {
    switch (grid) {
    case SnapGrid::Off: return "Off";
    case SnapGrid::Quarter: return "1/4";
    case SnapGrid::Eighth: return "1/8";
    case SnapGrid::Sixteenth: return "1/16";
    case SnapGrid::ThirtySecond: return "1/32";
    case SnapGrid::Bar: return "Bar";
    }
    // Reached only by a value outside the named grids, which reads as no snapping.
    return "Off";
}

SnapGrid next_snap(SnapGrid grid) {
    const auto at = std::find(SNAP_CHOICES.begin(), SNAP_CHOICES.end(), grid);
    // A grid not found among the choices, like the last one, goes back to the first choice, Off.
    if (at == SNAP_CHOICES.end() || at + 1 == SNAP_CHOICES.end()) return SNAP_CHOICES.front();
    return *(at + 1);
}

float zoom_factor(int steps) {
    // Steps are quarter octaves: 4 steps give 2.0, -16 give 1/16, and 2 give the square root of
    // two.
    return static_cast<float>(std::exp2(static_cast<double>(steps) / ZOOM_STEPS_PER_DOUBLING));
}

int zoom_x_stepped(int steps, int by) { return std::clamp(steps + by, ZOOM_X_MIN_STEPS, ZOOM_X_MAX_STEPS); }
int zoom_y_stepped(int steps, int by) { return std::clamp(steps + by, ZOOM_Y_MIN_STEPS, ZOOM_Y_MAX_STEPS); }

std::optional<GridSpacing> grid_spacing(SnapGrid grid, uint16_t resolution) {
    if (resolution == 0) return std::nullopt;
    const uint64_t quarter = resolution;
    switch (grid) {
    case SnapGrid::Off: return std::nullopt;
    // The spacing stays a fraction so that no rounding builds up: at resolution 100 an eighth is
    // 100/2 = 50 ticks, and a thirty-second is 100/8 = 12.5 ticks, so points 0, 1, 2 land on ticks
    // 0, 12, 25.
    case SnapGrid::Quarter: return GridSpacing{quarter, 1};
    case SnapGrid::Eighth: return GridSpacing{quarter, 2};
    case SnapGrid::Sixteenth: return GridSpacing{quarter, 4};
    case SnapGrid::ThirtySecond: return GridSpacing{quarter, 8};
    case SnapGrid::Bar: return GridSpacing{4 * quarter, 1};
    }
    return std::nullopt;
}

// The largest n with floor(n * num / den) <= tick, that is n * num <
// (tick + 1) * den.
uint64_t grid_index_at_or_before(const GridSpacing& s, uint64_t tick) {
    // Example at resolution 96 with eighths (96/2), tick 100: (101 * 2 - 1) / 96 = 2, and point 2
    // is tick 96. Capping the tick at SNAP_LIMIT keeps (tick + 1) times a denominator of at most 8
    // far below 2^64.
    return ((std::min(tick, SNAP_LIMIT) + 1) * s.denominator - 1) / s.numerator;
}

uint64_t grid_point(const GridSpacing& spacing, uint64_t n) { return n * spacing.numerator / spacing.denominator; }

uint64_t snap_at_or_before(uint64_t tick, SnapGrid grid, uint16_t resolution) {
    const std::optional<GridSpacing> s = grid_spacing(grid, resolution);
    if (!s || tick >= SNAP_LIMIT) return tick;
    return grid_point(*s, grid_index_at_or_before(*s, tick));
}

uint64_t snap_nearest(double tick, SnapGrid grid, uint16_t resolution) {
    // Written as a negated comparison so that a NaN also gives 0, along with zero and negative
    // ticks.
    if (!(tick > 0.0)) return 0;
    const std::optional<GridSpacing> s = grid_spacing(grid, resolution);
    if (!s || tick >= static_cast<double>(SNAP_LIMIT)) return to_u64(std::round(tick));
    const uint64_t n = grid_index_at_or_before(*s, to_u64(std::floor(tick)));
    const uint64_t before = grid_point(*s, n);
    const uint64_t after = grid_point(*s, n + 1);
    // On a tie the comparison is false, so the later point wins: tick 48.0 between quarters 0 and
    // 96 snaps to 96.
    return tick - static_cast<double>(before) < static_cast<double>(after) - tick ? before : after;
}

std::string note_name(uint8_t key) {
    static constexpr const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(names[key % 12]) + std::to_string(key / 12 - 1);
}

// One press moves a whole doubling, ZOOM_STEPS_PER_DOUBLING steps, held to the axis's range.
void zoom_in(ViewState& view) { view.zoom_x_steps = zoom_x_stepped(view.zoom_x_steps, ZOOM_STEPS_PER_DOUBLING); }
void zoom_out(ViewState& view) { view.zoom_x_steps = zoom_x_stepped(view.zoom_x_steps, -ZOOM_STEPS_PER_DOUBLING); }
void zoom_reset(ViewState& view) {
    view.zoom_x_steps = 0;
    view.zoom_y_steps = 0;
}
void cycle_snap(ViewState& view) { view.snap = next_snap(view.snap); }
