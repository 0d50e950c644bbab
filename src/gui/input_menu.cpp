// The Input menu: the ports that can be read from (keyboards, other
// programs), read afresh on every frame the menu is open, those listened to
// marked; choosing one listens to it or stops listening, and "None" stops
// listening to all.
#include <imgui.h>

#include <string>

#include "appgui.h"
#include "keyboard_input.h"

void input_menu(Velmora& app) {
    if (!ImGui::BeginMenu("Input")) return;
    if (app.input) {
        const std::vector<MidiInput::Listened> listened = app.input->listened();
        for (const InputPort& port : app.input->sources()) {
            const bool is_listened = MidiInput::listens_to(listened, port);
            // The address is the item's identity, as in the Output menu.
            const std::string id = "input" + std::to_string(port.client) + ":" + std::to_string(port.port);
            if (ImGui::Button(marked(is_listened, port_label(port), id).c_str())) choose_input(app, port);
        }
    }
    if (ImGui::Button("None")) choose_no_input(app);
    ImGui::EndMenu();
}
