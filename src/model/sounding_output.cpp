// Counting the keys that may still sound as the messages pass.
#include "sounding_output.h"

#include <limits>

namespace {

// The status byte's low nibble picks the channel and the key's low 7 bits the key: status 0x93
// with key 60 is slot 3 * 128 + 60 = 444.
constexpr size_t slot(uint8_t channel, uint8_t key) {
    return static_cast<size_t>(channel & 0x0F) * 128 + (key & 0x7F);
}

} // namespace

SoundingOutput::SoundingOutput(std::unique_ptr<MidiOutput> output) : output_(std::move(output)) {}

Status SoundingOutput::deliver(std::span<const uint8_t> bytes) {
    Status status = output_->send_message(bytes);
    // A message the output refused, or one not three bytes long, leaves every count as it was.
    if (!status.ok() || bytes.size() != 3) return status;
    const uint8_t kind = bytes[0] & 0xF0;
    uint16_t& count = counts_[slot(bytes[0], bytes[1])];
    // A Note On with velocity 0 is a Note Off.
    if (kind == 0x90 && bytes[2] > 0) {
        // Saturates at 65535 instead of wrapping to 0.
        if (count < std::numeric_limits<uint16_t>::max()) ++count;
    } else if ((kind == 0x80 || kind == 0x90) && count > 0) {
        --count;
    }
    return status;
}

Status SoundingOutput::send_message(std::span<const uint8_t> bytes) {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    return deliver(bytes);
}

Status SoundingOutput::send_played(std::span<const uint8_t> bytes) {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    // Bypasses deliver, so keys played here never enter the counts.
    return output_->send_message(bytes);
}

void SoundingOutput::silence_every_key() {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (uint8_t key = 0; key < 128; ++key) {
            // Each of the 2048 Note Offs goes through deliver, so a delivered one lowers its key's
            // count by one, and a key counted twice stays counted once.
            const uint8_t off[] = {static_cast<uint8_t>(0x80 + channel), key, 0};
            (void)deliver(off);
        }
    }
}

void SoundingOutput::silence_sounding(std::optional<ChannelKey> spared) {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (uint8_t key = 0; key < 128; ++key) {
            if (spared && spared->channel == channel && spared->key == key) continue;
            // A key counted 2 gets two Note Offs, each delivered one lowering the count, until it
            // reaches 0.
            const uint8_t off[] = {static_cast<uint8_t>(0x80 + channel), key, 0};
            // A Note Off that fails leaves the key counted for the next time.
            while (counts_[slot(channel, key)] > 0 && deliver(off).ok()) {
            }
        }
    }
}

bool SoundingOutput::sounding(ChannelKey key) const {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    return counts_[slot(key.channel, key.key)] > 0;
}

std::vector<OutputPort> SoundingOutput::destinations() {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    // The remaining methods only forward to the real output, under the same lock as the messages.
    return output_->destinations();
}

std::optional<OutputPort> SoundingOutput::connected() const {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    return output_->connected();
}

Status SoundingOutput::connect(const OutputPort& to) {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    return output_->connect(to);
}

void SoundingOutput::take_announcement(const PortAnnouncement& announcement) {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    output_->take_announcement(announcement);
}

Hearing SoundingOutput::hearing() {
    const std::lock_guard<RealtimeMutex> hold(lock_);
    return output_->hearing();
}
