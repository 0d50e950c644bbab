// The application record's construction, the note list the piano roll sees,
// and silencing the output.
#include <array>
#include <cstdint>
#include <vector>

#include "canvas_units.h"
#include "convert.h"
#include "declare.h"

Velmora::Velmora(std::unique_ptr<MidiOutput> connection_, ClockSource clock_)
    : connection(std::make_unique<SoundingOutput>(std::move(connection_))), clock(std::move(clock_)),
      keyboard(std::make_unique<KeyboardRoute>(*connection, clock)) {
    play_clock = clock();
    preview_clock = clock();
    history.mark_saved(*this); // an empty song has nothing to lose
}

Outcome<Velmora> Velmora::create(const OutputOpener& open_connection) {
    auto output = open_connection();
    if (!output.ok()) return Status::failure(output.message());
    return Velmora(std::move(output.value()));
}

// The note list built from scratch by walking the whole song. The piano roll
// itself asks the note index, which gives the same notes edit by edit; this
// is what the index is checked against.
NoteList Velmora::note_list(uint64_t for_track) const {
    const uint8_t channel = static_cast<uint8_t>(for_track & 0x0F);
    NoteList list;
    // A note end closes the latest note of its key, open or already ended;
    // remembering that note per key keeps the build linear.
    std::array<int64_t, 256> latest_of_key;
    latest_of_key.fill(-1);
    // Ticks of the events a note map names, by position, as the walk meets them.
    std::vector<uint64_t> tick_at_on;
    std::vector<uint64_t> tick_at_off;

    uint32_t position = 0;
    for (auto it = notes.begin(); it != notes.end(); ++it, ++position) {
        const MidiNote& event = *it;
        if (event.channel != channel) continue;
        // Only note events take part: tempo and program changes, and what a
        // song that keeps everything holds besides, are passed over.
        if (!event.begins_note() && !event.ends_note()) continue;

        if (event.begins_note()) {
            const uint32_t x = to_u32(tick_x(event.tick));
            latest_of_key[event.key] = static_cast<int64_t>(list.size());
            list.push_back({x, saturating_add(x, 50), event.key, position, position});
            tick_at_on.push_back(event.tick);
            tick_at_off.push_back(event.tick);
            continue;
        }

        const int64_t found = latest_of_key[event.key];
        if (found < 0) continue;
        const auto m = static_cast<size_t>(found);
        NoteMap& map = list[m];
        // A velocity-0 note-on measures from whatever ended the note last,
        // a note-off from the note's start.
        const uint64_t reference = event.kind == EventKind::NoteOff ? tick_at_on[m] : tick_at_off[m];
        const uint64_t distance = event.tick - reference;
        const uint32_t x = to_u32(tick_x(event.tick));
        if (distance >= 30) {
            map.end = x;
        } else {
            // Short notes are widened so that they stay visible and
            // clickable; the widening saturates instead of wrapping.
            map.start = saturating_sub(map.start, 9);
            map.end = saturating_add(x, 9);
        }
        map.select_off = position;
        tick_at_off[m] = event.tick;
    }
    return list;
}

void Velmora::mute() { connection->silence_every_key(); }
