// The ALSA sequencer output: a client with one port, subscribed at start to
// the first destination port that takes MIDI, later to the one the user
// chooses, and again to that port when it comes back after it went away.
#pragma once

#include <memory>
#include <string>

#include "midi_output.h"

// The client and port names other programs see (aconnect -l, a synthesiser's
// connection list). Users' scripts and saved connections find the program by
// them, so they stay exactly as they are, odd as the client name may look.
inline constexpr const char* SEQUENCER_CLIENT_NAME = "My Test Output";
inline constexpr const char* SEQUENCER_PORT_NAME = "Velmora Port";

struct SequencerClient;

// Opens the client and its port and subscribes it. A failure names the step
// that failed. The client is opened for reading too; `client`, when given,
// gets a share of it for the keyboard's port.
Outcome<std::unique_ptr<MidiOutput>> open_sequencer_output(const std::string& client_name,
                                                           const std::string& port_name,
                                                           std::shared_ptr<SequencerClient>* client = nullptr);

// What the user can do about a failure of open_sequencer_output, told where
// standard error goes unseen; empty when there is nothing to suggest.
std::string opening_advice(const std::string& failure);
