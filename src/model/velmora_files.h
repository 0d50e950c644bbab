// The song's side of Standard MIDI Files: the import and export of the
// application record on bytes in memory, and the file system around them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "declare.h"
#include "status.h"

// Replaces the song with the file held in `bytes`; on failure the record is
// left exactly as it was.
Status import_midi_bytes(Velmora& app, std::span<const uint8_t> bytes);

// The song as a complete Standard MIDI File.
Outcome<std::vector<uint8_t>> export_midi_bytes(const Velmora& app);

// The whole file, or the operating system's message.
Outcome<std::vector<uint8_t>> read_whole_file(const std::string& path);

// Replaces the file at `path` with `bytes`, or leaves it as it was.
Status replace_file(const std::string& path, std::span<const uint8_t> bytes);
