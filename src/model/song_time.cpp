// The tempo map and the bar map.
#include "song_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

TempoMap::TempoMap(std::span<const TempoChange> changes, uint32_t first_tempo, uint16_t resolution)
    : resolution_(resolution) {
    segments_.push_back({0, 0.0, first_tempo});
    for (const TempoChange& change : changes) {
        if (change.tick == 0) continue;
        Segment& last = segments_.back();
        if (change.tick == last.tick) {
            last.tempo = change.tempo;
            continue;
        }
        // The song's order keeps ticks ascending; a change listed out of
        // order would have no place in time and is passed over.
        if (change.tick < last.tick) continue;
        segments_.push_back({change.tick, 0.0, change.tempo});
    }
    for (size_t i = 1; i < segments_.size(); ++i) {
        const Segment& before = segments_[i - 1];
        segments_[i].us = before.us + static_cast<double>(before.tempo) *
                                          static_cast<double>(segments_[i].tick - before.tick) /
                                          static_cast<double>(resolution_);
    }
}

double TempoMap::time_us(uint64_t tick) const {
    if (resolution_ == 0) return tick == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                        [](uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(after - 1);
    // Multiplied first and then divided, as one tempo's time always was.
    return s.us + static_cast<double>(s.tempo) * static_cast<double>(tick - s.tick) / static_cast<double>(resolution_);
}

double TempoMap::tick_at(double us) const {
    if (resolution_ == 0 || !(us > 0.0)) return 0.0;
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), us,
                                        [](double t, const Segment& s) { return t < s.us; });
    const Segment& s = *(after - 1);
    // A tempo of 0 puts the rest of its segment at one moment.
    if (s.tempo == 0) return static_cast<double>(s.tick);
    return static_cast<double>(s.tick) +
           (us - s.us) * static_cast<double>(resolution_) / static_cast<double>(s.tempo);
}

uint32_t TempoMap::tempo_at(uint64_t tick) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                        [](uint64_t t, const Segment& s) { return t < s.tick; });
    return (after - 1)->tempo;
}

namespace {

constexpr uint32_t SHORTEST_BEAT_POWER = 16; // a 1/65536 note

// Bars times beats times ticks, shifted by up to 16 bits, can pass 64 bits.
__extension__ typedef unsigned __int128 Wide;

} // namespace

BarMap::BarMap(std::span<const MeterChange> changes, uint16_t resolution) : resolution_(resolution) {
    segments_.push_back({0, 0, 4, 2});
    for (const MeterChange& change : changes) {
        if (change.numerator == 0 || change.denominator_power > SHORTEST_BEAT_POWER) continue;
        Segment& last = segments_.back();
        if (change.tick < last.tick) continue;
        if (change.tick == last.tick) {
            last.numerator = change.numerator;
            last.power = change.denominator_power;
            continue;
        }
        // The bar the signature falls in, cut short there if it has begun.
        const uint64_t elapsed = change.tick - last.tick;
        uint64_t bars = bars_within(last, elapsed);
        if (bars_ticks(last, bars) < elapsed) ++bars;
        segments_.push_back({change.tick, last.first_bar + bars, change.numerator, change.denominator_power});
    }
}

// k bars of the segment are k * numerator * 4 * resolution / 2^power ticks.
uint64_t BarMap::bars_ticks(const Segment& s, uint64_t k) const {
    const Wide whole = static_cast<Wide>(k) * s.numerator * 4u * resolution_;
    const Wide ticks = whole >> s.power;
    return ticks > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(ticks);
}

// The number of whole bars of the segment in `ticks` ticks from its start.
uint64_t BarMap::bars_within(const Segment& s, uint64_t ticks) const {
    const Wide per_bar = static_cast<Wide>(s.numerator) * 4u * resolution_;
    if (per_bar == 0) return 0;
    // The largest k with floor(k * per_bar / 2^power) <= ticks.
    const Wide k = ((static_cast<Wide>(ticks) + 1) << s.power) / per_bar;
    uint64_t bars = k > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                             : static_cast<uint64_t>(k);
    while (bars > 0 && bars_ticks(s, bars) > ticks) --bars;
    return bars;
}

BarPosition BarMap::at_bar(const Segment& s, uint64_t n) const {
    BarPosition p;
    p.bar = n;
    p.bar_tick = s.tick + bars_ticks(s, n - s.first_bar);
    p.beats = s.numerator;
    p.beat_ticks = 4.0 * resolution_ / std::ldexp(1.0, static_cast<int>(s.power));
    return p;
}

uint64_t BarMap::bar_tick(uint64_t n) const { return bar(n).bar_tick; }

BarPosition BarMap::bar(uint64_t n) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), n,
                                        [](uint64_t b, const Segment& s) { return b < s.first_bar; });
    return at_bar(*(after - 1), n);
}

BarPosition BarMap::position(uint64_t tick) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                        [](uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(after - 1);
    BarPosition p = at_bar(s, s.first_bar + bars_within(s, tick - s.tick));
    if (p.beat_ticks > 0.0) {
        const double beat = std::floor(static_cast<double>(tick - p.bar_tick) / p.beat_ticks);
        p.beat = static_cast<uint32_t>(std::min(beat, static_cast<double>(p.beats - 1)));
    }
    return p;
}
