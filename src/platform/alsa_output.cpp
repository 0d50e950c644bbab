// The ALSA sequencer output. Messages are encoded by ALSA's MIDI event
// encoder and delivered directly to the port's subscribers, with no queue and
// no time stamp: the caller does all the timing. The one subscription can be
// moved to another destination, and follows its destination when that goes
// away and comes back under the same names.
#include "alsa_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "alsa_client.h"

namespace {

bool takes_midi(const snd_seq_port_info_t* info) {
    const unsigned type = snd_seq_port_info_get_type(info);
    const unsigned caps = snd_seq_port_info_get_capability(info);
    const unsigned midi_types =
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;
    const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    return (type & midi_types) != 0 && (caps & writable) == writable;
}

// A destination port as listed, and whether it belongs to the kernel's
// "Midi Through" client, which sounds nothing itself.
struct Destination {
    OutputPort port;
    bool through = false;
};

bool is_through_client(snd_seq_client_info_t* info) {
    return snd_seq_client_info_get_type(info) == SND_SEQ_KERNEL_CLIENT &&
           std::string_view(snd_seq_client_info_get_name(info)) == "Midi Through";
}

// Destination ports that take MIDI, in ascending client then port order;
// the program's own (the keyboard's port) is none.
std::vector<Destination> list_destinations(snd_seq_t* seq) {
    std::vector<Destination> found;
    for_each_port(seq, [&](snd_seq_client_info_t* client_info, const snd_seq_port_info_t* port_info) {
        if (takes_midi(port_info)) found.push_back({port_of(client_info, port_info), is_through_client(client_info)});
    });
    return found;
}

std::vector<OutputPort> list_destination_ports(snd_seq_t* seq) {
    std::vector<OutputPort> ports;
    for (Destination& found : list_destinations(seq)) ports.push_back(std::move(found.port));
    return ports;
}

// Whether any port takes the events of the port at `client`:`port` (a
// subscription with that port as its sender).
bool passes_on(snd_seq_t* seq, int client, int port) {
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_addr_t root{};
    root.client = static_cast<unsigned char>(client);
    root.port = static_cast<unsigned char>(port);
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index(query, 0);
    return snd_seq_query_port_subscribers(seq, query) >= 0;
}

constexpr const char* no_destination = "no ALSA sequencer port to send MIDI to";

// alsa-lib reports its own errors on standard error by default; the program
// reports every failure itself, with the step that failed.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

class SequencerOutput final : public MidiOutput {
public:
    SequencerOutput(std::shared_ptr<SequencerClient> client, int port, snd_seq_port_subscribe_t* subscription,
                    snd_midi_event_t* encoder, OutputPort destination)
        : client_(std::move(client)), seq_(client_->seq), port_(port), subscription_(subscription), encoder_(encoder),
          followed_(std::move(destination)), connected_(true) {}

    SequencerOutput(const SequencerOutput&) = delete;
    SequencerOutput& operator=(const SequencerOutput&) = delete;

    ~SequencerOutput() override {
        if (connected_) snd_seq_unsubscribe_port(seq_, subscription_);
        snd_seq_delete_port(seq_, port_);
        snd_midi_event_free(encoder_);
        snd_seq_port_subscribe_free(subscription_);
    }

    Status send_message(std::span<const uint8_t> bytes) override {
        if (bytes.size() > buffer_size_) {
            if (snd_midi_event_resize_buffer(encoder_, bytes.size()) < 0) {
                return Status::failure("could not resize ALSA encoding buffer");
            }
            buffer_size_ = bytes.size();
        }
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const long used = snd_midi_event_encode(encoder_, bytes.data(),
                                                static_cast<long>(bytes.size()), &event);
        if (used < 0 || event.type == SND_SEQ_EVENT_NONE) {
            return Status::failure("ALSA encoder reported invalid data");
        }
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        if (snd_seq_event_output_direct(seq_, &event) < 0) {
            return Status::failure("could not send encoded ALSA message");
        }
        snd_seq_drain_output(seq_);
        return Status::success();
    }

    std::vector<OutputPort> destinations() override { return list_destination_ports(seq_); }

    Hearing hearing() override {
        if (!hearing_) hearing_ = work_out_hearing();
        return *hearing_;
    }

    std::optional<OutputPort> connected() const override {
        if (!connected_) return std::nullopt;
        return followed_;
    }

    Status connect(const OutputPort& to) override {
        if (connected_ && same_address(to, followed_)) return Status::success();
        auto now = port_now(seq_, to, takes_midi, "the port does not take MIDI");
        if (!now.ok()) return Status::failure(now.message());
        OutputPort chosen = std::move(now.value());
        // The new subscription is made before the old one is removed, so that
        // a failure leaves the output as it was.
        if (Status made = subscribe(chosen); !made.ok()) return made;
        followed_ = std::move(chosen);
        return Status::success();
    }

    void take_announcement(const PortAnnouncement& announcement) override {
        using Kind = PortAnnouncement::Kind;
        // Any port, client or subscription that changed may change it.
        hearing_.reset();
        if (connected_) {
            const bool gone = announces_end_of(announcement, followed_);
            if (gone || (announcement.kind == Kind::Lost && !still_there())) {
                // The sequencer removed the subscription along with the port.
                connected_ = false;
            }
            if (connected_ || announcement.kind != Kind::Lost) return;
        }
        switch (announcement.kind) {
        case Kind::ClientChange: // a client that names itself after it started
        case Kind::PortStart:
        case Kind::PortChange:
        case Kind::Lost:
            reconnect();
            break;
        case Kind::ClientStart:
        case Kind::ClientExit:
        case Kind::PortExit:
        case Kind::Subscription:
            break;
        }
    }

private:
    Hearing work_out_hearing() {
        const std::vector<Destination> listed = list_destinations(seq_);
        if (std::none_of(listed.begin(), listed.end(), [](const Destination& d) { return !d.through; }))
            return Hearing::NoSynthesiser;
        if (connected_) {
            for (const Destination& d : listed) {
                if (same_address(d.port, followed_) && d.through && !passes_on(seq_, d.port.client, d.port.port))
                    return Hearing::ThroughToNobody;
            }
        }
        return Hearing::Likely;
    }

    // Whether the connected port is still there under its names.
    bool still_there() {
        for (const OutputPort& port : list_destination_ports(seq_)) {
            if (same_address(port, followed_)) return same_names(port, followed_);
        }
        return false;
    }

    void reconnect() {
        for (const OutputPort& port : list_destination_ports(seq_)) {
            if (!same_names(port, followed_)) continue;
            if (subscribe(port).ok()) {
                followed_ = port;
                return;
            }
        }
    }

    // Subscribes the own port to `to` and drops the old subscription.
    Status subscribe(const OutputPort& to) {
        snd_seq_port_subscribe_t* made = nullptr;
        if (snd_seq_port_subscribe_malloc(&made) < 0) {
            return Status::failure("could not create ALSA output subscription");
        }
        snd_seq_port_subscribe_copy(made, subscription_);
        snd_seq_addr_t dest{};
        dest.client = static_cast<unsigned char>(to.client);
        dest.port = static_cast<unsigned char>(to.port);
        snd_seq_port_subscribe_set_dest(made, &dest);
        if (int err = snd_seq_subscribe_port(seq_, made); err < 0) {
            snd_seq_port_subscribe_free(made);
            return Status::failure(with_reason("could not create ALSA output subscription", err));
        }
        if (connected_) snd_seq_unsubscribe_port(seq_, subscription_);
        snd_seq_port_subscribe_free(subscription_);
        subscription_ = made;
        connected_ = true;
        hearing_.reset();
        return Status::success();
    }

    std::shared_ptr<SequencerClient> client_;
    snd_seq_t* seq_;
    int port_;
    // The subscription last made; the sequencer has removed it when its
    // destination went away.
    snd_seq_port_subscribe_t* subscription_;
    snd_midi_event_t* encoder_;
    size_t buffer_size_ = 32;
    // The destination last connected to: where messages go while connected,
    // and the names to look for while it is gone.
    OutputPort followed_;
    bool connected_;
    // What hearing() answered, until an announcement or a new connection.
    std::optional<Hearing> hearing_;
};

} // namespace

Outcome<std::unique_ptr<MidiOutput>> open_sequencer_output(const std::string& client_name,
                                                           const std::string& port_name,
                                                           std::shared_ptr<SequencerClient>* client) {
    snd_lib_error_set_handler(ignore_alsa_error);
    auto opened = open_named_client(SND_SEQ_OPEN_DUPLEX, client_name.c_str());
    if (!opened.ok()) return Status::failure(opened.message());
    snd_seq_t* seq = opened.value();

    const std::vector<OutputPort> destinations = list_destination_ports(seq);
    if (destinations.empty()) {
        snd_seq_close(seq);
        return Status::failure(no_destination);
    }
    const OutputPort& chosen = destinations.front();

    snd_seq_port_info_t* destination_info = nullptr;
    snd_seq_port_info_alloca(&destination_info);
    if (int err = snd_seq_get_any_port_info(seq, chosen.client, chosen.port, destination_info);
        err < 0) {
        snd_seq_close(seq);
        return Status::failure(with_reason("invalid ALSA destination port", err));
    }

    const int port = snd_seq_create_simple_port(
        seq, port_name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(seq);
        return Status::failure("could not create ALSA output port");
    }

    snd_seq_port_subscribe_t* subscription = nullptr;
    if (snd_seq_port_subscribe_malloc(&subscription) < 0) {
        snd_seq_delete_port(seq, port);
        snd_seq_close(seq);
        return Status::failure("could not create ALSA output subscription");
    }
    snd_seq_addr_t sender{};
    sender.client = static_cast<unsigned char>(snd_seq_client_id(seq));
    sender.port = static_cast<unsigned char>(port);
    snd_seq_port_subscribe_set_sender(subscription, &sender);
    snd_seq_port_subscribe_set_dest(subscription, snd_seq_port_info_get_addr(destination_info));
    snd_seq_port_subscribe_set_time_update(subscription, 1);
    snd_seq_port_subscribe_set_time_real(subscription, 1);
    if (snd_seq_subscribe_port(seq, subscription) < 0) {
        snd_seq_port_subscribe_free(subscription);
        snd_seq_delete_port(seq, port);
        snd_seq_close(seq);
        return Status::failure("could not create ALSA output subscription");
    }

    snd_midi_event_t* encoder = nullptr;
    if (int err = snd_midi_event_new(32, &encoder); err < 0) {
        snd_seq_unsubscribe_port(seq, subscription);
        snd_seq_port_subscribe_free(subscription);
        snd_seq_delete_port(seq, port);
        snd_seq_close(seq);
        return Status::failure(with_reason("could not create the ALSA event encoder", err));
    }
    auto shared = std::make_shared<SequencerClient>(seq);
    if (client) *client = shared;
    return std::unique_ptr<MidiOutput>(
        std::make_unique<SequencerOutput>(std::move(shared), port, subscription, encoder, chosen));
}

std::string opening_advice(const std::string& failure) {
    if (failure.starts_with(CANNOT_OPEN_SEQUENCER))
        return "The ALSA sequencer is not loaded. Load it with: sudo modprobe snd-seq";
    if (failure == no_destination)
        return "No synthesiser is running. Start one, such as FluidSynth, or plug in a MIDI device, then start "
               "Velmora again.";
    return {};
}
