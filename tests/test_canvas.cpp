// The piano-roll canvas: its tables and shapes, and whole headless frames
// with synthetic pointer input for the gestures that edit the song.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <sstream>
#include <string_view>

#include "drawfns.h"
#include "headless.h"
#include "test_app.h"

namespace {

std::string describe(const std::vector<MidiNote>& song) {
    std::ostringstream out;
    for (const MidiNote& n : song) {
        out << (n.kind == EventKind::NoteOn ? "on " : n.kind == EventKind::NoteOff ? "off " : "other ") << n.tick
            << " key " << int(n.key) << " vel " << int(n.velocity) << " ch " << int(n.channel) << '\n';
    }
    return out.str();
}

// Middle of the row of key K.
float row_middle(size_t key) { return (ROW_EDGES[127 - key] + ROW_EDGES[128 - key]) * 0.5f; }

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

// canvas_frame on its own, with the whole canvas visible, so that no shape
// is left out.
const CanvasRegion whole{ImVec2(8, 27), ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)};

bool same(const Shape& a, const Shape& b) {
    return a.kind == b.kind && a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x &&
           a.to.y == b.to.y && a.stroke_width == b.stroke_width && a.stroke == b.stroke && a.fill == b.fill &&
           a.radius == b.radius;
}

Shape line(ImVec2 from, ImVec2 to, float width, Rgba colour) {
    return Shape{Shape::Kind::Line, from, to, width, colour, Rgba{}, 0.0f};
}

TEST(CanvasFrame, PaintsEverythingInItsOrder) {
    TestApp t;
    t.app.initial_scroll = false;
    t.app.rewind = false;
    t.app.notes = {on(0, 60), off(480, 60), on(960, 72), off(1200, 72)};
    t.app.selected_note = 1;
    t.app.position_ms = 1250; // 200 px right of the grid start
    const CanvasFrame frame = canvas_frame(t.app, whole, CanvasInput{});
    const std::vector<Shape>& s = frame.shapes;
    ASSERT_EQ(s.size(), 2049u + 2u);

    const Rgba bar{96, 96, 96, 255}, beat{160, 160, 160, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
    // Bar 1 at 480 ticks per quarter: 240 px a bar, beats every 60 px.
    EXPECT_TRUE(same(s[4], line({398, 27}, {398, 2268}, 1, bar)));
    EXPECT_TRUE(same(s[5], line({458, 27}, {458, 2268}, 1, beat)));
    EXPECT_TRUE(same(s[7], line({578, 27}, {578, 2268}, 1, beat)));
    // Key-row lines are placed on screen x, on canvas y.
    EXPECT_TRUE(same(s[1788], line({150, 27}, {1920, 27}, 1, beat)));
    EXPECT_TRUE(same(s[1788 + 127], line({150, 27 + 2223}, {1920, 27 + 2223}, 1, beat)));
    // Notes: outlined, and filled when selected; key 60 spans 1173..1191.
    EXPECT_TRUE(same(s[1916], Shape{Shape::Kind::Rect, {158, 1200}, {218, 1218}, 2, blue, Rgba{}, 10}));
    EXPECT_TRUE(same(s[1917], Shape{Shape::Kind::Rect, {278, 27 + ROW_EDGES[55]}, {308, 27 + ROW_EDGES[56]}, 0,
                                    Rgba{}, blue, 10}));
    EXPECT_TRUE(same(s[1918], line({358, 27}, {358, 2268}, 1, Rgba{255, 0, 0, 255})));
    // The keyboard: background on screen, then lines on canvas y.
    EXPECT_TRUE(same(s[1919], Shape{Shape::Kind::Rect, {0, 0}, {150, 2241}, 0, Rgba{}, Rgba{255, 255, 255, 255}, 0}));
    EXPECT_TRUE(same(s[1920], line({150, 27}, {150, 2268}, 1, black)));
    EXPECT_TRUE(same(s[1921], line({0, 19}, {150, 19}, 1, black)));
    EXPECT_TRUE(same(s[1921 + 5], line({0, 169}, {1920, 169}, 1, black))); // below a C
    EXPECT_TRUE(same(s[1997], line({0, 19}, {75, 19}, 15, black)));
    EXPECT_TRUE(same(s.back(), line({0, 27 + 30 * 74 - 8}, {75, 27 + 30 * 74 - 8}, 15, black)));
}

TEST(CanvasFrame, GridFollowsTheResolutionButNotesDoNot) {
    TestApp t;
    t.app.notes = {on(480, 60), off(960, 60)};
    t.app.resolution = 96;
    const CanvasFrame frame = canvas_frame(t.app, whole, CanvasInput{});
    // The last beat line ends the grid 21594 px from the canvas's left edge.
    EXPECT_EQ(frame.shapes[1787].from.x, 8.0f + 21594.0f);
    EXPECT_EQ(frame.shapes[1916].from.x, 8.0f + 210.0f);
    EXPECT_EQ(frame.shapes[1916].to.x, 8.0f + 270.0f);
}

TEST(CanvasFrame, LeavesOutOnlyShapesOutsideTheVisiblePart) {
    TestApp t;
    t.app.notes = {on(0, 60), off(480, 60), on(4000, 61), off(9000, 61), on(90000, 20), off(95000, 20)};
    t.app.position_ms = 3000;
    const CanvasRegion view{ImVec2(-1000, -700), ImVec2(4, 23), ImVec2(1000, 740)};
    const std::vector<Shape> all = canvas_frame(t.app, CanvasRegion{view.origin, whole.clip_min, whole.clip_max},
                                                CanvasInput{})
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
    t.app.playing = false;
    t.app.position_ms = 5000;
    EXPECT_TRUE(canvas_frame(t.app, view, CanvasInput{}).scrolls.empty());
    EXPECT_EQ(t.take_sent(), mute_messages());
}

// Whole frames of the program with pointer input placed in canvas
// coordinates. The first frames run the start-up scroll to its end.
class CanvasGestures : public ::testing::Test {
protected:
    void SetUp() override {
        gui.frames(8, t.app, window, dialog);
        ASSERT_FALSE(t.app.initial_scroll);
        ASSERT_FALSE(t.app.rewind);
        t.take_sent();
    }

    static ImGuiWindow* scroll_area() {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string_view(w->Name).starts_with("central_panel/scroll_area")) return w;
        }
        return nullptr;
    }
    // The canvas origin as the last frame laid it out.
    static ImVec2 origin() { return scroll_area()->DC.CursorStartPos; }

    void point_at(float x, float y) {
        const ImVec2 o = origin();
        gui.move_mouse(ImVec2(o.x + x, o.y + y));
    }
    void frame() { gui.frame(t.app, window, dialog); }
    // Move there, then press and release without moving.
    void click(int button, float x, float y) {
        point_at(x, y);
        frame();
        gui.press(button);
        frame();
        gui.release(button);
        frame();
    }

    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
};

TEST_F(CanvasGestures, StartUpScrollsDownThenStaysAtTheSongsStart) {
    // SetUp has run the start: the view went down until the canvas top was
    // more than 300 px above the screen, and stayed at the start.
    EXPECT_LT(origin().y, -300.0f);
    EXPECT_GE(origin().y, -600.0f);
    EXPECT_GE(origin().x, -8.0f);
}

TEST(CanvasStart, InitialScrollAndRewindRepeatUntilTheyReachTheirGoals) {
    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
    const auto origin = [] {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string_view(w->Name).starts_with("central_panel/scroll_area")) return w->DC.CursorStartPos;
        }
        return ImVec2();
    };
    int frames = 0;
    while (t.app.initial_scroll && frames < 50) {
        gui.frame(t.app, window, dialog);
        ++frames;
        // Cleared on the very frame whose origin first lies above -300.
        EXPECT_EQ(t.app.initial_scroll, origin().y >= -300.0f) << "frame " << frames;
    }
    EXPECT_EQ(frames, 5); // 100 px a frame, from the top panel's height down

    // Rewind from far to the right: the position becomes 0 only once the
    // view has reached the start.
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).starts_with("central_panel/scroll_area")) w->ScrollTarget.x = 3000.0f;
    }
    t.app.rewind = true;
    t.app.position_ms = 777.0f;
    gui.frame(t.app, window, dialog);
    EXPECT_TRUE(t.app.rewind);
    EXPECT_EQ(t.app.position_ms, 777.0f);
    EXPECT_LT(origin().x, -2000.0f);
    gui.frame(t.app, window, dialog);
    EXPECT_FALSE(t.app.rewind);
    EXPECT_EQ(t.app.position_ms, 0.0f);
    EXPECT_GE(origin().x, -8.0f);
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
    // The key preview started at the end of the frame, after the silencing.
    const std::vector<Message> sent = t.take_sent();
    ASSERT_EQ(sent.size(), 2 * mute_messages().size() + 2);
    EXPECT_EQ(sent[sent.size() - 2], program_change(3, 42));
    EXPECT_EQ(sent.back(), note_on(3, 60, 127));
    EXPECT_EQ(t.app.preview_state, PreviewState::Sounding);
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(t.app.play_index, 0u);
    // The passes after the click see the new note under the pointer.
    EXPECT_EQ(t.app.selected_note, 0);
    EXPECT_EQ(t.app.drag_edge, DragEdge::Start);
}

TEST_F(CanvasGestures, RightClickLeftOfTheGridAddsAtTickZero) {
    t.app.position_ms = 500;
    click(1, 100, row_middle(72));
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 72), off(240, 72)}));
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

TEST_F(CanvasGestures, OverlappingNotesSelectTheFirstAndTakeTheEdgeOfTheLast) {
    t.app.selected_note = 5;
    // At x 205 on the edge between keys 60 and 59: the first note (150..250)
    // is hit in its right half, the second (205..350) in its left half.
    t.app.notes = {on(0, 60), on(440, 59), off(800, 60), off(1600, 59)};
    click(0, 205, 1191);
    EXPECT_EQ(t.app.selected_note, 0);
    EXPECT_EQ(t.app.drag_edge, DragEdge::Start);

    // A click on empty grid keeps the selection; with no pointer event the
    // edge returns to 0.
    click(0, 600, 1191);
    EXPECT_EQ(t.app.selected_note, 0);
    EXPECT_EQ(t.app.drag_edge, DragEdge::None);
    click(0, 240, row_middle(60));
    EXPECT_EQ(t.app.drag_edge, DragEdge::End);
    frame();
    EXPECT_EQ(t.app.drag_edge, DragEdge::None);
    EXPECT_EQ(t.app.selected_note, 0);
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
    gui.move_mouse(ImVec2(300, -40)); // above the window
    frame();
    point_at(205, row_middle(60));
    frame();
    gui.release(0);
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out!\nOut!\n");
    EXPECT_FALSE(t.app.playing);
    EXPECT_EQ(describe(t.app.notes), describe({on(0, 60), off(480, 60)}));
    // Each drag frame silenced the output twice (the drag, then being
    // stopped), the release frame once.
    EXPECT_EQ(t.take_sent().size(), 7 * mute_messages().size());
}

}  // namespace
