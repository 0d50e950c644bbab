// The ALSA sequencer input: a second port of the output's client, which the
// ports the user chooses (MIDI keyboards, other programs) are subscribed to,
// read by a thread of its own that passes what arrives to the keyboard route.
#pragma once

#include <memory>

#include "keyboard_input.h"
#include "midi_input.h"

struct SequencerClient;

// The port as other programs see it (aconnect -o lists it under the output's
// client), and the reading thread's name.
inline constexpr const char* INPUT_PORT_NAME = "Velmora Input";
inline constexpr const char* INPUT_THREAD_NAME = "keyboard";

// Creates the port on `client` and starts reading it; what arrives goes to
// `route`, which must outlast the input.
Outcome<std::unique_ptr<MidiInput>> open_sequencer_input(std::shared_ptr<SequencerClient> client,
                                                         KeyboardRoute& route);
