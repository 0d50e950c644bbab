// Test stand-ins for the record's surroundings.
#include "test_app.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>

// Declared before `app`, `sent` and `clock` are set up first; the lambda copies the clock's shared
// pointer, so each `advance` a test makes moves the time the record reads.
TestApp::TestApp()
    : app(std::make_unique<RecordingOutput>(sent), [c = clock] { return c->now; }) {}

// No clock function is passed here, so the record keeps its own clock; the engine is replaced by
// one whose work body runs on a new std::thread.
TestApp::TestApp(RealTime) : app(std::make_unique<RecordingOutput>(sent)) {
    app.engine = std::make_unique<PlaybackEngine>([](std::function<void()> body) { return std::thread(std::move(body)); });
}

// Example: note 2 starts at tick 480 on key 38 and its off comes at 680; note 48 wraps back to key
// 36.
Velmora record_with_notes(int64_t note_count, int channels) {
    Velmora app(std::make_unique<NullOutput>());
    // Every note ends before the next begins, so the events come in tick
    // order and fill the list as a song read from a file does.
    EventList::Filler filler(app.notes);
    // All channels' note-ons of a note come before their note-offs, and every tick is at least the
    // one before, so the filler sees events in tick order.
    for (int64_t i = 0; i < note_count; ++i) {
        const auto tick = static_cast<uint64_t>(i) * 240;
        const auto key = static_cast<uint8_t>(36 + i % 48);
        for (int c = 0; c < channels; ++c) {
            filler.add(MidiNote{0, tick, key, 100, static_cast<uint8_t>(c), 0, EventKind::NoteOn}, true);
        }
        for (int c = 0; c < channels; ++c) {
            filler.add(MidiNote{0, tick + 200, key, 0, static_cast<uint8_t>(c), 0, EventKind::NoteOff}, true);
        }
    }
    // The filler is finished before the record is returned.
    filler.finish();
    return app;
}

Velmora song_with_a_held_note(int64_t events) {
    // `events` counts note-ons and note-offs, so half as many notes; events 1000 gives 500 notes
    // and selects note 250, the middle one.
    Velmora app = record_with_notes(events / 2);
    app.selected_note = static_cast<int32_t>(events / 4);
    app.drag_edge = DragEdge::End;
    // The key is read through the note index, rank `selected_note` on channel 0.
    app.current_key = app.notes.index().at(0, static_cast<size_t>(app.selected_note))->key;
    app.current_channel = 0;
    return app;
}

std::vector<Message> TestApp::take_sent() {
    std::vector<Message> out;
    // Swapping empties the shared log in place, so the output keeps recording into the same
    // vector.
    out.swap(*sent);
    return out;
}

PathChoice FakeDialog::next(const char* which) {
    asked.emplace_back(which);
    // The hook runs before the answer is taken, as if the dialog were still open.
    if (while_open) while_open();
    if (answers.empty()) return {PathChoice::Outcome::Cancelled, {}};
    PathChoice answer = answers.front();
    answers.pop_front();
    return answer;
}

Pairing pair_up(const EventList& song) {
    Pairing p;
    // The open note of each (channel, key) lane; only the first fault is kept, and later ones are
    // ignored.
    std::map<std::pair<int, int>, MidiNote> open;
    uint64_t last_tick = 0;
    size_t position = 0;
    for (const MidiNote& e : song) {
        if (e.tick < last_tick && p.fault.empty()) p.fault = "tick order broken at position " + std::to_string(position);
        last_tick = e.tick;
        const std::pair<int, int> lane{e.channel, e.key};
        if (e.begins_note()) {
            if (open.count(lane) && p.fault.empty())
                p.fault = "note-on at position " + std::to_string(position) + " inside another note of its key";
            // A second note-on in a lane replaces the open one after the fault is noted.
            open[lane] = e;
        } else if (e.ends_note()) {
            const auto it = open.find(lane);
            if (it == open.end()) {
                if (p.fault.empty()) p.fault = "note end at position " + std::to_string(position) + " owned by no note";
            } else {
                const MidiNote& on = it->second;
                p.notes.insert({e.channel, e.key, on.tick, e.tick, on.velocity, e.velocity, e.kind, on.file_track,
                                e.file_track});
                open.erase(it);
            }
        }
        ++position;
    }
    // Any lane still open at the end is a note that nothing ends.
    if (!open.empty() && p.fault.empty()) p.fault = "a note that nothing ends";
    return p;
}

LanePairing pair_by_lane(const EventList& song, bool notes) {
    LanePairing p;
    // The note each channel and key's events now join, if any, with how
    // many ends it has so far; a song uses few of the 2048 lanes, so each
    // gets its place when first met.
    struct Open {
        std::optional<LaneNote> note;
        size_t ends = 0;
    };
    std::vector<Open> open;
    // Lane (channel, key) to its place in `open`; UINT16_MAX marks a lane not yet met.
    std::vector<uint16_t> slot(16 * 128, UINT16_MAX);
    uint64_t last_tick = 0;
    size_t position = 0;
    const auto identity = [](const MidiNote& e) {
        return EventIdentity{e.channel, e.key, e.kind, e.velocity, e.file_track};
    };
    // Closing a note that got no end puts its note-on into `unended`; the note itself is kept only
    // when `notes` was asked for.
    const auto close = [&p, notes](Open& lane) {
        if (!lane.note) return;
        const LaneNote& note = *lane.note;
        if (lane.ends == 0) p.unended.insert({note.channel, note.key, EventKind::NoteOn, note.on_velocity, note.on_track});
        if (notes) p.notes.insert(std::move(*lane.note));
        lane.note.reset();
        lane.ends = 0;
    };
    for (const MidiNote& e : song) {
        if (e.tick < last_tick && p.fault.empty()) p.fault = "tick order broken at position " + std::to_string(position);
        last_tick = e.tick;
        // Position is counted before events that neither begin nor end a note are skipped, so
        // positions in faults match the list.
        ++position;
        if (!e.begins_note() && !e.ends_note()) continue;
        // Channel is masked to four bits and key to seven, keeping the index under 2048.
        uint16_t& at = slot[size_t{e.channel & 0x0Fu} * 128 + (e.key & 0x7Fu)];
        if (at == UINT16_MAX) {
            at = static_cast<uint16_t>(open.size());
            open.emplace_back();
        }
        Open& lane = open[at];
        if (e.begins_note()) {
            // A note-on closes the lane's previous note, so every end between two note-ons belongs
            // to the first.
            close(lane);
            lane.note = LaneNote{e.channel, e.key, e.tick, e.velocity, e.file_track, {}};
            continue;
        }
        if (!lane.note) {
            p.extra_ends.insert(identity(e)); // an end of no note
            continue;
        }
        if (notes) lane.note->ends.push_back({e.tick, e.kind, e.velocity, e.file_track});
        // Example: on at 0, off at 100, off at 200 in one lane gives a note with both ends, and
        // the off at 200 also goes to `extra_ends`.
        if (lane.ends > 0) p.extra_ends.insert(identity(e));
        ++lane.ends;
    }
    // Notes still open when the song ends are closed here.
    for (Open& lane : open) close(lane);
    return p;
}

std::string describe(const std::vector<MidiNote>& song) {
    static const char* const kinds[] = {"tempo",    "on",       "off",   "program", "controller",
                                        "bend",     "keypress", "press", "sysex",   "meta"};
    std::ostringstream out;
    for (const MidiNote& n : song) {
        const auto kind = static_cast<size_t>(n.kind);
        // A kind past the table prints as "?".
        out << (kind < std::size(kinds) ? kinds[kind] : "?") << ' ' << n.tick << " key " << int(n.key) << " vel "
            << int(n.velocity) << " ch " << int(n.channel) << " prog " << int(n.program) << " track "
            << n.file_track << '\n';
    }
    return out.str();
}

Message note_on(uint8_t channel, uint8_t key, uint8_t velocity) {
    // Status byte is the message nibble joined with the channel: note_on(3, 60, 127) gives {0x93,
    // 60, 127}.
    return {static_cast<uint8_t>(0x90 | channel), key, velocity};
}
Message note_off(uint8_t channel, uint8_t key, uint8_t velocity) {
    return {static_cast<uint8_t>(0x80 | channel), key, velocity};
}
Message program_change(uint8_t channel, uint8_t program) {
    return {static_cast<uint8_t>(0xC0 | channel), program};
}

Message control_change(uint8_t channel, uint8_t controller, uint8_t value) {
    return {static_cast<uint8_t>(0xB0 | channel), controller, value};
}

std::vector<Message> panic_messages() {
    // Controller 123 (All Notes Off) and then 120 (All Sound Off) follow mute's note-offs, channel
    // by channel.
    std::vector<Message> all = mute_messages();
    for (uint8_t channel = 0; channel < 16; ++channel) {
        all.push_back(control_change(channel, 123, 0));
        all.push_back(control_change(channel, 120, 0));
    }
    return all;
}

std::vector<Message> mute_messages() {
    std::vector<Message> all;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        // Channel-major: all 128 keys of channel 0 first, 16 × 128 = 2048 messages.
        for (uint8_t key = 0; key < 128; ++key) all.push_back(note_off(channel, key, 0));
    }
    return all;
}

MidiNote event(EventKind kind, uint64_t tick, uint8_t key, uint8_t velocity, uint8_t channel,
               uint8_t program, uint64_t file_track) {
    // MidiNote's fields start with the file track, unlike this function's argument order.
    return MidiNote{file_track, tick, key, velocity, channel, program, kind};
}
MidiNote on(uint64_t tick, uint8_t key, uint8_t velocity, uint8_t channel) {
    return event(EventKind::NoteOn, tick, key, velocity, channel);
}
MidiNote off(uint64_t tick, uint8_t key, uint8_t velocity, uint8_t channel) {
    return event(EventKind::NoteOff, tick, key, velocity, channel);
}

NoteList indexed_note_list(const Velmora& app, uint64_t track) {
    // Only the track's low four bits pick the channel: track 17 reads channel 1.
    const auto channel = static_cast<uint8_t>(track & 0x0F);
    const NoteIndex& index = app.notes.index();
    NoteList list;
    for (size_t rank = 0; rank < index.count(channel); ++rank) {
        const IndexedNote note = *index.at(channel, rank);
        // Both positions are looked up in the event list from the note's on and off ids.
        list.push_back({note.start, note.end, note.key, static_cast<uint32_t>(app.notes.position_of(note.on)),
                        static_cast<uint32_t>(app.notes.position_of(note.off))});
    }
    return list;
}

void select_at(Velmora& app, const std::vector<uint64_t>& ticks) {
    std::vector<NoteId> ids;
    // Ticks are matched against note starts on channel 0; a tick listed twice adds no second id.
    app.notes.index().for_each(0, [&](size_t, const IndexedNote& n) {
        if (std::find(ticks.begin(), ticks.end(), n.on.tick) != ticks.end()) ids.push_back(n.on);
    });
    app.editor.selection.assign(0, ids);
    // Called after the selection is assigned, so it works from the new selection.
    sync_selected_note(app);
}
