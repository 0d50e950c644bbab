// The user's commands, each declared once: its label, the menu it stands in,
// its keys, the line the Keys window gives it and what it runs. The menus,
// the keyboard and the Keys window all read this one table, so a command is
// added, renamed or given another key in one place.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <vector>

#include "declare.h"
#include "platform.h"

// What a command may act on.
struct CommandContext {
    Velmora& app;
    WindowHandle& window;
    FileDialog& dialog;
};

// The menus whose items come from the table; a command in no menu is
// reached by its keys only.
enum class Menu : uint8_t { None, File, Edit, Control, View, Help };

// One key with the modifiers it needs, all others up. A printable key is
// named by its character (letters upper case), any other by its ImGui name.
struct KeyChord {
    char printable = 0;
    ImGuiKey named = ImGuiKey_COUNT;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    // Held down, the key repeats the command.
    bool repeat = false;
    // An alias that works but is not shown (Ctrl+Shift+= beside Ctrl+=).
    bool hidden = false;
};

struct Command {
    const char* label = "";
    Menu menu = Menu::None;
    std::vector<KeyChord> chords{};
    // What the Keys window says the command does.
    const char* help = "";
    // Chosen from its menu, or a key pressed when `on_key` is unset.
    void (*run)(CommandContext&) = nullptr;
    // A key press when it does more than the menu item (Space plays or stops).
    void (*on_key)(CommandContext&) = nullptr;
    // A setting the item turns on and off, marked "* " while on.
    bool (*checked)(const Velmora&) = nullptr;
    // An item that opens a submenu of its own instead of running.
    void (*submenu)(CommandContext&) = nullptr;
    // Keys shown beside the item that belong to another command (Stop shows
    // Space, which Play's row owns).
    const char* shown_keys = nullptr;
};

// Every command, in menu order within each menu.
std::span<const Command> command_table();

// The command of that label; the program's own labels are all in the table.
const Command& command(std::string_view label);

// A key chord as the user reads it: "Ctrl+Shift+Z", "Delete", "G".
std::string chord_text(const KeyChord& chord);
// All of a command's shown chords, "Ctrl+Shift+Z, Ctrl+Y"; for the menu, the
// first one only.
std::string keys_text(const Command& command, bool all);

// Draws the items of one menu, in table order, and runs the chosen one.
void menu_commands(Menu menu, CommandContext& context);

// Runs the command of every key chord pressed this frame, unless the user is
// typing into a text field (the tempo's number box).
void run_key_commands(CommandContext& context);
