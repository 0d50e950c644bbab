// An output that drops every message: the record of a tool, a benchmark or a
// test that plays nothing still needs one.
#pragma once

#include "midi_output.h"

struct NullOutput final : MidiOutput {
    Status send_message(std::span<const uint8_t>) override { return Status::success(); }
};
