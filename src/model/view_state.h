// How the piano roll is looked at, apart from the song: the zoom of both
// axes, the snap grid, whether the other tracks and the note names are
// shown, and the arithmetic of the snap grid's points, which follow the
// song's resolution. The start values show the roll exactly as it has always
// been: 8 ticks a pixel, the rows at their own heights, no snapping, only the
// current track.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The grids a right click and a drag can snap to: fractions of a whole note
// (four quarters), or a whole bar of four quarters, as the canvas draws bars.
enum class SnapGrid : uint8_t { Off, Quarter, Eighth, Sixteenth, ThirtySecond, Bar };

// In the order of the View menu and of the key that cycles them.
inline constexpr std::array<SnapGrid, 6> SNAP_CHOICES = {SnapGrid::Off,       SnapGrid::Quarter,
                                                         SnapGrid::Eighth,    SnapGrid::Sixteenth,
                                                         SnapGrid::ThirtySecond, SnapGrid::Bar};

// The menu's text of a grid: "Off", "1/4", "1/8", "1/16", "1/32", "Bar".
const char* snap_label(SnapGrid grid);
// The grid after this one, the last one followed by Off.
SnapGrid next_snap(SnapGrid grid);

// Zoom is kept in steps of a quarter octave, so that every power of two is
// met exactly and stepping in and out comes back to where it started.
inline constexpr int ZOOM_STEPS_PER_DOUBLING = 4;
inline constexpr int ZOOM_X_MIN_STEPS = -16; // 1/16x
inline constexpr int ZOOM_X_MAX_STEPS = 16;  // 16x
inline constexpr int ZOOM_Y_MIN_STEPS = -4;  // 1/2x
inline constexpr int ZOOM_Y_MAX_STEPS = 8;   // 4x

// The factor of a number of zoom steps.
float zoom_factor(int steps);

struct ViewState {
    int zoom_x_steps = 0; // time axis, ZOOM_X_MIN_STEPS..ZOOM_X_MAX_STEPS
    int zoom_y_steps = 0; // key rows, ZOOM_Y_MIN_STEPS..ZOOM_Y_MAX_STEPS
    SnapGrid snap = SnapGrid::Off;
    bool other_tracks = false;
    bool note_names = false;
    bool velocity_lane = false; // View > Velocity: the lane under the roll

    // The zoom the canvas was last laid out at. A zoom changed elsewhere
    // (the menu, a key) is seen by the canvas as a difference from these,
    // and the view is kept in place around its middle.
    int laid_out_x_steps = 0;
    int laid_out_y_steps = 0;

    float zoom_x() const { return zoom_factor(zoom_x_steps); }
    float zoom_y() const { return zoom_factor(zoom_y_steps); }
};

// Zoom steps changed by `by`, held within the axis's range.
int zoom_x_stepped(int steps, int by);
int zoom_y_stepped(int steps, int by);

// The snap grid's spacing as a fraction of ticks: `numerator` /
// `denominator` ticks between neighbouring points (a quarter is `resolution`
// ticks). None when snapping is off or the song declares no resolution.
struct GridSpacing {
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    double ticks() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};
std::optional<GridSpacing> grid_spacing(SnapGrid grid, uint16_t resolution);

// Tick of grid point n: n times the spacing, rounded down to a whole tick
// (a resolution that does not divide evenly leaves points between ticks).
uint64_t grid_point(const GridSpacing& spacing, uint64_t n);
// The number of the last grid point at or before the tick.
uint64_t grid_index_at_or_before(const GridSpacing& spacing, uint64_t tick);
// The last grid point at or before the tick; the tick itself without a grid.
uint64_t snap_at_or_before(uint64_t tick, SnapGrid grid, uint16_t resolution);
// The grid point nearest to a tick (the later one of two equally near);
// ticks before the song's start go to its start. Without a grid, the tick
// rounded to a whole one.
uint64_t snap_nearest(double tick, SnapGrid grid, uint16_t resolution);

// The name of a key as the keyboard shows it: key 60 (middle C) is "C4",
// key 0 "C-1", key 61 "C#4".
std::string note_name(uint8_t key);

// The View menu's commands and their keys. Zoom In and Out double and halve
// the time axis; Zoom 100 % brings both axes back to 1.
void zoom_in(ViewState& view);
void zoom_out(ViewState& view);
void zoom_reset(ViewState& view);
void cycle_snap(ViewState& view);
