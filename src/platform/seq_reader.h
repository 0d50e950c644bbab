// A thread that reads a sequencer client's input as it arrives: it sleeps in
// poll() until an event or the request to stop comes, so it costs nothing
// while nothing arrives. The port watcher and the keyboard's input use it.
#pragma once

#include <alsa/asoundlib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "status.h"

struct SequencerReading {
    // Each event read, on the reading thread.
    std::function<void(const snd_seq_event_t&)> event;
    // Events were dropped while the client's input was full.
    std::function<void()> lost;
    // After each batch of events read at one wake-up.
    std::function<void()> batch_done;
    // Woken as promptly as the system allows (a real-time priority where
    // granted), for what a player hears at once.
    bool prompt = false;
};

class SequencerReader {
public:
    SequencerReader(snd_seq_t* seq, int stop_fd, std::string thread_name, SequencerReading reading);
    SequencerReader(const SequencerReader&) = delete;
    SequencerReader& operator=(const SequencerReader&) = delete;
    // Ends the thread before it returns; the client stays open.
    ~SequencerReader();

private:
    void run();
    // Takes every event waiting; false when reading fails for good.
    bool read_all();

    snd_seq_t* seq_;
    int stop_fd_;
    std::string thread_name_;
    SequencerReading reading_;
    std::thread thread_; // last: it starts once everything else is in place
};

// Starts reading `seq` on a thread named `thread_name` (as ps -L and
// /proc/PID/task/*/comm show it). A failure says what `what` could not do.
Outcome<std::unique_ptr<SequencerReader>> start_reading(snd_seq_t* seq, const std::string& thread_name,
                                                        const std::string& what, SequencerReading reading);
