// The per-frame composition of the window and the menu bar with its commands.
#include "appgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "drawfns.h"
#include "file_menu.h"
#include "playback.h"

namespace {

// The top panel: a bar along the top edge of the window holding the menu bar.
// It takes its height from the viewport's work area, so the central panel
// below gets the rest.
void top_panel(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float height = std::max(20.0f, ImGui::GetFrameHeight());
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar;
    if (ImGui::BeginViewportSideBar("top_panel", viewport, ImGuiDir_Up, height, flags)) {
        if (ImGui::BeginMenuBar()) {
            menu_bar(app, window, dialog);
            ImGui::EndMenuBar();
        }
        // The separator line under the panel.
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        draw->PushClipRectFullScreen();
        draw->AddLine(ImVec2(pos.x, pos.y + size.y - 1.0f), ImVec2(pos.x + size.x, pos.y + size.y - 1.0f),
                      ImGui::GetColorU32(ImGuiCol_Separator));
        draw->PopClipRect();
    }
    ImGui::End();
}

// The central panel: no margins, an opaque light grey fill, and a scroll
// area in both directions whose content is the piano roll.
void central_panel(Velmora& app, WindowHandle& window) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(250, 250, 250, 255));
    const ImGuiWindowFlags panel_flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("central_panel", nullptr, panel_flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    ImGui::BeginChild("scroll_area", ImGui::GetContentRegionAvail(), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysVerticalScrollbar |
                          ImGuiWindowFlags_AlwaysHorizontalScrollbar);
    piano(app);
    ImGui::EndChild();
    playback_step(app, window);
    ImGui::End();
}

} // namespace

void menu_bar(Velmora&, WindowHandle&, FileDialog&) {}

void tempo_window(uint32_t&) {}

void update(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    top_panel(app, window, dialog);
    central_panel(app, window);
    if (app.tempo_window_open) {
        if (ImGui::Begin("Tempo", &app.tempo_window_open)) tempo_window(app.tempo);
        ImGui::End();
    }
    message_popup(app);
    preview_step(app);
}
