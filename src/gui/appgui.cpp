// The per-frame composition of the window and the menu bar with its commands.
#include "appgui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "command_table.h"
#include "commands.h"
#include "convert.h"
#include "drawfns.h"
#include "dropped_notice.h"
#include "file_menu.h"
#include "gesture.h"
#include "hints.h"
#include "instruments.h"
#include "keyboard_input.h"
#include "playback.h"
#include "shortcuts.h"

namespace {

// Height of the top panel: one row of the menu bar, at least 20 points.
float top_panel_height() { return std::max(20.0f, ImGui::GetFrameHeight()); }

// The top panel: a bar along the top edge of the window holding the menu bar.
void top_panel(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, top_panel_height()));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    const bool shown = ImGui::Begin("top_panel", nullptr, flags);
    ImGui::PopStyleVar(2);
    if (shown) {
        if (ImGui::BeginMenuBar()) {
            menu_bar(app, window, dialog);
            ImGui::EndMenuBar();
        }
        // The separator line under the panel.
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        draw->PushClipRectFullScreen();
        draw->AddLine(ImVec2(pos.x, pos.y + size.y - 1.0f), ImVec2(pos.x + size.x, pos.y + size.y - 1.0f),
                      ImGui::GetColorU32(ImGuiCol_Separator));
        draw->PopClipRect();
    }
    ImGui::End();
}

// The central panel: no margins, an opaque light grey fill, and a scroll
// area in both directions whose content is the piano roll.
void central_panel(Velmora& app, WindowHandle& window) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float top = top_panel_height();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, viewport->Pos.y + top));
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, std::max(0.0f, viewport->Size.y - top)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(250, 250, 250, 255));
    const ImGuiWindowFlags panel_flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("central_panel", nullptr, panel_flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    ImGui::BeginChild("scroll_area", ImGui::GetContentRegionAvail(), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysVerticalScrollbar |
                          ImGuiWindowFlags_AlwaysHorizontalScrollbar);
    // What the keyboard played, then where the song is as the frame begins,
    // where the playhead is drawn.
    follow_keyboard(app);
    follow_playback(app);
    piano(app);
    empty_track_hint(app);
    ImGui::EndChild();
    if (playback_step(app)) window.request_repaint();
    ImGui::End();
}

// Each item: "Track N" and, lined up beside it within the same button, what
// the track holds.
void track_menu(Velmora& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    std::array<std::string, 16> summaries;
    float widest = 0.0f;
    for (size_t t = 0; t < summaries.size(); ++t) {
        summaries[t] = track_summary(app, static_cast<uint8_t>(t));
        widest = std::max(widest, ImGui::CalcTextSize(summaries[t].c_str()).x);
    }
    const float column = style.FramePadding.x + ImGui::CalcTextSize("* Track 16").x + 2.0f * style.ItemSpacing.x;
    const ImVec2 size(column + widest + style.FramePadding.x, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    for (uint64_t n = 1; n <= 16; ++n) {
        const std::string label = marked(app.track == n - 1, "Track " + std::to_string(n), "track" + std::to_string(n));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Button(label.c_str(), size)) choose_track(app, n - 1);
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + column, at.y + style.FramePadding.y),
                                            ImGui::GetColorU32(ImGuiCol_Text), summaries[n - 1].c_str());
    }
    ImGui::PopStyleVar();
}

void resolution_menu(Velmora& app) {
    for (const uint16_t choice : RESOLUTION_CHOICES) {
        const std::string text = std::to_string(choice);
        if (ImGui::Button(marked(app.resolution == choice, text, "resolution" + text).c_str()))
            choose_resolution(app, choice);
    }
}

// Smart aiming: of the values within half a pixel of the dragged one, the one
// with the fewest significant digits. The nearest multiple of a power of ten
// is the only candidate of that step that can lie within the pixel.
float aim(float value, float half_pixel, float low, float high) {
    for (int exponent = 3; exponent >= -6; --exponent) {
        const double step = std::pow(10.0, exponent);
        const double candidate = std::round(static_cast<double>(value) / step) * step;
        if (std::fabs(candidate - value) <= half_pixel && candidate >= low && candidate <= high)
            return static_cast<float>(candidate);
    }
    return value;
}

} // namespace

std::string marked(bool mark, const std::string& text, const std::string& id) {
    return (mark ? "* " : "") + text + "###" + id;
}

namespace {

// Room kept free around a window inside the program's window.
constexpr float INSIDE_MARGIN = 8.0f;

// The part of the program's window below the menu bar, less the margin.
ImVec2 inside_min() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return ImVec2(viewport->Pos.x + INSIDE_MARGIN, viewport->Pos.y + top_panel_height() + INSIDE_MARGIN);
}

ImVec2 inside_size() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return ImVec2(std::max(1.0f, viewport->Size.x - 2.0f * INSIDE_MARGIN),
                  std::max(1.0f, viewport->Size.y - top_panel_height() - 2.0f * INSIDE_MARGIN));
}

} // namespace

void keep_next_window_inside() { ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), inside_size()); }

void keep_window_inside() {
    const ImVec2 low = inside_min();
    const ImVec2 room = inside_size();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 moved(std::max(low.x, std::min(pos.x, low.x + room.x - size.x)),
                       std::max(low.y, std::min(pos.y, low.y + room.y - size.y)));
    if (moved.x != pos.x || moved.y != pos.y) ImGui::SetWindowPos(moved);
}

float inside_width() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Less the window's padding and a vertical scroll bar.
    return std::max(ImGui::GetFontSize() * 10.0f,
                    inside_size().x - 2.0f * style.WindowPadding.x - style.ScrollbarSize);
}

void menu_bar(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    CommandContext context{app, window, dialog};
    // The menus whose items are all commands.
    const auto commands_menu = [&context](const char* title, Menu menu) {
        if (ImGui::BeginMenu(title)) {
            menu_commands(menu, context);
            ImGui::EndMenu();
        }
    };
    commands_menu("File", Menu::File);
    commands_menu("Edit", Menu::Edit);
    commands_menu("Control", Menu::Control);
    if (ImGui::BeginMenu("Track")) {
        track_menu(app);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Instrument")) {
        instrument_menu_items(app);
        ImGui::EndMenu();
    }
    // While a menu is open, ImGui lets a click outside it only close it; the
    // bar's one button takes that click as well, as the titles around it
    // take the pointer.
    const bool tempo_clicked = ImGui::Button("Tempo");
    if (tempo_clicked || (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                          ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)))
        app.tempo_window_open = true;
    if (ImGui::BeginMenu("Resolution")) {
        resolution_menu(app);
        ImGui::EndMenu();
    }
    commands_menu("View", Menu::View);
    output_menu(app);
    input_menu(app);
    // Help stays the last title of the bar.
    commands_menu("Help", Menu::Help);
}

TempoEdit tempo_window(uint32_t& tempo) {
    TempoEdit edit;
    constexpr float low = 20.0f;
    constexpr float high = 720.0f;
    // Single precision throughout, in this order: the conversion there and
    // back is inexact for some tempos, and which ones is part of the
    // behaviour users see (a tempo of 352941 settles on 352940).
    float bpm = tempo == 0 ? std::numeric_limits<float>::infinity() : 60000000.0f / static_cast<float>(tempo);

    // The slider shows the value clamped but writes it only when touched, so
    // a tempo outside the range (an imported 15 BPM) is kept until the user
    // moves the slider.
    float shown = std::clamp(bpm, low, high);
    const char* format = "%.7g";
    ImGui::SetNextItemWidth(300.0f);
    if (ImGui::SliderFloat("##bpm_slider", &shown, low, high, format, ImGuiSliderFlags_AlwaysClamp)) {
        if (ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // The slider's usable width: its frame less the grab padding on
            // both sides and the grab itself.
            const ImGuiStyle& style = ImGui::GetStyle();
            const float usable = ImGui::GetItemRectSize().x - 4.0f - style.GrabMinSize;
            if (usable > 0.0f) shown = aim(shown, 0.5f * (high - low) / usable, low, high);
        }
        bpm = shown;
    }
    edit.began |= ImGui::IsItemActivated();
    edit.ended |= ImGui::IsItemDeactivated();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    if (ImGui::DragFloat("##bpm_value", &shown, 1.0f, low, high, format, ImGuiSliderFlags_AlwaysClamp))
        bpm = shown;
    edit.began |= ImGui::IsItemActivated();
    edit.ended |= ImGui::IsItemDeactivated();
    ImGui::SameLine();
    ImGui::TextUnformatted("BPM");

    if (bpm >= 1.0f && bpm <= 2000.0f) {
        const float quarters_per_second = bpm / 60.0f;
        const float microseconds = 1000000.0f / quarters_per_second;
        // A file stores a tempo in 24 bits.
        tempo = to_u32(microseconds) & 0xFFFFFFu;
    }
    return edit;
}

void update(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    // Keys act before anything is drawn, as a menu command would.
    CommandContext context{app, window, dialog};
    run_key_commands(context);
    top_panel(app, window, dialog);
    central_panel(app, window);
    if (app.tempo_window_open) {
        const SongFields before = song_fields(app);
        if (ImGui::Begin("Tempo", &app.tempo_window_open)) {
            // One undo step from the press on the slider or the number box
            // to its release, holding the tempo from before the press. Once
            // a command has ended it, the rest of the press sets nothing.
            uint32_t tempo = app.tempo;
            const TempoEdit edit = tempo_window(tempo);
            if (edit.began) {
                finish_gesture(app);
                hold_press(app, Held::Tempo);
                app.history.begin(app, before);
            }
            if (app.held != Held::Spent) app.tempo = tempo;
            if (edit.ended) (void)release_press(app);
        }
        ImGui::End();
    }
    help_window(app);
    sound_notice(app);
    message_popup(app);
    dropped_notice(app);
    quit_question(app, window, dialog);
    preview_step(app);
}
