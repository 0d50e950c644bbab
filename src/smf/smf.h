// Standard MIDI Files on bytes in memory: the reader (also for RMID
// wrappers), the merge of a file's tracks by tick, and the writer's track
// builders and encoder. Nothing here touches the file system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "status.h"

namespace smf {

// What an event read from a track is. The first four after `Other` are what
// a song keeps by default; the meta events are told apart as far as the
// notice about what a song did not keep counts them.
enum class EventType : uint8_t {
    Other,
    NoteOff,
    NoteOn,
    ProgramChange,
    Tempo,
    Controller,
    PitchBend,
    KeyPressure,
    ChannelPressure,
    SysEx,      // F0 or F7
    Text,       // FF 01 to FF 0F: texts, copyright, names, lyrics, markers, cue points
    Signature,  // FF 58 time signature, FF 59 key signature
    Meta,       // every other meta event (a tempo of another length too)
    EndOfTrack, // FF 2F
};
inline constexpr size_t EVENT_TYPES = 14;

struct Event {
    uint64_t tick = 0;  // absolute: the sum of the track's delta times up to this event
    // Tempo: microseconds per quarter note. SysEx and meta events: where the
    // event's status byte lies in its track chunk; its bytes (status, type,
    // length and data) run from there (event_bytes).
    uint32_t value = 0;
    EventType type = EventType::Other;
    uint8_t channel = 0;
    uint8_t data1 = 0; // key, program, controller, pressure of a channel pressure, low bits of a pitch bend
    uint8_t data2 = 0; // velocity, value, pressure, high bits of a pitch bend
};

struct Header {
    uint16_t format = 0;
    uint16_t track_count = 0; // as the header says; never compared with the chunks
    uint16_t division = 0;

    bool metrical() const { return (division & 0x8000) == 0; }
    uint16_t ticks_per_quarter() const { return division & 0x7FFF; }
};

// One track being read, event by event. An event that cannot be read (a bad
// status byte, a data byte with its top bit set, a length or delta time that
// runs past the chunk) ends the track there, as does End of Track.
struct TrackReader {
    explicit TrackReader(std::span<const uint8_t> chunk)
        : begin(chunk.data()), pos(chunk.data()), end(chunk.data() + chunk.size()) {}

    // The next event, or false when the track has ended; once it has, it
    // stays ended.
    bool next(Event& event);
    // Ends the track.
    bool stop() {
        pos = end;
        return false;
    }
    // A variable-length quantity of at most four bytes; the length must also
    // fit in what is left of the chunk.
    bool length_field(uint32_t& length) {
        uint32_t value = 0;
        for (int i = 0;; ++i) {
            if (i == 4 || pos == end) return false;
            const uint8_t byte = *pos++;
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) break;
        }
        if (value > static_cast<size_t>(end - pos)) return false;
        length = value;
        return true;
    }

    const uint8_t* begin; // of the chunk
    const uint8_t* pos;
    const uint8_t* end;
    uint64_t tick = 0;
    uint8_t running = 0; // running status; 0 before the first channel message
};

// Running status survives meta and system exclusive events. The file format
// says those events cancel it, but files that go on with data bytes after a
// text, tempo or sysex event are common in the wild (several writers do it),
// and a conforming file never relies on the cancellation: after a meta or
// sysex event it always sends a status byte. Keeping running status loads
// those files whole instead of dropping the rest of the track, and reads
// conforming files exactly as before.
inline bool TrackReader::next(Event& event) {
    if (pos == end) return false;
    // Delta time: one to four bytes.
    uint32_t delta = 0;
    for (int i = 0;; ++i) {
        if (i == 4 || pos == end) return stop();
        const uint8_t byte = *pos++;
        delta = delta << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) break;
    }
    tick += delta;
    if (pos == end) return stop();

    uint8_t status = *pos;
    if (status & 0x80) {
        ++pos;
    } else if (running != 0) {
        status = running;
    } else {
        return stop(); // a data byte with nothing to continue
    }

    event = Event{};
    event.tick = tick;
    if (status < 0xF0) {
        running = status;
        const bool one_byte = (status & 0xE0) == 0xC0; // program change, channel pressure
        const size_t length = one_byte ? 1 : 2;
        if (static_cast<size_t>(end - pos) < length) return stop();
        const uint8_t first = pos[0];
        const uint8_t second = one_byte ? 0 : pos[1];
        if ((first | second) & 0x80) return stop();
        pos += length;
        static constexpr std::array<EventType, 8> CHANNEL_TYPES = {
            EventType::NoteOff,       EventType::NoteOn,          EventType::KeyPressure, EventType::Controller,
            EventType::ProgramChange, EventType::ChannelPressure, EventType::PitchBend,   EventType::Other};
        event.type = CHANNEL_TYPES[(status >> 4) & 0x07];
        event.channel = status & 0x0F;
        event.data1 = first;
        event.data2 = second;
        return true;
    }
    // Where the status byte lies: the bytes of a sysex or meta event as the
    // file has them run from there.
    const auto at = static_cast<uint32_t>(pos - 1 - begin);
    if (status == 0xFF) {
        uint32_t length = 0;
        if (pos == end) return stop();
        const uint8_t type = *pos++;
        if (!length_field(length)) return stop();
        const uint8_t* data = pos;
        pos += length;
        event.value = at;
        event.data1 = type;
        // A tempo of another length cannot be read as one; it is kept as
        // any other meta event.
        if (type == 0x51 && length == 3) {
            event.type = EventType::Tempo;
            event.value = uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2];
        } else if (type == 0x2F) {
            event.type = EventType::EndOfTrack;
            pos = end; // whatever follows End of Track in the chunk is not part of the track
        } else if (type >= 0x01 && type <= 0x0F) {
            event.type = EventType::Text;
        } else if (type == 0x58 || type == 0x59) {
            event.type = EventType::Signature;
        } else {
            event.type = EventType::Meta;
        }
        return true;
    }
    if (status == 0xF0 || status == 0xF7) {
        uint32_t length = 0;
        if (!length_field(length)) return stop();
        pos += length;
        event.type = EventType::SysEx;
        event.value = at;
        return true;
    }
    return stop(); // system common and real-time messages have no place in a file
}

// The bytes of a sysex or meta event that `next` read from `chunk`: its
// status byte (F0, F7 or FF), a meta event's type, the length and the data.
inline std::span<const uint8_t> event_bytes(std::span<const uint8_t> chunk, const Event& event) {
    TrackReader reader(chunk.subspan(event.value));
    const uint8_t status = *reader.pos++;
    if (status == 0xFF) ++reader.pos;
    uint32_t length = 0;
    (void)reader.length_field(length);
    return chunk.subspan(event.value, static_cast<size_t>(reader.pos - reader.begin) + length);
}

// A file whose chunks have been found and whose header has been read. The
// tracks point into the bytes given to `read` and are only read event by
// event when they are merged, so a large file costs no second copy.
struct File {
    Header header;
    std::vector<std::span<const uint8_t>> tracks; // one per track chunk, empty ones included
};

// Finds the chunks of a Standard MIDI File, or of the one inside an RMID
// file, and reads its header. Failures read "invalid midi: " followed by the
// reason; damage inside a track is no failure (see TrackReader).
Outcome<File> read(std::span<const uint8_t> bytes);

// Calls visit(track_number, event) for every event of every track in merged
// order: a k-way merge on an array min-heap whose only comparison is "head
// tick strictly less than". Which track goes first at equal ticks follows
// from the exact heapify and sift-down steps below, and files written by
// other programs have been loaded in this order before, so the places those
// steps give every entry must stay as they are (a stable merge by track
// number gives another order). The shortcuts below reach the same places
// with less work; tests hold them to a plain step-by-step heap merge.
template <class Visit>
void merge_by_tick(const File& file, Visit&& visit) {
    struct Track {
        Event head;
        TrackReader reader;
        size_t number;
    };
    // Heap entries stay small and carry the head's tick, so that sifting
    // stays within the heap's own memory.
    struct Entry {
        uint64_t tick;
        size_t track;
    };
    std::vector<Track> tracks;
    std::vector<Entry> heap;
    tracks.reserve(file.tracks.size());
    heap.reserve(file.tracks.size());
    for (size_t number = 0; number < file.tracks.size(); ++number) {
        Track track{{}, TrackReader(file.tracks[number]), number};
        if (!track.reader.next(track.head)) continue; // keeps its number, gets no entry
        tracks.push_back(track);
        heap.push_back({track.head.tick, tracks.size() - 1});
    }

    size_t n = heap.size();
    // The entry at p moves down while the smaller child's tick (the right
    // child only when strictly smaller) is strictly less than its own. It is
    // held aside and written once where it stops, which ends exactly as
    // swapping it down step by step.
    auto sift_down = [&heap, &n](size_t p) {
        const Entry moving = heap[p];
        for (;;) {
            const size_t left = 2 * p + 1;
            const size_t right = left + 1;
            size_t child = left;
            if (right < n) {
                child = heap[right].tick < heap[left].tick ? right : left;
            } else if (left >= n) {
                break;
            }
            if (!(heap[child].tick < moving.tick)) break;
            heap[p] = heap[child];
            p = child;
        }
        heap[p] = moving;
    };

    for (size_t i = n / 2; i-- > 0;) sift_down(i);
    while (n > 0) {
        Track& root = tracks[heap[0].track];
        // The root's next event keeps it on top, as sift_down would leave
        // it, while its tick is no more than both children's: the run is
        // visited without touching the heap.
        uint64_t bound = ~uint64_t{0};
        if (n > 1) bound = heap[1].tick;
        if (n > 2 && heap[2].tick < bound) bound = heap[2].tick;
        bool more = false;
        do {
            visit(root.number, root.head);
            more = root.reader.next(root.head);
        } while (more && root.head.tick <= bound);
        if (more) {
            heap[0].tick = root.head.tick;
        } else {
            heap[0] = heap[n - 1];
            --n;
        }
        sift_down(0);
    }
}

// One event as the writer puts it in a track: a channel message with its
// status byte, or a meta or sysex event (FF, type, length, data; F0 or F7,
// length, data). An event of more than six bytes lies in its builder's
// `long_events` instead, and `size` 0 marks it.
struct FileEvent {
    std::array<uint8_t, 6> bytes{};
    uint8_t size = 0;

    // A channel message of any kind: two data bytes, or one for a program
    // change or channel pressure.
    static FileEvent channel_message(uint8_t status, uint8_t data1, uint8_t data2);
    static FileEvent note_on(uint8_t channel, uint8_t key, uint8_t velocity);
    static FileEvent note_off(uint8_t channel, uint8_t key, uint8_t velocity);
    static FileEvent program_change(uint8_t channel, uint8_t program);
    static FileEvent set_tempo(uint32_t tempo);
    static FileEvent end_of_track();
};

// The largest delta time a variable-length quantity of four bytes holds.
inline constexpr uint64_t MAX_DELTA = 0x0FFFFFFF;

// Checks that an event at `tick` may follow one at `last_tick` in a track
// and returns its delta time; the failure texts are the writer's.
Outcome<uint32_t> next_delta(uint64_t last_tick, uint64_t tick);

// One track chunk under construction.
struct TrackBuilder {
    std::vector<std::pair<uint32_t, FileEvent>> events; // delta time, event
    uint64_t last_tick = 0;
    // The bytes of the long events, which the caller keeps until encoded.
    std::vector<std::span<const uint8_t>> long_events;

    Status add(uint64_t tick, const FileEvent& event);
    // A sysex or meta event of any length, its bytes as a file holds them.
    Status add_bytes(uint64_t tick, std::span<const uint8_t> bytes);
};

// The whole file: header chunk, then one track chunk per builder in order.
// Channel messages use running status within a chunk; meta and sysex
// events clear it.
Outcome<std::vector<uint8_t>> encode(uint16_t format, uint16_t division,
                                     std::span<const TrackBuilder> tracks);

} // namespace smf
