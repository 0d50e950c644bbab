// The playback engine: carries one performance at a time out in time, on a
// thread of its own that sleeps until each message is due, and is the one
// way the GUI thread reaches that performance.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "performance.h"
#include "realtime_lock.h"
#include "status.h"

// Starts the thread that runs `body`. The program's launcher names it and
// asks the kernel for wake-ups as close to the due time as it can give.
using ThreadLauncher = std::function<std::thread(std::function<void()> body)>;

// Threads: with a launcher, each performance runs on a thread of its own
// from Play until it is stopped or the song ends. The thread sleeps on the
// monotonic clock until the next moment the performance names (a condition
// variable's timed wait, which the GUI thread cuts short when it changes
// something or stops) and sends through the record's output, which has a
// lock of its own. While nothing plays there is no thread. Both locks pass
// priority on, so the GUI thread, holding one for a moment, never keeps a
// playback thread of real-time priority waiting behind other work.
//
// The performance is reached only under `lock_`: by that thread while it
// advances, by the GUI thread (every public member function) to change it
// or read where it is. The performance holds its own copy of the song's
// messages, so the GUI thread may change the song at any time; it hands the
// changes over here. Nothing else is shared.
//
// Without a launcher (tests, tools) no thread runs: `step` advances the
// performance on the GUI thread, once a frame.
class PlaybackEngine {
public:
    PlaybackEngine() = default;
    explicit PlaybackEngine(ThreadLauncher launcher) : launcher_(std::move(launcher)) {}
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;
    ~PlaybackEngine() { (void)stop(ClockTime{}); }

    // Whether a performance was started and not yet stopped; it may have
    // ended by itself.
    bool active() const { return performance_ != nullptr; }
    // Starts sending; `out` and `clock` must outlast the performance.
    Status start(PerformanceStart start, MidiOutput& out, ClockSource clock);
    // Ends the performance and returns once nothing more of it will be
    // sent, with the song's time it had reached at `now` (none when nothing
    // played).
    std::optional<uint64_t> stop(ClockTime now);

    // Sends what is due at `now`, when no thread does.
    void step(ClockTime now);

    struct Progress {
        bool ended = false;
        uint64_t position_us = 0;
        size_t next_index = 0;
    };
    Progress progress(ClockTime now) const;

    // Runs `change` on the performance while it sends nothing, and has the
    // thread look again at what falls due next.
    void change(const std::function<void(Performance&)>& change);
    // The song changed: everything due is sent first, then the new song's
    // messages take over (Performance::replace_song).
    void replace_song(ClockTime now, std::vector<TimedMessage> messages, SongTiming timing, SongBars bars);
    // Runs `f` while the performance sends nothing: a change of output
    // silences the old destination with no message of the song after it.
    void hold(const std::function<void()>& f);

    // What the GUI thread last handed over or read back, to tell what the
    // record changed since; read and written by the GUI thread only.
    struct Handed {
        float position_ms = 0.0f;
        uint32_t tempo = 0;
        uint16_t resolution = 0;
        bool keep_everything = false;
        uint64_t song_revision = 0;
        bool metronome = false;
        std::optional<LoopSpan> loop;
    };
    Handed handed;

private:
    void run();

    ThreadLauncher launcher_;
    mutable RealtimeMutex lock_;
    RealtimeCondition wake_;
    std::unique_ptr<Performance> performance_;
    MidiOutput* out_ = nullptr;
    ClockSource clock_;
    bool stopping_ = false;
    bool changed_ = false;
    std::thread thread_;
};
