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

// What the song keeps of an event; everything else read from a track is
// `Other` and only takes part in the merge, where its tick still counts.
enum class EventType : uint8_t { Other, NoteOff, NoteOn, ProgramChange, Tempo };

struct Event {
    uint64_t tick = 0;  // absolute: the sum of the track's delta times up to this event
    uint32_t tempo = 0; // Tempo: microseconds per quarter note
    EventType type = EventType::Other;
    uint8_t channel = 0;
    uint8_t data1 = 0; // key, or program
    uint8_t data2 = 0; // velocity
};

struct Header {
    uint16_t format = 0;
    uint16_t track_count = 0; // as the header says; never compared with the chunks
    uint16_t division = 0;

    bool metrical() const { return (division & 0x8000) == 0; }
    uint16_t ticks_per_quarter() const { return division & 0x7FFF; }
};

// A parsed file. The events of all tracks sit in one array, track after
// track, so that a big file costs one allocation instead of one per track.
struct File {
    Header header;
    std::vector<Event> events;
    std::vector<size_t> track_ends; // one per track chunk, empty ones included

    size_t track_count() const { return track_ends.size(); }
    std::span<const Event> track(size_t index) const {
        const size_t begin = index == 0 ? 0 : track_ends[index - 1];
        return {events.data() + begin, track_ends[index] - begin};
    }
};

// Parses a Standard MIDI File, or an RMID file holding one. Failures read
// "invalid midi: " followed by the reason.
Outcome<File> read(std::span<const uint8_t> bytes);

// Calls visit(track_number, event) for every event of every track in merged
// order: a k-way merge on an array min-heap whose only comparison is "head
// tick strictly less than". Which track goes first at equal ticks follows
// from the exact heapify and sift-down steps below, and files written by
// other programs have been loaded in this order before, so the steps must
// stay as they are (a stable merge by track number gives another order).
template <class Visit>
void merge_by_tick(const File& file, Visit&& visit) {
    struct Entry {
        uint64_t tick; // the head's tick, kept here so that sifting stays in the heap's memory
        const Event* head;
        const Event* end;
        size_t track;
    };
    std::vector<Entry> heap;
    heap.reserve(file.track_count());
    for (size_t t = 0; t < file.track_count(); ++t) {
        const std::span<const Event> events = file.track(t);
        if (events.empty()) continue; // keeps its number, gets no entry
        heap.push_back({events.front().tick, events.data(), events.data() + events.size(), t});
    }

    size_t n = heap.size();
    auto sift_down = [&heap, &n](size_t p) {
        for (;;) {
            const size_t left = 2 * p + 1;
            const size_t right = left + 1;
            if (right < n) {
                const size_t child = heap[right].tick < heap[left].tick ? right : left;
                if (!(heap[child].tick < heap[p].tick)) return;
                std::swap(heap[child], heap[p]);
                p = child;
            } else {
                if (left < n && heap[left].tick < heap[p].tick) std::swap(heap[left], heap[p]);
                return;
            }
        }
    };

    for (size_t i = n / 2; i-- > 0;) sift_down(i);
    while (n > 0) {
        Entry& root = heap[0];
        visit(root.track, *root.head);
        if (++root.head != root.end) {
            root.tick = root.head->tick;
        } else {
            root = heap[n - 1];
            --n;
        }
        sift_down(0);
    }
}

// One event as the writer puts it in a track: a channel message with its
// status byte, or a meta event (FF, type, length, data).
struct FileEvent {
    std::array<uint8_t, 6> bytes{};
    uint8_t size = 0;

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

    Status add(uint64_t tick, const FileEvent& event);
};

// The whole file: header chunk, then one track chunk per builder in order.
// Channel messages use running status within a chunk; meta events clear it.
Outcome<std::vector<uint8_t>> encode(uint16_t format, uint16_t division,
                                     std::span<const TrackBuilder> tracks);

} // namespace smf
