// The song's side of Standard MIDI Files: the import and export of the
// application record on bytes in memory. The record's import_midi and
// export_midi add the file system (file_io.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "declare.h"
#include "status.h"

// Replaces the song with the file held in `bytes`; on failure the record is
// left exactly as it was. With `keep_everything` every event of the file is
// kept; otherwise notes, program changes and tempo changes, and `dropped`
// counts what was passed over.
Status import_midi_bytes(Velmora& app, std::span<const uint8_t> bytes);

// The song as a format 0 Standard MIDI File: one track chunk holding the
// record's tempo, then the song's notes and program changes in list order;
// with `keep_everything`, every event of the song in list order.
Outcome<std::vector<uint8_t>> export_midi_bytes(const Velmora& app);
