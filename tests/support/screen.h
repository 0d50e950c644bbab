// Reads the texts that a frame drew back out of its draw data, and drives
// the GUI by them: point at a text, click it, as a user would.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "headless.h"
#include "test_app.h"

// One run of text as drawn: its characters (spaces recovered from the gaps
// between glyphs) and the box from the pen's start to its end.
struct ScreenText {
    std::string text;
    ImVec2 min;
    ImVec2 max;
    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Every text of the draw data, in drawing order. Needs the current context.
std::vector<ScreenText> screen_texts(const ImDrawData* data);

// A test application with a headless GUI around it.
struct Screen {
    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;

    void frames(int count = 1) { gui.frames(count, t.app, window, dialog); }
    std::vector<ScreenText> texts() const { return screen_texts(gui.draw_data()); }
    // Every drawn text equal to `text`.
    std::vector<ScreenText> find(std::string_view text) const;
    bool shows(std::string_view text) const { return !find(text).empty(); }
    // The one drawn text equal to `text`; a test failure when there is not
    // exactly one.
    ScreenText only(std::string_view text) const;
    // Those of the wanted texts that are drawn, top to bottom.
    std::vector<std::string> top_down(const std::vector<std::string>& wanted) const;

    // Moves the pointer onto the text and lets the GUI settle.
    void point_at(std::string_view text);
    // A click with the primary button: pressed in one frame, released in
    // the next, then a frame for what opened to appear.
    void click(std::string_view text);
    void click_at(ImVec2 position);
    // A key with modifiers, by its index in ImGui's KeysDown: a letter key
    // is its upper-case character ('Z'), a named key its ImGuiKey.
    void chord(int key, bool ctrl = false, bool shift = false);
    // Pointer work on the canvas, in canvas coordinates.
    void canvas_point_at(float x, float y);
    // A menu opened in one frame is laid out unseen in the next and drawn
    // in the one after.
    void settle() { frames(3); }
};
