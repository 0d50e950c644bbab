// The table of the user's commands, and the menus and keys that run them.
#include "command_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "appgui.h"
#include "commands.h"
#include "editing.h"
#include "file_menu.h"
#include "gesture.h"
#include "keyboard_input.h"
#include "piano_roll_editor.h"
#include "playback.h"
#include "shortcuts.h"
#include "view_state.h"

namespace {

// Chords with no modifier: a printable character, which pressed() turns into a key through the
// window's key code, or a named ImGui key, used only when printable is 0.
KeyChord key(char printable) { return KeyChord{.printable = printable}; }
KeyChord key(ImGuiKey named) { return KeyChord{.named = named}; }

// Declared ahead of the table because the Delete command's key handler calls it before its
// definition further down.
bool pressed(const KeyChord& chord, const WindowHandle& window);
// Each modifier set here must match exactly in pressed(), both ways: ctrl('S') is not pressed
// while Shift is also down, which is how Save and Save As share the S key.
KeyChord ctrl(char printable) { return KeyChord{.printable = printable, .ctrl = true}; }
KeyChord ctrl_shift(char printable) { return KeyChord{.printable = printable, .ctrl = true, .shift = true}; }
KeyChord shift(ImGuiKey named) { return KeyChord{.named = named, .shift = true}; }
KeyChord alt(ImGuiKey named) { return KeyChord{.named = named, .alt = true}; }
KeyChord alt_shift(ImGuiKey named) { return KeyChord{.named = named, .shift = true, .alt = true}; }
// The flag is passed on to ImGui::IsKeyPressed, so a held key runs the command again at the
// key-repeat rate instead of once per press.
KeyChord repeating(KeyChord chord) {
    chord.repeat = true;
    return chord;
}
// A hidden chord still runs its command from the keyboard, but keys_text skips it, so Zoom In's
// menu shows Ctrl+= and not its Shift variant.
KeyChord hidden(KeyChord chord) {
    chord.hidden = true;
    return chord;
}

// Notes moved from the keyboard: one note as a drag would move it, several
// whole; the picked note sounds at its new place, as a dragged note does
// when it is let go.
void move_and_sound(Velmora& app, int semitones, int64_t ticks) {
    finish_gesture(app);
    // Mind the argument order: move_selection takes ticks before semitones, move_selected_note
    // semitones before ticks; more than one selected id moves the selection whole, one or none
    // goes through move_selected_note.
    const bool moved = selected_ids(app).size() > 1 ? move_selection(app, ticks, semitones)
                                                    : move_selected_note(app, semitones, ticks);
    if (!moved) return; // refused
    halt_sparing_preview(app);
    // With no picked note (a negative index) the move stands but nothing sounds.
    if (app.selected_note < 0) return;
    // The low four bits keep the channel within the 16 MIDI channels; for tracks 0 to 15 it equals
    // the track.
    const auto channel = static_cast<uint8_t>(app.track & 0x0F);
    // The picked note is looked up again after the move, in its channel's index; if the lookup
    // finds nothing, nothing sounds.
    if (const auto note = app.notes.index().at(channel, static_cast<size_t>(app.selected_note))) {
        app.current_key = note->key;
        app.current_channel = channel;
        // The preview uses the track's current program, so the moved note sounds with the track's
        // instrument.
        app.current_program = app.track_programs[channel];
        app.preview_state = PreviewState::Start;
    }
}

// Left and Right move by a beat (the song's resolution in ticks), or by one
// step of the snap grid while snapping; a song without a resolution has no
// beat to move by.
void move_by_steps(Velmora& app, int64_t steps) {
    finish_gesture(app);
    // The resolution is the beat in ticks; at 0 there is no beat and the keys move nothing.
    const auto beat = static_cast<int64_t>(app.resolution);
    if (beat <= 0) return;
    const std::optional<GridSpacing> grid = grid_spacing(app.view.snap, app.resolution);
    // No grid spacing means a whole beat per step: at resolution 480, Right moves 480 ticks and
    // Left moves -480.
    if (!grid) {
        move_and_sound(app, 0, steps * beat);
        return;
    }
    // From the picked note's start to the neighbouring grid point, so that a
    // note off the grid lands on it.
    int64_t ticks = steps * static_cast<int64_t>(std::llround(grid->ticks()));
    const auto channel = static_cast<uint8_t>(app.track & 0x0F);
    if (const auto note = selected_note_of(app, channel)) {
        const uint64_t start = note->on.tick;
        const uint64_t at_or_before = grid_index_at_or_before(*grid, start);
        // Moving right goes to the grid point after the one at or before the start: a note on
        // point k, or between k and k+1, lands on k+1.
        uint64_t target = grid_point(*grid, at_or_before + 1);
        // Moving left: a note on point k goes to k-1, a note between k and k+1 goes back to k, and
        // a note on point 0 stays, since index 0 has no point before it.
        if (steps < 0) {
            const bool on_grid = grid_point(*grid, at_or_before) == start;
            target = grid_point(*grid, on_grid && at_or_before > 0 ? at_or_before - 1 : at_or_before);
        }
        // The signed distance from the start to the target; for a note on point 0 moving left it
        // is 0, and the check below then moves nothing.
        ticks = static_cast<int64_t>(target) - static_cast<int64_t>(start);
    }
    if (ticks != 0) move_and_sound(app, 0, ticks);
}

// Space's key handler toggles between play and stop, while the menu's Play item always plays and
// Stop always stops.
void play_or_stop(CommandContext& c) {
    if (c.app.playing) {
        control_stop(c.app);
    } else {
        control_play(c.app);
    }
}

// One button per snap choice, marked while it is the current one; the id built from the label
// keeps each button's identity as the mark moves, and a click sets the snap directly rather than
// cycling it.
void snap_submenu(CommandContext& c) {
    ViewState& view = c.app.view;
    for (const SnapGrid grid : SNAP_CHOICES) {
        const std::string text = snap_label(grid);
        if (ImGui::Button(marked(view.snap == grid, text, "snap" + text).c_str())) view.snap = grid;
    }
}

// Built once, on the first call, as a function-local static, so the span and the pointers handed
// out below stay valid for the rest of the run. The order of the entries is the order of the items
// in each menu and the order in which run_key_commands tests their chords.
const std::vector<Command>& table() {
    static const std::vector<Command> commands = {
        // File
        {.label = "New", .menu = Menu::File, .chords = {ctrl('N')}, .help = "New song",
         .run = [](CommandContext& c) { file_new(c.app); }},
        {.label = "Open", .menu = Menu::File, .chords = {ctrl('O')}, .help = "Open a MIDI file",
         .run = [](CommandContext& c) { file_open(c.app, c.dialog); }},
        {.label = "Save", .menu = Menu::File, .chords = {ctrl('S')}, .help = "Save to the file last opened or saved",
         .run = [](CommandContext& c) { file_save(c.app, c.dialog); }},
        {.label = "Save As", .menu = Menu::File, .chords = {ctrl_shift('S')}, .help = "Save as a new file",
         .run = [](CommandContext& c) { file_save_as(c.app, c.dialog); }},
        {.label = "Quit", .menu = Menu::File, .chords = {ctrl('Q')}, .help = "Quit",
         .run = [](CommandContext& c) { file_quit(c.app, c.window); }},
        // A setting rather than a command: "* " marks it while it is on.
        {.label = "Keep Everything", .menu = Menu::File,
         .run = [](CommandContext& c) { file_keep_everything(c.app); },
         .checked = [](const Velmora& app) { return app.keep_everything; }},
        // Edit
        {.label = "Cut", .menu = Menu::Edit, .chords = {ctrl('X')}, .help = "Cut the selected notes (they are copied)",
         .run = [](CommandContext& c) { edit_cut(c.app); }},
        {.label = "Undo", .menu = Menu::Edit, .chords = {repeating(ctrl('Z'))}, .help = "Undo",
         .run = [](CommandContext& c) { edit_undo(c.app); }},
        {.label = "Redo", .menu = Menu::Edit, .chords = {repeating(ctrl_shift('Z')), repeating(ctrl('Y'))},
         .help = "Redo", .run = [](CommandContext& c) { edit_redo(c.app); }},
        {.label = "Select All", .menu = Menu::Edit, .chords = {ctrl('A')}, .help = "Select every note of the track",
         .run = [](CommandContext& c) { edit_select_all(c.app); }},
        {.label = "Copy", .menu = Menu::Edit, .chords = {ctrl('C')}, .help = "Copy the selected notes",
         .run = [](CommandContext& c) { edit_copy(c.app); }},
        {.label = "Paste", .menu = Menu::Edit, .chords = {ctrl('V')},
         .help = "Paste the copied notes at the playhead (at the snap point before it while snapping)",
         .run = [](CommandContext& c) { edit_paste(c.app); }},
        {.label = "Duplicate", .menu = Menu::Edit, .chords = {ctrl('D')},
         .help = "Copy the selected notes right after them, by their length in whole beats",
         .run = [](CommandContext& c) { edit_duplicate(c.app); }},
        {.label = "Quantize", .menu = Menu::Edit, .chords = {key('Q')},
         .help = "Move the starts of the selected notes (of every note without a selection) to the nearest "
                 "snap point, or to a 1/16 grid while Snap is off",
         .run = [](CommandContext& c) { edit_quantize(c.app); }},
        // Control
        {.label = "Play", .menu = Menu::Control, .chords = {key(ImGuiKey_Space)},
         .help = "Play from the playhead, or stop", .run = [](CommandContext& c) { control_play(c.app); },
         .on_key = play_or_stop},
        {.label = "Stop", .menu = Menu::Control, .run = [](CommandContext& c) { control_stop(c.app); },
         .shown_keys = "Space"},
        {.label = "First", .menu = Menu::Control, .chords = {key(ImGuiKey_Home)}, .help = "Back to the start",
         .run = [](CommandContext& c) { control_first(c.app); }},
        {.label = "All Notes Off", .menu = Menu::Control, .chords = {key(ImGuiKey_Escape)},
         .help = "Close the open menu; with none open, silence every note (All Notes Off)",
         .run = [](CommandContext& c) { control_panic(c.app); },
         .on_key = [](CommandContext& c) { escape_key(c.app); }},
        {.label = "Metronome", .menu = Menu::Control, .chords = {key('M')},
         .help = "Metronome: a click on every beat while playing",
         .run = [](CommandContext& c) { control_metronome(c.app); },
         .checked = [](const Velmora& app) { return app.metronome; }},
        {.label = "Loop", .menu = Menu::Control, .chords = {key('L')},
         .help = "Loop: repeat the bars of the selected notes (with none, the whole song)",
         .run = [](CommandContext& c) { control_loop(c.app); },
         .checked = [](const Velmora& app) { return app.loop; }},
        {.label = "Record", .menu = Menu::Control, .chords = {key('R')},
         .help = "Record what the MIDI keyboard plays into the track, from the playhead after a bar of clicks; "
                 "again to stop",
         .run = [](CommandContext& c) { control_record(c.app); },
         .checked = [](const Velmora& app) { return app.take.has_value(); }},
        {.label = "Step Entry", .menu = Menu::Control, .chords = {key('E')},
         .help = "Step entry (while stopped): each key of the MIDI keyboard writes a note at the playhead, one snap "
                 "step long (an eighth without Snap); the playhead moves on once every key is up",
         .run = [](CommandContext& c) { control_step_entry(c.app); },
         .checked = [](const Velmora& app) { return app.step_entry.on; }},
        // View
        {.label = "Zoom In", .menu = Menu::View, .chords = {repeating(ctrl('=')), hidden(repeating(ctrl_shift('=')))},
         .help = "Zoom in (the time axis)", .run = [](CommandContext& c) { zoom_in(c.app.view); }},
        {.label = "Zoom Out", .menu = Menu::View, .chords = {repeating(ctrl('-'))}, .help = "Zoom out (the time axis)",
         .run = [](CommandContext& c) { zoom_out(c.app.view); }},
        {.label = "Zoom 100 %", .menu = Menu::View, .chords = {ctrl('0')}, .help = "Zoom 100 %, both axes",
         .run = [](CommandContext& c) { zoom_reset(c.app.view); }},
        {.label = "Snap", .menu = Menu::View, .chords = {key('G')},
         .help = "Snap to the next grid: Off, 1/4, 1/8, 1/16, 1/32, Bar",
         .run = [](CommandContext& c) { cycle_snap(c.app.view); }, .submenu = snap_submenu},
        {.label = "Other Tracks", .menu = Menu::View,
         .run = [](CommandContext& c) { c.app.view.other_tracks = !c.app.view.other_tracks; },
         .checked = [](const Velmora& app) { return app.view.other_tracks; }},
        {.label = "Note Names", .menu = Menu::View,
         .run = [](CommandContext& c) { c.app.view.note_names = !c.app.view.note_names; },
         .checked = [](const Velmora& app) { return app.view.note_names; }},
        {.label = "Velocity", .menu = Menu::View,
         .run = [](CommandContext& c) { c.app.view.velocity_lane = !c.app.view.velocity_lane; },
         .checked = [](const Velmora& app) { return app.view.velocity_lane; }},
        // Help
        {.label = "Keys and mouse", .menu = Menu::Help,
         .run = [](CommandContext& c) { c.app.help_window_open = true; }},
        // Keys only.
        {.label = "Delete", .chords = {key(ImGuiKey_Delete), key(ImGuiKey_Backspace)},
         .help = "Delete the selected notes", .run = [](CommandContext& c) { edit_delete(c.app); },
         .on_key =
             [](CommandContext& c) {
                 // During step entry Backspace steps back instead.
                 if (c.app.step_entry.on && pressed(key(ImGuiKey_Backspace), c.window)) return;
                 // Delete always lands here, and Backspace too outside step entry; any one pressed
                 // chord of the entry is enough to run this handler.
                 edit_delete(c.app);
             }},
        {.label = "Step Back", .chords = {key(ImGuiKey_Backspace)},
         .help = "During step entry: step back and remove the notes of the last step",
         .run =
             [](CommandContext& c) {
                 // Outside step entry Backspace does nothing here and is left to the Delete entry;
                 // both entries see the same press in the same frame, since every entry is tested.
                 if (c.app.step_entry.on) (void)step_back(c.app);
             }},
        {.label = "Note Up", .chords = {repeating(key(ImGuiKey_UpArrow))},
         .help = "Move the selected notes a semitone up", .run = [](CommandContext& c) { move_and_sound(c.app, 1, 0); }},
        {.label = "Note Down", .chords = {repeating(key(ImGuiKey_DownArrow))},
         .help = "Move the selected notes a semitone down",
         .run = [](CommandContext& c) { move_and_sound(c.app, -1, 0); }},
        {.label = "Octave Up", .chords = {repeating(shift(ImGuiKey_UpArrow))},
         .help = "Move the selected notes an octave up", .run = [](CommandContext& c) { move_and_sound(c.app, 12, 0); }},
        {.label = "Octave Down", .chords = {repeating(shift(ImGuiKey_DownArrow))},
         .help = "Move the selected notes an octave down",
         .run = [](CommandContext& c) { move_and_sound(c.app, -12, 0); }},
        {.label = "Step Right", .chords = {repeating(key(ImGuiKey_RightArrow))},
         .help = "Move the selected notes a beat later (a snap step while snapping)",
         .run = [](CommandContext& c) { move_by_steps(c.app, 1); }},
        {.label = "Step Left", .chords = {repeating(key(ImGuiKey_LeftArrow))},
         .help = "Move the selected notes a beat earlier (a snap step while snapping)",
         .run = [](CommandContext& c) { move_by_steps(c.app, -1); }},
        {.label = "Louder", .chords = {repeating(alt(ImGuiKey_UpArrow))},
         .help = "Velocity of the selected notes up by 8", .run = [](CommandContext& c) { edit_velocity(c.app, 8); }},
        {.label = "Softer", .chords = {repeating(alt(ImGuiKey_DownArrow))},
         .help = "Velocity of the selected notes down by 8", .run = [](CommandContext& c) { edit_velocity(c.app, -8); }},
        {.label = "A Little Louder", .chords = {repeating(alt_shift(ImGuiKey_UpArrow))},
         .help = "Velocity of the selected notes up by 1", .run = [](CommandContext& c) { edit_velocity(c.app, 1); }},
        {.label = "A Little Softer", .chords = {repeating(alt_shift(ImGuiKey_DownArrow))},
         .help = "Velocity of the selected notes down by 1", .run = [](CommandContext& c) { edit_velocity(c.app, -1); }},
    };
    // The same vector on every call; nothing adds to or removes from it after the first.
    return commands;
}

// Ctrl, Shift and Alt must each be down exactly when the chord asks for them, and a key index
// below zero (no key for the character) counts as not pressed.
bool pressed(const KeyChord& chord, const WindowHandle& window) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl != chord.ctrl || io.KeyShift != chord.shift || io.KeyAlt != chord.alt) return false;
    const int index = chord.printable != 0 ? window.key_code(chord.printable) : ImGui::GetKeyIndex(chord.named);
    return index >= 0 && ImGui::IsKeyPressed(index, chord.repeat);
}

// Text for the named keys the table and the help show; any other named key reads "?".
const char* named_key_text(ImGuiKey named) {
    switch (named) {
    case ImGuiKey_Delete: return "Delete";
    case ImGuiKey_Backspace: return "Backspace";
    case ImGuiKey_Space: return "Space";
    case ImGuiKey_Home: return "Home";
    case ImGuiKey_Escape: return "Escape";
    case ImGuiKey_UpArrow: return "Up";
    case ImGuiKey_DownArrow: return "Down";
    case ImGuiKey_LeftArrow: return "Left";
    case ImGuiKey_RightArrow: return "Right";
    case ImGuiKey_Enter: return "Enter";
    default: return "?";
    }
}

} // namespace

// A view of the static table, valid for the whole run.
std::span<const Command> command_table() { return table(); }

// A linear search by exact label; an unknown label aborts at once instead of returning something
// to run.
const Command& command(std::string_view label) {
    const auto& all = table();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Command& c) { return label == c.label; });
    if (found == all.end()) std::abort(); // a label the program does not declare
    return *found;
}

// Modifiers always come in the order Ctrl, Shift, Alt, then the key: ctrl_shift('S') reads
// "Ctrl+Shift+S". The repeat and hidden flags do not show.
std::string chord_text(const KeyChord& chord) {
    std::string text;
    if (chord.ctrl) text += "Ctrl+";
    if (chord.shift) text += "Shift+";
    if (chord.alt) text += "Alt+";
    if (chord.printable != 0) {
        text += chord.printable;
    } else {
        text += named_key_text(chord.named);
    }
    return text;
}

// A fixed text overrides the chords: Stop has no chord of its own but shows "Space". Otherwise the
// visible chords are joined by ", ", or only the first is kept when all is false: Redo shows
// "Ctrl+Shift+Z" in its menu and "Ctrl+Shift+Z, Ctrl+Y" with all.
std::string keys_text(const Command& command, bool all) {
    if (command.shown_keys != nullptr) return command.shown_keys;
    std::string text;
    for (const KeyChord& chord : command.chords) {
        if (chord.hidden) continue;
        if (!text.empty()) text += ", ";
        text += chord_text(chord);
        if (!all) break;
    }
    return text;
}

// The menu's entries are taken in table order; an entry with a submenu becomes a nested menu and
// is never run, and a checked entry gets the "* " mark with its label as the id, so the item keeps
// its identity while the mark comes and goes.
void menu_commands(Menu menu, CommandContext& context) {
    std::vector<const Command*> items;
    for (const Command& c : table()) {
        if (c.menu == menu) items.push_back(&c);
    }
    // Shortcuts line up right of the widest label.
    float widest = 0.0f;
    // Submenu titles count toward the width too, so every shortcut in the menu lines up in one
    // column.
    for (const Command* c : items) widest = std::max(widest, ImGui::CalcTextSize(c->label).x);
    const MenuColumn column(widest);
    for (const Command* c : items) {
        if (c->submenu != nullptr) {
            if (ImGui::BeginMenu(c->label)) {
                c->submenu(context);
                ImGui::EndMenu();
            }
            continue;
        }
        const std::string shown_keys = keys_text(*c, false);
        const char* shortcut = shown_keys.empty() ? nullptr : shown_keys.c_str();
        bool chosen = false;
        if (c->checked != nullptr) {
            const std::string label = marked(c->checked(context.app), c->label, c->label);
            chosen = menu_item(label.c_str(), shortcut, column);
        } else {
            chosen = menu_item(c->label, shortcut, column);
        }
        // A menu choice runs run, never on_key, so the menu's Play always plays and its All Notes
        // Off silences even when a menu is open.
        if (chosen) c->run(context);
    }
}

// Nothing runs while a text field takes the keys, so typing into it does not trigger commands;
// while the quit question is open its own keys answer it instead.
void run_key_commands(CommandContext& context) {
    if (ImGui::GetIO().WantTextInput) return;
    if (context.app.quit_question_open) return; // its own keys answer it
    // Every entry is tested, and each one with a pressed chord runs in the same frame, in table
    // order, so one press can run two commands: Backspace reaches both Delete's handler and Step
    // Back.
    for (const Command& c : table()) {
        const bool any = std::any_of(c.chords.begin(), c.chords.end(),
                                     [&](const KeyChord& chord) { return pressed(chord, context.window); });
        if (!any) continue;
        // A key handler, where present, takes the place of run for the keys only: Space toggles
        // and Escape closes menus first.
        if (c.on_key != nullptr) {
            c.on_key(context);
        } else {
            c.run(context);
        }
    }
}
