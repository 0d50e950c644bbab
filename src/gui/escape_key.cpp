// The Escape key: it closes the open menus, submenus included, and with no
// menu open it silences everything (Control > All Notes Off).
#include <imgui.h>
#include <imgui_internal.h>

#include "appgui.h"
#include "playback.h"

void escape_key(Velmora& app) {
    // A number being typed into the Tempo window takes Escape to cancel it.
    // A button held elsewhere (a drag on the piano roll) does not: the
    // command ends the drag first, as every command does.
    if (ImGui::GetIO().WantTextInput) return;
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
