// One timed MIDI event of the song, and the key that orders the song's
// events.
#pragma once

#include <compare>
#include <cstdint>

enum class EventKind : uint8_t { Tempo = 0, NoteOn = 1, NoteOff = 2, ProgramChange = 3 };

// One timed event of the song. Tempo events only mark where the file changed
// its tempo; the value itself lives in Velmora::tempo.
struct MidiNote {
    uint64_t file_track = 0;
    uint64_t tick = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t channel = 0;
    uint8_t program = 0;
    EventKind kind = EventKind::Tempo;

    friend bool operator==(const MidiNote&, const MidiNote&) = default;

    // A note-on with a velocity begins a note; a note-off, or a note-on with
    // velocity 0, ends one. Tempo and program changes do neither, whatever
    // their key and velocity fields hold.
    bool begins_note() const { return kind == EventKind::NoteOn && velocity > 0; }
    bool ends_note() const { return kind == EventKind::NoteOff || (kind == EventKind::NoteOn && velocity == 0); }
};

// Where an event stands in the song: its tick, then an order number that
// tells events of one tick apart in the order of the list. Unlike a
// position, it does not change when events are added or removed elsewhere.
struct OrderKey {
    uint64_t tick = 0;
    uint64_t seq = 0;
    friend auto operator<=>(const OrderKey&, const OrderKey&) = default;
};
