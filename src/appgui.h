// The per-frame composition of the window: the top panel with the menu bar,
// the central panel with the piano roll, the Tempo window and the preview.
#pragma once

#include <cstdint>

#include "declare.h"
#include "platform.h"

// Lays out one whole frame from the record. Needs a current ImGui context
// between NewFrame and Render.
void update(Velmora& app, WindowHandle& window, FileDialog& dialog);

void menu_bar(Velmora& app, WindowHandle& window, FileDialog& dialog);
void tempo_window(uint32_t& tempo);
