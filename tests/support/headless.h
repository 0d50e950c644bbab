// Runs whole frames of the program's GUI without a window: an ImGui context
// with a built font atlas, synthetic pointer and keyboard input, and the draw
// data of the last frame.
#pragma once

#include <imgui.h>

#include "declare.h"
#include "platform.h"

class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 display = ImVec2(1024.0f, 768.0f));
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // One frame of `update` with the input as it stands.
    void frame(Velmora& app, WindowHandle& window, FileDialog& dialog);
    // Several frames with unchanged input.
    void frames(int count, Velmora& app, WindowHandle& window, FileDialog& dialog);

    void move_mouse(ImVec2 position) { ImGui::GetIO().MousePos = position; }
    void press(int button = 0) { ImGui::GetIO().MouseDown[button] = true; }
    void release(int button = 0) { ImGui::GetIO().MouseDown[button] = false; }

    // Draw data of the last frame.
    ImDrawData* draw_data() const { return ImGui::GetDrawData(); }

private:
    ImGuiContext* context_;
};
