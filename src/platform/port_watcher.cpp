// The watcher of the sequencer's announcements: a client subscribed to the
// System client's Announce port, read by a thread of its own.
#include "port_watcher.h"

#include <alsa/asoundlib.h>

#include <mutex>
#include <optional>

#include "alsa_client.h"
#include "seq_reader.h"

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
        // For the two subscription events the reported client and port are the connection's
        // sender, not `data.addr`. That is the port whose outgoing connection to a synthesiser
        // just appeared or went away.
        return PortAnnouncement{Kind::Subscription, event.data.connect.sender.client, event.data.connect.sender.port};
    default: return std::nullopt;
    }
}

class AlsaPortWatcher final : public PortWatcher {
public:
    explicit AlsaPortWatcher(snd_seq_t* seq) : seq_(seq) {}
    AlsaPortWatcher(const AlsaPortWatcher&) = delete;
    AlsaPortWatcher& operator=(const AlsaPortWatcher&) = delete;

    // The reader is stopped before the client is closed, so its thread is no longer polling or
    // reading `seq_` when the handle goes.
    ~AlsaPortWatcher() override {
        reader_.reset();
        snd_seq_close(seq_);
    }

    // All three callbacks run on the reading thread. `got_` collects one wake-up's announcements
    // without a lock; `batch_done` moves them into `arrived_` under the lock and calls `wake_`
    // once per batch, so three port events read at one wake-up give one call. Events with no
    // announcement are dropped here.
    Status start(std::function<void()> wake) {
        wake_ = std::move(wake);
        SequencerReading reading;
        reading.event = [this](const snd_seq_event_t& event) {
            if (const auto announcement = announcement_of(event)) got_.push_back(*announcement);
        };
        // Announcements were dropped while the queue was full.
        reading.lost = [this] { got_.push_back({PortAnnouncement::Kind::Lost, 0, 0}); };
        reading.batch_done = [this] {
            // A batch that produced nothing (only unmapped events) causes no wake.
            if (got_.empty()) return;
            {
                const std::lock_guard<std::mutex> hold(lock_);
                arrived_.insert(arrived_.end(), got_.begin(), got_.end());
            }
            got_.clear();
            // Called after the lock is released, so a `wake` that calls `take()` at once does not
            // block on `lock_`.
            wake_();
        };
        auto started = start_reading(seq_, WATCHER_THREAD_NAME, "watching the ALSA ports", std::move(reading));
        if (!started.ok()) return Status::failure(started.message());
        reader_ = std::move(started.value());
        return Status::success();
    }

    // Swaps rather than copies, leaving `arrived_` empty for the next batch; a call with nothing
    // waiting returns an empty vector.
    std::vector<PortAnnouncement> take() override {
        std::vector<PortAnnouncement> out;
        const std::lock_guard<std::mutex> hold(lock_);
        out.swap(arrived_);
        return out;
    }

private:
    snd_seq_t* seq_;
    std::function<void()> wake_;
    std::vector<PortAnnouncement> got_; // the reading thread's own
    std::mutex lock_;
    std::vector<PortAnnouncement> arrived_;
    std::unique_ptr<SequencerReader> reader_;
};

} // namespace

Outcome<std::unique_ptr<PortWatcher>> watch_sequencer_ports(std::function<void()> wake) {
    // Each early return closes the client itself; once `AlsaPortWatcher` owns `seq`, its
    // destructor does.
    auto opened = open_named_client(SND_SEQ_OPEN_INPUT, WATCHER_CLIENT_NAME);
    if (!opened.ok()) return Status::failure(opened.message());
    snd_seq_t* seq = opened.value();
    // Writable so that the System client can deliver to it, and not exported so that no one else
    // can connect to it.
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
    auto watcher = std::make_unique<AlsaPortWatcher>(seq);
    // On failure `watcher` is destroyed here: `reader_` is still empty, so the destructor only
    // closes `seq`.
    if (Status started = watcher->start(std::move(wake)); !started.ok()) return started;
    return std::unique_ptr<PortWatcher>(std::move(watcher));
}
