// The notice that nothing will be heard: on a usual desktop the first
// destination is the kernel's Midi Through port, which passes MIDI on to
// whoever is connected to it, often nobody. The output says whether that is
// so; the notice says it in the window's lower left corner, with the fix in
// the Output menu, until it is no longer true or the user hides it.
#include <imgui.h>

#include <optional>
#include <string>

#include "appgui.h"

namespace {

// What the notice says below its first line; nothing when all is well.
std::optional<std::string> explanation(Velmora& app, Hearing hearing) {
    switch (hearing) {
    case Hearing::Likely:
        return std::nullopt;
    case Hearing::ThroughToNobody: {
        const std::optional<OutputPort> now = app.connection->connected();
        const std::string where = now ? port_label(*now) : std::string("Midi Through");
        return "Velmora sends to " + where + ", the kernel's through port,\nand nothing takes MIDI from there.\n" +
               "Choose a synthesiser in the Output menu.";
    }
    case Hearing::NoSynthesiser:
        break;
    }
    std::string text = "No synthesiser is running: no MIDI destination but Midi Through.\n";
    if (app.synth && app.synth->starting()) return text + "FluidSynth is starting.";
    if (app.synth && app.synth->installed()) return text + "Start one with Output > Start FluidSynth.";
    return text + "Start a synthesiser (FluidSynth, say), then choose it in the Output menu.";
}

} // namespace

void sound_notice(Velmora& app) {
    const Hearing hearing = app.connection->hearing();
    if (app.notice_hidden && *app.notice_hidden != hearing) app.notice_hidden.reset();
    if (app.notice_hidden) return;
    const std::optional<std::string> text = explanation(app, hearing);
    if (!text) return;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float margin = 10.0f;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + margin, viewport->Pos.y + viewport->Size.y - margin),
                            ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 243, 205, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(200, 160, 60, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(60, 45, 0, 255));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("sound_notice", nullptr, flags)) {
        ImGui::TextUnformatted("Nothing will be heard.");
        ImGui::TextUnformatted(text->c_str());
        if (ImGui::Button("Hide")) app.notice_hidden = hearing;
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
}
