// The per-frame composition of the window: the top panel with the menu bar,
// the central panel with the piano roll, the Tempo window and the preview.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "declare.h"
#include "platform.h"

// Lays out one whole frame from the record. Needs a current ImGui context
// between NewFrame and Render.
void update(Velmora& app, WindowHandle& window, FileDialog& dialog);

// A menu item's label with the "* " mark in front when it stands for the
// current value. The id after "###" does not change with the mark, so a
// button keeps its identity (and a click in progress) when the mark moves.
std::string marked(bool mark, const std::string& text, const std::string& id);

void menu_bar(Velmora& app, WindowHandle& window, FileDialog& dialog);
void tempo_window(uint32_t& tempo);

// The Resolution menu's choices, in ticks per quarter note.
inline constexpr std::array<uint16_t, 6> RESOLUTION_CHOICES = {96, 192, 384, 480, 960, 1920};

// Rescales every event's tick to the new resolution and sets it, so that
// every event keeps its time and its place in the bar.
void change_resolution(Velmora& app, uint16_t resolution);
