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
    // Opened once per notice, as the message is: opening it again would
    // reset its placement.
    if (!ImGui::IsPopupOpen(DROPPED_NOTICE_TITLE)) ImGui::OpenPopup(DROPPED_NOTICE_TITLE);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(DROPPED_NOTICE_TITLE, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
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
        ImGui::CloseCurrentPopup();
        keep_everything_and_reopen(app, path);
    }
    ImGui::SameLine();
    if (ImGui::Button("OK", button)) {
        app.dropped_notice_path.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
