// The Tempo window through whole frames: the conversion between the tempo
// and beats per minute, the slider under a synthetic pointer, and the window
// opening, collapsing and closing.
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>

#include "probe.h"
#include "screen.h"

namespace {

std::optional<WindowFacts> tempo_window_of() { return drawn_window("Tempo"); }

// Centre of the slider's grab, found by its colour among the drawn shapes.
ImVec2 grab_center(const Screen& s) {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_SliderGrab);
    std::vector<ImVec2> found;
    const ImDrawData* data = s.gui.draw_data();
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImVector<ImDrawVert>& vtx = data->CmdLists[n]->VtxBuffer;
        for (int i = 0; i + 3 < vtx.Size; ++i) {
            if (vtx[i].col != colour || vtx[i + 1].col != colour || vtx[i + 2].col != colour ||
                vtx[i + 3].col != colour)
                continue;
            found.emplace_back((vtx[i].pos.x + vtx[i + 2].pos.x) * 0.5f, (vtx[i].pos.y + vtx[i + 2].pos.y) * 0.5f);
            i += 3;
        }
    }
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? ImVec2(-1000.0f, -1000.0f) : found.front();
}

// Where the pointer must be for the slider to read `bpm`: the grab's centre
// runs linearly from 20 at one end to 720 at the other.
struct SliderScale {
    ImVec2 at_20;
    ImVec2 at_720;
    ImVec2 at(float bpm) const {
        return ImVec2(at_20.x + (bpm - 20.0f) / 700.0f * (at_720.x - at_20.x), at_20.y);
    }
};

SliderScale measure_slider(Screen& s) {
    Velmora& app = s.t.app;
    const uint32_t kept = app.tempo;
    app.tempo = 3000000; // 20 BPM
    s.frames(1);
    SliderScale scale;
    scale.at_20 = grab_center(s);
    app.tempo = 83333; // 720 BPM
    s.frames(1);
    scale.at_720 = grab_center(s);
    app.tempo = kept;
    return scale;
}

Screen& open_tempo_window(Screen& s) {
    s.t.app.tempo_window_open = true;
    s.frames(3);
    return s;
}

} // namespace

struct RoundTrip {
    uint32_t tempo;
    uint32_t after_one_frame;
    uint32_t after_two_frames;
};

TEST(TempoWindow, ConvertsThereAndBackOnEveryFrame) {
    const RoundTrip cases[] = {
        {375000, 375000, 375000},   {500000, 500000, 500000},   {600000, 600000, 600000},
        {1000000, 1000000, 1000000}, {3000000, 3000000, 3000000}, {352941, 352940, 352940},
        // 15 BPM lies below the slider but converts back unchanged.
        {4000000, 4000000, 4000000},
        // Faster than 2000 BPM, and no tempo at all: never written.
        {29999, 29999, 29999},       {1, 1, 1},                   {0, 0, 0},
    };
    for (const RoundTrip& c : cases) {
        Screen s;
        open_tempo_window(s);
        s.t.app.tempo = c.tempo;
        s.frames(1);
        EXPECT_EQ(s.t.app.tempo, c.after_one_frame) << c.tempo;
        s.frames(1);
        EXPECT_EQ(s.t.app.tempo, c.after_two_frames) << c.tempo;
    }
}

TEST(TempoWindow, ShowsTheSliderClampedAndTheUnit) {
    Screen s;
    open_tempo_window(s);
    EXPECT_TRUE(s.shows("BPM"));
    EXPECT_EQ(s.find("160").size(), 2u); // the slider and its number box
    s.t.app.tempo = 4000000;
    s.frames(1);
    EXPECT_EQ(s.find("20").size(), 2u);
    EXPECT_FALSE(s.shows("15"));
}

struct Drag {
    float bpm;
    float beyond_pixels; // how far the pointer goes past the value's pixel
    uint32_t while_held;
    uint32_t settled;
};

TEST(TempoWindow, DraggingStoresTheRoundestValueUnderThePointer) {
    const Drag cases[] = {
        {170.0f, 0.0f, 352941, 352940},
        {140.0f, 0.0f, 428571, 428571},
        {720.0f, 0.0f, 83333, 83333},
        {720.0f, 40.0f, 83333, 83333},
        {20.0f, -40.0f, 3000000, 3000000},
    };
    for (const Drag& c : cases) {
        Screen s;
        open_tempo_window(s);
        const SliderScale scale = measure_slider(s);
        s.frames(1);
        // The pointer sits on whole pixels; within the pixel nearest to the
        // value, the value is the one with the fewest digits.
        ImVec2 target = scale.at(c.bpm);
        target.x = std::round(target.x) + c.beyond_pixels;
        // Take the grab where it is and drag it.
        s.gui.move_mouse(grab_center(s));
        s.frames(1);
        s.gui.press();
        s.frames(1);
        s.gui.move_mouse(target);
        s.frames(2);
        EXPECT_EQ(s.t.app.tempo, c.while_held) << c.bpm << " " << c.beyond_pixels;
        s.gui.release();
        s.frames(1);
        s.frames(1);
        EXPECT_EQ(s.t.app.tempo, c.settled) << c.bpm << " " << c.beyond_pixels;
        s.frames(3);
        EXPECT_EQ(s.t.app.tempo, c.settled) << c.bpm << " " << c.beyond_pixels;
    }
}

TEST(TempoWindow, OpensFromTheBarAndRunsOnlyWhileOpenAndExpanded) {
    Screen s;
    Velmora& app = s.t.app;
    app.tempo = 352941;
    s.frames(3);
    EXPECT_EQ(app.tempo, 352941u); // closed: nothing runs
    EXPECT_FALSE(s.shows("BPM"));

    // From an open menu: one click closes the menu and opens the window.
    s.click("Track");
    s.click("Tempo");
    EXPECT_TRUE(app.tempo_window_open);
    EXPECT_TRUE(s.shows("BPM"));
    EXPECT_FALSE(s.shows("Track 2"));
    EXPECT_EQ(app.tempo, 352940u);

    // The bar's button again: the window stays as it is.
    std::vector<ScreenText> titles = s.find("Tempo");
    ASSERT_EQ(titles.size(), 2u);
    std::sort(titles.begin(), titles.end(), [](auto& a, auto& b) { return a.min.y < b.min.y; });
    s.click_at(titles.front().center());
    EXPECT_TRUE(app.tempo_window_open);

    // Collapsed with the arrow at the left of its title bar: not rewritten.
    std::optional<WindowFacts> window = tempo_window_of();
    ASSERT_TRUE(window.has_value());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float half = ImGui::GetFontSize() * 0.5f;
    s.click_at(ImVec2(window->pos.x + style.FramePadding.x + half, window->pos.y + style.FramePadding.y + half));
    window = tempo_window_of();
    ASSERT_TRUE(window.has_value() && window->collapsed);
    app.tempo = 352941;
    s.frames(3);
    EXPECT_EQ(app.tempo, 352941u);
    EXPECT_TRUE(app.tempo_window_open);

    // Closed with the button at the right of its title bar.
    s.click_at(ImVec2(window->pos.x + window->size.x - half, window->pos.y + style.FramePadding.y + half));
    EXPECT_FALSE(app.tempo_window_open);
    EXPECT_FALSE(s.shows("Tempo") && s.find("Tempo").size() > 1);
    s.frames(3);
    EXPECT_EQ(app.tempo, 352941u);
}
