// The one way notes come in from outside: the sequencer ports the program
// listens to (MIDI keyboards, other programs). The ALSA sequencer implements
// it; a test or a tool has none.
#pragma once

#include <vector>

#include "midi_output.h"
#include "status.h"

// A port the program can listen to has the same address and names as a
// destination.
using InputPort = OutputPort;

struct MidiInput {
    virtual ~MidiInput() = default;
    // The ports that can be read from, but the program's own, read afresh,
    // in ascending client then port order.
    virtual std::vector<InputPort> sources() = 0;
    // The ports listened to, in the order they were chosen, with whether
    // each is there now; one that went away is still followed.
    struct Listened {
        InputPort port;
        bool present = true;
    };
    virtual std::vector<Listened> listened() const = 0;
    // Whether `port` is among those listened to and there now.
    static bool listens_to(const std::vector<Listened>& listened, const InputPort& port) {
        for (const Listened& l : listened) {
            if (l.present && same_address(l.port, port)) return true;
        }
        return false;
    }
    // Starts or stops listening to a port. A failure leaves things as they
    // were.
    virtual Status listen(const InputPort& port) = 0;
    virtual void stop_listening(const InputPort& port) = 0;
    // Follows the ports listened to: notices that one went away, and
    // listens again when a port with its client and port names appears.
    virtual void take_announcement(const PortAnnouncement& announcement) = 0;
};
