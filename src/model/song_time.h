// Where a song's ticks lie in time and in its bars: the tempo map (ticks to
// microseconds and back, following the song's tempo changes) and the bar map
// (ticks to bars and beats, following its time signatures). Both are plain
// records built once from the song's timing events and then asked in
// logarithmic time; a copy may be handed to whatever needs them elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// A tempo change of the song: from `tick` on, `tempo` microseconds per
// quarter note.
struct TempoChange {
    uint64_t tick = 0;
    uint32_t tempo = 0;
    friend bool operator==(const TempoChange&, const TempoChange&) = default;
};

// A time signature of the song: from `tick` on, bars of `numerator` beats of
// a 1/2^`denominator_power` note (3/4 is 3 and 2).
struct MeterChange {
    uint64_t tick = 0;
    uint8_t numerator = 4;
    uint8_t denominator_power = 2;
    friend bool operator==(const MeterChange&, const MeterChange&) = default;
};

// The song's tempo changes and time signatures in the order of the song.
struct TimingEvents {
    std::vector<TempoChange> tempos;
    std::vector<MeterChange> meters;
};

class TempoMap {
public:
    // `first_tempo` holds from tick 0; a change at tick 0 is the first tempo
    // itself and so does not count. Of several changes at one tick the last
    // holds. Without a resolution ticks have no length: tick 0 is at time 0
    // and every later tick at no time ever reached.
    TempoMap(std::span<const TempoChange> changes, uint32_t first_tempo, uint16_t resolution);

    // Microseconds from the song's start to the tick.
    double time_us(uint64_t tick) const;
    // The tick, with its fraction, at a time in microseconds; the start for
    // a time before it.
    double tick_at(double us) const;
    // The tempo in force at the tick.
    uint32_t tempo_at(uint64_t tick) const;
    size_t segments() const { return segments_.size(); }

private:
    struct Segment {
        uint64_t tick = 0;
        double us = 0.0; // time at `tick`
        uint32_t tempo = 0;
    };
    std::vector<Segment> segments_; // ticks ascending, the first at tick 0
    uint16_t resolution_ = 0;
};

// Where a tick stands in the bars: the bar it lies in (counted from 0), when
// that bar begins, and how its beats go.
struct BarPosition {
    uint64_t bar = 0;
    uint64_t bar_tick = 0;
    uint32_t beats = 4;       // in this bar
    double beat_ticks = 0.0;  // the length of one beat
    uint32_t beat = 0;        // the beat of the bar the tick lies in, from 0
};

class BarMap {
public:
    // Bars of 4/4 from tick 0 until the first time signature; a signature
    // begins a bar at its tick (cutting short the bar before, if it is not
    // on a bar line). Of several at one tick the last holds; a signature of
    // no beats, or of beats shorter than a 1/65536 note, is passed over.
    BarMap(std::span<const MeterChange> changes, uint16_t resolution);

    // The tick at which bar n begins.
    uint64_t bar_tick(uint64_t bar) const;
    BarPosition position(uint64_t tick) const;
    // The bar n as a position at its first beat.
    BarPosition bar(uint64_t n) const;
    // Whether every bar is a bar of 4/4.
    bool plain() const { return segments_.size() == 1 && segments_[0].numerator == 4 && segments_[0].power == 2; }

private:
    struct Segment {
        uint64_t tick = 0;      // where its first bar begins
        uint64_t first_bar = 0; // the number of that bar
        uint32_t numerator = 4;
        uint32_t power = 2;
    };
    // Ticks of k bars of a segment, rounded down (a beat need not be a whole
    // number of ticks).
    uint64_t bars_ticks(const Segment& s, uint64_t k) const;
    uint64_t bars_within(const Segment& s, uint64_t ticks) const;
    BarPosition at_bar(const Segment& s, uint64_t n) const;
    std::vector<Segment> segments_;
    uint16_t resolution_ = 0;
};
