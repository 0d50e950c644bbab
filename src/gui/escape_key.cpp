// The Escape key: it closes the open menus, submenus included, and with no
// menu open it silences everything (Control > All Notes Off).
#include <imgui.h>
#include <imgui_internal.h>

#include "appgui.h"
#include "playback.h"

void escape_key(Velmora& app) {
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    if (escape < 0 || !ImGui::IsKeyPressed(escape, false)) return;
    // A number being typed into the Tempo window takes Escape to cancel it.
    if (ImGui::IsAnyItemActive()) return;
    // The question before quitting takes Escape as Cancel.
    if (app.quit_question_open) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        const ImGuiWindow* popup = g.OpenPopupStack[level].Window;
        if (popup != nullptr && (popup->Flags & ImGuiWindowFlags_ChildMenu) != 0) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
    control_panic(app);
}
