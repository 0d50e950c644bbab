// Velocities: the keys that change the selected notes' velocities, the
// velocity lane's stem drags and Ctrl lines, the velocity a right click
// writes, and the shading of notes by velocity. Each change is one undo step
// that brings the selection back.
#include <gtest/gtest.h>

#include <algorithm>

#include "canvas_units.h"
#include "canvas_view.h"
#include "commands.h"
#include "drawfns.h"
#include "piano_roll_editor.h"
#include "test_app.h"

namespace {

// Notes are shaded by velocity: the blue of old at 127, lighter below.
TEST(VelocityShade, IsTheOldBlueAt127AndLighterBelow) {
    TestApp t;
    t.app.notes = std::vector<MidiNote>{event(EventKind::NoteOn, 0, 60, 127), event(EventKind::NoteOff, 240, 60),
                                        event(EventKind::NoteOn, 480, 60, 1), event(EventKind::NoteOff, 720, 60)};
    const CanvasRegion whole{ImVec2(8, 27), ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)};
    std::vector<Rgba> strokes;
    for (const Shape& s : canvas_frame(t.app, whole, CanvasInput{}).shapes) {
        if (s.kind == Shape::Kind::Rect && s.radius == 10.0f) strokes.push_back(s.stroke);
    }
    EXPECT_EQ(strokes, (std::vector<Rgba>{{0, 0, 255, 255}, {153, 153, 255, 255}}));
}

// Four notes on channel 0, with their own velocities.
std::vector<MidiNote> song() {
    return {event(EventKind::NoteOn, 0, 60, 100),   event(EventKind::NoteOff, 240, 60, 30),
            event(EventKind::NoteOn, 480, 62, 5),   event(EventKind::NoteOff, 720, 62),
            event(EventKind::NoteOn, 960, 64, 124), event(EventKind::NoteOff, 1200, 64),
            event(EventKind::NoteOn, 1440, 65, 64), event(EventKind::NoteOff, 1680, 65)};
}

// The velocities of the note-ons, in song order.
std::vector<int> velocities(const Velmora& app) {
    std::vector<int> out;
    for (const MidiNote& e : app.notes) {
        if (e.begins_note()) out.push_back(e.velocity);
    }
    return out;
}

struct KeyCase {
    const char* name;
    std::vector<uint64_t> selected;
    int by;
    std::vector<int> expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class VelocityKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VelocityKeys, ChangeTheSelectionHeldTo1Through127InOneStep) {
    const KeyCase& c = GetParam();
    TestApp t;
    t.app.notes = song();
    select_at(t.app, c.selected);
    const NoteSelection selection = t.app.editor.selection;
    const std::vector<int> before = velocities(t.app);
    edit_velocity(t.app, c.by);
    EXPECT_EQ(velocities(t.app), c.expected);
    const bool changed = c.expected != before;
    EXPECT_EQ(t.app.history.undo_steps(), changed ? 1u : 0u);
    // The notes stay selected: their identities do not change.
    EXPECT_EQ(t.app.editor.selection, selection);
    if (!changed) return;
    t.app.editor.selection.assign(0, {});
    edit_undo(t.app);
    EXPECT_EQ(velocities(t.app), before);
    EXPECT_EQ(t.app.editor.selection, selection);
    edit_redo(t.app);
    EXPECT_EQ(velocities(t.app), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VelocityKeys,
                         ::testing::Values(KeyCase{"UpBy8", {0, 1440}, 8, {108, 5, 124, 72}},
                                           KeyCase{"UpBy8HeldAt127", {960}, 8, {100, 5, 127, 64}},
                                           KeyCase{"DownBy8HeldAt1", {0, 480}, -8, {92, 1, 124, 64}},
                                           KeyCase{"UpBy1", {480}, 1, {100, 6, 124, 64}},
                                           KeyCase{"NothingSelected", {}, 8, {100, 5, 124, 64}}));

// The lane as the canvas lays it out: 110 px from `top`, stems from 8 px
// above its bottom (velocity 1) to 8 px below its top (127).
constexpr LaneSpan LANE{1000.0f, 1110.0f};
float height_of(double velocity) { return LANE.bottom - 8.0f - static_cast<float>((velocity - 1.0) / 126.0) * 94.0f; }

class Lane : public ::testing::Test {
protected:
    Lane() {
        t.app.notes = song();
        t.app.view.velocity_lane = true;
    }
    float stem_x(uint64_t tick) const { return view.x(tick_x(tick)); }
    // A press at (x, y), a drag to each point in turn, and the release.
    void drag(ImVec2 from, std::initializer_list<ImVec2> path, bool ctrl = false) {
        CanvasInput input;
        input.ctrl = ctrl;
        input.left_button = true;
        input.pointer = from;
        input.press_pointer = from;
        input.pressed = true;
        input.dragged = true;
        canvas_input(t.app, view, input, LANE);
        input.pressed = false;
        for (const ImVec2& p : path) {
            input.pointer = p;
            canvas_input(t.app, view, input, LANE);
        }
        input.dragged = false;
        input.released = true;
        input.left_button = false;
        canvas_input(t.app, view, input, LANE);
    }
    TestApp t;
    CanvasView view = CanvasView::of(ViewState{});
};

TEST_F(Lane, DraggingAStemSetsItsNoteAndLaterRightClicksWriteThatVelocity) {
    // From the stem's middle up by 20 velocities: only that note changes.
    drag(ImVec2(stem_x(480), height_of(3)), {ImVec2(stem_x(480) + 2, height_of(13)), ImVec2(stem_x(480), height_of(23))});
    EXPECT_EQ(velocities(t.app), (std::vector<int>{100, 25, 124, 64}));
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
    EXPECT_EQ(t.app.editor.last_velocity, 25);
    // A right click now writes its note at 25.
    t.app.current_key = 70;
    t.app.current_channel = 0;
    ASSERT_TRUE(t.app.add_note(2000.0f, 2200.0f).has_value());
    EXPECT_EQ(velocities(t.app).back(), 25);
}

TEST_F(Lane, AStemOfTheSelectionMovesEverySelectedNoteByTheSameAmountHeldInRange) {
    select_at(t.app, {0, 960, 1440});
    drag(ImVec2(stem_x(0), height_of(50)), {ImVec2(stem_x(0), height_of(60))});
    EXPECT_EQ(velocities(t.app), (std::vector<int>{110, 5, 127, 74}));
    // Far down (the softest held at 1), then partly back: each note follows
    // from its own velocity at the press.
    drag(ImVec2(stem_x(0), height_of(100)), {ImVec2(stem_x(0), height_of(1)), ImVec2(stem_x(0), height_of(81))});
    EXPECT_EQ(velocities(t.app), (std::vector<int>{91, 5, 108, 55}));
    EXPECT_EQ(t.app.history.undo_steps(), 2u);
}

TEST_F(Lane, ACtrlDragDrawsALineThatSetsTheStemsItCrosses) {
    // A crescendo from 20 at tick 0 to 120 at tick 1440: 20, 53, 87, 120.
    drag(ImVec2(stem_x(0), height_of(20)), {ImVec2(stem_x(700), height_of(70)), ImVec2(stem_x(1440), height_of(120))},
         true);
    const std::vector<int> got = velocities(t.app);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0], 20, 1);
    EXPECT_NEAR(got[1], 53, 1);
    EXPECT_NEAR(got[2], 87, 1);
    EXPECT_NEAR(got[3], 120, 1);
    EXPECT_EQ(t.app.history.undo_steps(), 1u);
    // A line drawn back over fewer stems gives the others their own back.
    edit_undo(t.app);
    drag(ImVec2(stem_x(0), height_of(20)), {ImVec2(stem_x(1440), height_of(120)), ImVec2(stem_x(500), height_of(40))},
         true);
    EXPECT_EQ(velocities(t.app)[2], 124);
    EXPECT_EQ(velocities(t.app)[3], 64);
}

TEST_F(Lane, APressOverTheLaneNeverReachesTheNotesUnderIt) {
    // A press and drag on the lane where no stem is: no note moves, no
    // rectangle is drawn, no undo step is made.
    const std::vector<MidiNote> before = t.app.notes.to_vector();
    drag(ImVec2(stem_x(300), height_of(60)), {ImVec2(stem_x(900), height_of(20))});
    EXPECT_EQ(t.app.notes.to_vector(), before);
    EXPECT_EQ(t.app.history.undo_steps(), 0u);
    EXPECT_TRUE(t.app.editor.selection.empty());
}

} // namespace
