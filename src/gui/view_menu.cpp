// The View menu: zoom, the snap grid, the other tracks behind the current
// one and the names of the keys. None of it touches the song.
#include <imgui.h>

#include <string>

#include "appgui.h"
#include "shortcuts.h"
#include "view_state.h"

void view_menu(Velmora& app) {
    if (!ImGui::BeginMenu("View")) return;
    ViewState& view = app.view;
    const MenuColumn column({"Zoom In", "Zoom Out", "Zoom 100 %"});
    if (menu_item("Zoom In", keys::ZOOM_IN, column)) zoom_in(view);
    if (menu_item("Zoom Out", keys::ZOOM_OUT, column)) zoom_out(view);
    if (menu_item("Zoom 100 %", keys::ZOOM_RESET, column)) zoom_reset(view);
    if (ImGui::BeginMenu("Snap")) {
        for (const SnapGrid grid : SNAP_CHOICES) {
            const std::string text = snap_label(grid);
            const std::string label = marked(view.snap == grid, text, "snap" + text);
            if (ImGui::Button(label.c_str())) view.snap = grid;
        }
        ImGui::EndMenu();
    }
    if (ImGui::Button(marked(view.other_tracks, "Other Tracks", "other_tracks").c_str()))
        view.other_tracks = !view.other_tracks;
    if (ImGui::Button(marked(view.note_names, "Note Names", "note_names").c_str())) view.note_names = !view.note_names;
    ImGui::EndMenu();
}
