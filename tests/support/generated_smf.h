// Standard MIDI Files of any size made up for tests and benchmarks, shaped
// like real multi-track songs, so that huge songs need not be kept as files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A format 1 file of exactly `events` events (End of Track included) in
// `tracks` tracks (1..16), track t on channel t, 480 ticks per quarter note.
// Notes come alone and as three-note chords, in running status, ended by
// note-offs and by velocity-0 note-ons; between them are controller changes,
// pitch bends, text events, and in the first track tempo changes. Every note
// of a key and channel ends before the next begins. The same arguments and
// seed give the same bytes.
std::vector<uint8_t> generated_smf(size_t events, int tracks = 16, uint32_t seed = 12345);
