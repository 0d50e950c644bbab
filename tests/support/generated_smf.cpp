// Made-up Standard MIDI Files of any size.
#include "generated_smf.h"

#include <algorithm>

#include "smf_bytes.h"

namespace {

// One track's events: `budget` of them, the last one End of Track.
void put_track(std::vector<uint8_t>& out, size_t budget, uint8_t channel, bool tempo_track, uint32_t& seed) {
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    std::vector<uint8_t> body;
    body.reserve(budget * 4 + 16);
    const uint8_t on = static_cast<uint8_t>(0x90 | channel);
    size_t left = budget > 0 ? budget - 1 : 0; // End of Track is the last
    if (left > 0) {
        body.insert(body.end(), {0x00, static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(channel * 7)});
        --left;
    }
    while (left > 0) {
        const uint32_t r = next();
        const uint8_t key = static_cast<uint8_t>(36 + r % 48);
        // A chord of three keys a third and a fifth apart, or a single note;
        // each is a note-on and an end.
        const size_t voices = (r >> 6) % 4 == 0 && left >= 6 ? 3 : 1;
        if (left < 2) {
            // Room for one event: a controller change.
            put_vlq(body, 0);
            body.insert(body.end(), {static_cast<uint8_t>(0xB0 | channel), 0x07, 0x64});
            --left;
            break;
        }
        const uint8_t keys[3] = {key, static_cast<uint8_t>(key + 4), static_cast<uint8_t>(key + 7)};
        put_vlq(body, (r >> 8) % 4 == 0 ? 0 : (r >> 10) % 240);
        body.insert(body.end(), {on, keys[0], static_cast<uint8_t>(40 + (r >> 12) % 80)});
        for (size_t v = 1; v < voices; ++v) body.insert(body.end(), {0x00, keys[v], 90}); // running status
        const bool note_offs = (r >> 14) % 2 == 0;
        put_vlq(body, 30 + (r >> 15) % 400);
        if (note_offs) {
            body.insert(body.end(), {static_cast<uint8_t>(0x80 | channel), keys[0], 64});
        } else {
            body.insert(body.end(), {keys[0], 0}); // a velocity-0 note-on in running status
        }
        for (size_t v = 1; v < voices; ++v) body.insert(body.end(), {0x00, keys[v], 0});
        left -= 2 * voices;
        if (left == 0) break;
        switch ((r >> 18) % 16) {
        case 0: body.insert(body.end(), {0x00, static_cast<uint8_t>(0xB0 | channel), 0x07, 0x64}); break;
        case 1: body.insert(body.end(), {0x00, 0xFF, 0x01, 0x04, 'n', 'o', 't', 'e'}); break;
        case 2: body.insert(body.end(), {0x10, static_cast<uint8_t>(0xE0 | channel), 0x00, 0x48}); break;
        case 3:
            if (tempo_track) {
                body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, static_cast<uint8_t>(0xA1 + r % 8), 0x20});
            } else {
                body.insert(body.end(), {0x00, static_cast<uint8_t>(0xB0 | channel), 0x0A, 0x40});
            }
            break;
        default: continue;
        }
        --left;
    }
    if (budget > 0) body.insert(body.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    const Bytes track = chunk("MTrk", body);
    out.insert(out.end(), track.begin(), track.end());
}

} // namespace

std::vector<uint8_t> generated_smf(size_t events, int tracks, uint32_t seed) {
    const auto count = static_cast<size_t>(std::clamp(tracks, 1, 16));
    std::vector<uint8_t> file = header(1, static_cast<uint16_t>(count), 480);
    file.reserve(events * 4 + 64);
    for (size_t t = 0; t < count; ++t) {
        // The first tracks take what does not divide evenly.
        const size_t budget = events / count + (t < events % count ? 1 : 0);
        put_track(file, budget, static_cast<uint8_t>(t), t == 0, seed);
    }
    return file;
}
