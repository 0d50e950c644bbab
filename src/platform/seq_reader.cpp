// Reading a sequencer client on a thread of its own.
#include "seq_reader.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "alsa_client.h"
#include "playback_thread.h"

// Members are built in declaration order and `thread_` is declared last, so `run()` never sees an
// unset `seq_`, `stop_fd_` or `reading_`.
SequencerReader::SequencerReader(snd_seq_t* seq, int stop_fd, std::string thread_name, SequencerReading reading)
    : seq_(seq), stop_fd_(stop_fd), thread_name_(std::move(thread_name)), reading_(std::move(reading)),
      thread_([this] { run(); }) {}

// Writing to the eventfd makes its slot readable and wakes `poll()`. Closing the descriptor only
// after `join()` keeps it valid while the thread still polls it.
SequencerReader::~SequencerReader() {
    const uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    thread_.join();
    close(stop_fd_);
}

void SequencerReader::run() {
    // Named so that it can be told apart in the process's thread list.
    pthread_setname_np(pthread_self(), thread_name_.c_str());
    if (reading_.prompt) ask_for_prompt_wakeups();
    const int seq_fds = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // With no sequencer descriptors the thread ends at once; the destructor's write and `join`
    // still work.
    if (seq_fds <= 0) return;
    std::vector<pollfd> fds(static_cast<size_t>(seq_fds) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(seq_fds), POLLIN);
    // The stop descriptor takes the last slot, after the sequencer's own descriptors.
    fds.back() = {stop_fd_, POLLIN, 0};
    for (;;) {
        // A signal only interrupts the wait; any other `poll()` failure ends the thread.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins even when events are waiting; those are left unread.
        if (fds.back().revents != 0) return;
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            // A sequencer that went away would wake the thread for ever.
            if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        }
        if (!read_all()) return;
    }
}

bool SequencerReader::read_all() {
    bool usable = true;
    for (;;) {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(seq_, &event);
        // `-EAGAIN` means the input is drained for this wake-up. `-ENOSPC` reports lost events but
        // reading goes on; any other error stops the loop.
        if (result == -EAGAIN) break;
        if (result == -ENOSPC) {
            if (reading_.lost) reading_.lost();
            continue;
        }
        if (result < 0) {
            usable = false;
            break;
        }
        if (event != nullptr && reading_.event) reading_.event(*event);
    }
    // Called even after a failure, so events already handed over in this batch are still
    // delivered.
    if (reading_.batch_done) reading_.batch_done();
    return usable;
}

Outcome<std::unique_ptr<SequencerReader>> start_reading(snd_seq_t* seq, const std::string& thread_name,
                                                        const std::string& what, SequencerReading reading) {
    // The counter starts at 0, so the reader's `poll()` waits on it until the destructor writes.
    const int stop_fd = eventfd(0, EFD_CLOEXEC);
    if (stop_fd < 0) return Status::failure(with_reason("could not start " + what, -errno));
    // `std::thread` reports a failed start with `std::system_error`; the descriptor is then closed
    // here, since no reader owns it yet.
    try {
        return std::make_unique<SequencerReader>(seq, stop_fd, thread_name, std::move(reading));
    } catch (const std::system_error& failure) {
        close(stop_fd);
        return Status::failure("could not start " + what + " (" + failure.what() + ")");
    }
}
