// The notice after an Open that passed over events of the file: how many of
// each kind, what Save writes, and the button that opens the file again
// keeping everything.
#pragma once

#include <string>
#include <vector>

#include "declare.h"

// The notice's title and button, as the user sees them.
inline constexpr const char* DROPPED_NOTICE_TITLE = "Not kept";
inline constexpr const char* KEEP_EVERYTHING_BUTTON = "Keep Everything";

// One line per kind that was passed over ("12 controllers", "1 pitch bend"),
// in the notice's order.
std::vector<std::string> dropped_lines(const DroppedEvents& dropped);

// The notice, at the window's top right, while `app.dropped_notice_path`
// names the file just opened.
void dropped_notice(Velmora& app);
