// A fixture for whole frames of the program once the start-up scroll has
// ended, with the pointer placed in canvas coordinates or on screen.
#pragma once

#include <gtest/gtest.h>

#include "headless.h"
#include "probe.h"
#include "test_app.h"

class CanvasFrames : public ::testing::Test {
protected:
    void SetUp() override {
        frames(8); // the start-up scroll
        ASSERT_FALSE(t.app.initial_scroll);
        ASSERT_FALSE(t.app.rewind);
        t.take_sent();
    }

    void frame() { gui.frame(t.app, window, dialog); }
    void frames(int n) { gui.frames(n, t.app, window, dialog); }
    void point_at(float x, float y) {
        const ImVec2 o = canvas_origin();
        gui.move_mouse(ImVec2(o.x + x, o.y + y));
    }
    // Move there, then press and release without moving.
    void click(int button, ImVec2 on_screen) {
        gui.move_mouse(on_screen);
        frame();
        gui.press(button);
        frame();
        gui.release(button);
        frame();
    }
    void click(int button, float x, float y) {
        const ImVec2 o = canvas_origin();
        click(button, ImVec2(o.x + x, o.y + y));
    }

    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
};
