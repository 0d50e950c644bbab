// A fixture for whole frames of the program once the start-up scroll has
// ended, with the pointer placed in canvas coordinates or on screen.
#pragma once

#include <gtest/gtest.h>

#include "drawfns.h"
#include "headless.h"
#include "probe.h"
#include "test_app.h"

// canvas_frame on its own, with the whole canvas visible, so that no shape
// is left out.
inline const CanvasRegion whole_canvas{ImVec2(8, 27), ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f)};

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
    void point_at(float x, float y) { gui.move_mouse(on_canvas(x, y)); }
    // Move there, then press and release without moving.
    void click(int button, ImVec2 on_screen) {
        gui.move_mouse(on_screen);
        frame();
        gui.press(button);
        frame();
        gui.release(button);
        frame();
    }
    void click(int button, float x, float y) { click(button, on_canvas(x, y)); }

    TestApp t;
    HeadlessGui gui;
    FakeWindow window;
    FakeDialog dialog;
};
