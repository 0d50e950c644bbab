// The Output menu: the destination ports that take MIDI, read afresh on
// every frame the menu is open, the connected one marked; choosing another
// moves the output there. While no synthesiser runs, and one is installed,
// "Start FluidSynth" follows.
#include <imgui.h>

#include <optional>
#include <string>

#include "appgui.h"
#include "output_choice.h"

void output_menu(Velmora& app) {
    if (!ImGui::BeginMenu("Output")) return;
    const std::optional<OutputPort> now = app.connection->connected();
    if (!now) ImGui::TextDisabled("(disconnected)");
    for (const OutputPort& port : app.connection->destinations()) {
        const bool is_now = now && same_address(*now, port);
        // The address is the item's identity, so a click in progress stays
        // with its port when others come or go.
        const std::string id = "output" + std::to_string(port.client) + ":" + std::to_string(port.port);
        if (ImGui::Button(marked(is_now, port_label(port), id).c_str())) choose_output(app, port);
    }
    if (app.synth && app.synth->starting()) {
        ImGui::TextDisabled("Starting FluidSynth...");
    } else if (app.synth && app.connection->hearing() == Hearing::NoSynthesiser && app.synth->installed()) {
        if (ImGui::Button("Start FluidSynth")) start_synth(app);
    }
    ImGui::EndMenu();
}
