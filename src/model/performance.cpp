// One run of playback: the song's messages, the metronome and the loop, each
// at its moment.
#include "performance.h"

#include <algorithm>
#include <cmath>

#include "convert.h"

namespace {

using std::chrono::microseconds;

constexpr ClockTime NEVER = ClockTime::max();
// Times further ahead than this (about 11.6 days) are never reached: a song
// without a resolution puts its events there.
constexpr uint64_t FAR_US = 1'000'000'000'000;

} // namespace

TimedMessage timed_message(const MidiNote& event) {
    TimedMessage m;
    m.tick = event.tick;
    // Tempo changes, sysex and meta events send nothing.
    if (const std::optional<ChannelMessage> message = channel_message(event)) {
        m.bytes = message->bytes;
        m.size = message->size;
    }
    return m;
}

std::vector<TimedMessage> song_messages(const EventList& song) {
    std::vector<TimedMessage> messages;
    messages.reserve(song.size());
    for (const MidiNote& event : song) messages.push_back(timed_message(event));
    return messages;
}

Performance::Performance(PerformanceStart start)
    : messages_(std::move(start.messages)), timing_(std::move(start.timing)), bars_(std::move(start.bars)), next_(start.first),
      anchor_time_(start.at), anchor_us_(start.position_us), last_now_(start.at), metronome_(start.metronome),
      count_in_(std::move(start.count_in)), count_in_from_(start.at), open_end_(start.open_end),
      last_due_us_(start.position_us) {
    // After a count-in the song's clock starts where the count-in ends.
    anchor_time_ += microseconds(static_cast<int64_t>(std::min(start.count_in_us, FAR_US)));
    take_loop(start.loop);
    if (loop_ && !inside_loop(anchor_us_)) {
        go_to_loop_start(start.at);
        return;
    }
    if (loop_) next_ = std::clamp(next_, round_first_, round_last_);
    find_beat(anchor_us_);
}

ClockTime Performance::moment_of(uint64_t due_us) const {
    if (due_us >= anchor_us_) {
        const uint64_t ahead = due_us - anchor_us_;
        if (ahead > FAR_US) return NEVER;
        return anchor_time_ + microseconds(static_cast<int64_t>(ahead));
    }
    return anchor_time_ - microseconds(static_cast<int64_t>(std::min(anchor_us_ - due_us, FAR_US)));
}

uint64_t Performance::position_us(ClockTime now) const {
    if (ended_) return end_us_;
    if (now <= anchor_time_) return anchor_us_;
    const auto elapsed = static_cast<uint64_t>(std::chrono::duration_cast<microseconds>(now - anchor_time_).count());
    return anchor_us_ > UINT64_MAX - elapsed ? UINT64_MAX : anchor_us_ + elapsed;
}

void Performance::anchor(ClockTime at, uint64_t position) {
    anchor_time_ = at;
    anchor_us_ = position;
    last_due_us_ = position;
}

bool Performance::inside_loop(uint64_t position) const {
    return position >= loop_start_us() && position < loop_end_us();
}

void Performance::take_loop(std::optional<LoopSpan> loop) {
    loop_.reset();
    // A loop that takes no time (a tempo of 0) would turn for ever at once.
    if (!loop || loop->end <= loop->start) return;
    const uint64_t start_us = timing_.due_us(loop->start);
    const uint64_t end_us = timing_.due_us(loop->end);
    if (end_us <= start_us || end_us - start_us > FAR_US) return;
    loop_ = loop;
    const auto tick_below = [](const TimedMessage& m, uint64_t tick) { return m.tick < tick; };
    const auto tick_above = [](uint64_t tick, const TimedMessage& m) { return tick < m.tick; };
    round_first_ = static_cast<size_t>(
        std::lower_bound(messages_.begin(), messages_.end(), loop->start, tick_below) - messages_.begin());
    round_last_ = static_cast<size_t>(
        std::upper_bound(messages_.begin(), messages_.end(), loop->end, tick_above) - messages_.begin());
}

void Performance::go_to_loop_start(ClockTime at) {
    end_sounding_pending_ = true;
    anchor(at, loop_start_us());
    next_ = round_first_;
    find_beat(anchor_us_);
}

void Performance::find_beat(uint64_t position) {
    beat_.reset();
    if (!metronome_) return;
    // The tick reached, rounded down, then on to the first beat not before
    // the position; a beat or two at most, unless ticks take no time (a
    // tempo of 0), where no beat is ever reached.
    beat_ = bars_.beat_at_or_after(to_u64(std::floor(timing_.tick_at(static_cast<double>(position)))));
    for (int tries = 0; beat_ && timing_.due_us(beat_->tick) < position; ++tries) {
        if (tries == 4 || beat_->tick == UINT64_MAX) {
            beat_.reset();
            return;
        }
        beat_ = bars_.beat_at_or_after(beat_->tick + 1);
    }
}

void Performance::set_timing(ClockTime now, SongTiming timing, SongBars bars) {
    const uint64_t position = position_us(now);
    const bool measured = timing_.tempo != 0 && timing_.resolution != 0 && timing.resolution != 0;
    const double tick = timing_.tick_at(static_cast<double>(position));
    timing_ = std::move(timing);
    bars_ = std::move(bars);
    anchor(std::max(now, anchor_time_), measured ? to_u64(std::round(timing_.time_us(tick))) : position);
    if (loop_) take_loop(loop_);
    find_beat(anchor_us_);
}

void Performance::seek(ClockTime now, uint64_t position_us) {
    anchor(std::max(now, anchor_time_), position_us);
    if (loop_ && !inside_loop(position_us)) {
        go_to_loop_start(anchor_time_);
        return;
    }
    find_beat(anchor_us_);
}

void Performance::set_metronome(ClockTime now, bool on) {
    metronome_ = on;
    find_beat(position_us(now));
}

void Performance::set_loop(ClockTime now, std::optional<LoopSpan> loop) {
    const uint64_t position = position_us(now);
    take_loop(loop);
    if (!loop_) return;
    if (!inside_loop(position)) {
        go_to_loop_start(std::max(now, anchor_time_));
        return;
    }
    next_ = std::clamp(next_, round_first_, round_last_);
}

void Performance::replace_song(ClockTime now, std::vector<TimedMessage> messages, SongTiming timing, SongBars bars) {
    if (ended_) return;
    const uint64_t position = position_us(now);
    // The notes sounding end: the new song may have lost their ends.
    end_sounding_pending_ = true;
    messages_ = std::move(messages);
    timing_ = std::move(timing);
    bars_ = std::move(bars);
    anchor(std::max(now, anchor_time_), position);
    if (loop_) take_loop(loop_);
    // Everything due has been sent; the new song goes on with its first
    // message that is not.
    const auto first = messages_.begin() + static_cast<std::ptrdiff_t>(loop_ ? round_first_ : 0);
    const auto last = loop_ ? messages_.begin() + static_cast<std::ptrdiff_t>(round_last_) : messages_.end();
    next_ = static_cast<size_t>(std::partition_point(first, last, [&](const TimedMessage& m) {
                                    return timing_.due_us(m.tick) <= position;
                                }) - messages_.begin());
    find_beat(position);
}

void Performance::send_song_message(MidiOutput& out) {
    const TimedMessage& m = messages_[next_++];
    last_due_us_ = std::max(last_due_us_, timing_.due_us(m.tick));
    if (m.size == 0) return;
    (void)out.send_message(m.message());
    uint8_t& count = sounding_[size_t{m.bytes[0] & 0x0Fu} * 128 + (m.bytes[1] & 0x7Fu)];
    if (m.begins_note()) {
        if (count < UINT8_MAX) ++count;
    } else if (m.ends_note() && count > 0) {
        --count;
    }
}

void Performance::end_click(MidiOutput& out) {
    if (!click_end_) return;
    (void)midi::note_off(out, CLICK_CHANNEL, click_end_->key, 0);
    click_end_.reset();
}

void Performance::strike(MidiOutput& out, bool bar_start, ClockTime at) {
    end_click(out); // a click still sounding is never struck again
    const uint8_t key = bar_start ? BAR_CLICK_KEY : BEAT_CLICK_KEY;
    (void)midi::note_on(out, CLICK_CHANNEL, key, bar_start ? BAR_CLICK_VELOCITY : BEAT_CLICK_VELOCITY);
    click_end_ = ClickEnd{at + CLICK_LENGTH, key};
}

void Performance::send_click(MidiOutput& out) {
    const Beat beat = *beat_;
    const uint64_t due = timing_.due_us(beat.tick);
    strike(out, beat.bar_start, moment_of(due));
    beat_ = next_click(beat, due);
}

std::optional<Beat> Performance::next_click(Beat beat, uint64_t due) const {
    if (beat.tick == UINT64_MAX) return std::nullopt;
    std::optional<Beat> next = bars_.beat_at_or_after(beat.tick + 1);
    // Beats closer together than a click lasts (a tempo above 1200 beats a
    // minute, or of 0) are passed over to the first a click's length later.
    const auto click_us = static_cast<uint64_t>(microseconds(CLICK_LENGTH).count());
    if (!next || timing_.due_us(next->tick) >= due + click_us) return next;
    const double later = std::ceil(timing_.tick_at(static_cast<double>(due + click_us)));
    next = bars_.beat_at_or_after(std::max(beat.tick + 1, to_u64(later)));
    if (!next || timing_.due_us(next->tick) < due + click_us) return std::nullopt;
    return next;
}

void Performance::end_sounding(MidiOutput& out) {
    for (size_t i = 0; i < sounding_.size(); ++i) {
        for (; sounding_[i] > 0; --sounding_[i]) {
            (void)midi::note_off(out, static_cast<uint8_t>(i / 128), static_cast<uint8_t>(i % 128), 0);
        }
    }
    end_click(out);
}

Advance Performance::advance(ClockTime now, MidiOutput& out, size_t limit) {
    if (ended_) return {Advance::State::Ended, NEVER};
    if (now < last_now_) anchor(now, position_us(last_now_));
    last_now_ = now;
    if (end_sounding_pending_) {
        end_sounding(out);
        end_sounding_pending_ = false;
    }
    for (size_t sent = 0;; ++sent) {
        if (sent >= limit) return {Advance::State::Due, now};
        const size_t last = loop_ ? round_last_ : messages_.size();
        // A loop takes the events of its end tick that end notes (they end
        // its own notes); the others belong to the bar after it.
        while (loop_ && next_ < last && messages_[next_].tick == loop_->end && !messages_[next_].ends_note()) ++next_;

        // The moments of what may come next; of equal ones, the song's
        // message goes first, then a click's end, a click, the loop's turn,
        // the song's end.
        enum class What : uint8_t { Song, ClickOff, Click, CountIn, Turn, End };
        What what = What::Song;
        ClockTime first = next_ < last ? moment_of(timing_.due_us(messages_[next_].tick)) : NEVER;
        const auto consider = [&](ClockTime at, What which) {
            if (at < first) {
                first = at;
                what = which;
            }
        };
        if (click_end_) consider(click_end_->at, What::ClickOff);
        const auto count_in_at = [&] {
            return count_in_from_ + microseconds(static_cast<int64_t>(count_in_[next_count_in_].after_us));
        };
        if (next_count_in_ < count_in_.size()) consider(count_in_at(), What::CountIn);
        if (beat_ && (!loop_ || beat_->tick < loop_->end)) consider(moment_of(timing_.due_us(beat_->tick)), What::Click);
        if (loop_ && next_ >= last) consider(moment_of(loop_end_us()), What::Turn);
        // Without a loop the song ends with its last message: clicks due
        // later are not sent, however late this advance came.
        // A song recorded into goes on until it is stopped.
        if (!loop_ && next_ >= last && !open_end_) consider(moment_of(last_due_us_), What::End);

        if (first == NEVER || first > now) return {Advance::State::Waiting, first};
        switch (what) {
        case What::End:
            // Silence, as every stop does.
            end_us_ = position_us(now);
            ended_ = true;
            click_end_.reset();
            out.silence_every_key();
            return {Advance::State::Ended, NEVER};
        case What::Song:
            send_song_message(out);
            break;
        case What::ClickOff:
            end_click(out);
            break;
        case What::Click:
            send_click(out);
            break;
        case What::CountIn:
            strike(out, count_in_[next_count_in_].bar_start, count_in_at());
            ++next_count_in_;
            break;
        case What::Turn:
            // The next round keeps the beat: it starts at the moment this
            // one was due to end, however late this advance came.
            end_sounding(out);
            go_to_loop_start(first);
            end_sounding_pending_ = false;
            break;
        }
    }
}
