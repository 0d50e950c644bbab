// Where the song's ticks lie in time and in bars, as playback reads them:
// two small values that a performance copies at Play, since it runs on a
// thread of its own and never reads the record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "song_time.h"

// Playback and the key preview measure time on a monotonic clock, so that
// setting the system time neither jumps nor rewinds a song. Tests step it.
using ClockTime = std::chrono::steady_clock::time_point;
using ClockSource = std::function<ClockTime()>;

// At one tempo and resolution: when a tick is due, in microseconds,
// saturating, only the tick's low 32 bits counting; and the tick, with its
// fraction, at a time (0 where ticks have no length in time).
uint64_t due_us_at(uint32_t tempo, uint16_t resolution, uint64_t tick);
double tick_at_us(uint32_t tempo, uint16_t resolution, double us);

// Ticks to microseconds and back: at the record's one tempo and resolution,
// or, for a song that keeps everything, following its tempo changes.
struct SongTiming {
    uint32_t tempo = 375000;   // microseconds per quarter note
    uint16_t resolution = 480; // ticks per quarter note
    // The song's tempo map, when it keeps its tempo changes.
    std::optional<TempoMap> map;

    // When an event at the tick is due, in microseconds from the song's
    // start, saturating. At one tempo: tempo times tick over resolution in
    // double precision, only the tick's low 32 bits counting; with a map,
    // the whole tick. Without a resolution every tick after 0 lies at a
    // time never reached.
    uint64_t due_us(uint64_t tick) const;
    // The tick, with its fraction, at a time, and the time of such a tick;
    // both 0 where ticks have no length in time.
    double tick_at(double us) const;
    double time_us(double tick) const;
};

// A beat of the metronome: its tick, and whether a bar begins with it.
struct Beat {
    uint64_t tick = 0;
    bool bar_start = false;

    friend bool operator==(const Beat&, const Beat&) = default;
};

// The song's bars and beats: bars of four quarter notes from tick 0, or the
// song's time signatures when it keeps them, as the grid draws them.
// Without a resolution there are no beats and no bars.
struct SongBars {
    explicit SongBars(uint16_t resolution_ = 480) : resolution(resolution_), map({}, resolution_) {}
    SongBars(uint16_t resolution_, BarMap map_) : resolution(resolution_), map(std::move(map_)) {}

    uint16_t resolution = 480;
    BarMap map;

    // The first beat at or after the tick.
    std::optional<Beat> beat_at_or_after(uint64_t tick) const;
    // The bar lines at or before and at or after the tick.
    std::optional<uint64_t> bar_at_or_before(uint64_t tick) const;
    std::optional<uint64_t> bar_at_or_after(uint64_t tick) const;
};
