// The per-frame composition of the window: the top panel with the menu bar,
// the central panel with the piano roll, the Tempo window and the preview.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "declare.h"
#include "resolution.h"
#include "platform.h"

// Lays out one whole frame from the record. Needs a current ImGui context
// between NewFrame and Render.
void update(Velmora& app, WindowHandle& window, FileDialog& dialog);

// A menu item's label with the "* " mark in front when it stands for the
// current value. The id after "###" does not change with the mark, so a
// button keeps its identity (and a click in progress) when the mark moves.
std::string marked(bool mark, const std::string& text, const std::string& id);

// Keeps the next window (a help or message window) inside the program's
// window, however small: it is made no larger than the window less a
// margin, and what does not fit scrolls within it.
void keep_next_window_inside();
// Moves the current window, between its Begin and End, back inside.
void keep_window_inside();
// The widest content such a window has room for.
float inside_width();

void menu_bar(Velmora& app, WindowHandle& window, FileDialog& dialog);
// Whether the user took hold of the slider or the number box this frame, and
// whether they let go.
struct TempoEdit {
    bool began = false;
    bool ended = false;
};
TempoEdit tempo_window(uint32_t& tempo);

// The contents of the open "Instrument" menu: one submenu per group.
void instrument_menu_items(Velmora& app);

// The "Output" menu with its title.
void output_menu(Velmora& app);
// The Input menu, after the Output menu.
void input_menu(Velmora& app);

// The notice that nothing will be heard, while the output says so.
void sound_notice(Velmora& app);

// What a press of Escape does: close the open menus, or with none open,
// Control > All Notes Off. Runs before the menus are drawn.
void escape_key(Velmora& app);
