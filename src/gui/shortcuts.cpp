// The menu items that show a command's keys, and the help window.
#include "shortcuts.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "appgui.h"
#include "command_table.h"

namespace {

// The Keys window's rows of the commands that have keys, in table order.
void keys_section() {
    ImGui::TextUnformatted("Keys");
    ImGui::Separator();
    if (ImGui::BeginTable("Keys", 2)) {
        for (const Command& c : command_table()) {
            // A command gets no row when it has no chords or when its help text is empty, that is,
            // when its first character is the terminator.
            if (c.chords.empty() || c.help[0] == '\0') continue;
            const std::string keys = keys_text(c, true);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(keys.c_str());
            ImGui::TableNextColumn();
            // The "%s" format prints a help text that holds a % sign as written, instead of
            // reading it as a format directive.
            ImGui::TextWrapped("%s", c.help);
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
}

} // namespace

// With ImGui's default style (window padding 8, frame padding 4, item spacing 8) and a widest
// label of 100 px, x = 8 + 100 + 8 + 24 = 140.
MenuColumn::MenuColumn(float widest) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Past the widest button (its text and frame padding) and a gap.
    x = style.WindowPadding.x + widest + 2.0f * style.FramePadding.x + 3.0f * style.ItemSpacing.x;
}

bool menu_item(const char* label, const char* shortcut, const MenuColumn& column) {
    // The label is also the button's ImGui ID, so two items in one menu with the same label would
    // answer as one.
    const bool chosen = ImGui::Button(label);
    if (shortcut != nullptr) {
        // SameLine with an x measured from the window's left edge puts every shortcut at the same
        // column, whatever the length of its own label.
        ImGui::SameLine(column.x);
        ImGui::TextDisabled("%s", shortcut);
    }
    return chosen;
}

void help_window(Velmora& app) {
    // Returning here, before Begin, is the only way out that skips End: once Begin is called, End
    // at the bottom must follow it.
    if (!app.help_window_open) return;
    // Height 0 lets the window fit its content on first use; afterwards the user's size is kept
    // for the session, since main turns off ImGui's ini file.
    ImGui::SetNextWindowSize(ImVec2(560.0f, 0.0f), ImGuiCond_FirstUseEver);
    keep_next_window_inside();
    // Passing the flag gives the window a close button that sets it false, so the next frame
    // returns early above.
    if (ImGui::Begin("Keys and mouse", &app.help_window_open)) {
        keep_window_inside();
        struct Line {
            const char* what;
            const char* does;
        };
        // The title is both the heading and the table's ImGui ID, so each section needs a title of
        // its own.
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
            {"Click on a note", "Selects it alone and sounds its key"},
            {"Shift+click on a note", "Adds it to the selection, or takes it out"},
            {"Drag a note's left half", "Moves its start; up or down carries it to another key"},
            {"Drag a note's right half", "Moves its end; up or down carries it to another key"},
            {"Drag a selected note's half", "With several notes selected: moves that end of every one"},
            {"Shift+drag a note", "Moves every selected note in time and key, lengths kept"},
            {"Drag on the empty grid", "Draws a rectangle: the notes it touches become the selection (Shift: are added)"},
            {"Click on the grid", "Moves the playhead there"},
            {"Right click with View > Snap on", "Adds the note from the grid point at or before the pointer"},
            {"Drag with View > Snap on", "Takes the dragged end to the nearest grid point"},
            {"Ctrl+wheel", "Zooms the time axis around the pointer"},
            {"Ctrl+Shift+wheel", "Zooms the key rows around the pointer"},
            {"Alt+click on another track's note", "Switches to its track (View > Other Tracks)"},
            {"Drag a stem in the velocity lane (View > Velocity)",
             "Sets its note's velocity; a selected note's stem changes every selected note by the same amount"},
            {"Ctrl+drag across the velocity lane", "Draws a line: every stem it crosses takes its height (a crescendo)"},
            {"Right click after a velocity was set", "Writes the note with the velocity last set in the lane or by the keys"},
        });
        section("During a drag", {
            {"A key or a menu command",
             "Ends the drag first, as if the button were let go there: the drag is one undo step, and the rest "
             "of the press does nothing. Zoom and the View menu leave the drag going."},
        });
        ImGui::TextWrapped("%s", "New and Open ask nothing before they replace the song: Undo brings it back. "
                                 "Quit asks whether to save a song changed since it was last opened or saved.");
        ImGui::Spacing();
        // The keys come from the command table itself, so this list changes with the table; its
        // table ID "Keys" differs from the section titles above.
        keys_section();
    }
    // End is called even when Begin returned false, as it does for a collapsed window, because
    // ImGui pairs every Begin with an End.
    ImGui::End();
}
