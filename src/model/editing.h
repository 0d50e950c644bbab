// Editing the notes of a track through the note index: where a new note
// goes, moving and cutting one note. The piano roll's gestures, its keys and
// its commands all edit through these, so they refuse the same things.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "declare.h"

// Where a new note of a key goes: its ticks, and whether its note-on comes
// first among the events of its tick (it begins right after another note of
// the key ended) or last.
struct NotePlacement {
    uint64_t start = 0;
    uint64_t end = 0;
    bool on_first_at_tick = false;
};

// The span a new note of `key` on `channel` asked for s..e gets: shortened
// to begin after a note of the key (any channel) that ends inside it and to
// end before one that begins inside it. None when no room is left, when the
// span is empty or reversed, or when it would reach into a note of the key on
// the same channel. `ignoring` holds the events of a note about to be
// removed (a moved note), its note-on first (NoteIndex::events_of).
std::optional<NotePlacement> place_note(const EventList& notes, uint64_t s, uint64_t e, uint8_t key,
                                        uint8_t channel, std::span<const OrderKey> ignoring = {});

// A note's tick moved by `by` ticks as a signed tick, which may lie before
// the song's start; both ends of the signed range hold instead of wrapping.
int64_t shifted_tick(uint64_t tick, int64_t by);

// Puts a placed note's note-on (velocity 127 unless told) and note-off
// (velocity 0 unless told) into the song; returns its note-on's key.
OrderKey insert_placed_note(EventList& notes, const NotePlacement& placed, uint8_t key, uint8_t channel,
                            uint8_t velocity = 127, uint8_t release = 0);

// The note of the channel's note list that `selected_note` names, if any.
std::optional<IndexedNote> selected_note_of(const Velmora& app, uint8_t channel);

// Removes a note's events: its note-on and every end it has.
void cut_note(Velmora& app, uint8_t channel, const IndexedNote& note);

// Makes the note anew on `key` from `start` to `end` (ticks, negative ones
// taken as 0), and selects it. Refused, with nothing changed, where there is
// no room for it: returns the new note-on's key when it moved.
std::optional<OrderKey> move_note(Velmora& app, uint8_t channel, const IndexedNote& note, int64_t start,
                                  int64_t end, uint8_t key);
