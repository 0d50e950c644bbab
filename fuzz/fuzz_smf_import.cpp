// libFuzzer target: the import (parse and merge) on arbitrary bytes. Whatever
// loads is also saved and loaded again, which must give the same events in
// the same order.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "declare.h"
#include "null_output.h"
#include "velmora_files.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Velmora app(std::make_unique<NullOutput>());
    const Status status = import_midi_bytes(app, std::span<const uint8_t>(data, size));
    if (!status.ok()) {
        check(status.message().rfind("invalid midi: ", 0) == 0);
        check(app.notes.empty() && app.tempo == 375000 && app.resolution == 480);
        return 0;
    }
    for (size_t i = 1; i < app.notes.size(); ++i) check(app.notes[i - 1].tick <= app.notes[i].tick);

    auto saved = export_midi_bytes(app);
    if (!saved.ok()) return 0; // a gap too long for one chunk, which the merge can create
    Velmora again(std::make_unique<NullOutput>());
    check(import_midi_bytes(again, saved.value()).ok());
    // The saved file holds one tempo, the record's, at its head; every
    // other event comes back as it was, from the file's one chunk.
    check(!again.notes.empty() && again.notes[0] == MidiNote{});
    size_t next = 1;
    for (const MidiNote& note : app.notes) {
        if (note.kind == EventKind::Tempo) continue;
        MidiNote expected = note;
        expected.file_track = 0;
        check(next < again.notes.size() && again.notes[next] == expected);
        ++next;
    }
    check(next == again.notes.size());
    check(again.tempo == (app.tempo & 0xFFFFFF) && again.resolution == app.resolution);
    return 0;
}
