// The File menu's commands and the message that reports a failed file
// command inside the window.
#include "file_menu.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "appgui.h"
#include "commands.h"
#include "command_table.h"
#include "gesture.h"
#include "playback.h"

namespace {

constexpr const char* message_title = "Velmora";

// A path for display: ImGui draws UTF-8 only, so a byte that does not belong
// to a well-formed sequence is shown as U+FFFD.
std::string displayable(std::string_view path) {
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t length = 1;
        while (length <= 4 && i + length <= path.size() && !valid_utf8(path.substr(i, length))) ++length;
        if (length <= 4 && i + length <= path.size()) {
            out.append(path.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// The file name on a line of its own: paths are long, and the reason should
// not be lost in one.
std::string failure_text(const char* verb, const std::string& path, const std::string& reason) {
    return std::string("Could not ") + verb + " the file\n" + path + "\n" + reason;
}

// What a dialog answered: the chosen path, or nothing after a cancel or a
// failure (which is reported).
std::optional<std::string> chosen_path(Velmora& app, const PathChoice& choice) {
    switch (choice.outcome) {
    case PathChoice::Outcome::Chosen:
        return choice.text;
    case PathChoice::Outcome::Failed:
        app.message = "The file dialog could not be shown: " + choice.text;
        return std::nullopt;
    case PathChoice::Outcome::Cancelled:
        break;
    }
    return std::nullopt;
}

// Open and Save As once the dialog has answered: playback stops before the
// song is replaced or written, and a failure is kept for the message.
template <class Operation>
void run_file_command(Velmora& app, const PathChoice& choice, const char* verb, Operation operation) {
    const auto path = chosen_path(app, choice);
    if (!path) return;
    stop_playback(app);
    if (!valid_utf8(*path)) {
        app.message = failure_text(verb, displayable(*path), "the file name is not valid UTF-8 text");
        return;
    }
    const Status status = operation(*path);
    if (!status.ok()) {
        app.message = failure_text(verb, *path, status.message());
        return;
    }
    // The song is now as its file holds it: quitting need not ask.
    app.history.mark_saved(app);
}

} // namespace

bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// A new song belongs to no file: Save asks for a name.
void file_new(Velmora& app) { new_song(app); }

namespace {

void save_to(Velmora& app, const PathChoice& choice) {
    run_file_command(app, choice, "save", [&app](const std::string& path) { return save_song(app, path); });
}

// Open once a file is chosen: one undo step. A file that held events the
// song does not keep (Keep Everything off) brings up the notice that says so.
void open_chosen(Velmora& app, const PathChoice& choice) {
    run_file_command(app, choice, "open", [&app](const std::string& path) {
        app.dropped_notice_path.clear();
        Status status = open_song(app, path);
        if (status.ok() && !app.keep_everything && app.dropped.any()) app.dropped_notice_path = path;
        return status;
    });
}

} // namespace

// Each command ends a gesture still held first, before its dialog shows.
void file_open(Velmora& app, FileDialog& dialog) {
    finish_gesture(app);
    open_chosen(app, dialog.choose_open_path());
}

void file_open_path(Velmora& app, const std::string& path) {
    open_chosen(app, PathChoice{PathChoice::Outcome::Chosen, path});
}

std::string save_suggestion(const Velmora& app) { return app.file_path.empty() ? "untitled.mid" : app.file_path; }

void file_keep_everything(Velmora& app) { app.keep_everything = !app.keep_everything; }

void keep_everything_and_reopen(Velmora& app, const std::string& path) {
    app.keep_everything = true;
    open_chosen(app, PathChoice{PathChoice::Outcome::Chosen, path});
}

void file_save_as(Velmora& app, FileDialog& dialog) {
    finish_gesture(app);
    save_to(app, dialog.choose_save_path(save_suggestion(app)));
}

void file_save(Velmora& app, FileDialog& dialog) {
    finish_gesture(app);
    if (app.file_path.empty()) {
        file_save_as(app, dialog);
        return;
    }
    save_to(app, PathChoice{PathChoice::Outcome::Chosen, app.file_path});
}

void file_quit(Velmora& app, WindowHandle& window) {
    // A take still being recorded goes into the song first, so that the
    // question covers it.
    if (app.take) control_stop(app);
    if (app.history.changed_since_saved(app)) {
        app.quit_question_open = true;
    } else {
        window.close();
    }
}

void file_menu_items(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    CommandContext context{app, window, dialog};
    menu_commands(Menu::File, context);
}

void message_popup(Velmora& app) {
    if (app.message.empty()) return;
    // Opening a popup that is already open would reopen it and reset its
    // placement, so it is opened only once per message.
    if (!ImGui::IsPopupOpen(message_title)) ImGui::OpenPopup(message_title);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    keep_next_window_inside();
    if (ImGui::BeginPopupModal(message_title, nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        keep_window_inside();
        // The text has no formatting: a file name may contain a percent sign.
        // Lines wrap at 40 characters' width, or sooner in a narrow window.
        ImGui::PushTextWrapPos(std::min(ImGui::GetFontSize() * 40.0f, ImGui::GetCursorPosX() + inside_width()));
        ImGui::TextUnformatted(app.message.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (ImGui::Button("OK", ImVec2(ImGui::GetFontSize() * 6.0f, 0.0f))) {
            app.message.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

namespace {

enum class QuitAnswer { None, Save, DontSave, Cancel };

// The question's keys; plain keys, so that a chord meant for something else
// answers nothing.
QuitAnswer quit_key(const WindowHandle& window) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyAlt || io.KeySuper) return QuitAnswer::None;
    const auto pressed = [](int key) { return key >= 0 && ImGui::IsKeyPressed(key, false); };
    if (pressed(window.key_code('S')) || pressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
        pressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)))
        return QuitAnswer::Save;
    if (pressed(window.key_code('D'))) return QuitAnswer::DontSave;
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) return QuitAnswer::Cancel;
    return QuitAnswer::None;
}

} // namespace

void quit_question(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    // A message (a failed save, say) is read first; the question follows.
    if (!app.quit_question_open || !app.message.empty()) return;
    constexpr const char* title = "Velmora###quit_question";
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    keep_next_window_inside();
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    keep_window_inside();
    ImGui::TextUnformatted("Save changes before closing?");
    ImGui::Spacing();
    const ImVec2 button(ImGui::GetFontSize() * 6.0f, 0.0f);
    QuitAnswer answer = QuitAnswer::None;
    if (ImGui::Button("Save", button)) answer = QuitAnswer::Save;
    ImGui::SameLine();
    if (ImGui::Button("Don't Save", button)) answer = QuitAnswer::DontSave;
    ImGui::SameLine();
    if (ImGui::Button("Cancel", button)) answer = QuitAnswer::Cancel;
    if (answer == QuitAnswer::None) answer = quit_key(window);
    if (answer != QuitAnswer::None) {
        app.quit_question_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();

    switch (answer) {
    case QuitAnswer::Save:
        // A save that fails or whose dialog is cancelled leaves the
        // program running with the song.
        file_save(app, dialog);
        if (!app.history.changed_since_saved(app)) window.close();
        break;
    case QuitAnswer::DontSave:
        window.close();
        break;
    case QuitAnswer::Cancel:
    case QuitAnswer::None:
        break;
    }
}
