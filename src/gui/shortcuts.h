// The menu items that show a command's keys beside its label, and the
// "Keys and mouse" help window that lists every gesture and key.
#pragma once

#include "declare.h"
#include "platform.h"

// The x, from the menu's left edge, where the shortcuts of a menu's items
// line up: right of the widest label.
struct MenuColumn {
    explicit MenuColumn(float widest_label);
    float x = 0.0f;
};

// A menu item: its label exactly as given, as a push button, and the
// shortcut beside it, dimmed. True when chosen.
bool menu_item(const char* label, const char* shortcut, const MenuColumn& column);

// The Help menu's window listing every gesture and shortcut, while
// `app.help_window_open`.
void help_window(Velmora& app);
