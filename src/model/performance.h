// One run of playback, from Play until it is stopped or the song ends: which
// of the song's messages, metronome clicks and loop turns fall due when, and
// sending them. It is plain and deterministic: advanced at the same moments
// it sends the same messages. The playback engine advances it on a thread of
// its own; tests advance it with a clock they step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "event_list.h"
#include "midi_output.h"
#include "song_clock.h"

// One event of the song as playback sends it: the event's tick and its
// message, none for an event that sends nothing (a tempo change).
struct TimedMessage {
    uint64_t tick = 0;
    std::array<uint8_t, 3> bytes{};
    uint8_t size = 0;

    std::span<const uint8_t> message() const { return {bytes.data(), size}; }
    bool begins_note() const { return size == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0; }
    bool ends_note() const {
        return size == 3 && ((bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0));
    }
    friend bool operator==(const TimedMessage&, const TimedMessage&) = default;
};

// What an event sends: Note On, Note Off and Program Change with their
// fields as stored; a tempo change sends nothing.
TimedMessage timed_message(const MidiNote& event);
// The song's events as playback sends them, one for each, in the song's
// order: a copy the GUI thread may change the song beside.
std::vector<TimedMessage> song_messages(const EventList& song);

// The ticks Loop repeats, from `start` up to `end`, both on bar lines.
struct LoopSpan {
    uint64_t start = 0;
    uint64_t end = 0;
    friend bool operator==(const LoopSpan&, const LoopSpan&) = default;
};

// The metronome's click: on channel 10 (9 counted from 0), key 76 at
// velocity 127 on the first beat of a bar and key 77 at velocity 100 on the
// others, each ended by its Note Off 50 ms later. Beats closer together
// than the click lasts are not all clicked.
inline constexpr uint8_t CLICK_CHANNEL = 9;
inline constexpr uint8_t BAR_CLICK_KEY = 76;
inline constexpr uint8_t BAR_CLICK_VELOCITY = 127;
inline constexpr uint8_t BEAT_CLICK_KEY = 77;
inline constexpr uint8_t BEAT_CLICK_VELOCITY = 100;
inline constexpr std::chrono::milliseconds CLICK_LENGTH{50};

// A click of a count-in, `after_us` from the moment the performance starts.
struct CountInClick {
    uint64_t after_us = 0;
    bool bar_start = false;
    friend bool operator==(const CountInClick&, const CountInClick&) = default;
};

// Where a performance begins.
struct PerformanceStart {
    std::vector<TimedMessage> messages;
    SongTiming timing;
    SongBars bars;
    size_t first = 0;         // the first message to send
    uint64_t position_us = 0; // the song's time at `at`
    ClockTime at;
    bool metronome = false;
    std::optional<LoopSpan> loop;
    // Recording: the song waits `count_in_us` after `at`, while the count-in
    // clicks sound, and then goes on until it is stopped, past its last
    // message.
    uint64_t count_in_us = 0;
    std::vector<CountInClick> count_in;
    bool open_end = false;
};

// What is left to do after an advance.
struct Advance {
    enum class State : uint8_t {
        Due,     // more is due already: the advance stopped at its limit
        Waiting, // nothing is due until `next`
        Ended,   // the song has ended and the output is silenced
    };
    State state = State::Waiting;
    // ClockTime::max() while nothing will fall due until something changes.
    ClockTime next = ClockTime::max();
};

class Performance {
public:
    explicit Performance(PerformanceStart start);

    // Sends, in the order of their moments, everything due at `now`: the
    // song's messages in the song's order (every message whose time has come
    // as the song's clock says, so a performance started at a position sends
    // the song up to it at once), the metronome's clicks and their ends, and
    // the turn of the loop. At most `limit` messages of the song and the
    // metronome; the output is silenced when the song ends.
    //
    // Song time follows `now` from the moment and song position the
    // performance was last anchored at (its start, a tempo change, a seek, a
    // turn of the loop). A clock that goes backwards counts as no time.
    Advance advance(ClockTime now, MidiOutput& out, size_t limit = static_cast<size_t>(-1));

    // The song's time at `now`, in microseconds; where it ended once ended.
    uint64_t position_us(ClockTime now) const;
    // The next message of the song to send.
    size_t next_index() const { return next_; }
    bool ended() const { return ended_; }

    // Changes while it plays, each from `now` on.
    // A new tempo: the song goes on from the tick it has reached, at the
    // new speed, without a jump.
    void set_timing(ClockTime now, SongTiming timing, SongBars bars);
    // The position moves (a click on the roll); the next message stays the
    // same, as it always has.
    void seek(ClockTime now, uint64_t position_us);
    void set_metronome(ClockTime now, bool on);
    // While a loop is set, playback stays inside it: from a position outside
    // it, it goes to the loop's start, ending the notes sounding.
    void set_loop(ClockTime now, std::optional<LoopSpan> loop);
    // The song changed while it played (an instrument chosen, another
    // resolution, the song emptied): from the song's time at `now` on, the
    // messages of the new song are played, after an end for every note this
    // performance has sounding. Everything due at `now` must
    // have been sent.
    void replace_song(ClockTime now, std::vector<TimedMessage> messages, SongTiming timing, SongBars bars);

private:
    ClockTime moment_of(uint64_t due_us) const;
    uint64_t loop_start_us() const { return timing_.due_us(loop_->start); }
    uint64_t loop_end_us() const { return timing_.due_us(loop_->end); }
    bool inside_loop(uint64_t position) const;
    // Takes `loop` if it has a length in time, and finds its messages.
    void take_loop(std::optional<LoopSpan> loop);
    // Goes to the loop's start at `at`; the notes sounding end first.
    void go_to_loop_start(ClockTime at);
    void anchor(ClockTime at, uint64_t position);
    // The beat clicked after `beat`, which is due at `due`.
    std::optional<Beat> next_click(Beat beat, uint64_t due) const;
    // The first beat due at or after the position, when clicking.
    void find_beat(uint64_t position);
    void send_song_message(MidiOutput& out);
    void send_click(MidiOutput& out);
    void strike(MidiOutput& out, bool bar_start, ClockTime at);
    void end_click(MidiOutput& out);
    void end_sounding(MidiOutput& out);

    std::vector<TimedMessage> messages_;
    SongTiming timing_;
    SongBars bars_;
    size_t next_ = 0;
    // The song's time `anchor_us_` fell at `anchor_time_`; `last_now_` is
    // the latest moment advanced to.
    ClockTime anchor_time_;
    uint64_t anchor_us_ = 0;
    ClockTime last_now_;

    bool metronome_ = false;
    std::optional<Beat> beat_;
    struct ClickEnd {
        ClockTime at;
        uint8_t key = 0;
    };
    std::optional<ClickEnd> click_end_;
    // The count-in's clicks still to sound, with their moments.
    std::vector<CountInClick> count_in_;
    size_t next_count_in_ = 0;
    ClockTime count_in_from_;
    bool open_end_ = false;

    std::optional<LoopSpan> loop_;
    size_t round_first_ = 0; // the first message of the loop
    size_t round_last_ = 0;  // one past its last: the first after the loop's end tick
    bool end_sounding_pending_ = false;
    // Notes this performance started and has not ended since the loop last
    // turned, as counts of Note Ons for each channel * 128 + key.
    std::array<uint8_t, size_t{16} * 128> sounding_{};

    // The song's time of the latest message sent, or of where the song was
    // last started, moved or changed: when the song ends once every message
    // has been sent.
    uint64_t last_due_us_ = 0;
    bool ended_ = false;
    uint64_t end_us_ = 0;
};
