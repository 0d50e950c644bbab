// Texts that tell the user what the song holds where the roll alone would
// not: each track's instrument and notes in the Track menu, and which tracks
// have notes when the current one has none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "declare.h"

// What a track holds, as its Track menu item shows it beside "Track N": its
// instrument and its number of notes ("41 Viola, 12 notes").
std::string track_summary(const Velmora& app, uint8_t channel);

// The hint over an empty track's grid: none while the current track has
// notes or the whole song has none.
std::optional<std::string> empty_track_hint_text(const Velmora& app);

// Draws the hint, if any, over the visible grid of the scroll area being
// laid out. It is drawn only, never an item, so it takes no click.
void empty_track_hint(const Velmora& app);
