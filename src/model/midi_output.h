// The one way the program makes sound: a MIDI output that delivers complete
// messages at once. The ALSA sequencer implements it; tests record the bytes.
// The output also says where its messages go and can be moved to another
// destination, which the Output menu and the following of a synthesiser that
// comes and goes use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "status.h"

// A destination port of the sequencer: its address and the names its
// program gave it.
struct OutputPort {
    int client = 0;
    int port = 0;
    std::string client_name;
    std::string port_name;

    friend bool operator==(const OutputPort&, const OutputPort&) = default;
};

// How the Output menu names a port: "128:0 Synth input port".
std::string port_label(const OutputPort& port);

// Whether two ports are the same address, whatever they are called now.
inline bool same_address(const OutputPort& a, const OutputPort& b) { return a.client == b.client && a.port == b.port; }
// Whether two ports are called the same, wherever they are now: a port that
// went away and came back under these names is the one that is followed.
inline bool same_names(const OutputPort& a, const OutputPort& b) {
    return a.client_name == b.client_name && a.port_name == b.port_name;
}

// One announcement of the sequencer about its clients and ports. `port` is
// unused for client announcements. `Lost` stands for announcements that
// could not be read: anything may have changed. `Subscription`: a
// subscription was made or removed; client and port are its sender's.
struct PortAnnouncement {
    enum class Kind : uint8_t {
        ClientStart,
        ClientExit,
        ClientChange,
        PortStart,
        PortExit,
        PortChange,
        Lost,
        Subscription
    };
    Kind kind = Kind::Lost;
    int client = 0;
    int port = 0;

    friend bool operator==(const PortAnnouncement&, const PortAnnouncement&) = default;
};

// Whether the announcement says that the port went away, by itself or with
// its client; the sequencer removes its subscriptions along with it.
inline bool announces_end_of(const PortAnnouncement& a, const OutputPort& port) {
    using Kind = PortAnnouncement::Kind;
    return a.client == port.client && ((a.kind == Kind::PortExit && a.port == port.port) || a.kind == Kind::ClientExit);
}

// Whether anything can sound what the output sends, as far as the sequencer
// tells. The kernel's "Midi Through" ports pass MIDI on to the ports
// subscribed to them and sound nothing themselves; any other destination
// counts as a synthesiser, since the sequencer does not say what a port is.
enum class Hearing : uint8_t {
    Likely,          // a synthesiser, or a through port that passes the MIDI on
    ThroughToNobody, // sent to a through port that nobody takes MIDI from
    NoSynthesiser,   // no destination but through ports, or none at all
};

struct MidiOutput {
    virtual ~MidiOutput() = default;
    // Delivers one complete message with its own status byte. Callers
    // ignore the result: a message that cannot be delivered is lost.
    virtual Status send_message(std::span<const uint8_t> bytes) = 0;

    // An output that can go nowhere else (a test's recorder, the silent
    // output of a tool) keeps the defaults below: nothing to choose from and
    // no destination to name.

    // The destination ports that take MIDI, read afresh, in ascending client
    // then port order.
    virtual std::vector<OutputPort> destinations() { return {}; }
    // Where messages go now; nothing while that port has gone away.
    virtual std::optional<OutputPort> connected() const { return std::nullopt; }
    // Sends every later message to `to` instead. On failure the output stays
    // connected as it was.
    virtual Status connect(const OutputPort& to) {
        return Status::failure("there is nothing to connect to " + port_label(to));
    }
    // Follows the connected port: notices that it went away, and connects
    // again when a port with the same client and port names appears.
    virtual void take_announcement(const PortAnnouncement&) {}
    // Whether what is sent can be heard, as it stood at the last
    // announcement or change of connection.
    virtual Hearing hearing() { return Hearing::Likely; }

    // A Note Off with velocity 0 for every key of every channel, channel by
    // channel, keys ascending: 2048 messages whatever sounds, for
    // synthesisers that were played by others too or missed a message.
    virtual void silence_every_key();
};

inline std::string port_label(const OutputPort& port) {
    return std::to_string(port.client) + ":" + std::to_string(port.port) + " " + port.port_name;
}

inline void MidiOutput::silence_every_key() {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (uint8_t key = 0; key < 128; ++key) {
            const uint8_t off[] = {static_cast<uint8_t>(0x80 + channel), key, 0};
            (void)send_message(off);
        }
    }
}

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

inline Status control_change(MidiOutput& out, uint8_t channel, uint8_t controller, uint8_t value) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0xB0 + (channel & 0x0F)), controller, value};
    return out.send_message(bytes);
}

// A pitch bend of 14 bits, given as its two 7-bit halves as they are sent.
inline Status pitch_bend(MidiOutput& out, uint8_t channel, uint8_t low, uint8_t high) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0xE0 + (channel & 0x0F)), low, high};
    return out.send_message(bytes);
}

inline Status key_pressure(MidiOutput& out, uint8_t channel, uint8_t key, uint8_t pressure) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0xA0 + (channel & 0x0F)), key, pressure};
    return out.send_message(bytes);
}

inline Status channel_pressure(MidiOutput& out, uint8_t channel, uint8_t pressure) {
    const uint8_t bytes[] = {static_cast<uint8_t>(0xD0 + (channel & 0x0F)), pressure};
    return out.send_message(bytes);
}

} // namespace midi
