// The output as the program sends to it: every message passes here on its
// way to the real output, and here the program keeps count of the keys it
// has turned on, so that silencing a stopped song costs a Note Off for each
// key that may still sound instead of one for all 2048 keys. A hardware
// synthesiser behind a 31.25 kbit/s MIDI cable takes about a millisecond
// for each Note Off.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "midi_output.h"
#include "realtime_lock.h"

// One key of one channel.
struct ChannelKey {
    uint8_t channel = 0;
    uint8_t key = 0;
    friend bool operator==(const ChannelKey&, const ChannelKey&) = default;
};

// The count behind the silencing: for each key of each channel, the Note Ons
// delivered since a Note Off of that key was last delivered, less one for
// each Note Off delivered since (down to none). A key with a count may
// still sound. A synthesiser that stacks two Note Ons of one key into two
// voices needs two Note Offs, which the count keeps asking for; one that
// ends the key at the first is sent a Note Off too many, which it ignores.
// Only messages the output accepted count: a Note On that could not be
// delivered sounds nowhere, and a Note Off that could not be delivered
// leaves its key counted, to be sent again by the next silencing.
//
// Threads: the counts and the real output are reached through this object
// only, under its one lock, which every message, every silencing and every
// question to the output takes. A thread that plays the song sends through
// send_message as the GUI thread does; a silencing holds the lock over all
// its Note Offs, so a Note On from another thread falls wholly before it
// (and is silenced) or wholly after it (and is counted).
class SoundingOutput final : public MidiOutput {
public:
    explicit SoundingOutput(std::unique_ptr<MidiOutput> output);

    Status send_message(std::span<const uint8_t> bytes) override;
    // A message played on a keyboard, passed on: sent under the lock like
    // any other, and not counted. The keyboard ends its own notes, and the
    // frames that silence what the program sounded must leave a held key
    // sounding.
    Status send_played(std::span<const uint8_t> bytes);
    std::vector<OutputPort> destinations() override;
    std::optional<OutputPort> connected() const override;
    Status connect(const OutputPort& to) override;
    void take_announcement(const PortAnnouncement& announcement) override;
    Hearing hearing() override;

    // Every key silenced (MidiOutput::silence_every_key) under one hold of
    // the lock, so that no message of another thread falls in between.
    void silence_every_key() override;
    // Note Offs with velocity 0, in the same order, for the keys that may
    // still sound, as many for each as it is counted; `spared` keeps its
    // count and gets none. Nothing at all when nothing sounds.
    void silence_sounding(std::optional<ChannelKey> spared = std::nullopt);
    // Whether the key may still sound.
    bool sounding(ChannelKey key) const;

private:
    // Sends and counts; the lock is held.
    Status deliver(std::span<const uint8_t> bytes);

    mutable RealtimeMutex lock_;
    std::unique_ptr<MidiOutput> output_;
    std::array<uint16_t, 2048> counts_{}; // channel * 128 + key
};
