// libFuzzer target: the import (parse and merge) on arbitrary bytes. Whatever
// loads is also saved and loaded again, which must give the same events in
// the same order; and so, keeping everything, read, saved and read again,
// the same song and, saved again, the same bytes.
#include <algorithm>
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

// Two songs hold the same events: every field but the file track, and the
// bytes of sysex and meta events.
bool same_events(const Velmora& a, const Velmora& b, size_t skip_in_b) {
    if (a.notes.size() + skip_in_b != b.notes.size()) return false;
    auto other = b.notes.begin();
    for (size_t i = 0; i < skip_in_b; ++i) ++other;
    for (const MidiNote& note : a.notes) {
        MidiNote x = note;
        MidiNote y = *other;
        const auto bytes_x = a.notes.data_of(x);
        const auto bytes_y = b.notes.data_of(y);
        if (!std::equal(bytes_x.begin(), bytes_x.end(), bytes_y.begin(), bytes_y.end())) return false;
        x.file_track = y.file_track = 0;
        if (x.kind == EventKind::SysEx || x.kind == EventKind::Meta) x.set_data_offset(0), y.set_data_offset(0);
        if (!(x == y)) return false;
        ++other;
    }
    return true;
}

void keeping_everything(std::span<const uint8_t> bytes) {
    Velmora app(std::make_unique<NullOutput>());
    app.keep_everything = true;
    if (!import_midi_bytes(app, bytes).ok()) return;
    auto saved = export_midi_bytes(app);
    if (!saved.ok()) return;
    Velmora again(std::make_unique<NullOutput>());
    again.keep_everything = true;
    check(import_midi_bytes(again, saved.value()).ok());
    // A song without a tempo at its start was given one ahead of everything.
    const bool added = again.notes.size() == app.notes.size() + 1;
    check(same_events(app, again, added ? 1 : 0));
    check(again.tempo == (app.tempo & 0xFFFFFF) && again.resolution == app.resolution);
    auto twice = export_midi_bytes(again);
    check(twice.ok() && twice.value() == saved.value());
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
    MidiNote tempo_at_head;
    tempo_at_head.set_tempo_value(app.tempo & 0xFFFFFF);
    check(!again.notes.empty() && again.notes[0] == tempo_at_head);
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
    keeping_everything(std::span<const uint8_t>(data, size));
    return 0;
}
