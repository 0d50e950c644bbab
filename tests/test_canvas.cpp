// The piano-roll canvas: its tables and shapes, and whole headless frames
// with synthetic pointer input for the gestures that edit the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "canvas_frames.h"
#include "drawfns.h"
#include "headless.h"
#include "probe.h"
#include "keyboard_input.h"
#include "test_app.h"

namespace {

TEST(CanvasTables, BoundTheRowsAndKeys) {
    EXPECT_EQ(std::vector<float>(ROW_EDGES.begin(), ROW_EDGES.begin() + 14),
              (std::vector<float>{0, 17, 34, 51, 69, 87, 105, 123, 141, 159, 176, 193, 210, 227}));
    EXPECT_EQ(std::vector<float>(ROW_EDGES.end() - 6, ROW_EDGES.end()),
              (std::vector<float>{2151, 2169, 2187, 2205, 2223, 2241}));
    EXPECT_EQ(std::vector<int>(KEY_EDGE_KINDS.begin(), KEY_EDGE_KINDS.begin() + 8),
              (std::vector<int>{1, 1, 0, 1, 1, 2, 1, 1}));
    EXPECT_EQ(std::vector<int>(KEY_EDGE_KINDS.end() - 6, KEY_EDGE_KINDS.end()), (std::vector<int>{1, 1, 0, 1, 1, 2}));
    EXPECT_EQ(std::count(KEY_EDGE_KINDS.begin(), KEY_EDGE_KINDS.end(), 1), 54);
}

bool same(const Shape& a, const Shape& b) {
    return a.kind == b.kind && a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x &&
           a.to.y == b.to.y && a.stroke_width == b.stroke_width && a.stroke == b.stroke && a.fill == b.fill &&
           a.radius == b.radius;
}

Shape line(ImVec2 from, ImVec2 to, float width, Rgba colour) {
    return Shape{Shape::Kind::Line, from, to, width, colour, Rgba{}, 0.0f};
}

const Rgba bar{96, 96, 96, 255}, beat{160, 160, 160, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255},
    red{255, 0, 0, 255}, white{255, 255, 255, 255};

// Shapes are found by what they are, not by where the list has them: the
// places of exactly these shapes in the list, in list order.
std::vector<size_t> places_of(const std::vector<Shape>& shapes, const std::function<bool(const Shape&)>& is) {
    std::vector<size_t> found;
    for (size_t i = 0; i < shapes.size(); ++i)
        if (is(shapes[i])) found.push_back(i);
    return found;
}

std::vector<size_t> places_of(const std::vector<Shape>& shapes, const Shape& wanted) {
    return places_of(shapes, [&](const Shape& s) { return same(s, wanted); });
}

bool vertical(const Shape& s) { return s.kind == Shape::Kind::Line && s.from.x == s.to.x; }
bool horizontal(const Shape& s) { return s.kind == Shape::Kind::Line && s.from.y == s.to.y; }

TEST(CanvasFrame, PaintsEveryShapeAndCoversWhatMustBeCovered) {
    TestApp t;
    t.app.initial_scroll = false;
    t.app.rewind = false;
    t.app.notes = {on(0, 60), off(480, 60), on(960, 72), off(1200, 72)};
    t.app.selected_note = 1;
    t.app.position_ms = 1250; // 200 px right of the grid start
    const std::vector<Shape> s = canvas_frame(t.app, whole_canvas, CanvasInput{}).shapes;
    ASSERT_EQ(s.size(), 2049u + 2u);

    // The grid: 447 bars of a bar line and three beat lines; at 480 ticks per
    // quarter 240 px a bar, beats every 60 px.
    const auto bars = places_of(s, [](const Shape& x) { return vertical(x) && x.stroke == bar; });
    const auto beats = places_of(s, [](const Shape& x) { return vertical(x) && x.stroke == beat; });
    EXPECT_EQ(bars.size(), 447u);
    EXPECT_EQ(beats.size(), 3u * 447u);
    EXPECT_EQ(places_of(s, line({398, 27}, {398, 2268}, 1, bar)).size(), 1u);
    EXPECT_EQ(places_of(s, line({458, 27}, {458, 2268}, 1, beat)).size(), 1u);
    EXPECT_EQ(places_of(s, line({578, 27}, {578, 2268}, 1, beat)).size(), 1u);
    // Key-row lines are placed on screen x, on canvas y.
    const auto rows = places_of(s, [](const Shape& x) { return horizontal(x) && x.stroke == beat; });
    EXPECT_EQ(rows.size(), 128u);
    EXPECT_EQ(places_of(s, line({150, 27}, {1920, 27}, 1, beat)).size(), 1u);
    EXPECT_EQ(places_of(s, line({150, 27 + 2223}, {1920, 27 + 2223}, 1, beat)).size(), 1u);
    // Notes in their rows: outlined, and filled when selected; key 60 spans
    // 1173..1191, key 72 its own row an octave up.
    const auto outlined = places_of(s, Shape{Shape::Kind::Rect, {158, 1200}, {218, 1218}, 2, blue, Rgba{}, 10});
    const auto filled = places_of(s, Shape{Shape::Kind::Rect, {278, 27 + ROW_EDGES[55]}, {308, 27 + ROW_EDGES[56]},
                                           0, Rgba{}, blue, 10});
    ASSERT_EQ(outlined.size(), 1u);
    ASSERT_EQ(filled.size(), 1u);
    const auto playhead = places_of(s, line({358, 27}, {358, 2268}, 1, red));
    ASSERT_EQ(playhead.size(), 1u);
    // The keyboard: background on screen, then lines on canvas y: the
    // separator, 76 white-key boundaries (octave lines run across the grid)
    // and 54 black keys.
    const auto background =
        places_of(s, Shape{Shape::Kind::Rect, {0, 0}, {150, 2241}, 0, Rgba{}, white, 0});
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(places_of(s, line({150, 27}, {150, 2268}, 1, black)).size(), 1u);
    const auto boundaries = places_of(s, [](const Shape& x) { return horizontal(x) && x.stroke == black && x.stroke_width == 1; });
    EXPECT_EQ(boundaries.size(), 76u);
    EXPECT_EQ(places_of(s, line({0, 19}, {150, 19}, 1, black)).size(), 1u);
    EXPECT_EQ(places_of(s, line({0, 169}, {1920, 169}, 1, black)).size(), 1u); // below a C
    const auto black_keys = places_of(s, [](const Shape& x) { return x.stroke_width == 15; });
    EXPECT_EQ(black_keys.size(), 54u);
    EXPECT_EQ(places_of(s, line({0, 19}, {75, 19}, 15, black)).size(), 1u);
    EXPECT_EQ(places_of(s, line({0, 27 + 30 * 74 - 8}, {75, 27 + 30 * 74 - 8}, 15, black)).size(), 1u);

    // What covers what: notes over the grid, the playhead over the notes,
    // the keyboard over all of them, its lines over its background.
    const size_t last_grid = std::max({bars.back(), beats.back(), rows.back()});
    EXPECT_LT(last_grid, std::min(outlined[0], filled[0]));
    EXPECT_LT(std::max(outlined[0], filled[0]), playhead[0]);
    EXPECT_LT(playhead[0], background[0]);
    EXPECT_LT(background[0], std::min(boundaries.front(), black_keys.front()));
}

TEST(CanvasFrame, GridFollowsTheResolutionButNotesDoNot) {
    TestApp t;
    t.app.notes = {on(480, 60), off(960, 60)};
    t.app.resolution = 96;
    const std::vector<Shape> s = canvas_frame(t.app, whole_canvas, CanvasInput{}).shapes;
    // The grid ends 21594 px from the canvas's left edge.
    float rightmost = 0.0f;
    for (const size_t i : places_of(s, [](const Shape& x) { return vertical(x) && x.stroke == beat; }))
        rightmost = std::max(rightmost, s[i].from.x);
    EXPECT_EQ(rightmost, 8.0f + 21594.0f);
    const auto note = places_of(s, [](const Shape& x) { return x.kind == Shape::Kind::Rect && x.stroke == blue; });
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(s[note[0]].from.x, 8.0f + 210.0f);
    EXPECT_EQ(s[note[0]].to.x, 8.0f + 270.0f);
}

TEST(CanvasFrame, LeavesOutOnlyShapesOutsideTheVisiblePart) {
    TestApp t;
    t.app.notes = {on(0, 60), off(480, 60), on(4000, 61), off(9000, 61), on(90000, 20), off(95000, 20)};
    t.app.position_ms = 3000;
    const CanvasRegion view{ImVec2(-1000, -700), ImVec2(4, 23), ImVec2(1000, 740)};
    const std::vector<Shape> all =
        canvas_frame(t.app, CanvasRegion{view.origin, whole_canvas.clip_min, whole_canvas.clip_max}, CanvasInput{})
            .shapes;
    const std::vector<Shape> kept = canvas_frame(t.app, view, CanvasInput{}).shapes;
    ASSERT_LT(kept.size(), 300u);
    // The shapes kept come in the same order, and every one left out lies
    // more than its stroke away from the visible part.
    size_t k = 0;
    for (const Shape& shape : all) {
        if (k < kept.size() && same(shape, kept[k])) {
            ++k;
            continue;
        }
        const float w = shape.stroke_width * 0.5f + 1.0f; // half the stroke and the antialiasing
        const bool outside = std::max(shape.from.x, shape.to.x) + w < view.clip_min.x ||
                             std::min(shape.from.x, shape.to.x) - w > view.clip_max.x ||
                             std::max(shape.from.y, shape.to.y) + w < view.clip_min.y ||
                             std::min(shape.from.y, shape.to.y) - w > view.clip_max.y;
        EXPECT_TRUE(outside) << shape.from.x << "," << shape.from.y << " " << shape.to.x << "," << shape.to.y;
    }
    EXPECT_EQ(k, kept.size());
}

TEST(CanvasFrame, PagesTheViewWhilePlayingAndSilencesWhileStopped) {
    TestApp t;
    t.app.initial_scroll = false;
    t.app.rewind = false;
    const CanvasRegion view{ImVec2(8, 27), ImVec2(4, 23), ImVec2(1004, 740)}; // 1000 px wide
    t.app.playing = true;
    t.app.position_ms = 5000; // 800 px right of the grid start: 958 on screen, past 850
    const std::vector<ImVec2> scrolls = canvas_frame(t.app, view, CanvasInput{}).scrolls;
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].x, -700.0f);
    EXPECT_EQ(scrolls[0].y, 0.0f);
    EXPECT_TRUE(t.take_sent().empty());
    t.app.position_ms = 4000; // 798 on screen
    EXPECT_TRUE(canvas_frame(t.app, view, CanvasInput{}).scrolls.empty());
    // Stopped, it silences the keys left sounding, once.
    (void)midi::note_on(*t.app.connection, 2, 64, 100);
    (void)midi::note_on(*t.app.connection, 0, 70, 100);
    t.take_sent();
    t.app.playing = false;
    t.app.position_ms = 5000;
    EXPECT_TRUE(canvas_frame(t.app, view, CanvasInput{}).scrolls.empty());
    EXPECT_EQ(t.take_sent(), (std::vector<Message>{note_off(0, 70, 0), note_off(2, 64, 0)}));
    (void)canvas_frame(t.app, view, CanvasInput{});
    EXPECT_EQ(t.take_sent(), std::vector<Message>{});
}

// A step of step entry that takes the playhead past the view's right part
// pages on; one back, left of the view, brings it back. Stopped otherwise,
// the view stays where it is (above).
TEST(CanvasFrame, StepEntryKeepsThePlayheadInView) {
    TestApp t;
    t.app.initial_scroll = false;
    t.app.rewind = false;
    const CanvasRegion view{ImVec2(8, 27), ImVec2(4, 23), ImVec2(1004, 740)}; // 1000 px wide
    t.app.step_entry.on = true;
    put_playhead(t.app, 5400); // 675 px right of the grid start (8 ticks a pixel): 833 on screen
    EXPECT_TRUE(canvas_frame(t.app, view, CanvasInput{}).scrolls.empty());
    step_key(t.app, 60, 100, true);
    step_key(t.app, 60, 0, false); // on to 5640: 863 on screen, past 850
    std::vector<ImVec2> scrolls = canvas_frame(t.app, view, CanvasInput{}).scrolls;
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].x, -700.0f);
    EXPECT_TRUE(canvas_frame(t.app, view, CanvasInput{}).scrolls.empty()); // once

    const CanvasRegion paged{ImVec2(-692, 27), ImVec2(4, 23), ImVec2(1004, 740)};
    put_playhead(t.app, 240);
    step_key(t.app, 62, 100, true);
    step_key(t.app, 62, 0, false);
    ASSERT_TRUE(step_back(t.app)); // back to 240: left of the paged view
    scrolls = canvas_frame(t.app, paged, CanvasInput{}).scrolls;
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].x, KEYBOARD_WIDTH - (-692.0f + 150.0f + 30.0f));
}

// Loop's span is drawn only while Loop is on, under the notes; a loop that
// starts again left of the view brings the view back to the playhead.
TEST(CanvasFrame, DrawsTheLoopWhileItIsOnAndFollowsItsPlayheadBack) {
    TestApp t;
    t.app.initial_scroll = false;
    t.app.rewind = false;
    t.app.notes = {on(2000, 120), off(2100, 120)}; // nothing selected: bars 1 and 2, ticks 0 to 3840
    const CanvasRegion view{ImVec2(8, 27), ImVec2(4, 23), ImVec2(1004, 740)};
    const auto is_band = [](const Shape& s) { return s.kind == Shape::Kind::Rect && s.fill == Rgba{255, 190, 60, 48}; };
    EXPECT_TRUE(places_of(canvas_frame(t.app, view, CanvasInput{}).shapes, is_band).empty());

    t.app.loop = true;
    std::vector<Shape> shapes = canvas_frame(t.app, view, CanvasInput{}).shapes;
    const std::vector<size_t> band = places_of(shapes, is_band);
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(shapes[band[0]].from.x, 8.0f + 150.0f);
    EXPECT_EQ(shapes[band[0]].to.x, 8.0f + 150.0f + 480.0f);
    const std::vector<size_t> notes = places_of(shapes, [](const Shape& s) { return s.stroke == blue; });
    ASSERT_FALSE(notes.empty());
    EXPECT_LT(band[0], notes.front());

    // Playing, with the view scrolled on past the loop's start.
    t.app.playing = true;
    t.app.position_ms = 0.0f;
    const CanvasRegion scrolled{ImVec2(-2000, 27), ImVec2(4, 23), ImVec2(1004, 740)};
    const std::vector<ImVec2> scrolls = canvas_frame(t.app, scrolled, CanvasInput{}).scrolls;
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].x, 2000.0f); // the playhead back at the keyboard's edge
    t.app.loop = false;
    EXPECT_TRUE(canvas_frame(t.app, scrolled, CanvasInput{}).scrolls.empty());
}

// Whole frames of the program with pointer input placed in canvas
// coordinates, after the start-up scroll.
using CanvasGestures = CanvasFrames;

TEST_F(CanvasGestures, StartUpScrollsDownThenStaysAtTheSongsStart) {
    // SetUp has run the start: the view went down until the canvas top was
    // more than 300 px above the screen, and stayed at the start.
    EXPECT_LT(canvas_origin().y, -300.0f);
    EXPECT_GE(canvas_origin().y, -600.0f);
    EXPECT_GE(canvas_origin().x, -8.0f);
}

TEST(CanvasStart, InitialScrollAndRewindRepeatUntilTheyReachTheirGoals) {
    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    int frames = 0;
    while (t.app.initial_scroll && frames < 50) {
        gui.frame(t.app, window, dialog);
        ++frames;
        // Cleared on the very frame whose origin first lies above -300.
        EXPECT_EQ(t.app.initial_scroll, canvas_origin().y >= -300.0f) << "frame " << frames;
    }
    EXPECT_EQ(frames, 5); // 100 px a frame, from the top panel's height down

    // Rewind from far to the right: the position becomes 0 only once the
    // view has reached the start.
    scroll_canvas_to_x(3000.0f);
    t.app.rewind = true;
    t.app.position_ms = 777.0f;
    gui.frame(t.app, window, dialog);
    EXPECT_TRUE(t.app.rewind);
    EXPECT_EQ(t.app.position_ms, 777.0f);
    EXPECT_LT(canvas_origin().x, -2000.0f);
    gui.frame(t.app, window, dialog);
    EXPECT_FALSE(t.app.rewind);
    EXPECT_EQ(t.app.position_ms, 0.0f);
    EXPECT_GE(canvas_origin().x, -8.0f);
}

TEST_F(CanvasGestures, RightClickAddsAnEighthNoteAndStartsThePreview) {
    t.app.track = 3;
    t.app.track_programs[3] = 42;
    point_at(350, row_middle(60));
    gui.press(1);
    frame();
    t.app.playing = true;
    t.app.play_index = 9;
    t.take_sent();
    gui.release(1);
    frame();

    EXPECT_EQ(describe(t.app.notes), describe({on(1600, 60, 127, 3), off(1840, 60, 0, 3)}));
    EXPECT_EQ(t.app.position_ms, 1250.0f);
    EXPECT_EQ(t.app.current_key, 60u);
    EXPECT_EQ(t.app.current_channel, 3);
    EXPECT_EQ(t.app.current_program, 42);
    // Silenced whole by the click, which stopped the song; the stopped frame
    // then finds nothing sounding; the key preview at the end of the frame.
    std::vector<Message> sent = t.take_sent();
    std::vector<Message> expected = mute_messages();
    expected.push_back(program_change(3, 42));
    expected.push_back(note_on(3, 60, 127));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(t.app.preview_state, PreviewState::Sounding);
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 0u);
    // The click's point selects the new note under it.
    EXPECT_EQ(t.app.selected_note, 0);
}

TEST_F(CanvasGestures, APreviewSoundsUntilItsOwnNoteOff) {
    click(1, 350, row_middle(60));
    t.take_sent();
    // Frames drawn while the note sounds (the pointer moving, say) leave it
    // alone until its 101 ms are counted; nothing else sounds.
    for (int i = 0; i < 6; ++i) {
        t.clock->advance_ms(16.7);
        point_at(360.0f + static_cast<float>(i), row_middle(60));
        frame();
    }
    EXPECT_EQ(t.take_sent(), std::vector<Message>{});
    t.clock->advance_ms(16.7);
    frame();
    EXPECT_EQ(t.take_sent(), std::vector<Message>{note_off(0, 60, 0)}); // the preview's own end
    EXPECT_EQ(t.app.preview_state, PreviewState::Idle);
    frames(3);
    EXPECT_EQ(t.take_sent(), std::vector<Message>{}); // and then silence
}

TEST_F(CanvasGestures, RightClickLeftOfTheGridAddsAtTickZero) {
    t.app.position_ms = 500;
    click(1, 100, row_middle(72));
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 72), off(240, 72)}));
    EXPECT_EQ(t.app.position_ms, 0.0f);
}

// A song may declare no resolution or a tempo of 0: a right click still
// writes an eighth note where it was, and the position stays at the start.
TEST_F(CanvasGestures, RightClickWithoutResolutionOrTempoIsHarmless) {
    t.app.resolution = 0;
    click(1, 350, row_middle(60));
    EXPECT_EQ(describe(t.app.notes), describe({on(1600, 60), off(1840, 60)}));
    EXPECT_EQ(t.app.position_ms, 0.0f);
    t.app.resolution = 480;
    t.app.tempo = 0;
    click(1, 450, row_middle(62));
    EXPECT_EQ(describe(t.app.notes), describe({on(1600, 60), off(1840, 60), on(2400, 62), off(2640, 62)}));
    EXPECT_EQ(t.app.position_ms, 0.0f);
}

TEST_F(CanvasGestures, ARowEdgeBelongsToTheRowBelowButHitsBothRows) {
    // Key 60 spans 1173..1191, key 59 1191..1209; the key-60 note comes first.
    t.app.notes = {on(0, 60), on(0, 59), off(480, 60), off(480, 59)};
    click(0, 200, 1191);
    EXPECT_EQ(t.app.selected_note, 0);
    EXPECT_EQ(t.app.current_key, 59u); // set by the press, previewed by the click
    EXPECT_EQ(t.take_sent().back(), note_on(0, 59, 127));
    EXPECT_EQ(t.app.position_ms, 50.0f * 8 * 375000 / 480 / 1000);

    click(1, 400, 1191);
    EXPECT_EQ(t.app.notes.back(), off(2240, 59, 0, 0));
}

TEST_F(CanvasGestures, ThePressPicksTheFirstNoteUnderItAndItsNearerEnd) {
    t.app.selected_note = 5;
    // At x 205 on the edge between keys 60 and 59: the first note (150..250)
    // is under the pointer in its right half, the second (205..350) too.
    t.app.notes = {on(0, 60), on(440, 59), off(800, 60), off(1600, 59)};
    point_at(205, 1191);
    frame();
    gui.press(0);
    frame();
    EXPECT_EQ(t.app.selected_note, 0);
    EXPECT_EQ(t.app.drag_edge, DragEdge::End);
    gui.release(0);
    frame();
    EXPECT_EQ(t.app.drag_edge, DragEdge::None); // until the next press

    // A click on empty grid keeps the selection.
    click(0, 600, 1191);
    EXPECT_EQ(t.app.selected_note, 0);
    point_at(215, row_middle(59));
    frame();
    gui.press(0);
    frame();
    EXPECT_EQ(t.app.selected_note, 1);
    EXPECT_EQ(t.app.drag_edge, DragEdge::Start);
}

TEST_F(CanvasGestures, DragStretchesTheEndOfANote) {
    t.app.notes = {on(0, 60), off(480, 60)}; // x 150..210
    point_at(205, row_middle(60));
    gui.press(0);
    frame(); // selects the note and its end edge; changes nothing yet
    EXPECT_EQ(t.app.selected_note, 0);
    EXPECT_EQ(t.app.drag_edge, DragEdge::End);
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60), off(480, 60)}));
    point_at(215, row_middle(60));
    frame();
    point_at(227, row_middle(60)); // the toolkit keeps the pointer on whole pixels
    frame();
    gui.release(0);
    frame();
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60), off(656, 60)}));
    EXPECT_EQ(t.app.position_ms, 0.0f); // a drag is not a click
    // The whole drag is one step to undo.
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
    ASSERT_TRUE(t.app.history.undo(t.app));
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60), off(480, 60)}));
}

TEST_F(CanvasGestures, DragCarriesANoteToTheRowUnderThePointer) {
    t.app.notes = {on(800, 60), off(1280, 60)}; // x 250..310
    point_at(260, row_middle(60));
    gui.press(0);
    frame();
    EXPECT_EQ(t.app.drag_edge, DragEdge::Start);
    point_at(260, row_middle(62));
    frame();
    point_at(258, row_middle(62));
    frame();
    gui.release(0);
    frame();
    EXPECT_EQ(describe(t.app.notes), describe({on(784, 62), off(1280, 62)}));
}

TEST_F(CanvasGestures, ASlowClickDoesNotRemakeAnImportedNote) {
    t.app.notes = {on(0, 60, 90), off(480, 60, 40)};
    point_at(180, row_middle(60));
    frame();
    gui.press(0);
    frame();
    frame();
    frame(); // held without moving
    gui.release(0);
    frame();
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60, 90), off(480, 60, 40)}));
    EXPECT_EQ(t.app.history.undo_steps(), 0u);
}

TEST_F(CanvasGestures, DragOffTheVisibleCanvasSaysOut) {
    t.app.notes = {on(0, 60), off(480, 60)};
    point_at(205, row_middle(60));
    gui.press(0);
    frame();
    t.take_sent();
    testing::internal::CaptureStdout();
    gui.move_mouse(ImVec2(300, 5)); // over the menu bar
    frame();
    t.app.playing = true;
    (void)midi::note_on(*t.app.connection, 5, 72, 100); // as the song would play it
    t.take_sent();
    gui.move_mouse(ImVec2(300, -40)); // above the window
    frame();
    point_at(205, row_middle(60));
    frame();
    gui.release(0);
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out!\nOut!\n");
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60), off(480, 60)}));
    // The first drag frame stopped the song and silenced the key it had
    // left sounding; nothing sounded after that.
    EXPECT_EQ(t.take_sent(), std::vector<Message>{note_off(5, 72, 0)});
}

// Drags through whole frames: the pointer pressed on a note, moved through
// the given points (canvas x, key row), released. The note grabbed at the
// press is the one that moves, by the end chosen at the press, and a step
// that would collide or turn the note around is refused.
struct DragPath {
    const char* name;
    std::vector<MidiNote> song;
    std::pair<float, uint8_t> press;
    std::vector<std::pair<float, uint8_t>> moves;
    std::vector<MidiNote> expected;
};

void PrintTo(const DragPath& c, std::ostream* os) { *os << c.name; }

class DragPaths : public CanvasGestures, public ::testing::WithParamInterface<DragPath> {};

TEST_P(DragPaths, MoveOnlyTheGrabbedNote) {
    const DragPath& c = GetParam();
    t.app.notes = c.song;
    point_at(c.press.first, row_middle(c.press.second));
    frame();
    gui.press(0);
    frame();
    for (const auto& [x, key] : c.moves) {
        point_at(x, row_middle(key));
        frame();
    }
    gui.release(0);
    frame();
    EXPECT_EQ(describe(t.app.notes), describe(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragPaths,
    ::testing::Values(
        // X (key 60, 800..1280) dragged straight up across Y (key 62,
        // 0..1000) to key 63: refused on Y's row, then moved whole to 63.
        DragPath{"AcrossAnotherNoteToAFreeRow",
                 {on(0, 62), on(800, 60), off(1000, 62), off(1280, 60)},
                 {280, 60},
                 {{280, 61}, {280, 62}, {280, 63}},
                 {on(0, 62), on(800, 63), off(1000, 62), off(1280, 63)}},
        // Stretching A's end into B is refused, and A stays the held note
        // when the pointer comes back over it.
        DragPath{"StretchIntoANeighbour",
                 {on(0, 60), off(480, 60), on(560, 60), off(1000, 60)},
                 {205, 60},
                 {{215, 60}, {240, 60}, {230, 60}},
                 {on(0, 60), off(400, 60), on(560, 60), off(1000, 60)}},
        // The end stays the dragged end after the pointer passes the middle.
        DragPath{"EndPastTheMiddle", {on(0, 60), off(960, 60)}, {265, 60}, {{230, 60}, {190, 60}},
                 {on(0, 60), off(360, 60)}},
        // An end dragged onto or past the start is refused.
        DragPath{"EndOntoTheStart", {on(0, 60), off(480, 60)}, {205, 60}, {{145, 60}},
                 {on(0, 60), off(480, 60)}},
        DragPath{"EndPastTheStart", {on(0, 60), off(480, 60)}, {205, 60}, {{100, 60}},
                 {on(0, 60), off(480, 60)}},
        DragPath{"StartPastTheEnd", {on(480, 60), off(960, 60)}, {215, 60}, {{280, 60}},
                 {on(480, 60), off(960, 60)}},
        // A span that would enclose another note of the key is refused too.
        DragPath{"EndOverAWholeNote",
                 {on(0, 60), off(480, 60), on(600, 60), off(700, 60)},
                 {205, 60},
                 {{300, 60}},
                 {on(0, 60), off(480, 60), on(600, 60), off(700, 60)}}),
    [](const ::testing::TestParamInfo<DragPath>& case_info) { return std::string(case_info.param.name); });

} // namespace
