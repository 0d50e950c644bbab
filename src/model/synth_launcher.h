// A synthesiser the program can start for the user when none runs, offered
// as Output > "Start FluidSynth". The program's starts a FluidSynth process
// (src/platform/fluidsynth.*); the record of a tool or a test has none, or
// a stand-in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi_output.h"
#include "status.h"

// What became of a synthesiser being started since it was last looked at.
struct SynthProgress {
    // Its port has appeared: the output should move there.
    std::optional<OutputPort> port;
    // It did not come up, and why, for the user; empty otherwise.
    std::string failure;
};

struct SynthLauncher {
    virtual ~SynthLauncher() = default;
    // Whether it can be started here: the synthesiser and a General MIDI
    // sound font are installed.
    virtual bool installed() = 0;
    // Starts it; nothing when it is starting already. The output moves to
    // its port once that appears (see `look_after`).
    virtual Status start() = 0;
    // Whether it has been started and is still coming up. Until it is up,
    // it must be looked after every tenth of a second or so.
    virtual bool starting() const = 0;
    // Looks after the synthesiser started: its port once it has appeared
    // among the destinations (which it lists by `destinations` only while it
    // waits for one), or why it did not come up. Cheap when nothing starts.
    virtual SynthProgress look_after(const std::function<std::vector<OutputPort>()>& destinations) = 0;
};
