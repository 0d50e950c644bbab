// The notice of what an Open did not keep.
#include "dropped_notice.h"

#include <imgui.h>

#include "file_menu.h"

std::vector<std::string> dropped_lines(const DroppedEvents& dropped) {
    struct Kind {
        uint64_t count;
        const char* one;
        const char* many;
    };
    const Kind kinds[] = {
        {dropped.controllers, "controller", "controllers"},
        {dropped.pitch_bends, "pitch bend", "pitch bends"},
        {dropped.pressure, "pressure message", "pressure messages"},
        {dropped.system_exclusive, "system exclusive message", "system exclusive messages"},
        {dropped.later_tempos, "tempo change after the first", "tempo changes after the first"},
        {dropped.texts, "name or text", "names and texts"},
        {dropped.signatures, "time or key signature", "time and key signatures"},
        {dropped.others, "other event", "other events"},
    };
    std::vector<std::string> lines;
    for (const Kind& kind : kinds) {
        if (kind.count == 0) continue;
        lines.push_back(std::to_string(kind.count) + " " + (kind.count == 1 ? kind.one : kind.many));
    }
    return lines;
}

void dropped_notice(Velmora& app) {
    if (app.dropped_notice_path.empty()) return;
    // Not modal and out of the way, at the top right under the menu bar: real
    // songs hold names and texts, so it comes up after most Opens, and the
    // song is there to be played and edited while it is shown.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 24.0f, viewport->Pos.y + 40.0f),
                            ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoMove;
    if (!ImGui::Begin(DROPPED_NOTICE_TITLE, nullptr, flags)) {
        ImGui::End();
        return;
    }
    // No formatting of the texts: a file name may hold a percent sign.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
    ImGui::TextUnformatted(app.dropped_notice_path.c_str());
    ImGui::PopTextWrapPos();
    ImGui::TextUnformatted("held events that the song does not keep:");
    for (const std::string& line : dropped_lines(app.dropped)) {
        ImGui::Bullet();
        ImGui::TextUnformatted(line.c_str());
    }
    ImGui::Spacing();
    ImGui::TextUnformatted("Save writes notes, programs and one tempo only.");
    ImGui::Spacing();
    const ImVec2 button(ImGui::GetFontSize() * 9.0f, 0.0f);
    if (ImGui::Button(KEEP_EVERYTHING_BUTTON, button)) {
        const std::string path = app.dropped_notice_path;
        app.dropped_notice_path.clear();
        keep_everything_and_reopen(app, path);
    }
    ImGui::SameLine();
    if (ImGui::Button("OK", button)) app.dropped_notice_path.clear();
    ImGui::End();
}
