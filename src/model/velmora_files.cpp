// Reading a Standard MIDI File into the song and writing the song out as one;
// the files themselves are read and written by file_io.
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "file_io.h"
#include "smf.h"
#include "velmora_files.h"

namespace {

// A note-on of velocity 0 stays a note-on: the piano roll and playback tell
// the two apart themselves. Made in one expression without branching on the
// event's type, as it is for every event of a file.
MidiNote to_midi_note(size_t track, const smf::Event& event) {
    const bool note = event.type == smf::EventType::NoteOn || event.type == smf::EventType::NoteOff;
    const bool program = event.type == smf::EventType::ProgramChange;
    EventKind kind = EventKind::Tempo;
    if (event.type == smf::EventType::NoteOn) kind = EventKind::NoteOn;
    if (event.type == smf::EventType::NoteOff) kind = EventKind::NoteOff;
    if (program) kind = EventKind::ProgramChange;
    return MidiNote{track,
                    event.tick,
                    note ? event.data1 : uint8_t{0},
                    note ? event.data2 : uint8_t{0},
                    event.channel,
                    program ? event.data1 : uint8_t{0},
                    kind};
}

} // namespace

Status import_midi_bytes(Velmora& app, std::span<const uint8_t> bytes) {
    auto parsed = smf::read(bytes);
    if (!parsed.ok()) return Status::failure(parsed.message());
    const smf::File& file = parsed.value();

    // The new song is built beside the old one and takes its place only once
    // it is whole: running out of memory half way keeps the old song. The
    // event list is filled chunk by chunk and taken over without a copy.
    EventList song;
    uint32_t tempo = app.tempo;
    std::array<uint8_t, 16> programs = app.track_programs;
    EventList::Filler filler(song);
    smf::merge_by_tick(file, [&](size_t track, const smf::Event& event) {
        filler.add(to_midi_note(track, event), event.type != smf::EventType::Other);
        if (event.type == smf::EventType::Tempo) tempo = event.tempo;
        if (event.type == smf::EventType::ProgramChange) programs[event.channel] = event.data1;
    });
    filler.finish();

    app.notes.replace_with(std::move(song));
    // The selected notes belonged to the song that is gone.
    app.editor.selection.assign(app.editor.selection.channel, {});
    if (file.header.metrical()) app.resolution = file.header.ticks_per_quarter();
    app.tempo = tempo;
    app.track_programs = programs;
    app.initial_scroll = true;
    app.rewind = true;
    return Status::success();
}

// The whole song goes into one track chunk in the order of the event list,
// whichever chunk of a read file an event came from. Spreading a read song
// back over its chunks would let the next read merge events of equal ticks
// in another order, so that a note-off and the next note-on of the same key
// could change places.
Outcome<std::vector<uint8_t>> export_midi_bytes(const Velmora& app) {
    std::vector<smf::TrackBuilder> chunks(1);
    smf::TrackBuilder& chunk = chunks[0];
    chunk.events.reserve(app.notes.size() + 2);
    Status status = chunk.add(0, smf::FileEvent::set_tempo(app.tempo));
    uint64_t last_tick = 0;
    for (const MidiNote& note : app.notes) {
        if (!status.ok()) return status;
        last_tick = note.tick;
        switch (note.kind) {
        case EventKind::NoteOn:
            status = chunk.add(note.tick, smf::FileEvent::note_on(note.channel, note.key, note.velocity));
            break;
        case EventKind::NoteOff:
            status = chunk.add(note.tick, smf::FileEvent::note_off(note.channel, note.key, note.velocity));
            break;
        case EventKind::ProgramChange:
            status = chunk.add(note.tick, smf::FileEvent::program_change(note.channel, note.program));
            break;
        case EventKind::Tempo: break; // the file's one tempo is the record's
        }
    }
    if (!status.ok()) return status;
    status = chunk.add(last_tick, smf::FileEvent::end_of_track());
    if (!status.ok()) return status;
    return smf::encode(0, app.resolution, chunks);
}

namespace {

// Memory runs out as a failure with the system's text, like any other:
// the song and the file are kept, and the program goes on.
template <class Operation>
Status unless_out_of_memory(Operation operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return Status::failure(std::strerror(ENOMEM));
    } catch (const std::length_error&) {
        return Status::failure(std::strerror(ENOMEM));
    }
}

} // namespace

Status Velmora::import_midi(const std::string& path) {
    return unless_out_of_memory([&] {
        auto bytes = read_whole_file(path);
        if (!bytes.ok()) return Status::failure(bytes.message());
        return import_midi_bytes(*this, bytes.value());
    });
}

Status Velmora::export_midi(const std::string& path) const {
    return unless_out_of_memory([&] {
        // Every chunk is built and encoded before the file system is touched.
        auto bytes = export_midi_bytes(*this);
        if (!bytes.ok()) return Status::failure(bytes.message());
        return save_file(path, bytes.value());
    });
}
