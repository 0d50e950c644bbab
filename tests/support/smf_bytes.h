// Building Standard MIDI Files byte by byte in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A chunk with its length taken from the body.
inline Bytes chunk(const std::string& type, const Bytes& body) {
    return cat({text(type), be32(uint32_t(body.size())), body});
}

inline Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
    return chunk("MThd", {uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8), uint8_t(tracks),
                          uint8_t(division >> 8), uint8_t(division)});
}

// A format 1 file of the given track bodies.
inline Bytes smf_file(const std::vector<Bytes>& tracks, uint16_t division = 96) {
    Bytes out = header(1, uint16_t(tracks.size()), division);
    for (const Bytes& track : tracks) out = cat({out, chunk("MTrk", track)});
    return out;
}

inline const Bytes END_OF_TRACK = {0x00, 0xFF, 0x2F, 0x00};

// Appends a variable-length quantity (a delta time): seven bits a byte,
// the highest group first, every byte but the last with its top bit set.
inline void put_vlq(Bytes& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    groups[n++] = value & 0x7F;
    while ((value >>= 7) != 0) groups[n++] = uint8_t(0x80 | (value & 0x7F));
    while (n > 0) out.push_back(groups[--n]);
}
