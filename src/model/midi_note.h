// One timed MIDI event of the song, and the key that orders the song's
// events.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>

// The first four kinds are all a song keeps of a file by default. The rest
// are kept only when a file is opened keeping everything; their numbers come
// after the first four's, which never change.
enum class EventKind : uint8_t {
    Tempo = 0,
    NoteOn = 1,
    NoteOff = 2,
    ProgramChange = 3,
    Controller = 4,      // `key` the controller number, `velocity` its value
    PitchBend = 5,       // `key` the low seven bits, `velocity` the high seven
    KeyPressure = 6,     // `key`, `velocity` the pressure
    ChannelPressure = 7, // `key` the pressure (its one data byte)
    SysEx = 8,           // its bytes lie in the song's store (EventBytes)
    Meta = 9,            // its bytes lie in the song's store; tempo changes are Tempo
};

// One timed event of the song. A Tempo event marks where the file changed its
// tempo; the tempo in force at the start lives in Velmora::tempo, and the
// value of this change in the bytes after `kind` (tempo_value).
struct MidiNote {
    uint64_t file_track = 0;
    uint64_t tick = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t channel = 0;
    uint8_t program = 0;
    EventKind kind = EventKind::Tempo;
    // Three bytes that the record's alignment leaves over after `kind`, so
    // that they cost nothing: the 24-bit value of a Tempo event, and the low
    // 24 bits of where a SysEx or Meta event's bytes begin in the song's
    // store (`program` holds the high 8).
    std::array<uint8_t, 3> more{};

    friend bool operator==(const MidiNote&, const MidiNote&) = default;

    // A note-on with a velocity begins a note; a note-off, or a note-on with
    // velocity 0, ends one. Events of every other kind do neither, whatever
    // their key and velocity fields hold.
    bool begins_note() const { return kind == EventKind::NoteOn && velocity > 0; }
    bool ends_note() const { return kind == EventKind::NoteOff || (kind == EventKind::NoteOn && velocity == 0); }

    uint32_t tempo_value() const { return low24(); }
    void set_tempo_value(uint32_t tempo) { set_low24(tempo); }
    uint32_t data_offset() const { return uint32_t{program} << 24 | low24(); }
    void set_data_offset(uint32_t offset) {
        program = static_cast<uint8_t>(offset >> 24);
        set_low24(offset);
    }

private:
    uint32_t low24() const { return uint32_t{more[0]} << 16 | uint32_t{more[1]} << 8 | more[2]; }
    void set_low24(uint32_t value) {
        more = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    }
};
static_assert(sizeof(MidiNote) == 24, "the event list's memory is counted in records of 24 bytes");

// The channel message an event stands for, as playback sends it and a file
// holds it: the status byte with the event's channel, then one or two data
// bytes. Tempo changes, system exclusive and meta events are none.
struct ChannelMessage {
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;
};

inline std::optional<ChannelMessage> channel_message(const MidiNote& event) {
    const auto three = [&](uint8_t base, uint8_t data1, uint8_t data2) {
        return ChannelMessage{{static_cast<uint8_t>(base | (event.channel & 0x0F)), data1, data2}, 3};
    };
    const auto two = [&](uint8_t base, uint8_t data) {
        return ChannelMessage{{static_cast<uint8_t>(base | (event.channel & 0x0F)), data, 0}, 2};
    };
    switch (event.kind) {
    case EventKind::NoteOn: return three(0x90, event.key, event.velocity);
    case EventKind::NoteOff: return three(0x80, event.key, event.velocity);
    case EventKind::ProgramChange: return two(0xC0, event.program);
    case EventKind::Controller: return three(0xB0, event.key, event.velocity);
    case EventKind::PitchBend: return three(0xE0, event.key, event.velocity);
    case EventKind::KeyPressure: return three(0xA0, event.key, event.velocity);
    case EventKind::ChannelPressure: return two(0xD0, event.key);
    case EventKind::Tempo:
    case EventKind::SysEx:
    case EventKind::Meta: return std::nullopt;
    }
    return std::nullopt;
}

// Where an event stands in the song: its tick, then an order number that
// tells events of one tick apart in the order of the list. Unlike a
// position, it does not change when events are added or removed elsewhere.
struct OrderKey {
    uint64_t tick = 0;
    uint64_t seq = 0;
    friend auto operator<=>(const OrderKey&, const OrderKey&) = default;
};
