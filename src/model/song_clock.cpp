// Ticks to time and to bars.
#include "song_clock.h"

#include <cmath>
#include <limits>

#include "convert.h"

// Tempo times tick over resolution: at tempo 500000 and resolution 480, tick 960 is due at 1000000
// us.
uint64_t due_us_at(uint32_t tempo, uint16_t resolution, uint64_t tick) {
    // The mask keeps the low 32 bits, so tick 2^32 + 5 is timed as tick 5.
    const double low_tick = static_cast<double>(tick & 0xFFFFFFFFu);
    return to_u64(static_cast<double>(tempo) * low_tick / static_cast<double>(resolution));
}

double tick_at_us(uint32_t tempo, uint16_t resolution, double us) {
    // The inverse of due_us_at: 1000000 us at tempo 500000 and resolution 480 is tick 960.0.
    if (tempo == 0 || resolution == 0) return 0.0;
    return us * static_cast<double>(resolution) / static_cast<double>(tempo);
}

uint64_t SongTiming::due_us(uint64_t tick) const {
    if (map) return to_u64(map->time_us(tick));
    return due_us_at(tempo, resolution, tick);
}

double SongTiming::tick_at(double us) const {
    if (map) return map->tick_at(us);
    return tick_at_us(tempo, resolution, us);
}

double SongTiming::time_us(double tick) const {
    // The negated test also sends a NaN tick to 0.
    if (resolution == 0 || !(tick > 0.0)) return 0.0;
    if (map) {
        // The whole tick's time, and the fraction at the tempo there.
        const double whole = std::floor(tick);
        const uint64_t at = to_u64(whole);
        return map->time_us(at) + (tick - whole) * static_cast<double>(map->tempo_at(at)) /
                                      static_cast<double>(resolution);
    }
    return static_cast<double>(tempo) * tick / static_cast<double>(resolution);
}

std::optional<Beat> SongBars::beat_at_or_after(uint64_t tick) const {
    if (resolution == 0) return std::nullopt;
    const BarPosition bar = map.position(tick);
    const uint64_t next_bar = map.bar_tick(bar.bar + 1);
    // Beats are tried from the one the tick lies in: at 480 ticks a quarter in 4/4, tick 500 lies
    // in beat 1 at tick 480, which is too early, so beat 2 at 960 is returned, not as a bar start.
    for (uint32_t b = bar.beat; b < bar.beats; ++b) {
        const uint64_t at = bar.bar_tick + to_u64(bar.beat_ticks * b);
        // A time signature may cut the bar short before its last beats.
        if (at >= next_bar) break;
        if (at >= tick) return Beat{at, b == 0};
    }
    if (next_bar <= tick) return std::nullopt; // past the range of ticks
    return Beat{next_bar, true};
}

std::optional<uint64_t> SongBars::bar_at_or_before(uint64_t tick) const {
    if (resolution == 0) return std::nullopt;
    return map.position(tick).bar_tick;
}

std::optional<uint64_t> SongBars::bar_at_or_after(uint64_t tick) const {
    if (resolution == 0) return std::nullopt;
    const BarPosition bar = map.position(tick);
    // A tick on a bar line is its own answer.
    if (bar.bar_tick == tick) return tick;
    const uint64_t next = map.bar_tick(bar.bar + 1);
    if (next <= tick) return std::nullopt;
    return next;
}
