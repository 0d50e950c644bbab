// The keyboard: the shortcut of every command, the menu items that show
// them beside their labels, the handling of key presses whatever has the
// focus, and the "Keys and mouse" help window that lists every gesture.
#pragma once

#include <initializer_list>

#include "declare.h"
#include "platform.h"

// The shortcut texts as the menus and the help window show them.
namespace keys {
inline constexpr const char* NEW = "Ctrl+N";
inline constexpr const char* OPEN = "Ctrl+O";
inline constexpr const char* SAVE = "Ctrl+S";
inline constexpr const char* SAVE_AS = "Ctrl+Shift+S";
inline constexpr const char* QUIT = "Ctrl+Q";
inline constexpr const char* CUT = "Delete";
inline constexpr const char* UNDO = "Ctrl+Z";
inline constexpr const char* REDO = "Ctrl+Shift+Z";
inline constexpr const char* PLAY_STOP = "Space";
inline constexpr const char* FIRST = "Home";
inline constexpr const char* PANIC = "Escape";
inline constexpr const char* ZOOM_IN = "Ctrl+=";
inline constexpr const char* ZOOM_OUT = "Ctrl+-";
inline constexpr const char* ZOOM_RESET = "Ctrl+0";
inline constexpr const char* SNAP = "G";
} // namespace keys

// The x, from the menu's left edge, where the shortcuts of a menu's items
// line up: right of the widest label.
struct MenuColumn {
    MenuColumn(std::initializer_list<const char*> labels);
    float x = 0.0f;
};

// A menu item: its label exactly as given, as a push button, and the
// shortcut beside it, dimmed. True when chosen.
bool menu_item(const char* label, const char* shortcut, const MenuColumn& column);

// Runs the command of every shortcut pressed in this frame, unless the user
// is typing into a text field (the tempo's number box).
void keyboard_shortcuts(Velmora& app, WindowHandle& window, FileDialog& dialog);

// The Help menu's window listing every gesture and shortcut, while
// `app.help_window_open`.
void help_window(Velmora& app);
