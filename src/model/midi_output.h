// The one way the program makes sound: a MIDI output that delivers complete
// messages at once. The ALSA sequencer implements it; tests record the bytes.
#pragma once

#include <cstdint>
#include <span>

#include "status.h"

struct MidiOutput {
    virtual ~MidiOutput() = default;
    // Delivers one complete message with its own status byte. Callers
    // ignore the result: a message that cannot be delivered is lost.
    virtual Status send_message(std::span<const uint8_t> bytes) = 0;
};

namespace midi {

inline Status note_on(MidiOutput& out, uint8_t channel, uint8_t key, uint8_t velocity) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0x90 + (channel & 0x0F)), key, velocity};
    return out.send_message(bytes);
}

inline Status note_off(MidiOutput& out, uint8_t channel, uint8_t key, uint8_t velocity) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0x80 + (channel & 0x0F)), key, velocity};
    return out.send_message(bytes);
}

inline Status program_change(MidiOutput& out, uint8_t channel, uint8_t program) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0xC0 + (channel & 0x0F)), program};
    return out.send_message(bytes);
}

} // namespace midi
