// Reading a Standard MIDI File into the song and writing the song out as one;
// the files themselves are read and written by file_io.
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <cstring>
#include <new>
#include <stdexcept>

#include "file_io.h"
#include "smf.h"
#include "velmora_files.h"

namespace {

using smf::EventType;

// Whether a song that does not keep everything keeps an event of this type:
// notes, program changes and tempo changes.
bool kept_by_default(EventType type) {
    return type == EventType::NoteOff || type == EventType::NoteOn || type == EventType::ProgramChange ||
           type == EventType::Tempo;
}

// A note-on of velocity 0 stays a note-on: the piano roll and playback tell
// the two apart themselves. Made in one expression without branching on the
// event's type, as it is for every event of a file. A tempo change keeps its
// value (every other kept event reads 0 there).
MidiNote to_midi_note(size_t track, const smf::Event& event) {
    const bool note = event.type == EventType::NoteOn || event.type == EventType::NoteOff;
    const bool program = event.type == EventType::ProgramChange;
    EventKind kind = EventKind::Tempo;
    if (event.type == EventType::NoteOn) kind = EventKind::NoteOn;
    if (event.type == EventType::NoteOff) kind = EventKind::NoteOff;
    if (program) kind = EventKind::ProgramChange;
    MidiNote made{track,
                  event.tick,
                  note ? event.data1 : uint8_t{0},
                  note ? event.data2 : uint8_t{0},
                  event.channel,
                  program ? event.data1 : uint8_t{0},
                  kind};
    made.set_tempo_value(event.value);
    return made;
}

// What a song that keeps everything makes of each type of event; End of
// Track is the end of its chunk, not an event of the song.
constexpr std::array<EventKind, smf::EVENT_TYPES> EVERYTHING_KINDS = {
    EventKind::Meta,          // Other: never read
    EventKind::NoteOff,       EventKind::NoteOn,     EventKind::ProgramChange, EventKind::Tempo,
    EventKind::Controller,    EventKind::PitchBend,  EventKind::KeyPressure,   EventKind::ChannelPressure,
    EventKind::SysEx,         EventKind::Meta,       EventKind::Meta,          EventKind::Meta,
    EventKind::Meta, // End of Track: not kept
};

DroppedEvents dropped_of(const std::array<uint64_t, smf::EVENT_TYPES>& counts) {
    const auto count = [&counts](EventType type) { return counts[static_cast<size_t>(type)]; };
    DroppedEvents dropped;
    dropped.controllers = count(EventType::Controller);
    dropped.pitch_bends = count(EventType::PitchBend);
    dropped.pressure = count(EventType::KeyPressure) + count(EventType::ChannelPressure);
    dropped.system_exclusive = count(EventType::SysEx);
    dropped.later_tempos = count(EventType::Tempo) > 0 ? count(EventType::Tempo) - 1 : 0;
    dropped.texts = count(EventType::Text);
    dropped.signatures = count(EventType::Signature);
    dropped.others = count(EventType::Meta) + count(EventType::Other);
    return dropped;
}

// Reading a file keeping every event: channel messages of every kind with
// their data bytes, and the bytes of sysex and meta events in a store of
// the song's own. The tempo at the start is the file's last tempo at tick 0.
Status import_everything(Velmora& app, const smf::File& file) {
    EventList song;
    auto store = std::make_shared<EventBytes>();
    std::vector<uint8_t>& bytes = store->bytes;
    uint32_t tempo = app.tempo;
    std::array<uint8_t, 16> programs = app.track_programs;
    bool too_much = false;
    EventList::Filler filler(song);
    smf::merge_by_tick(file, [&](size_t track, const smf::Event& event) {
        const EventKind kind = EVERYTHING_KINDS[static_cast<size_t>(event.type)];
        MidiNote made{track, event.tick, event.data1, event.data2, event.channel, 0, kind};
        switch (kind) {
        case EventKind::ProgramChange:
            made.key = 0;
            made.velocity = 0;
            made.program = event.data1;
            programs[event.channel] = event.data1;
            break;
        case EventKind::Tempo:
            made.key = 0;
            made.velocity = 0;
            made.set_tempo_value(event.value);
            if (event.tick == 0) tempo = event.value;
            break;
        case EventKind::SysEx:
        case EventKind::Meta: {
            made.key = 0;
            made.velocity = 0;
            if (event.type == EventType::EndOfTrack) break;
            const std::span<const uint8_t> data = smf::event_bytes(file.tracks[track], event);
            if (bytes.size() > std::numeric_limits<uint32_t>::max()) too_much = true;
            made.set_data_offset(static_cast<uint32_t>(bytes.size()));
            bytes.insert(bytes.end(), data.begin(), data.end());
            break;
        }
        default: break;
        }
        filler.add(made, event.type != EventType::EndOfTrack);
    });
    filler.finish();
    if (too_much) return Status::failure("the file holds more system exclusive and meta data than a song can keep");
    bytes.shrink_to_fit();
    song.set_store(std::move(store));

    app.notes.replace_with(std::move(song));
    if (file.header.metrical()) app.resolution = file.header.ticks_per_quarter();
    app.tempo = tempo;
    app.track_programs = programs;
    app.dropped = {};
    app.initial_scroll = true;
    app.rewind = true;
    return Status::success();
}

} // namespace

Status import_midi_bytes(Velmora& app, std::span<const uint8_t> bytes) {
    auto parsed = smf::read(bytes);
    if (!parsed.ok()) return Status::failure(parsed.message());
    const smf::File& file = parsed.value();
    if (app.keep_everything) return import_everything(app, file);

    // The new song is built beside the old one and takes its place only once
    // it is whole: running out of memory half way keeps the old song. The
    // event list is filled chunk by chunk and taken over without a copy.
    // What is passed over is counted by type, for the notice after Open.
    EventList song;
    uint32_t tempo = app.tempo;
    std::array<uint8_t, 16> programs = app.track_programs;
    std::array<uint64_t, smf::EVENT_TYPES> counts{};
    EventList::Filler filler(song);
    smf::merge_by_tick(file, [&](size_t track, const smf::Event& event) {
        filler.add(to_midi_note(track, event), kept_by_default(event.type));
        ++counts[static_cast<size_t>(event.type)];
        if (event.type == EventType::Tempo) tempo = event.value;
        if (event.type == EventType::ProgramChange) programs[event.channel] = event.data1;
    });
    filler.finish();

    app.notes.replace_with(std::move(song));
    // The selected notes belonged to the song that is gone.
    app.editor.selection.assign(app.editor.selection.channel, {});
    if (file.header.metrical()) app.resolution = file.header.ticks_per_quarter();
    app.tempo = tempo;
    app.track_programs = programs;
    app.dropped = dropped_of(counts);
    app.initial_scroll = true;
    app.rewind = true;
    return Status::success();
}

namespace {

// Every event of the song in list order, in one track chunk as below. The
// song's tempo at the start is written as its last Tempo event at tick 0,
// or ahead of everything when it has none there; every other Tempo event
// keeps its value. Sysex and meta events are written exactly as they were
// read.
Outcome<std::vector<uint8_t>> export_everything(const Velmora& app) {
    std::vector<smf::TrackBuilder> chunks(1);
    smf::TrackBuilder& chunk = chunks[0];
    chunk.events.reserve(app.notes.size() + 2);
    const size_t at_start = app.notes.upper_bound_tick(0);
    size_t start_tempo = EventList::npos;
    {
        size_t position = 0;
        for (auto it = app.notes.begin(); position < at_start; ++it, ++position) {
            if (it->kind == EventKind::Tempo) start_tempo = position;
        }
    }
    Status status = Status::success();
    if (start_tempo == EventList::npos) status = chunk.add(0, smf::FileEvent::set_tempo(app.tempo));
    uint64_t last_tick = 0;
    size_t position = 0;
    for (auto it = app.notes.begin(); it != app.notes.end(); ++it, ++position) {
        if (!status.ok()) return status;
        const MidiNote& note = *it;
        last_tick = note.tick;
        if (const std::optional<ChannelMessage> message = channel_message(note)) {
            status = chunk.add(note.tick,
                               smf::FileEvent::channel_message(message->bytes[0], message->bytes[1], message->bytes[2]));
            continue;
        }
        switch (note.kind) {
        case EventKind::Tempo:
            status = chunk.add(note.tick,
                               smf::FileEvent::set_tempo(position == start_tempo ? app.tempo : note.tempo_value()));
            break;
        case EventKind::SysEx:
        case EventKind::Meta: {
            const std::span<const uint8_t> bytes = app.notes.data_of(note);
            // Bytes that are not there (a record made without its store)
            // are nothing a file could hold.
            if (!bytes.empty()) status = chunk.add_bytes(note.tick, bytes);
            break;
        }
        default: // the channel messages, above
            break;
        }
    }
    if (!status.ok()) return status;
    status = chunk.add(last_tick, smf::FileEvent::end_of_track());
    if (!status.ok()) return status;
    return smf::encode(0, app.resolution, chunks);
}

} // namespace

// The whole song goes into one track chunk in the order of the event list,
// whichever chunk of a read file an event came from. Spreading a read song
// back over its chunks would let the next read merge events of equal ticks
// in another order, so that a note-off and the next note-on of the same key
// could change places.
Outcome<std::vector<uint8_t>> export_midi_bytes(const Velmora& app) {
    if (app.keep_everything) return export_everything(app);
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
        default:
            // Tempo: the file's one tempo is the record's. The rest are kept
            // only by a song that keeps everything.
            break;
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
