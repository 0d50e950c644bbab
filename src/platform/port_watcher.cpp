// The watcher of the sequencer's announcements: a client subscribed to the
// System client's Announce port, read by a thread that sleeps in poll()
// until an announcement or the request to stop arrives.
#include "port_watcher.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "alsa_client.h"

namespace {

std::optional<PortAnnouncement> announcement_of(const snd_seq_event_t& event) {
    using Kind = PortAnnouncement::Kind;
    const int client = event.data.addr.client;
    const int port = event.data.addr.port;
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START: return PortAnnouncement{Kind::ClientStart, client, 0};
    case SND_SEQ_EVENT_CLIENT_EXIT: return PortAnnouncement{Kind::ClientExit, client, 0};
    case SND_SEQ_EVENT_CLIENT_CHANGE: return PortAnnouncement{Kind::ClientChange, client, 0};
    case SND_SEQ_EVENT_PORT_START: return PortAnnouncement{Kind::PortStart, client, port};
    case SND_SEQ_EVENT_PORT_EXIT: return PortAnnouncement{Kind::PortExit, client, port};
    case SND_SEQ_EVENT_PORT_CHANGE: return PortAnnouncement{Kind::PortChange, client, port};
    // A through port that someone connects on, or disconnects, to a
    // synthesiser starts or stops being heard.
    case SND_SEQ_EVENT_PORT_SUBSCRIBED:
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
        return PortAnnouncement{Kind::Subscription, event.data.connect.sender.client, event.data.connect.sender.port};
    default: return std::nullopt;
    }
}

class AlsaPortWatcher final : public PortWatcher {
public:
    AlsaPortWatcher(snd_seq_t* seq, int stop_fd, std::function<void()> wake)
        : seq_(seq), stop_fd_(stop_fd), wake_(std::move(wake)), thread_([this] { run(); }) {}

    AlsaPortWatcher(const AlsaPortWatcher&) = delete;
    AlsaPortWatcher& operator=(const AlsaPortWatcher&) = delete;

    ~AlsaPortWatcher() override {
        const uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof one);
        thread_.join();
        close(stop_fd_);
        snd_seq_close(seq_);
    }

    std::vector<PortAnnouncement> take() override {
        std::vector<PortAnnouncement> out;
        const std::lock_guard<std::mutex> hold(lock_);
        out.swap(arrived_);
        return out;
    }

private:
    void run() {
        // Named so that it can be told apart in the process's thread list.
        pthread_setname_np(pthread_self(), WATCHER_THREAD_NAME);
        const int seq_fds = snd_seq_poll_descriptors_count(seq_, POLLIN);
        if (seq_fds <= 0) return;
        std::vector<pollfd> fds(static_cast<size_t>(seq_fds) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(seq_fds), POLLIN);
        fds.back() = {stop_fd_, POLLIN, 0};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds.back().revents != 0) return;
            for (size_t i = 0; i + 1 < fds.size(); ++i) {
                // A sequencer that went away would wake the thread for ever.
                if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
            }
            if (!read_all()) return;
        }
    }

    // Takes every announcement waiting; false when reading fails for good.
    bool read_all() {
        std::vector<PortAnnouncement> got;
        bool usable = true;
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_, &event);
            if (result == -EAGAIN) break;
            if (result == -ENOSPC) {
                // Announcements were dropped while the queue was full.
                got.push_back({PortAnnouncement::Kind::Lost, 0, 0});
                continue;
            }
            if (result < 0) {
                usable = false;
                break;
            }
            if (event == nullptr) continue;
            if (const auto announcement = announcement_of(*event)) got.push_back(*announcement);
        }
        if (!got.empty()) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                arrived_.insert(arrived_.end(), got.begin(), got.end());
            }
            wake_();
        }
        return usable;
    }

    snd_seq_t* seq_;
    int stop_fd_;
    std::function<void()> wake_;
    std::mutex lock_;
    std::vector<PortAnnouncement> arrived_;
    std::thread thread_; // last: it starts once everything else is in place
};

} // namespace

Outcome<std::unique_ptr<PortWatcher>> watch_sequencer_ports(std::function<void()> wake) {
    auto opened = open_named_client(SND_SEQ_OPEN_INPUT, WATCHER_CLIENT_NAME);
    if (!opened.ok()) return Status::failure(opened.message());
    snd_seq_t* seq = opened.value();
    const int port = snd_seq_create_simple_port(seq, WATCHER_PORT_NAME,
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(seq);
        return Status::failure(with_reason("could not create the ALSA port for announcements", port));
    }
    if (int err = snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE); err < 0) {
        snd_seq_close(seq);
        return Status::failure(with_reason("could not listen to the ALSA announcements", err));
    }
    const int stop_fd = eventfd(0, EFD_CLOEXEC);
    if (stop_fd < 0) {
        const int err = -errno;
        snd_seq_close(seq);
        return Status::failure(with_reason("could not start watching the ALSA ports", err));
    }
    try {
        return std::unique_ptr<PortWatcher>(std::make_unique<AlsaPortWatcher>(seq, stop_fd, std::move(wake)));
    } catch (const std::system_error& failure) {
        close(stop_fd);
        snd_seq_close(seq);
        return Status::failure(std::string("could not start watching the ALSA ports (") + failure.what() + ")");
    }
}
