// The store of a song's system exclusive and meta events, whose data does not
// fit an event record: each event's bytes as the file holds them (the status
// byte F0, F7 or FF, a meta event's type, the length and the data), one after
// another. An event record names its bytes by where they begin. The store
// only grows while a song is read and is never changed after: copies of the
// song, and the versions of it that undo keeps, share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

struct EventBytes {
    std::vector<uint8_t> bytes;

    // The bytes of the event that begins at `offset`; nothing when no event
    // begins there.
    std::span<const uint8_t> at(uint32_t offset) const {
        if (offset >= bytes.size()) return {};
        const std::span<const uint8_t> rest = std::span(bytes).subspan(offset);
        size_t pos = rest[0] == 0xFF ? 2 : 1;
        uint32_t length = 0;
        for (int i = 0; i < 4 && pos < rest.size(); ++i) {
            const uint8_t byte = rest[pos++];
            length = length << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) break;
        }
        return rest.subspan(0, std::min(rest.size(), pos + length));
    }
};
