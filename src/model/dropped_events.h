// What an Open passed over because the song keeps only notes, program
// changes and tempo changes unless it keeps everything: how many events of
// each kind, as the notice after Open tells them.
#pragma once

#include <cstdint>

struct DroppedEvents {
    uint64_t controllers = 0;
    uint64_t pitch_bends = 0;
    uint64_t pressure = 0; // key and channel pressure
    uint64_t system_exclusive = 0;
    uint64_t later_tempos = 0; // tempo changes after the first, which Save does not write
    uint64_t texts = 0;        // names, texts, lyrics, markers, copyright, cue points
    uint64_t signatures = 0;   // time and key signatures
    uint64_t others = 0;       // every other meta event

    bool any() const {
        return (controllers | pitch_bends | pressure | system_exclusive | later_tempos | texts | signatures | others) != 0;
    }
    friend bool operator==(const DroppedEvents&, const DroppedEvents&) = default;
};
