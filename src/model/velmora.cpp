// The application record's construction, the note list the piano roll sees,
// and silencing the output.
#include <array>

#include "canvas_units.h"
#include "convert.h"
#include "declare.h"

Velmora::Velmora(std::unique_ptr<MidiOutput> connection_, ClockSource clock_)
    : connection(std::move(connection_)), clock(std::move(clock_)) {
    play_clock = clock();
    preview_clock = clock();
}

Outcome<Velmora> Velmora::create(const OutputOpener& open_connection) {
    auto output = open_connection();
    if (!output.ok()) return Status::failure(output.message());
    return Velmora(std::move(output.value()));
}

NoteList Velmora::note_list(uint64_t for_track) const {
    const uint8_t channel = static_cast<uint8_t>(for_track & 0x0F);
    NoteList list;
    // Every note takes two events in a finished song; reserving for that many
    // spares the copies of a growing list on every frame.
    list.reserve(notes.size() / 2 + 1);
    // A note end closes the latest note of its key, open or already ended;
    // remembering that note per key keeps the build linear.
    std::array<int64_t, 256> latest_of_key;
    latest_of_key.fill(-1);

    for (size_t j = 0; j < notes.size(); ++j) {
        const MidiNote& event = notes[j];
        if (event.channel != channel) continue;
        if (event.kind == EventKind::Tempo || event.kind == EventKind::ProgramChange) continue;
        const auto position = static_cast<uint32_t>(j);

        if (event.kind == EventKind::NoteOn && event.velocity > 0) {
            const uint32_t x = to_u32(tick_x(event.tick));
            latest_of_key[event.key] = static_cast<int64_t>(list.size());
            list.push_back({x, x + 50, event.key, position, position});
            continue;
        }

        const int64_t found = latest_of_key[event.key];
        if (found < 0) continue;
        NoteMap& map = list[static_cast<size_t>(found)];
        // A velocity-0 note-on measures from whatever ended the note last,
        // a note-off from the note's start.
        const uint32_t reference = event.kind == EventKind::NoteOff ? map.select_on : map.select_off;
        const uint64_t distance = event.tick - notes[reference].tick;
        const uint32_t x = to_u32(tick_x(event.tick));
        if (distance >= 30) {
            map.end = x;
        } else {
            // Short notes are widened so that they stay visible and clickable.
            map.start -= 9;
            map.end = x + 9;
        }
        map.select_off = position;
    }
    return list;
}

void Velmora::mute() {
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (uint8_t key = 0; key < 128; ++key) {
            (void)midi::note_off(*connection, channel, key, 0);
        }
    }
}
