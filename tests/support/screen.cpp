// Texts read back from draw data, and a GUI driven through them.
#include "screen.h"

#include "probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

// Rebuilds the texts ImGui drew by finding font glyph quads in the last frame's vertex buffers and
// joining neighbouring glyphs on one line into strings, then drives the GUI through those strings.
// screen_texts does the reading. Screen's find, only and top_down choose among texts(), and
// point_at, click and click_at move the pointer to a text's centre, run frames and settle.
struct Glyph {
    const ImFontGlyph* glyph;
    ImVec2 origin; // pen position at the glyph
};

} // namespace

std::vector<ScreenText> screen_texts(const ImDrawData* data) {
    std::vector<ScreenText> out;
    // With no draw data there are no texts.
    if (data == nullptr) return out;
    const ImFont* font = ImGui::GetFont();
    // Texts of one widget hold single spaces; items laid side by side are
    // further apart than that and become texts of their own.
    // A glyph quad is recognised by its texture corners, which no other
    // shape shares.
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    // Only visible glyphs get quads; keying them by their top-left texture corner lets one lookup
    // per vertex find the glyph.
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) by_uv[{g.U0, g.V0}] = &g;
    const float space = font->FindGlyph(' ')->AdvanceX;

    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImVector<ImDrawVert>& vtx = data->CmdLists[n]->VtxBuffer;
        std::vector<Glyph> run;
        auto flush = [&] {
            if (run.empty()) return;
            ScreenText text;
            text.min = run.front().origin;
            float pen = run.front().origin.x;
            for (const Glyph& g : run) {
                const float gap = g.origin.x - pen;
                // A gap of one space width gives one space, and a gap under half a space rounds to
                // none, so small spacing slack adds nothing; a negative gap adds nothing either.
                for (long s = std::lround(gap / space); s > 0; --s) text.text += ' ';
                text.text += static_cast<char>(g.glyph->Codepoint);
                pen = g.origin.x + g.glyph->AdvanceX;
            }
            // The box runs from the first pen position to the pen after the last glyph, one font
            // size tall.
            text.max = ImVec2(pen, run.front().origin.y + font->FontSize);
            out.push_back(std::move(text));
            run.clear();
        };
        int next = -1; // where the next glyph of the current run must start
        // ImGui writes each glyph as four vertices, with vertex 0 at texture corner (U0, V0) and
        // vertex 2 at (U1, V1); matching both marks a glyph quad.
        for (int i = 0; i + 3 < vtx.Size;) {
            const auto found = by_uv.find({vtx[i].uv.x, vtx[i].uv.y});
            if (found == by_uv.end() || vtx[i + 2].uv.x != found->second->U1 ||
                vtx[i + 2].uv.y != found->second->V1) {
                // Other shapes need not be four vertices long, so the search moves on by one
                // vertex.
                ++i;
                continue;
            }
            const ImFontGlyph* g = found->second;
            const ImVec2 origin(vtx[i].pos.x - g->X0, vtx[i].pos.y - g->Y0);
            // A glyph continues the run only if its quad directly follows the last one, sits on
            // the same line, and starts between the last glyph's advance and one and a half spaces
            // past it: with a last pen at 100, an advance of 8 and a space of 7, from 107.99 to
            // 118.5.
            const bool continues = i == next && !run.empty() && origin.y == run.back().origin.y &&
                                   origin.x >= run.back().origin.x + run.back().glyph->AdvanceX - 0.01f &&
                                   origin.x <= run.back().origin.x + run.back().glyph->AdvanceX + 1.5f * space;
            if (!continues) flush();
            run.push_back({g, origin});
            i += 4;
            next = i;
        }
        // Runs never span draw lists.
        flush();
    }
    return out;
}

std::vector<ScreenText> Screen::find(std::string_view text) const {
    std::vector<ScreenText> out;
    for (ScreenText& s : texts())
        if (s.text == text) out.push_back(std::move(s));
    return out;
}

ScreenText Screen::only(std::string_view text) const {
    std::vector<ScreenText> all = find(text);
    // When the text is not drawn exactly once the test fails, and a text boxed at (-1000, -1000)
    // is returned so the caller still gets one.
    if (all.size() != 1) {
        ADD_FAILURE() << "\"" << text << "\" is drawn " << all.size() << " times";
        return ScreenText{std::string(text), ImVec2(-1000.0f, -1000.0f), ImVec2(-1000.0f, -1000.0f)};
    }
    return all.front();
}

std::vector<std::string> Screen::top_down(const std::vector<std::string>& wanted) const {
    std::vector<ScreenText> found;
    for (const ScreenText& drawn : texts())
        if (std::find(wanted.begin(), wanted.end(), drawn.text) != wanted.end()) found.push_back(drawn);
    // Stable, so texts at the same height keep their drawing order; duplicates are kept.
    std::stable_sort(found.begin(), found.end(),
                     [](const ScreenText& a, const ScreenText& b) { return a.min.y < b.min.y; });
    std::vector<std::string> out;
    for (const ScreenText& drawn : found) out.push_back(drawn.text);
    return out;
}

void Screen::point_at(std::string_view text) {
    gui.move_mouse(only(text).center());
    settle();
}

void Screen::click(std::string_view text) { click_at(only(text).center()); }

void Screen::chord(int key, bool ctrl, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeysDown[key] = true;
    frames(1);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    io.KeyShift = false;
    settle();
}

void Screen::canvas_point_at(float x, float y) { gui.move_mouse(on_canvas(x, y)); }

void Screen::click_at(ImVec2 position) {
    gui.move_mouse(position);
    // A frame after each step makes hover, press and release arrive in separate frames.
    frames(1);
    gui.press();
    frames(1);
    gui.release();
    settle();
}
