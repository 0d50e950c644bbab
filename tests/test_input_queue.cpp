// The input queue: each frame gets one button or key change, where and when
// it happened, however fast the events came.
#include <gtest/gtest.h>

#include "input_queue.h"

namespace {

// Each test builds its own ImGui context and destroys it afterwards, so no input state carries
// over from one test to the next.
struct QueueTest : ::testing::Test {
    QueueTest() : context(ImGui::CreateContext()) {}
    ~QueueTest() override { ImGui::DestroyContext(context); }
    ImGuiContext* context;
    InputQueue queue;
    // Members initialise in declaration order, so `context` exists before GetIO is called here;
    // declaring `io` above `context` would call GetIO with no context.
    ImGuiIO& io = ImGui::GetIO();

    void move(float x, float y) { queue.push({InputEvent::Kind::Move, ImVec2(x, y), 0, false}); }
    void button(float x, float y, int b, bool down) { queue.push({InputEvent::Kind::Button, ImVec2(x, y), b, down}); }
    // Fields are set by name so the Ctrl flag travels with the key.
    void key(int k, bool down, bool ctrl = false) {
        InputEvent e;
        e.kind = InputEvent::Kind::Key;
        e.button = k;
        e.down = down;
        e.ctrl = ctrl;
        queue.push(e);
    }
};

TEST_F(QueueTest, AClickFollowedAtOnceByAMoveIsTakenWhereItHappened) {
    move(100, 200);
    button(100, 200, 1, true);
    button(100, 200, 1, false);
    move(400, 90);
    // Each feed applies at most one button change and returns true while events still wait.
    EXPECT_TRUE(queue.feed(io)); // the press, at the click
    EXPECT_EQ(io.MousePos.x, 100.0f);
    EXPECT_TRUE(io.MouseDown[1]);
    EXPECT_TRUE(queue.feed(io)); // the release, still at the click
    EXPECT_EQ(io.MousePos.y, 200.0f);
    EXPECT_FALSE(io.MouseDown[1]);
    // Only the trailing move was left, so nothing waits after it.
    EXPECT_FALSE(queue.feed(io)); // then the move
    EXPECT_EQ(io.MousePos.x, 400.0f);
}

// Moves with no button change between them go into one frame, and the last position wins.
TEST_F(QueueTest, MovesWithoutButtonsAreTakenTogether) {
    move(1, 1);
    move(2, 2);
    move(3, 3);
    EXPECT_FALSE(queue.feed(io));
    EXPECT_EQ(io.MousePos.x, 3.0f);
}

TEST_F(QueueTest, AKeyPressedAndReleasedBetweenTwoFramesIsSeen) {
    key(341, true, true); // Ctrl down
    key('Z', true, true);
    key('Z', false, true);
    key(341, false, false);
    // Ctrl alone is applied first; the press and release of Z then land in separate frames, so a
    // quick tap is not lost.
    EXPECT_TRUE(queue.feed(io));
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(io.KeysDown['Z']);
    EXPECT_TRUE(queue.feed(io));
    EXPECT_TRUE(io.KeysDown['Z']);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(queue.feed(io));
    EXPECT_FALSE(io.KeysDown['Z']);
    EXPECT_FALSE(queue.feed(io));
    EXPECT_FALSE(io.KeyCtrl);
}

TEST_F(QueueTest, LeavingTheWindowLosesThePointer) {
    move(5, 5);
    queue.push({InputEvent::Kind::Leave, ImVec2(), 0, false});
    // The Leave comes after the move, so the pointer ends up with no valid position.
    EXPECT_FALSE(queue.feed(io));
    EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
}

} // namespace
