// What the ALSA output, the keyboard's input and the port watcher share:
// their own sequencer client, opened under a name, failure texts that carry
// ALSA's reason, the walk over other clients' ports, and a port read afresh.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

#include "midi_output.h"
#include "status.h"

// The failure of a sequencer that cannot be opened at all (no /dev/snd/seq).
inline constexpr const char* CANNOT_OPEN_SEQUENCER = "could not open the ALSA sequencer";

inline std::string with_reason(const std::string& step, int err) { return step + " (" + snd_strerror(err) + ")"; }

// A sequencer client that never blocks, opened for `mode`
// (SND_SEQ_OPEN_OUTPUT or SND_SEQ_OPEN_INPUT) and named `name`.
inline Outcome<snd_seq_t*> open_named_client(int mode, const char* name) {
    snd_seq_t* seq = nullptr;
    if (int err = snd_seq_open(&seq, "default", mode, SND_SEQ_NONBLOCK); err < 0) {
        return Status::failure(with_reason(CANNOT_OPEN_SEQUENCER, err));
    }
    if (int err = snd_seq_set_client_name(seq, name); err < 0) {
        snd_seq_close(seq);
        return Status::failure(with_reason("could not set the ALSA client name", err));
    }
    return seq;
}

// A client that more than one part of the program uses: the output's port
// and the keyboard's port belong to one client, which closes when the last
// of them is gone.
struct SequencerClient {
    explicit SequencerClient(snd_seq_t* seq_) : seq(seq_) {}
    SequencerClient(const SequencerClient&) = delete;
    SequencerClient& operator=(const SequencerClient&) = delete;
    ~SequencerClient() { snd_seq_close(seq); }
    snd_seq_t* seq;
};

// Calls `visit(client_info, port_info)` for every port of every client but
// the program's own, in ascending client then port order.
template <class Visit>
void for_each_port(snd_seq_t* seq, Visit visit) {
    const int own = snd_seq_client_id(seq);
    snd_seq_client_info_t* client_info = nullptr;
    snd_seq_port_info_t* port_info = nullptr;
    snd_seq_client_info_alloca(&client_info);
    snd_seq_port_info_alloca(&port_info);
    snd_seq_client_info_set_client(client_info, -1);
    while (snd_seq_query_next_client(seq, client_info) >= 0) {
        const int client = snd_seq_client_info_get_client(client_info);
        if (client == own) continue;
        snd_seq_port_info_set_client(port_info, client);
        snd_seq_port_info_set_port(port_info, -1);
        while (snd_seq_query_next_port(seq, port_info) >= 0) visit(client_info, port_info);
    }
}

// A port's address and names as the walk finds them.
inline OutputPort port_of(snd_seq_client_info_t* client_info, const snd_seq_port_info_t* port_info) {
    return {snd_seq_client_info_get_client(client_info), snd_seq_port_info_get_port(port_info),
            snd_seq_client_info_get_name(client_info), snd_seq_port_info_get_name(port_info)};
}

// The port at `at`'s address read again, with its names as they are now:
// it may have gone or changed since it was listed. A port that is not
// `suitable` fails with `unsuitable`.
inline Outcome<OutputPort> port_now(snd_seq_t* seq, const OutputPort& at,
                                    bool (*suitable)(const snd_seq_port_info_t*), const char* unsuitable) {
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    if (int err = snd_seq_get_any_port_info(seq, at.client, at.port, info); err < 0) {
        return Status::failure(with_reason("the port is gone", err));
    }
    if (!suitable(info)) return Status::failure(unsuitable);
    snd_seq_client_info_t* client_info = nullptr;
    snd_seq_client_info_alloca(&client_info);
    if (int err = snd_seq_get_any_client_info(seq, at.client, client_info); err < 0) {
        return Status::failure(with_reason("the port is gone", err));
    }
    return port_of(client_info, info);
}
