// Shortcuts, the menu items that show them, and the help window.
#include "shortcuts.h"

#include <imgui.h>

#include <algorithm>

#include "appgui.h"
#include "commands.h"
#include "file_menu.h"
#include "playback.h"

namespace {

// A key chord: with Ctrl or not, with Shift or not (either given as it must
// be), and the key.
bool chord(bool ctrl, bool shift, int key, bool repeat = false) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl == ctrl && io.KeyShift == shift && !io.KeyAlt && ImGui::IsKeyPressed(key, repeat);
}

int named(ImGuiKey key) { return ImGui::GetKeyIndex(key); }

// A note moved from the keyboard sounds at its new place, as a drag's note
// does when it is let go.
void move_and_sound(Velmora& app, int semitones, int64_t ticks) {
    if (!move_selected_note(app, semitones, ticks)) return; // refused
    halt_sparing_preview(app);
    if (app.selected_note < 0) return;
    const auto channel = static_cast<uint8_t>(app.track & 0x0F);
    if (const auto note = app.notes.index().at(channel, static_cast<size_t>(app.selected_note))) {
        app.current_key = note->key;
        app.current_channel = channel;
        app.current_program = app.track_programs[channel];
        app.preview_state = PreviewState::Start;
    }
}

} // namespace

MenuColumn::MenuColumn(std::initializer_list<const char*> labels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0.0f;
    for (const char* label : labels) widest = std::max(widest, ImGui::CalcTextSize(label).x);
    // Past the widest button (its text and frame padding) and a gap.
    x = style.WindowPadding.x + widest + 2.0f * style.FramePadding.x + 3.0f * style.ItemSpacing.x;
}

bool menu_item(const char* label, const char* shortcut, const MenuColumn& column) {
    const bool chosen = ImGui::Button(label);
    if (shortcut != nullptr) {
        ImGui::SameLine(column.x);
        ImGui::TextDisabled("%s", shortcut);
    }
    return chosen;
}

void keyboard_shortcuts(Velmora& app, WindowHandle& window, FileDialog& dialog) {
    if (ImGui::GetIO().WantTextInput) return;
    if (app.quit_question_open) return; // its own keys answer it
    const auto letter = [&window](char c) { return window.key_code(c); };

    if (chord(true, false, letter('N'))) file_new(app);
    if (chord(true, false, letter('O'))) file_open(app, dialog);
    if (chord(true, false, letter('S'))) file_save(app, dialog);
    if (chord(true, true, letter('S'))) file_save_as(app, dialog);
    if (chord(true, false, letter('Q'))) file_quit(app, window);
    if (chord(true, false, letter('Z'), true)) edit_undo(app);
    if (chord(true, true, letter('Z'), true) || chord(true, false, letter('Y'), true)) edit_redo(app);

    if (chord(false, false, named(ImGuiKey_Space))) {
        if (app.playing) {
            control_stop(app);
        } else {
            control_play(app);
        }
    }
    if (chord(false, false, named(ImGuiKey_Home))) control_first(app);
    // The view: Ctrl++ (Shift and =) zooms in as well as Ctrl+=.
    if (chord(true, false, letter('='), true) || chord(true, true, letter('='), true)) zoom_in(app.view);
    if (chord(true, false, letter('-'), true)) zoom_out(app.view);
    if (chord(true, false, letter('0'))) zoom_reset(app.view);
    if (chord(false, false, letter('G'))) cycle_snap(app.view);
    if (chord(false, false, named(ImGuiKey_Delete)) || chord(false, false, named(ImGuiKey_Backspace))) edit_cut(app);

    // The selected note: a semitone (an octave with Shift) up or down, a
    // beat (the song's resolution in ticks) left or right.
    for (const bool shift : {false, true}) {
        const int step = shift ? 12 : 1;
        if (chord(false, shift, named(ImGuiKey_UpArrow), true)) move_and_sound(app, step, 0);
        if (chord(false, shift, named(ImGuiKey_DownArrow), true)) move_and_sound(app, -step, 0);
    }
    const auto beat = static_cast<int64_t>(app.resolution);
    if (beat > 0 && chord(false, false, named(ImGuiKey_RightArrow), true)) move_and_sound(app, 0, beat);
    if (beat > 0 && chord(false, false, named(ImGuiKey_LeftArrow), true)) move_and_sound(app, 0, -beat);
}

void help_window(Velmora& app) {
    if (!app.help_window_open) return;
    ImGui::SetNextWindowSize(ImVec2(560.0f, 0.0f), ImGuiCond_FirstUseEver);
    keep_next_window_inside();
    if (ImGui::Begin("Keys and mouse", &app.help_window_open)) {
        keep_window_inside();
        struct Line {
            const char* what;
            const char* does;
        };
        const auto section = [](const char* title, std::initializer_list<Line> lines) {
            ImGui::TextUnformatted(title);
            ImGui::Separator();
            if (ImGui::BeginTable(title, 2)) {
                for (const Line& line : lines) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(line.what);
                    ImGui::TableNextColumn();
                    ImGui::TextWrapped("%s", line.does);
                }
                ImGui::EndTable();
            }
            ImGui::Spacing();
        };
        section("Mouse", {
            {"Right click on a key row", "Adds an eighth note there and sounds the key"},
            {"Click on a note", "Selects it and sounds its key"},
            {"Drag a note's left half", "Moves its start; up or down carries it to another key"},
            {"Drag a note's right half", "Moves its end; up or down carries it to another key"},
            {"Click on the grid", "Moves the playhead there"},
            {"Right click with View > Snap on", "Adds the note from the grid point at or before the pointer"},
            {"Drag with View > Snap on", "Takes the dragged end to the nearest grid point"},
            {"Ctrl+wheel", "Zooms the time axis around the pointer"},
            {"Ctrl+Shift+wheel", "Zooms the key rows around the pointer"},
            {"Alt+click on another track's note", "Switches to its track (View > Other Tracks)"},
        });
        section("Keys", {
            {keys::PLAY_STOP, "Play from the playhead, or stop"},
            {keys::FIRST, "Back to the start"},
            {keys::PANIC, "Close the open menu; with none open, silence every note (All Notes Off)"},
            {"Delete, Backspace", "Cut the selected note"},
            {"Up, Down", "Move the selected note a semitone"},
            {"Shift+Up, Shift+Down", "Move the selected note an octave"},
            {"Left, Right", "Move the selected note a beat"},
            {keys::ZOOM_IN, "Zoom in (the time axis)"},
            {keys::ZOOM_OUT, "Zoom out (the time axis)"},
            {keys::ZOOM_RESET, "Zoom 100 %, both axes"},
            {keys::SNAP, "Snap to the next grid: Off, 1/4, 1/8, 1/16, 1/32, Bar"},
            {keys::UNDO, "Undo"},
            {"Ctrl+Shift+Z, Ctrl+Y", "Redo"},
            {keys::NEW, "New song"},
            {keys::OPEN, "Open a MIDI file"},
            {keys::SAVE, "Save to the file last opened or saved"},
            {keys::SAVE_AS, "Save as a new file"},
            {keys::QUIT, "Quit"},
        });
        ImGui::TextWrapped("%s", "New and Open ask nothing before they replace the song: Undo brings it back. "
                                 "Quit asks whether to save a song changed since it was last opened or saved.");
    }
    ImGui::End();
}
