// The view: zoom as one transform between the model's canvas coordinates and
// the screen, the snap grid, the other tracks behind the current one, the
// key names, and the View menu with its keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "canvas_frames.h"
#include "drawfns.h"
#include "headless.h"
#include "probe.h"
#include "resolution.h"
#include "screen.h"
#include "test_app.h"
#include "view_state.h"

namespace {

// The key steps of the axes: 1/16x, 1/4x, 1x, 4x and 16x; 1/2x to 4x.
constexpr int X16TH = -16, X4TH = -8, X4 = 8, X16 = 16;
constexpr int Y_HALF = -4, Y2 = 4, Y4 = 8;

// A zoom the canvas has already been laid out at, so that no frame moves
// the view to keep its middle in place.
void laid_out_zoom(Velmora& app, int x_steps, int y_steps) {
    app.view.zoom_x_steps = app.view.laid_out_x_steps = x_steps;
    app.view.zoom_y_steps = app.view.laid_out_y_steps = y_steps;
}

std::string notes_of(const Velmora& app) {
    std::ostringstream out;
    for (const MidiNote& n : app.notes) {
        out << (n.kind == EventKind::NoteOn ? "on " : n.kind == EventKind::NoteOff ? "off " : "other ") << n.tick
            << " key " << int(n.key) << " ch " << int(n.channel) << '\n';
    }
    return out.str();
}

std::string notes_of(std::initializer_list<MidiNote> song) {
    TestApp t;
    t.app.notes = song;
    return notes_of(t.app);
}

// ---------------------------------------------------------------- the model

TEST(ViewState, StartsAtTheValuesThatShowTheRollAsItWas) {
    TestApp t;
    const ViewState& v = t.app.view;
    EXPECT_EQ(v.zoom_x(), 1.0f);
    EXPECT_EQ(v.zoom_y(), 1.0f);
    EXPECT_EQ(v.snap, SnapGrid::Off);
    EXPECT_FALSE(v.other_tracks);
    EXPECT_FALSE(v.note_names);
    const CanvasView view = CanvasView::of(v);
    EXPECT_EQ(view.width(), CANVAS_WIDTH);
    EXPECT_EQ(view.height(), CANVAS_HEIGHT);
}

TEST(ViewState, ZoomStepsMeetThePowersOfTwoAndStayInRange) {
    EXPECT_EQ(zoom_factor(X16TH), 1.0f / 16.0f);
    EXPECT_EQ(zoom_factor(X4TH), 0.25f);
    EXPECT_EQ(zoom_factor(X16), 16.0f);
    EXPECT_EQ(zoom_factor(Y_HALF), 0.5f);
    EXPECT_EQ(zoom_factor(Y4), 4.0f);
    ViewState v;
    for (int i = 0; i < 10; ++i) zoom_in(v);
    EXPECT_EQ(v.zoom_x(), 16.0f);
    for (int i = 0; i < 20; ++i) zoom_out(v);
    EXPECT_EQ(v.zoom_x(), 1.0f / 16.0f);
    v.zoom_y_steps = zoom_y_stepped(v.zoom_y_steps, 100);
    EXPECT_EQ(v.zoom_y(), 4.0f);
    EXPECT_EQ(zoom_y_stepped(0, -100), Y_HALF);
    zoom_reset(v);
    EXPECT_EQ(v.zoom_x(), 1.0f);
    EXPECT_EQ(v.zoom_y(), 1.0f);
    // A wheel notch is half a doubling; any movement of it one step at least.
    EXPECT_EQ(wheel_steps(1.0f), 2);
    EXPECT_EQ(wheel_steps(-1.0f), -2);
    EXPECT_EQ(wheel_steps(0.1f), 1);
    EXPECT_EQ(wheel_steps(-0.1f), -1);
    EXPECT_EQ(wheel_steps(0.0f), 0);
}

TEST(ViewState, SnapChoicesCycleInMenuOrderAndKeyNamesCountOctavesFromMinusOne) {
    ViewState v;
    std::vector<std::string> seen;
    for (int i = 0; i < 7; ++i) {
        seen.emplace_back(snap_label(v.snap));
        cycle_snap(v);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Off", "1/4", "1/8", "1/16", "1/32", "Bar", "Off"}));
    EXPECT_EQ(note_name(60), "C4");
    EXPECT_EQ(note_name(61), "C#4");
    EXPECT_EQ(note_name(69), "A4");
    EXPECT_EQ(note_name(0), "C-1");
    EXPECT_EQ(note_name(11), "B-1");
    EXPECT_EQ(note_name(120), "C9");
    EXPECT_EQ(note_name(127), "G9");
}

// The snap grid at the resolutions of the menu: the point at or before a
// tick (a right click) and the nearest point (a drag).
struct SnapCase {
    uint16_t resolution;
    SnapGrid grid;
    uint64_t tick;
    uint64_t at_or_before;
    uint64_t nearest;
};

void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << "resolution " << c.resolution << ", " << snap_label(c.grid) << ", tick " << c.tick;
}

const std::vector<SnapCase> SNAP_TABLE = {
    // 96 ticks a quarter: 1/8 is 48, 1/16 24, 1/32 12, a bar 384.
    {96, SnapGrid::Quarter, 100, 96, 96},
    {96, SnapGrid::Quarter, 250, 192, 288},
    {96, SnapGrid::Eighth, 250, 240, 240},
    {96, SnapGrid::Sixteenth, 250, 240, 240},
    {96, SnapGrid::Sixteenth, 263, 240, 264},
    {96, SnapGrid::ThirtySecond, 100, 96, 96},
    {96, SnapGrid::ThirtySecond, 250, 240, 252},
    {96, SnapGrid::ThirtySecond, 252, 252, 252},
    {96, SnapGrid::Bar, 250, 0, 384},
    {96, SnapGrid::Bar, 383, 0, 384},
    {96, SnapGrid::Bar, 384, 384, 384},
    // 480: 1/8 is 240, 1/16 120, 1/32 60, a bar 1920.
    {480, SnapGrid::Quarter, 1000, 960, 960},
    {480, SnapGrid::Quarter, 1300, 960, 1440},
    {480, SnapGrid::Eighth, 1100, 960, 1200},
    {480, SnapGrid::Eighth, 1199, 960, 1200},
    {480, SnapGrid::Sixteenth, 1000, 960, 960},
    {480, SnapGrid::Sixteenth, 1070, 960, 1080},
    {480, SnapGrid::ThirtySecond, 1000, 960, 1020},
    {480, SnapGrid::ThirtySecond, 1050, 1020, 1080}, // halfway goes to the later point
    {480, SnapGrid::Bar, 1000, 0, 1920},
    {480, SnapGrid::Bar, 4000, 3840, 3840},
    // 960: 1/8 is 480, 1/16 240, 1/32 120, a bar 3840.
    {960, SnapGrid::Quarter, 2000, 1920, 1920},
    {960, SnapGrid::Eighth, 2000, 1920, 1920},
    {960, SnapGrid::Eighth, 2200, 1920, 2400},
    {960, SnapGrid::Sixteenth, 2000, 1920, 1920},
    {960, SnapGrid::Sixteenth, 2090, 1920, 2160},
    {960, SnapGrid::ThirtySecond, 2000, 1920, 2040},
    {960, SnapGrid::ThirtySecond, 119, 0, 120},
    {960, SnapGrid::Bar, 2000, 0, 3840},
    {960, SnapGrid::Bar, 7000, 3840, 7680},
    // No grid: the tick itself.
    {480, SnapGrid::Off, 1001, 1001, 1001},
    {0, SnapGrid::Eighth, 1001, 1001, 1001},
    // A resolution that does not divide: points at floor(n * 12.5).
    {100, SnapGrid::ThirtySecond, 24, 12, 25},
    {100, SnapGrid::ThirtySecond, 25, 25, 25},
    {100, SnapGrid::ThirtySecond, 36, 25, 37},
};

class SnapTable : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapTable, GridPointsFollowTheResolution) {
    const SnapCase& c = GetParam();
    EXPECT_EQ(snap_at_or_before(c.tick, c.grid, c.resolution), c.at_or_before);
    EXPECT_EQ(snap_nearest(static_cast<double>(c.tick), c.grid, c.resolution), c.nearest);
}

// A right click at the tick with the grid on writes its eighth note from the
// grid point at or before the pointer, and selects it.
TEST_P(SnapTable, RightClickStartsOnTheGridPointAtOrBefore) {
    const SnapCase& c = GetParam();
    TestApp t;
    t.app.resolution = c.resolution;
    t.app.view.snap = c.grid;
    // Before the note, one that the click does not touch.
    t.app.notes = {on(0, 40), off(30, 40)};
    CanvasInput input;
    input.secondary_click = true;
    // A pointer 8 ticks a pixel, half a pixel in; on a tick of its own it
    // needs a zoom where a pixel is a tick or less, here 8x.
    laid_out_zoom(t.app, 12, 0);
    const CanvasView view = CanvasView::of(t.app.view);
    input.pointer = ImVec2(view.x(tick_x(c.tick)) + 0.5f, row_middle(60));
    (void)canvas_frame(t.app, CanvasRegion{ImVec2(8, 27), ImVec2(0, 20), ImVec2(1000, 760)}, input);
    const uint64_t length = (c.resolution == 0 ? 480 : c.resolution) / 2;
    EXPECT_EQ(notes_of(t.app), notes_of({on(0, 40), off(30, 40), on(c.at_or_before, 60),
                                         off(c.at_or_before + length, 60)}));
    EXPECT_EQ(t.app.selected_note, 1);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SnapTable, ::testing::ValuesIn(SNAP_TABLE));

// ---------------------------------------------------------- the transform

TEST(CanvasView, IsTheIdentityAtZoomOneAndRoundTripsAtEveryZoom) {
    const CanvasView one;
    for (const float x : {0.0f, 149.5f, 150.0f, 158.5f, 1234.25f, 99999.0f}) {
        EXPECT_EQ(one.x(x), x);
        EXPECT_EQ(one.model_x(x), x);
        EXPECT_EQ(one.y(x), x);
        EXPECT_EQ(one.model_y(x), x);
        EXPECT_EQ(one.tick_at(x), uint64_t{to_u32(x - 150.0f)} * 8);
    }
    for (int xs = X16TH; xs <= X16; ++xs) {
        for (int ys = Y_HALF; ys <= Y4; ++ys) {
            const CanvasView v = CanvasView::at_steps(xs, ys);
            // The keyboard strip keeps its width; the grid stretches.
            EXPECT_EQ(v.x(KEYBOARD_WIDTH), KEYBOARD_WIDTH);
            EXPECT_NEAR(v.x(1150.0f) - KEYBOARD_WIDTH, 1000.0f * zoom_factor(xs), 1e-3f);
            EXPECT_NEAR(v.model_x(v.x(1234.5f)), 1234.5f, 1e-2f);
            EXPECT_NEAR(v.model_y(v.y(1191.0f)), 1191.0f, 1e-3f);
            EXPECT_NEAR(v.height(), CANVAS_HEIGHT * zoom_factor(ys), 1e-2f);
        }
    }
}

// Whole frames with the pointer placed on screen: the scroll area scrolled
// somewhere, the canvas laid out at a zoom.
class ZoomedFrames : public CanvasFrames {
protected:
    CanvasView view() const { return CanvasView::of(t.app.view); }
    // Zooms to the steps and scrolls so that the model point lies `offset`
    // right of and below the canvas's visible top-left corner.
    void look_at(int x_steps, int y_steps, float model_x, float model_y, ImVec2 offset) {
        laid_out_zoom(t.app, x_steps, y_steps);
        frame(); // the canvas takes its new size
        scroll_canvas_to_x(std::max(0.0f, std::floor(view().x(model_x) - offset.x)));
        scroll_canvas_to_y(std::max(0.0f, std::floor(view().y(model_y) - offset.y)));
        frames(2);
    }
    // The screen position of a model point as the last frame laid it out.
    ImVec2 on_screen(float model_x, float model_y) const {
        const ImVec2 o = canvas_origin();
        return ImVec2(o.x + view().x(model_x), o.y + view().y(model_y));
    }
};

// Pointer positions at several zooms and scroll positions give the ticks and
// keys the unzoomed model has there: a right click writes its note on that
// tick and key, and a click moves the playhead to that tick.
TEST_F(ZoomedFrames, PointerPositionsMapToTheModelsTicksAndKeys) {
    struct Spot {
        uint64_t tick; // on a pixel's left edge at every zoom from 1/16x
        uint8_t key;
    };
    for (const int xs : {X16TH, X4TH, 0, X4, X16}) {
        for (const int ys : {Y_HALF, 0, Y4}) {
            for (const Spot spot : {Spot{1280, 60}, Spot{38400, 100}, Spot{640000, 21}}) {
                for (const ImVec2 offset : {ImVec2(300, 200), ImVec2(750, 500)}) {
                    SCOPED_TRACE(testing::Message() << "zoom steps " << xs << "," << ys << " tick " << spot.tick
                                                    << " key " << int(spot.key) << " at " << offset.x << ","
                                                    << offset.y);
                    t.app.notes = {};
                    const float mx = tick_x(spot.tick);
                    const float my = row_middle(spot.key);
                    look_at(xs, ys, mx, my, offset);
                    // Half a pixel in: anywhere on the pixel is the same tick.
                    const ImVec2 at = on_screen(mx, my);
                    click(1, ImVec2(at.x + 0.5f, at.y));
                    EXPECT_EQ(notes_of(t.app), notes_of({on(spot.tick, spot.key), off(spot.tick + 240, spot.key)}));
                    const float expected_ms = static_cast<float>(static_cast<uint64_t>(
                                                  375000.0 * static_cast<double>(spot.tick) / 480.0)) /
                                              1000.0f;
                    EXPECT_EQ(t.app.position_ms, expected_ms);
                    EXPECT_EQ(t.app.selected_note, 0);
                    t.app.position_ms = 0.0f;
                    click(0, on_screen(mx, my));
                    EXPECT_EQ(t.app.position_ms, expected_ms);
                    EXPECT_EQ(t.app.current_key, spot.key);
                }
            }
        }
    }
}

// Property: wherever the pointer is at whatever zoom, a right click writes
// its note on the tick at the left edge of the screen pixel under it (within
// one pixel and one tick of the pointer's model x) and on the key of the row
// under it.
TEST(ZoomProperty, ARightClickWritesUnderThePixelClicked) {
    std::mt19937 rng(20240615);
    std::ostringstream log;
    for (int i = 0; i < 3000; ++i) {
        const int xs = std::uniform_int_distribution<int>(X16TH, X16)(rng);
        const int ys = std::uniform_int_distribution<int>(Y_HALF, Y4)(rng);
        const CanvasView v = CanvasView::at_steps(xs, ys);
        const float px = std::floor(std::uniform_real_distribution<float>(150.0f, v.x(20000.0f))(rng));
        const float py = std::floor(std::uniform_real_distribution<float>(1.0f, v.height() - 1.0f)(rng));
        log.str("");
        log << "case " << i << ": zoom steps " << xs << "," << ys << ", pointer " << px << "," << py;
        TestApp t;
        laid_out_zoom(t.app, xs, ys);
        CanvasInput input;
        input.secondary_click = true;
        input.pointer = ImVec2(px, py);
        (void)canvas_frame(t.app, CanvasRegion{ImVec2(0, 0), ImVec2(0, 0), ImVec2(1000, 700)}, input);
        const std::vector<MidiNote> song = t.app.notes.to_vector();
        ASSERT_EQ(song.size(), 2u) << log.str();
        const double model_x = static_cast<double>(v.model_x(px));
        const double written = static_cast<double>(tick_x(song[0].tick));
        ASSERT_LE(written, model_x + 0.01) << log.str();
        ASSERT_GT(written, model_x - 1.0 / v.zoom_x - 1.0 / 8.0 - 0.01) << log.str();
        const float model_y = v.model_y(py);
        ASSERT_LE(ROW_EDGES[127u - song[0].key], model_y) << log.str();
        ASSERT_GT(ROW_EDGES[128u - song[0].key], model_y) << log.str();
    }
}

// Right click and drags at 4x and 1/4x: a drag moves an end by the screen
// distance divided by the zoom, 8 ticks a model pixel.
TEST_F(ZoomedFrames, RightClickAndDragAtFourTimesAndAQuarter) {
    // 4x: a screen pixel is 2 ticks.
    look_at(X4, 0, tick_x(1000), row_middle(60), ImVec2(400, 300));
    click(1, on_screen(tick_x(1000), row_middle(60)));
    EXPECT_EQ(notes_of(t.app), notes_of({on(1000, 60), off(1240, 60)}));
    ImVec2 at = on_screen(tick_x(1220), row_middle(60)); // the right half
    gui.move_mouse(at);
    frame();
    gui.press(0);
    frame();
    EXPECT_EQ(t.app.drag_edge, DragEdge::End);
    for (const float dx : {10.0f, 20.0f, 23.0f}) {
        gui.move_mouse(ImVec2(at.x + dx, at.y));
        frame();
    }
    gui.release(0);
    frame();
    EXPECT_EQ(notes_of(t.app), notes_of({on(1000, 60), off(1286, 60)}));

    // 1/4x: a screen pixel is 32 ticks.
    t.app.notes = {};
    look_at(X4TH, 0, tick_x(6400), row_middle(60), ImVec2(400, 300));
    click(1, on_screen(tick_x(6400), row_middle(60)));
    EXPECT_EQ(notes_of(t.app), notes_of({on(6400, 60), off(6640, 60)}));
    at = on_screen(tick_x(6400), row_middle(60)); // the left half of 7.5 px
    gui.move_mouse(ImVec2(at.x + 1.0f, at.y));
    frame();
    gui.press(0);
    frame();
    EXPECT_EQ(t.app.drag_edge, DragEdge::Start);
    gui.move_mouse(ImVec2(at.x - 2.0f, at.y));
    frame();
    gui.move_mouse(ImVec2(at.x - 4.0f, on_screen(0, row_middle(62)).y)); // and up two keys
    frame();
    gui.release(0);
    frame();
    EXPECT_EQ(notes_of(t.app), notes_of({on(6240, 62), off(6640, 62)}));
}

// At 16x a pixel is half a tick: the movement below a whole tick is carried
// from frame to frame instead of being lost.
TEST_F(ZoomedFrames, SlowDragsAtHighZoomAddUp) {
    t.app.notes = {on(0, 60), off(480, 60)};
    look_at(X16, 0, tick_x(400), row_middle(60), ImVec2(500, 300));
    const ImVec2 at = on_screen(tick_x(400), row_middle(60));
    gui.move_mouse(at);
    frame();
    gui.press(0);
    frame();
    for (int i = 1; i <= 7; ++i) {
        gui.move_mouse(ImVec2(at.x + static_cast<float>(i), at.y));
        frame();
    }
    gui.release(0);
    frame();
    EXPECT_EQ(notes_of(t.app), notes_of({on(0, 60), off(483, 60)}));
}

// The playhead, the paging while playing and the rewind at a zoom.
TEST(ZoomedCanvas, PlayheadPagingAndRewindFollowTheZoom) {
    TestApp t;
    t.app.initial_scroll = false;
    t.app.rewind = false;
    laid_out_zoom(t.app, X4, Y2);
    const CanvasRegion view{ImVec2(8, 27), ImVec2(4, 23), ImVec2(1004, 740)}; // 1000 px wide
    t.app.position_ms = 125; // 160 ticks, 20 model px: 80 px at 4x
    const auto is_playhead = [](const Shape& s) { return s.stroke == Rgba{255, 0, 0, 255}; };
    std::vector<Shape> s = canvas_frame(t.app, view, CanvasInput{}).shapes;
    const auto playhead = std::find_if(s.begin(), s.end(), is_playhead);
    ASSERT_NE(playhead, s.end());
    EXPECT_EQ(playhead->from.x, 8.0f + 150.0f + 80.0f);
    EXPECT_EQ(playhead->to.y - playhead->from.y, 2.0f * CANVAS_HEIGHT);
    // Paging: at 4x the playhead passes 850 px on screen four times sooner.
    t.app.playing = true;
    t.app.position_ms = 1080; // 172.8 model px: 849.2 on screen
    EXPECT_TRUE(canvas_frame(t.app, view, CanvasInput{}).scrolls.empty());
    t.app.position_ms = 1100; // 176 model px: 862 on screen
    const std::vector<ImVec2> pages = canvas_frame(t.app, view, CanvasInput{}).scrolls;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].x, -700.0f);
    // The rewind crosses the whole zoomed canvas in one request.
    t.app.playing = false;
    t.app.rewind = true;
    const CanvasRegion far{ImVec2(-300000, 27), ImVec2(4, 23), ImVec2(1004, 740)};
    const std::vector<ImVec2> back = canvas_frame(t.app, far, CanvasInput{}).scrolls;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].x, CanvasView::of(t.app.view).width());
    EXPECT_TRUE(t.app.rewind);
}

// The start-up scroll shows the same keys at every vertical zoom.
TEST(ZoomedCanvas, StartUpScrollShowsTheSameKeysAtEveryVerticalZoom) {
    for (const int ys : {Y_HALF, 0, Y4}) {
        TestApp t;
        HeadlessGui gui;
        FakeWindow window;
        FakeDialog dialog;
        laid_out_zoom(t.app, 0, ys);
        gui.frames(12, t.app, window, dialog);
        EXPECT_FALSE(t.app.initial_scroll) << ys;
        // 480 at 1x; the top panel's height, unzoomed, makes the difference.
        EXPECT_NEAR(-canvas_origin().y / zoom_factor(ys), 480.0f, 25.0f) << ys;
    }
}

// Ctrl + wheel zooms around the pointer: the tick under it stays, the note
// under it is drawn wider by the factor, and the view does not scroll.
TEST_F(ZoomedFrames, CtrlWheelZoomsAroundThePointer) {
    t.app.notes = {on(4000, 66), off(4480, 66)};
    look_at(0, 0, tick_x(4000), row_middle(66), ImVec2(500, 300));
    const ImVec2 at = on_screen(tick_x(4200), row_middle(66));
    gui.move_mouse(at);
    frame();
    const float top = canvas_origin().y;
    const auto model_x_under = [&] { return view().model_x(at.x - canvas_origin().x); };
    const float before = model_x_under();

    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.MouseWheel = 2.0f; // two notches: one doubling
    frame();
    io.KeyCtrl = false;
    frames(2);
    EXPECT_EQ(t.app.view.zoom_x_steps, 4);
    EXPECT_EQ(canvas_origin().y, top);
    EXPECT_NEAR(model_x_under(), before, 0.5f); // within a screen pixel
    EXPECT_EQ(view().x(tick_x(4480)) - view().x(tick_x(4000)), 120.0f);

    // With Shift it is the key rows, around the pointer too.
    const float model_y = view().model_y(at.y - canvas_origin().y);
    io.KeyCtrl = io.KeyShift = true;
    io.MouseWheel = -2.0f;
    frame();
    io.KeyCtrl = io.KeyShift = false;
    frames(2);
    EXPECT_EQ(t.app.view.zoom_y_steps, -4);
    EXPECT_EQ(t.app.view.zoom_x_steps, 4);
    EXPECT_NEAR(view().model_y(at.y - canvas_origin().y), model_y, 2.0f);

    // Without Ctrl the wheel scrolls as ever.
    const float left = canvas_origin().x;
    const float zoomed_top = canvas_origin().y;
    io.MouseWheel = -1.0f;
    frames(2);
    EXPECT_EQ(t.app.view.zoom_y_steps, -4);
    EXPECT_EQ(canvas_origin().x, left);
    EXPECT_LT(canvas_origin().y, zoomed_top);
}

// Property: any run of wheel zooms at random pointer positions keeps the
// model point under the pointer within a pixel, unless the view is held at
// an end of the scroll range.
TEST(ZoomProperty, TheWheelKeepsThePointUnderThePointer) {
    std::mt19937 rng(7311);
    const ImVec2 window_pos(0, 20);
    const ImVec2 window_size(1010, 730);
    for (int run = 0; run < 200; ++run) {
        ViewState v;
        ImVec2 scroll(std::floor(std::uniform_real_distribution<float>(0, 90000)(rng)),
                      std::floor(std::uniform_real_distribution<float>(0, 1400)(rng)));
        std::ostringstream log;
        log << "run " << run << " from scroll " << scroll.x << "," << scroll.y;
        for (int i = 0; i < 12; ++i) {
            const CanvasView before = CanvasView::of(v);
            const ImVec2 pointer_on_screen(std::floor(std::uniform_real_distribution<float>(160, 1000)(rng)),
                                           std::floor(std::uniform_real_distribution<float>(30, 740)(rng)));
            const float notches = static_cast<float>(std::uniform_int_distribution<int>(-3, 3)(rng));
            const bool rows = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
            log << "; wheel " << notches << (rows ? " rows" : "") << " at " << pointer_on_screen.x << ","
                << pointer_on_screen.y;
            const ImVec2 origin(window_pos.x - scroll.x, window_pos.y - scroll.y);
            const CanvasRegion region{origin, window_pos,
                                      ImVec2(window_pos.x + window_size.x, window_pos.y + window_size.y)};
            const ScrollState state{scroll, ImVec2(std::max(0.0f, std::floor(before.width()) - window_size.x),
                                                   std::max(0.0f, std::floor(before.height()) - window_size.y))};
            ZoomInput input;
            (rows ? input.wheel_y : input.wheel_x) = notches;
            input.pointer = ImVec2(pointer_on_screen.x - origin.x, pointer_on_screen.y - origin.y);
            const ImVec2 model(before.model_x(input.pointer.x), before.model_y(input.pointer.y));
            const ImVec2 shift = settle_zoom(v, region, state, input);
            scroll = ImVec2(scroll.x - shift.x, scroll.y - shift.y);
            const CanvasView after = CanvasView::of(v);
            // The scroll area floors the content size and the scroll.
            const ImVec2 max(std::max(0.0f, std::floor(after.width()) - window_size.x),
                             std::max(0.0f, std::floor(after.height()) - window_size.y));
            ASSERT_TRUE(scroll.x == std::floor(scroll.x) || scroll.x == max.x) << log.str();
            ASSERT_GE(scroll.x, 0.0f) << log.str();
            ASSERT_LE(scroll.x, max.x) << log.str();
            ASSERT_LE(scroll.y, max.y) << log.str();
            const bool held_x = scroll.x == 0.0f || scroll.x >= max.x - 1.0f;
            const bool held_y = scroll.y == 0.0f || scroll.y >= max.y - 1.0f;
            const ImVec2 new_origin(window_pos.x - scroll.x, window_pos.y - scroll.y);
            // Whole pixels of scroll, and single precision at 16x.
            if (!held_x) {
                ASSERT_NEAR(new_origin.x + after.x(model.x), pointer_on_screen.x, 1.5f) << log.str();
            }
            if (!held_y) {
                ASSERT_NEAR(new_origin.y + after.y(model.y), pointer_on_screen.y, 1.5f) << log.str();
            }
            ASSERT_EQ(v.laid_out_x_steps, v.zoom_x_steps) << log.str();
        }
    }
}

// The View menu's zoom and its keys keep the middle of the grid in place
// (each change to within a screen pixel, which the errors add up).
TEST(ZoomKeys, KeepTheMiddleOfTheView) {
    Screen s;
    s.frames(8);
    const auto middle = [&] {
        const CanvasView v = CanvasView::of(s.t.app.view);
        const float middle_screen = (150.0f + 1010.0f) * 0.5f; // the grid in view, scroll bar aside
        return v.model_x(middle_screen - canvas_origin().x);
    };
    scroll_canvas_to_x(2000.0f);
    s.frames(2);
    const float start = middle();
    s.chord('=', true);
    EXPECT_EQ(s.t.app.view.zoom_x(), 2.0f);
    EXPECT_NEAR(middle(), start, 0.5f);
    s.chord('=', true, true); // Ctrl++ as well
    EXPECT_EQ(s.t.app.view.zoom_x(), 4.0f);
    s.chord('-', true);
    EXPECT_EQ(s.t.app.view.zoom_x(), 2.0f);
    EXPECT_NEAR(middle(), start, 1.25f);
    s.t.app.view.zoom_y_steps = Y2;
    s.chord('0', true);
    EXPECT_EQ(s.t.app.view.zoom_x(), 1.0f);
    EXPECT_EQ(s.t.app.view.zoom_y(), 1.0f);
    EXPECT_NEAR(middle(), start, 2.25f);
    s.click("View");
    s.click("Zoom Out");
    EXPECT_EQ(s.t.app.view.zoom_x(), 0.5f);
    EXPECT_NEAR(middle(), start, 4.25f);
}

// -------------------------------------------------------------------- snap

// A drag with the grid on moves the dragged end to the grid point nearest to
// where the pointer's movement takes it.
TEST_F(ZoomedFrames, SnappedDragsMoveTheEdgeToGridPoints) {
    t.app.view.snap = SnapGrid::Eighth; // 240 ticks, 30 px
    t.app.notes = {on(960, 60), off(1200, 60)};
    const ImVec2 end_half = on_screen(tick_x(1180), row_middle(60));
    gui.move_mouse(end_half);
    frame();
    gui.press(0);
    frame();
    const auto move_to = [&](float dx) {
        gui.move_mouse(ImVec2(end_half.x + dx, end_half.y));
        frame();
    };
    move_to(10); // 1280: nearer 1200
    EXPECT_EQ(notes_of(t.app), notes_of({on(960, 60), off(1200, 60)}));
    move_to(30); // 1440
    EXPECT_EQ(notes_of(t.app), notes_of({on(960, 60), off(1440, 60)}));
    move_to(25); // 1400: still 1440
    move_to(50); // 1600: 1680
    gui.release(0);
    frame();
    EXPECT_EQ(notes_of(t.app), notes_of({on(960, 60), off(1680, 60)}));

    const ImVec2 start_half = on_screen(tick_x(1000), row_middle(60));
    gui.move_mouse(start_half);
    frame();
    gui.press(0);
    frame();
    gui.move_mouse(ImVec2(start_half.x - 4, start_half.y)); // 928: stays 960
    frame();
    EXPECT_EQ(notes_of(t.app), notes_of({on(960, 60), off(1680, 60)}));
    gui.move_mouse(ImVec2(start_half.x - 18, start_half.y)); // 816: 720
    frame();
    gui.release(0);
    frame();
    EXPECT_EQ(notes_of(t.app), notes_of({on(720, 60), off(1680, 60)}));
}

std::vector<float> snap_line_xs(const std::vector<Shape>& shapes) {
    std::vector<float> xs;
    for (const Shape& s : shapes)
        if (s.kind == Shape::Kind::Line && s.stroke == Rgba{208, 208, 224, 255}) xs.push_back(s.from.x);
    return xs;
}

// The snap grid's lines: drawn between the beat lines when they are at least
// 6 px apart on screen, only in view.
TEST(SnapLines, AreDrawnWhenFinerThanBeatsAndWideEnoughApart) {
    struct Case {
        uint16_t resolution;
        SnapGrid grid;
        int x_steps;
        float first_gap; // px between a beat line and the next snap line; 0 for none drawn
    };
    for (const Case c : {Case{480, SnapGrid::Eighth, 0, 30.0f}, Case{480, SnapGrid::Sixteenth, 0, 15.0f},
                         Case{480, SnapGrid::ThirtySecond, 0, 7.5f}, Case{96, SnapGrid::ThirtySecond, 0, 0.0f},
                         Case{96, SnapGrid::ThirtySecond, 8, 6.0f}, Case{960, SnapGrid::ThirtySecond, -8, 0.0f},
                         Case{960, SnapGrid::Sixteenth, -4, 15.0f}, Case{480, SnapGrid::Quarter, 0, 0.0f},
                         Case{480, SnapGrid::Bar, 8, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.resolution << " " << snap_label(c.grid) << " steps " << c.x_steps);
        TestApp t;
        t.app.resolution = c.resolution;
        t.app.view.snap = c.grid;
        laid_out_zoom(t.app, c.x_steps, 0);
        const CanvasRegion region{ImVec2(-3000, -400), ImVec2(0, 20), ImVec2(1000, 760)};
        const std::vector<float> xs = snap_line_xs(canvas_frame(t.app, region, CanvasInput{}).shapes);
        if (c.first_gap == 0.0f) {
            EXPECT_TRUE(xs.empty());
            continue;
        }
        ASSERT_FALSE(xs.empty());
        // Only in view (give or take a line's width), none on a beat line,
        // and the grid's spacing apart.
        const CanvasView view = CanvasView::of(t.app.view);
        const float beat = static_cast<float>(c.resolution) / 8.0f * view.zoom_x;
        const float step = c.first_gap;
        EXPECT_LE(xs.size(), static_cast<size_t>(1000.0f / step) + 2);
        for (const float x : xs) {
            EXPECT_GE(x, -3.0f);
            EXPECT_LE(x, 1003.0f);
            const float from_grid = x - (-3000.0f + 150.0f);
            const float in_beat = std::fmod(from_grid, beat);
            EXPECT_GT(in_beat, 0.5f) << x;
            EXPECT_LT(in_beat, beat - 0.5f) << x;
            const float off_grid = std::fmod(from_grid, step);
            EXPECT_LT(std::min(off_grid, step - off_grid), 0.01f) << x;
        }
    }
}

// ----------------------------------------------------------- other tracks

bool is_note(const Shape& s) { return s.kind == Shape::Kind::Rect && s.radius == 10.0f; }
// The current track's blue, lightened toward white for softer notes.
bool current_blue(Rgba c) { return c.a == 255 && c.b == 255 && c.r == c.g; }
bool is_current(const Shape& s) { return is_note(s) && (current_blue(s.stroke) || current_blue(s.fill)); }

TEST(OtherTracks, AreDrawnBehindDimmedInTheirColoursAndNeverSelected) {
    TestApp t;
    // Track 1's note at 0..480 on key 60; track 2's on key 60 after it, and
    // track 10's (drums) on key 62 over the same time.
    t.app.notes = {on(0, 60, 100, 0), on(0, 62, 100, 9), off(480, 60, 0, 0), off(480, 62, 0, 9),
                   on(960, 60, 100, 1), off(1440, 60, 0, 1)};
    t.app.selected_note = 0;
    std::vector<Shape> s = canvas_frame(t.app, whole_canvas, CanvasInput{}).shapes;
    EXPECT_EQ(std::count_if(s.begin(), s.end(), is_note), 1); // off at start

    t.app.view.other_tracks = true;
    s = canvas_frame(t.app, whole_canvas, CanvasInput{}).shapes;
    std::vector<Shape> others;
    size_t last_other = 0;
    size_t first_current = s.size();
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_current(s[i])) first_current = std::min(first_current, i);
        if (is_note(s[i]) && !is_current(s[i])) {
            others.push_back(s[i]);
            last_other = i;
        }
    }
    ASSERT_EQ(others.size(), 2u);
    EXPECT_LT(last_other, first_current); // behind the current track's notes
    // Track 10's over the time of track 1's note, a row up; track 2's later.
    const auto drum = std::find_if(others.begin(), others.end(), [](const Shape& x) { return x.from.x == 158.0f; });
    const auto second = std::find_if(others.begin(), others.end(), [](const Shape& x) { return x.from.x == 278.0f; });
    ASSERT_NE(drum, others.end());
    ASSERT_NE(second, others.end());
    EXPECT_EQ(drum->from.y, 27.0f + ROW_EDGES[127 - 62]);
    EXPECT_EQ(second->to.x, 338.0f);
    for (const Shape& o : others) {
        EXPECT_LT(o.fill.a, 255) << "dimmed";
        EXPECT_GT(o.fill.a, 0);
        EXPECT_NE(o.fill, (Rgba{0, 0, 255, o.fill.a})) << "not the current track's blue";
    }
    EXPECT_FALSE(drum->fill.r == second->fill.r && drum->fill.g == second->fill.g && drum->fill.b == second->fill.b)
        << "each track its colour";

    // A press and click on one leave it alone: not selected.
    t.app.selected_note = -1;
    CanvasInput press;
    press.pressed = true;
    press.dragged = true;
    press.pointer_on_canvas = true;
    press.pointer = ImVec2(330, row_middle(60)); // on track 2's note
    (void)canvas_frame(t.app, whole_canvas, press);
    CanvasInput click;
    click.released = true;
    click.primary_click = true;
    click.pointer_on_canvas = true;
    click.pointer = press.pointer;
    s = canvas_frame(t.app, whole_canvas, click).shapes;
    EXPECT_EQ(t.app.selected_note, -1);
    EXPECT_EQ(t.app.track, 0u);
    EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const Shape& x) { return is_note(x) && x.fill.a == 255; }), 0);
}

TEST(OtherTracks, AltClickOnOneSwitchesToItsTrack) {
    TestApp t;
    t.app.notes = {on(0, 60, 100, 0), on(0, 62, 100, 9), off(240, 62, 0, 9), off(480, 60, 0, 0),
                   on(960, 62, 100, 9), off(1440, 62, 0, 9)};
    t.app.view.other_tracks = true;
    CanvasInput press;
    press.pressed = true;
    press.dragged = true;
    press.pointer_on_canvas = true;
    press.alt = true;
    press.pointer = ImVec2(300, row_middle(62)); // track 10's second note
    (void)canvas_frame(t.app, whole_canvas, press);
    EXPECT_EQ(t.app.drag_edge, DragEdge::None);
    CanvasInput click = press;
    click.pressed = false;
    click.dragged = false;
    click.released = true;
    click.primary_click = true;
    (void)canvas_frame(t.app, whole_canvas, click);
    EXPECT_EQ(t.app.track, 9u);
    EXPECT_EQ(t.app.selected_note, 1);
    EXPECT_EQ(notes_of(t.app), notes_of({on(0, 60, 100, 0), on(0, 62, 100, 9), off(240, 62, 0, 9),
                                         off(480, 60, 0, 0), on(960, 62, 100, 9), off(1440, 62, 0, 9)}));

    // Without the other tracks shown, Alt + click is a click.
    t.app.view.other_tracks = false;
    click.pointer = ImVec2(170, row_middle(60)); // track 1's note, no longer shown
    (void)canvas_frame(t.app, whole_canvas, click);
    EXPECT_EQ(t.app.track, 9u);
}

// ------------------------------------------------------------- note names

std::vector<std::string> label_texts(const std::vector<Label>& labels) {
    std::vector<std::string> out;
    for (const Label& l : labels) out.push_back(l.text);
    return out;
}

TEST(NoteNames, NameEveryCAndEveryKeyFromTwiceTheRowHeight) {
    TestApp t;
    EXPECT_TRUE(canvas_frame(t.app, whole_canvas, CanvasInput{}).labels.empty());
    t.app.view.note_names = true;
    std::vector<Label> labels = canvas_frame(t.app, whole_canvas, CanvasInput{}).labels;
    EXPECT_EQ(label_texts(labels), (std::vector<std::string>{"C-1", "C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7",
                                                             "C8", "C9"}));
    // On the keyboard, in the middle of the key's row.
    EXPECT_LE(labels[5].right_x, KEYBOARD_WIDTH);
    EXPECT_EQ(labels[5].middle_y, 27.0f + row_middle(60));

    laid_out_zoom(t.app, 0, Y2 - 1); // just below 2x
    EXPECT_EQ(canvas_frame(t.app, whole_canvas, CanvasInput{}).labels.size(), 11u);
    laid_out_zoom(t.app, 0, Y2);
    labels = canvas_frame(t.app, whole_canvas, CanvasInput{}).labels;
    ASSERT_EQ(labels.size(), 128u);
    EXPECT_EQ(labels[61].text, "C#4");
    EXPECT_EQ(labels[61].middle_y, 27.0f + 2.0f * row_middle(61));
    // Only those in view.
    const CanvasRegion part{ImVec2(8, -2000), ImVec2(0, 20), ImVec2(1000, 760)};
    labels = canvas_frame(t.app, part, CanvasInput{}).labels;
    EXPECT_LT(labels.size(), 30u);
    EXPECT_FALSE(labels.empty());
}

// Every name at every vertical zoom lies where no line of the keyboard
// crosses it: the white keys' names clear of the boundaries, the black keys'
// on their black bars, light on black.
TEST(NoteNames, NoKeyboardLineCrossesANameAtAnyZoom) {
    TestApp t;
    HeadlessGui gui; // the font the names are measured in
    t.app.view.note_names = true;
    for (int ys = ZOOM_Y_MIN_STEPS; ys <= ZOOM_Y_MAX_STEPS; ++ys) {
        laid_out_zoom(t.app, 0, ys);
        const CanvasFrame frame = canvas_frame(t.app, whole_canvas, CanvasInput{});
        ASSERT_FALSE(frame.labels.empty());
        for (const Label& label : frame.labels) {
            const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
            const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label.text.c_str());
            const float left = label.right_x - size.x;
            const float top = std::floor(label.middle_y - size.y * 0.5f);
            const float bottom = top + size.y;
            const bool light = label.colour.r > 128;
            // The lines over the name, in painting order; a black key
            // painted over the whole name hides those before it.
            std::vector<float> crossing;
            bool on_a_black_key = false;
            for (const Shape& shape : frame.shapes) {
                if (shape.kind != Shape::Kind::Line || shape.from.y != shape.to.y) continue;
                const float half = shape.stroke_width * 0.5f;
                const bool beside = shape.to.x <= left || shape.from.x >= label.right_x;
                if (beside || shape.from.y + half <= top || shape.from.y - half >= bottom) continue;
                if (shape.stroke_width > 1.0f && shape.from.y - half <= top && shape.from.y + half >= bottom &&
                    shape.from.x <= left && shape.to.x >= label.right_x) {
                    on_a_black_key = true;
                    crossing.clear();
                    continue;
                }
                crossing.push_back(shape.from.y);
            }
            for (const float y : crossing)
                ADD_FAILURE() << label.text << " at zoom step " << ys << " is crossed by the line at y " << y
                              << " (name from " << top << " to " << bottom << ")";
            EXPECT_EQ(on_a_black_key, light) << label.text << " at zoom step " << ys;
        }
    }
}

// ------------------------------------------------------------ the menu

TEST(ViewMenu, StandsAfterResolutionAndSetsTheView) {
    Screen s;
    s.frames(8);
    const ScreenText view = s.only("View");
    EXPECT_GT(view.min.x, s.only("Resolution").max.x);
    EXPECT_LT(view.max.x, s.only("Output").min.x);
    EXPECT_EQ(view.min.y, s.only("File").min.y);

    s.click("View");
    const std::vector<std::string> items = {"Zoom In", "Zoom Out", "Zoom 100 %", "Snap", "Other Tracks", "Note Names"};
    EXPECT_EQ(s.top_down(items), items);
    EXPECT_EQ(s.only("Ctrl+=").min.y, s.only("Zoom In").min.y);
    EXPECT_EQ(s.only("Ctrl+-").min.y, s.only("Zoom Out").min.y);
    EXPECT_EQ(s.only("Ctrl+0").min.y, s.only("Zoom 100 %").min.y);

    s.point_at("Snap");
    const std::vector<std::string> grids = {"* Off", "1/4", "1/8", "1/16", "1/32", "Bar"};
    EXPECT_EQ(s.top_down(grids), grids);
    s.click("1/16");
    EXPECT_EQ(s.t.app.view.snap, SnapGrid::Sixteenth);
    EXPECT_TRUE(s.shows("* 1/16"));

    s.click("Other Tracks");
    EXPECT_TRUE(s.t.app.view.other_tracks);
    EXPECT_TRUE(s.shows("* Other Tracks"));
    s.click("Note Names");
    EXPECT_TRUE(s.t.app.view.note_names);
    s.click("* Note Names");
    EXPECT_FALSE(s.t.app.view.note_names);
    s.click("Zoom In");
    EXPECT_EQ(s.t.app.view.zoom_x(), 2.0f);
    s.click("Zoom 100 %");
    EXPECT_EQ(s.t.app.view.zoom_x(), 1.0f);
    EXPECT_TRUE(s.t.app.notes.empty()); // none of it touches the song
    EXPECT_EQ(s.t.app.history.undo_steps(), 0u);
}

TEST(ViewMenu, GCyclesTheSnapGridAndTheKeyNamesArePainted) {
    Screen s;
    s.frames(8);
    for (const SnapGrid expected : {SnapGrid::Quarter, SnapGrid::Eighth, SnapGrid::Sixteenth,
                                    SnapGrid::ThirtySecond, SnapGrid::Bar, SnapGrid::Off}) {
        s.chord('G');
        EXPECT_EQ(s.t.app.view.snap, expected);
    }
    // The start-up view shows middle C and the three octaves above.
    const auto names = [&s] {
        std::vector<std::string> out;
        for (const ScreenText& text : s.texts())
            if (text.text.size() >= 2 && text.text[0] >= 'A' && text.text[0] <= 'G' &&
                (std::isdigit(static_cast<unsigned char>(text.text.back())) != 0))
                out.push_back(text.text);
        return out;
    };
    EXPECT_TRUE(names().empty());
    s.t.app.view.note_names = true;
    s.frames(1);
    EXPECT_EQ(names(), (std::vector<std::string>{"C4", "C5", "C6", "C7"}));
    s.t.app.view.zoom_y_steps = Y2;
    s.frames(3);
    const std::vector<std::string> all = names();
    EXPECT_GT(all.size(), 10u);
    EXPECT_TRUE(std::find(all.begin(), all.end(), "C#5") != all.end() ||
                std::find(all.begin(), all.end(), "D5") != all.end());
}

// ------------------------------------------------- gestures at any view

std::vector<MidiNote> events_not_on(const Velmora& app, uint64_t channel) {
    std::vector<MidiNote> out;
    for (const MidiNote& e : app.notes)
        if (e.channel != channel) out.push_back(e);
    return out;
}

// Property: right clicks, clicks and drags at any zoom, with any snap grid
// and the other tracks shown, Alt held or not, keep the song well-formed,
// leave the other tracks' notes as they were (Alt + click changes nothing
// but the track), and keep the note index as a rebuild would make it.
TEST(ViewProperty, GesturesAtAnyZoomAndSnapEditOnlyTheCurrentTrack) {
    const CanvasRegion whole{ImVec2(0, 0), ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)};
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        const auto random = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        TestApp t;
        std::vector<MidiNote> song;
        for (uint8_t channel = 0; channel < 3; ++channel) {
            for (uint8_t key = 60; key < 64; ++key) {
                uint64_t tick = static_cast<uint64_t>(random(0, 4)) * 60;
                for (int n = random(0, 5); n > 0; --n) {
                    const uint64_t end = tick + static_cast<uint64_t>(random(1, 8)) * 60;
                    song.push_back(on(tick, key, 100, channel));
                    song.push_back(off(end, key, 0, channel));
                    tick = end + static_cast<uint64_t>(random(0, 3)) * 60;
                }
            }
        }
        std::stable_sort(song.begin(), song.end(), [](const MidiNote& a, const MidiNote& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.ends_note() && !b.ends_note();
        });
        t.app.notes = song;
        t.app.resolution = RESOLUTION_CHOICES[static_cast<size_t>(random(0, 5))];
        t.app.view.other_tracks = true;
        std::ostringstream log;
        log << "seed " << seed << ", resolution " << t.app.resolution;
        for (int g = 0; g < 12; ++g) {
            laid_out_zoom(t.app, random(X16TH, X16), random(Y_HALF, Y4));
            t.app.view.snap = SNAP_CHOICES[static_cast<size_t>(random(0, 5))];
            const CanvasView v = CanvasView::of(t.app.view);
            const auto pointer = [&] {
                return ImVec2(std::floor(v.x(static_cast<float>(random(140, 500)))),
                              std::floor(v.y(row_middle(random(58, 65)))));
            };
            const uint64_t track = t.app.track;
            const std::vector<MidiNote> others = events_not_on(t.app, track);
            const std::vector<MidiNote> before = t.app.notes.to_vector();
            CanvasInput in;
            in.pointer_on_canvas = true;
            in.alt = random(0, 4) == 0;
            in.pointer = pointer();
            const int kind = random(0, 2);
            log << "; zoom " << t.app.view.zoom_x_steps << "," << t.app.view.zoom_y_steps << " snap "
                << snap_label(t.app.view.snap) << (in.alt ? " alt" : "")
                << (kind == 0 ? " right click" : kind == 1 ? " drag" : " click")
                << " from " << in.pointer.x << "," << in.pointer.y;
            in.pressed = in.dragged = true;
            (void)canvas_frame(t.app, whole, in);
            in.pressed = false;
            for (int f = kind == 1 ? random(1, 5) : 0; f > 0; --f) {
                in.drag_dx = static_cast<float>(random(-40, 40));
                in.pointer.x += in.drag_dx;
                if (random(0, 2) == 0) in.pointer.y = pointer().y;
                log << " (" << in.pointer.x << "," << in.pointer.y << ")";
                (void)canvas_frame(t.app, whole, in);
            }
            in.dragged = false;
            in.drag_dx = 0.0f;
            in.released = true;
            (kind == 0 ? in.secondary_click : in.primary_click) = kind != 1;
            (void)canvas_frame(t.app, whole, in);

            const std::string fault = pair_up(t.app.notes).fault;
            ASSERT_EQ(fault, "") << log.str();
            ASSERT_EQ(events_not_on(t.app, track), others) << "another track changed: " << log.str();
            if (t.app.track != track) {
                ASSERT_EQ(t.app.notes.to_vector(), before) << log.str();
            }
            for (uint64_t channel = 0; channel < 3; ++channel)
                ASSERT_EQ(indexed_note_list(t.app, channel), t.app.note_list(channel)) << log.str();
        }
    }
}

// ------------------------------------------------------ work per frame

// Zoomed out, a note a few pixels wide is a plain rectangle (four vertices
// instead of dozens), and those of a row that touch are drawn as one; at
// zoom 1 nothing changes.
TEST(ZoomedCanvas, NarrowNotesZoomedOutArePlainAndMergeInTheirRow) {
    TestApp t;
    t.app.notes = {on(0, 60), off(480, 60), on(480, 60), off(960, 60), on(2000, 60), off(2480, 60)};
    t.app.selected_note = 1;
    const auto notes = [&] {
        std::vector<Shape> out;
        for (const Shape& s : canvas_frame(t.app, whole_canvas, CanvasInput{}).shapes)
            if (s.kind == Shape::Kind::Rect && (s.stroke == Rgba{0, 0, 255, 255} || s.fill == Rgba{0, 0, 255, 255}))
                out.push_back(s);
        return out;
    };
    std::vector<Shape> drawn = notes();
    ASSERT_EQ(drawn.size(), 3u);
    for (const Shape& s : drawn) EXPECT_EQ(s.radius, 10.0f);

    laid_out_zoom(t.app, X16TH, 0); // 60 px notes are 3.75 px wide
    drawn = notes();
    ASSERT_EQ(drawn.size(), 2u);
    for (const Shape& s : drawn) {
        EXPECT_EQ(s.radius, 0.0f);
        EXPECT_EQ(s.stroke_width, 0.0f);
        EXPECT_EQ(s.fill, (Rgba{0, 0, 255, 255}));
    }
    std::sort(drawn.begin(), drawn.end(), [](const Shape& a, const Shape& b) { return a.from.x < b.from.x; });
    EXPECT_EQ(drawn[0].from.x, 8.0f + 150.0f);
    EXPECT_EQ(drawn[0].to.x, 8.0f + 150.0f + 120.0f / 16.0f); // both touching notes
    EXPECT_EQ(drawn[1].from.x, 8.0f + 150.0f + 250.0f / 16.0f);

    laid_out_zoom(t.app, X4TH, 0); // 15 px: drawn as ever
    drawn = notes();
    ASSERT_EQ(drawn.size(), 3u);
    for (const Shape& s : drawn) EXPECT_EQ(s.radius, 10.0f);
}

// What a frame draws depends on what is in view, not on the zoom: at 16x
// and at 1/16x, with a long song on the track and on others.
TEST(ZoomedCanvas, AFrameDrawsOnlyWhatIsInView) {
    Velmora app = record_with_notes(20000); // every 30 model px, up to 600000 model px
    for (uint8_t channel = 1; channel < 16; ++channel) {
        app.notes.push_back(MidiNote{0, 120, static_cast<uint8_t>(40 + channel), 100, channel, 0, EventKind::NoteOn});
        app.notes.push_back(MidiNote{0, 4000, static_cast<uint8_t>(40 + channel), 0, channel, 0, EventKind::NoteOff});
    }
    app.view.other_tracks = true;
    app.view.snap = SnapGrid::ThirtySecond;
    for (const int xs : {X16TH, 0, X16}) {
        laid_out_zoom(app, xs, 0);
        const CanvasView v = CanvasView::of(app.view);
        for (const float at : {0.0f, 0.5f, 0.99f}) {
            const float scroll = std::floor((v.width() - 1000.0f) * at);
            const CanvasRegion region{ImVec2(-scroll, -500), ImVec2(0, 20), ImVec2(1000, 760)};
            const CanvasFrame frame = canvas_frame(app, region, CanvasInput{});
            // Grid lines at least 4 px apart, rows, the keyboard and the
            // notes of 1000 px: 1/16x shows 16000 model px, 530 notes.
            EXPECT_LT(frame.shapes.size(), 2000u) << xs << " " << at;
        }
    }
}

} // namespace
