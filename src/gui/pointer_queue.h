// Pointer input in the order the window reported it. ImGui 1.86's GLFW
// backend reads the pointer's live position when a frame starts, so a press
// or release followed quickly by a move would be taken where the pointer went
// afterwards (a right click written on the wrong key). The window's callbacks
// queue every event instead, and each frame is fed the events up to and
// including one button change, at the position where it happened.
#pragma once

#include <imgui.h>

#include <array>
#include <cfloat>
#include <deque>

struct PointerEvent {
    enum class Kind { Move, Button, Leave };
    Kind kind = Kind::Move;
    ImVec2 position;  // Move and Button: window coordinates
    int button = 0;   // Button
    bool down = false; // Button
};

class PointerQueue {
public:
    void push(const PointerEvent& event) { events_.push_back(event); }
    bool empty() const { return events_.empty(); }

    // Sets the frame's pointer position and buttons: the queued moves up to
    // the next button change and that change. True when events are left for
    // the frames after.
    bool feed(ImGuiIO& io);

private:
    std::deque<PointerEvent> events_;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 5> down_{};
};
