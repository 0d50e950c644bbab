// Writing a Standard MIDI File into memory: the events of each track chunk
// with their delta times, and the encoding of header and chunks as bytes.
#include <algorithm>
#include <cstring>
#include <limits>

#include "smf.h"

namespace smf {

// Only the data bytes are masked to seven bits; the status byte is written as given. A status from
// C0 to DF sends one data byte (size 2) and ignores data2, so 0xC5 with program 10 gives C5 0A.
FileEvent FileEvent::channel_message(uint8_t status, uint8_t data1, uint8_t data2) {
    const bool one_byte = (status & 0xE0) == 0xC0; // program change, channel pressure
    return {{status, static_cast<uint8_t>(data1 & 0x7F), static_cast<uint8_t>(one_byte ? 0 : data2 & 0x7F)},
            static_cast<uint8_t>(one_byte ? 2 : 3)};
}

// The channel is masked to four bits and key and velocity to seven, so out-of-range values wrap
// instead of failing: channel 17 becomes channel 1.
FileEvent FileEvent::note_on(uint8_t channel, uint8_t key, uint8_t velocity) {
    return {{static_cast<uint8_t>(0x90 | (channel & 0x0F)), static_cast<uint8_t>(key & 0x7F),
             static_cast<uint8_t>(velocity & 0x7F)},
            3};
}

FileEvent FileEvent::note_off(uint8_t channel, uint8_t key, uint8_t velocity) {
    return {{static_cast<uint8_t>(0x80 | (channel & 0x0F)), static_cast<uint8_t>(key & 0x7F),
             static_cast<uint8_t>(velocity & 0x7F)},
            3};
}

FileEvent FileEvent::program_change(uint8_t channel, uint8_t program) {
    return {{static_cast<uint8_t>(0xC0 | (channel & 0x0F)), static_cast<uint8_t>(program & 0x7F)}, 2};
}

// Only the low 24 bits of the tempo are kept, high byte first: 500000 (0x07A120) is written FF 51
// 03 07 A1 20.
FileEvent FileEvent::set_tempo(uint32_t tempo) {
    return {{0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
             static_cast<uint8_t>(tempo)},
            6};
}

FileEvent FileEvent::end_of_track() { return {{0xFF, 0x2F, 0x00}, 3}; }

// Equal ticks are allowed and give delta 0; a tick of 90 after one of 100 fails.
Outcome<uint32_t> next_delta(uint64_t last_tick, uint64_t tick) {
    if (tick < last_tick) return Status::failure("subsequent events with decreasing time found.");
    const uint64_t delta = tick - last_tick;
    if (delta > MAX_DELTA) return Status::failure("the time overflows what can be represented in a midi file.");
    return static_cast<uint32_t>(delta);
}

// last_tick moves only after the delta has been checked, so a failed add leaves the builder
// unchanged.
Status TrackBuilder::add(uint64_t tick, const FileEvent& event) {
    auto delta = next_delta(last_tick, tick);
    if (!delta.ok()) return Status::failure(delta.message());
    events.emplace_back(delta.value(), event);
    last_tick = tick;
    return Status::success();
}

// Up to six bytes are stored inline. Longer ones put their index into long_events in the first
// four bytes, high byte first, with size 0. The span is recorded only when add succeeds, so the
// indexes stay in step with the events.
Status TrackBuilder::add_bytes(uint64_t tick, std::span<const uint8_t> bytes) {
    FileEvent event;
    if (bytes.size() <= event.bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), event.bytes.begin());
        event.size = static_cast<uint8_t>(bytes.size());
    } else {
        const auto index = static_cast<uint32_t>(long_events.size());
        event.bytes = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                       static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
        event.size = 0;
        Status status = add(tick, event);
        if (status.ok()) long_events.push_back(bytes);
        return status;
    }
    return add(tick, event);
}

namespace {

void put_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Seven-bit groups are collected low first, each above the lowest with its continuation bit, then
// written in reverse. 200 (0xC8) gathers 48 then 81 and is written 81 48. Five bytes hold any
// 32-bit value.
void put_vlq(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t buffer[5];
    int n = 0;
    buffer[n++] = value & 0x7F;
    while (value >>= 7) buffer[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
    while (n > 0) out.push_back(buffer[--n]);
}

} // namespace

Outcome<std::vector<uint8_t>> encode(uint16_t format, uint16_t division, std::span<const TrackBuilder> tracks) {
    if (tracks.size() > 0xFFFF) return Status::failure("track count exceeds 16 bit range");

    // Fourteen header bytes, eight per chunk header and about eight per event; this only reserves,
    // and out grows if the guess is short.
    size_t estimate = 14;
    for (const TrackBuilder& track : tracks) {
        estimate += 8 + track.events.size() * 8;
        for (const std::span<const uint8_t> bytes : track.long_events) estimate += bytes.size();
    }
    std::vector<uint8_t> out;
    out.reserve(estimate);

    // The header length is always 6. The track count fits in 16 bits because of the check above.
    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    put_be(out, format, 2);
    put_be(out, tracks.size(), 2);
    put_be(out, division, 2);

    for (const TrackBuilder& track : tracks) {
        const size_t start = out.size();
        // The four zero bytes hold the chunk length until the chunk's end is known. The chunk
        // holds only the builder's events; no End of Track is added here.
        out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
        uint8_t running = 0; // each chunk starts without running status
        for (const auto& [delta, event] : track.events) {
            put_vlq(out, delta);
            // A long event is copied as given, and running status is cleared, as for any sysex or
            // meta event.
            if (event.size == 0) {
                const uint32_t index = uint32_t{event.bytes[0]} << 24 | uint32_t{event.bytes[1]} << 16 |
                                       uint32_t{event.bytes[2]} << 8 | event.bytes[3];
                const std::span<const uint8_t> bytes = track.long_events[index];
                out.insert(out.end(), bytes.begin(), bytes.end());
                running = 0;
                continue;
            }
            const uint8_t status = event.bytes[0];
            size_t from = 0;
            // Two note-ons with status 0x90 in a row write the second as key and velocity only;
            // any byte from F0 up resets this.
            if (status >= 0xF0) {
                running = 0;
            } else if (status == running) {
                from = 1;
            } else {
                running = status;
            }
            out.insert(out.end(), event.bytes.begin() + static_cast<ptrdiff_t>(from),
                       event.bytes.begin() + event.size);
        }
        // The length leaves out the chunk's own eight-byte tag and length field.
        const size_t length = out.size() - start - 8;
        if (length > std::numeric_limits<uint32_t>::max()) {
            return Status::failure("midi chunk size exceeds 32 bit range");
        }
        for (int i = 0; i < 4; ++i) out[start + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
    return out;
}

} // namespace smf
