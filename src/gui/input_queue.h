// Pointer and key input in the order the window reported it. ImGui 1.86's
// GLFW backend reads the pointer's live position when a frame starts, and
// keeps only the last state of a key, so a press or release followed quickly
// by a move would be taken where the pointer went afterwards (a right click
// written on the wrong key), and a key pressed and released between two
// frames would not be seen at all. The window's callbacks queue every event
// instead, and each frame is fed the events up to and including one button
// or key change, as it happened.
#pragma once

#include <imgui.h>

#include <array>
#include <cfloat>
#include <deque>

struct InputEvent {
    enum class Kind { Move, Button, Leave, Key };
    Kind kind = Kind::Move;
    ImVec2 position;   // Move and Button: window coordinates
    int button = 0;    // Button: the mouse button; Key: the key's index in ImGui's KeysDown
    bool down = false; // Button and Key
    // Key: the modifiers held once the key changed.
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

class InputQueue {
public:
    void push(const InputEvent& event) { events_.push_back(event); }
    bool empty() const { return events_.empty(); }

    // Sets the frame's pointer, buttons and keys: the queued events up to
    // the next change of a button or key, and that change. True when events
    // are left for the frames after.
    bool feed(ImGuiIO& io);

private:
    std::deque<InputEvent> events_;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 5> buttons_{};
    std::array<bool, 512> keys_{};
    bool ctrl_ = false;
    bool shift_ = false;
    bool alt_ = false;
    bool super_ = false;
};
