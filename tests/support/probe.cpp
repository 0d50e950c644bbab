// The one place that reads ImGui's internal state: the program itself uses
// only the public API, but a test must know where the toolkit put things to
// point at them and to check what it did.
#include "probe.h"

#include <imgui_internal.h>

#include <string_view>

#include "drawfns.h"

namespace {

ImGuiWindow* scroll_area() {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).starts_with("central_panel/scroll_area")) return w;
    }
    return nullptr;
}

} // namespace

ImVec2 canvas_origin() {
    const ImGuiWindow* w = scroll_area();
    return w ? w->DC.CursorStartPos : ImVec2();
}

ImVec2 on_canvas(float x, float y) {
    const ImVec2 o = canvas_origin();
    return ImVec2(o.x + x, o.y + y);
}

float row_middle(int key) {
    return (ROW_EDGES[static_cast<size_t>(127 - key)] + ROW_EDGES[static_cast<size_t>(128 - key)]) * 0.5f;
}

ImVec2 canvas_scroll() {
    const ImGuiWindow* w = scroll_area();
    return w ? w->Scroll : ImVec2();
}

void scroll_canvas_to_x(float x) {
    if (ImGuiWindow* w = scroll_area()) w->ScrollTarget.x = x;
}

void scroll_canvas_to_y(float y) {
    if (ImGuiWindow* w = scroll_area()) {
        w->ScrollTarget.y = y;
        w->ScrollTargetCenterRatio.y = 0.0f;
        w->ScrollTargetEdgeSnapDist.y = 0.0f;
    }
}

std::optional<WindowFacts> drawn_window(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (w == nullptr || !w->Active) return std::nullopt;
    return WindowFacts{w->Pos, w->Size, w->Collapsed, w->ScrollMax};
}
