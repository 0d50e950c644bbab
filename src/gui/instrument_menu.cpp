// The Instrument menu: 16 submenus of eight programs, the current track's
// program marked.
#include <imgui.h>

#include <string>

#include "appgui.h"
#include "commands.h"
#include "instruments.h"

void instrument_menu_items(Velmora& app) {
    // The track is taken modulo 16 so that the lookup stays among the 16 tracks' programs.
    const uint8_t current = app.track_programs[app.track % 16];
    // Each neighbouring pair of bounds makes one submenu; the second bound starts the next group,
    // so with bounds 8 and 16 the submenu is "8 - 15".
    for (size_t g = 0; g + 1 < INSTRUMENT_GROUP_BOUNDS.size(); ++g) {
        const uint32_t first = INSTRUMENT_GROUP_BOUNDS[g];
        const uint32_t last = INSTRUMENT_GROUP_BOUNDS[g + 1] - 1;
        const std::string group = std::to_string(first) + " - " + std::to_string(last);
        // BeginMenu returning false means the submenu is closed, and EndMenu must not be called.
        if (!ImGui::BeginMenu(group.c_str())) continue;
        for (uint32_t program = first; program <= last; ++program) {
            const std::string label = marked(program == current, std::string(INSTRUMENT_NAMES[program]),
                                             "program" + std::to_string(program));
            if (ImGui::Button(label.c_str())) choose_program(app, static_cast<uint8_t>(program));
        }
        ImGui::EndMenu();
    }
}

