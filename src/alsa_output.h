// The ALSA sequencer output: a client with one port, subscribed to the first
// destination port that takes MIDI.
#pragma once

#include <memory>
#include <string>

#include "midi_output.h"

// Opens the client and its port and subscribes it. A failure names the step
// that failed.
Outcome<std::unique_ptr<MidiOutput>> open_sequencer_output(const std::string& client_name,
                                                           const std::string& port_name);
