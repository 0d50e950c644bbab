// What the ALSA output and the port watcher share: their own sequencer
// client, opened under a name, and failure texts that carry ALSA's reason.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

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
