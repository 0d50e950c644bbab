// Listening to sequencer ports: subscriptions from the chosen ports to the
// program's input port, followed when a port goes away and comes back under
// the same names, and a thread that decodes what arrives into MIDI bytes.
#include "alsa_input.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "alsa_client.h"
#include "seq_reader.h"

namespace {

bool can_be_read(const snd_seq_port_info_t* info) {
    const unsigned type = snd_seq_port_info_get_type(info);
    const unsigned caps = snd_seq_port_info_get_capability(info);
    const unsigned midi_types =
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
    const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    return (type & midi_types) != 0 && (caps & readable) == readable && (caps & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

// Ports to listen to, in ascending client then port order: neither the
// System client's nor the program's own (its output would come back to it).
std::vector<InputPort> list_sources(snd_seq_t* seq) {
    std::vector<InputPort> found;
    for_each_port(seq, [&](snd_seq_client_info_t* client_info, const snd_seq_port_info_t* port_info) {
        if (snd_seq_client_info_get_client(client_info) != SND_SEQ_CLIENT_SYSTEM && can_be_read(port_info))
            found.push_back(port_of(client_info, port_info));
    });
    return found;
}

// Threads: the reading thread reads the client's input and decodes it;
// everything else runs on the GUI thread. alsa-lib keeps a client's input
// buffer apart from what sending and the queries use, so the reading goes
// on beside the playback thread's sending and the GUI thread's queries.
class SequencerInput final : public MidiInput {
public:
    SequencerInput(std::shared_ptr<SequencerClient> client, int port, snd_midi_event_t* decoder, KeyboardRoute& route)
        : client_(std::move(client)), seq_(client_->seq), port_(port), decoder_(decoder), route_(route) {}
    SequencerInput(const SequencerInput&) = delete;
    SequencerInput& operator=(const SequencerInput&) = delete;

    ~SequencerInput() override {
        reader_.reset();
        snd_seq_delete_port(seq_, port_);
        snd_midi_event_free(decoder_);
    }

    Status start() {
        SequencerReading reading;
        reading.event = [this](const snd_seq_event_t& event) { arrived(event); };
        // What is played is heard at once, whatever else the machine does.
        reading.prompt = true;
        auto started = start_reading(seq_, INPUT_THREAD_NAME, "reading the MIDI keyboard", std::move(reading));
        if (!started.ok()) return Status::failure(started.message());
        reader_ = std::move(started.value());
        return Status::success();
    }

    std::vector<InputPort> sources() override { return list_sources(seq_); }

    std::vector<Listened> listened() const override { return listened_; }

    Status listen(const InputPort& port) override {
        const auto same = [&](const Listened& l) { return same_address(l.port, port); };
        auto now = port_now(seq_, port, can_be_read, "the port sends no MIDI");
        if (!now.ok()) return Status::failure(now.message());
        InputPort chosen = std::move(now.value());
        if (Status made = subscribe(chosen); !made.ok()) return made;
        std::erase_if(listened_, same);
        listened_.push_back({std::move(chosen), true});
        return Status::success();
    }

    void stop_listening(const InputPort& port) override {
        const auto found = std::find_if(listened_.begin(), listened_.end(),
                                        [&](const Listened& l) { return same_address(l.port, port); });
        if (found == listened_.end()) return;
        if (found->present) (void)snd_seq_disconnect_from(seq_, port_, port.client, port.port);
        listened_.erase(found);
    }

    void take_announcement(const PortAnnouncement& announcement) override {
        using Kind = PortAnnouncement::Kind;
        // Read once, when first needed.
        std::optional<std::vector<InputPort>> listed;
        const auto present = [&]() -> const std::vector<InputPort>& {
            if (!listed) listed = list_sources(seq_);
            return *listed;
        };
        for (Listened& l : listened_) {
            if (l.present) {
                if (announcement.kind == Kind::Lost) {
                    l.present = std::any_of(present().begin(), present().end(), [&](const InputPort& p) {
                        return same_address(p, l.port) && same_names(p, l.port);
                    });
                } else if (announces_end_of(announcement, l.port)) {
                    // The sequencer removed the subscription along with the port.
                    l.present = false;
                }
                continue;
            }
            switch (announcement.kind) {
            case Kind::ClientChange: // a client that names itself after it started
            case Kind::PortStart:
            case Kind::PortChange:
            case Kind::Lost:
                follow(l, present());
                break;
            case Kind::ClientStart:
            case Kind::ClientExit:
            case Kind::PortExit:
            case Kind::Subscription:
                break;
            }
        }
    }

private:
    // A port listened to that went away: listened to again where a port of
    // its names is.
    void follow(Listened& l, const std::vector<InputPort>& present) {
        for (const InputPort& p : present) {
            if (!same_names(p, l.port)) continue;
            const bool taken = std::any_of(listened_.begin(), listened_.end(), [&](const Listened& other) {
                return other.present && same_address(other.port, p);
            });
            if (taken || !subscribe(p).ok()) continue;
            l.port = p;
            l.present = true;
            return;
        }
    }

    Status subscribe(const InputPort& from) {
        const int err = snd_seq_connect_from(seq_, port_, from.client, from.port);
        // Already subscribed (aconnect did it): listened to all the same.
        if (err < 0 && err != -EBUSY) return Status::failure(with_reason("could not listen to the port", err));
        return Status::success();
    }

    // On the reading thread: the event as MIDI bytes, to the route.
    void arrived(const snd_seq_event_t& event) {
        const ClockTime at = std::chrono::steady_clock::now();
        unsigned char bytes[16];
        snd_seq_event_t copy = event;
        snd_midi_event_reset_decode(decoder_);
        const long size = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &copy);
        if (size <= 0) return;
        route_.arrive(std::span<const uint8_t>(bytes, static_cast<size_t>(size)), at);
    }

    std::shared_ptr<SequencerClient> client_;
    snd_seq_t* seq_;
    int port_;
    snd_midi_event_t* decoder_; // the reading thread's own
    KeyboardRoute& route_;
    std::vector<Listened> listened_;
    std::unique_ptr<SequencerReader> reader_; // last: it stops first
};

} // namespace

Outcome<std::unique_ptr<MidiInput>> open_sequencer_input(std::shared_ptr<SequencerClient> client,
                                                         KeyboardRoute& route) {
    snd_seq_t* seq = client->seq;
    const int port = snd_seq_create_simple_port(seq, INPUT_PORT_NAME, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return Status::failure(with_reason("could not create the ALSA input port", port));
    snd_midi_event_t* decoder = nullptr;
    if (int err = snd_midi_event_new(16, &decoder); err < 0) {
        snd_seq_delete_port(seq, port);
        return Status::failure(with_reason("could not create the ALSA event decoder", err));
    }
    // Every message whole, with its status byte: thru moves it to a channel.
    snd_midi_event_no_status(decoder, 1);
    auto input = std::make_unique<SequencerInput>(std::move(client), port, decoder, route);
    if (Status started = input->start(); !started.ok()) return started;
    return std::unique_ptr<MidiInput>(std::move(input));
}
