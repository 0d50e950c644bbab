// Reading a Standard MIDI File (or the one inside an RMID wrapper) from bytes
// in memory. Every read goes through a cursor bounded by its chunk, so a
// damaged length can never make the reader look past the chunk or the file.
#include <cstring>

#include "smf.h"

namespace smf {
namespace {

Status invalid(const char* reason) { return Status::failure(std::string("invalid midi: ") + reason); }

// Reads forward within [pos, end); every read says whether it succeeded and
// moves only when it did.
struct Cursor {
    const uint8_t* pos;
    const uint8_t* end;

    explicit Cursor(std::span<const uint8_t> bytes) : pos(bytes.data()), end(bytes.data() + bytes.size()) {}

    size_t remaining() const { return static_cast<size_t>(end - pos); }

    bool tag(std::array<char, 4>& out) {
        if (remaining() < 4) return false;
        std::memcpy(out.data(), pos, 4);
        pos += 4;
        return true;
    }
    bool be32(uint32_t& out) {
        if (remaining() < 4) return false;
        out = uint32_t{pos[0]} << 24 | uint32_t{pos[1]} << 16 | uint32_t{pos[2]} << 8 | pos[3];
        pos += 4;
        return true;
    }
    bool le32(uint32_t& out) {
        if (remaining() < 4) return false;
        out = uint32_t{pos[3]} << 24 | uint32_t{pos[2]} << 16 | uint32_t{pos[1]} << 8 | pos[0];
        pos += 4;
        return true;
    }
    // A variable-length quantity of at most four bytes, as a file may hold.
    bool vlq(uint32_t& out) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos + i == end) return false;
            const uint8_t byte = pos[i];
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                pos += i + 1;
                out = value;
                return true;
            }
        }
        return false;
    }
    // The next `length` bytes, or as many as there are: a chunk whose length
    // runs past the end of its container is cut there.
    std::span<const uint8_t> take_cut(size_t length) {
        const size_t n = length < remaining() ? length : remaining();
        std::span<const uint8_t> out(pos, n);
        pos += n;
        return out;
    }
    bool skip(size_t length) {
        if (length > remaining()) return false;
        pos += length;
        return true;
    }
};

bool is(const std::array<char, 4>& tag, const char (&text)[5]) { return std::memcmp(tag.data(), text, 4) == 0; }

bool starts_with(std::span<const uint8_t> bytes, const char (&text)[5]) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), text, 4) == 0;
}

Outcome<Header> read_header(std::span<const uint8_t> body) {
    // A longer header is allowed: later versions of the format may add fields.
    if (body.size() < 6) return invalid("invalid midi header");
    Header header;
    header.format = static_cast<uint16_t>(body[0] << 8 | body[1]);
    header.track_count = static_cast<uint16_t>(body[2] << 8 | body[3]);
    header.division = static_cast<uint16_t>(body[4] << 8 | body[5]);
    if (header.format > 2) return invalid("invalid midi header");
    if (!header.metrical()) {
        const auto frames = static_cast<int8_t>(body[4]);
        if (frames != -24 && frames != -25 && frames != -29 && frames != -30) {
            return invalid("invalid midi header");
        }
    }
    return header;
}

// Appends the events of one track chunk. An event that cannot be read (a bad
// status byte, data bytes with the top bit set, a length or delta time that
// runs past the chunk) ends the track there: what came before it stays and
// the file's other tracks are unaffected.
//
// Running status survives meta and system exclusive events. The file format
// says those events cancel it, but files that go on with data bytes after a
// text, tempo or sysex event are common in the wild (several writers do it),
// and a conforming file never relies on the cancellation: after a meta or
// sysex event it always sends a status byte. Keeping running status loads
// those files whole instead of dropping the rest of the track, and reads
// conforming files exactly as before.
void read_track(std::span<const uint8_t> body, std::vector<Event>& out) {
    const uint8_t* pos = body.data();
    const uint8_t* const end = pos + body.size();
    uint64_t tick = 0;
    uint8_t running = 0; // 0: none yet

    while (pos < end) {
        // Delta time: one to four bytes.
        uint32_t delta = 0;
        for (int i = 0;; ++i) {
            if (i == 4 || pos == end) return;
            const uint8_t byte = *pos++;
            delta = delta << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) break;
        }
        tick += delta;
        if (pos == end) return;

        uint8_t status = *pos;
        if (status & 0x80) {
            ++pos;
        } else if (running != 0) {
            status = running;
        } else {
            return; // a data byte with nothing to continue
        }

        Event event;
        event.tick = tick;
        if (status < 0xF0) {
            running = status;
            const bool one_byte = (status & 0xE0) == 0xC0; // program change, channel pressure
            const size_t length = one_byte ? 1 : 2;
            if (static_cast<size_t>(end - pos) < length) return;
            const uint8_t first = pos[0];
            const uint8_t second = one_byte ? 0 : pos[1];
            if ((first | second) & 0x80) return;
            pos += length;
            event.channel = status & 0x0F;
            switch (status >> 4) {
            case 0x8: event.type = EventType::NoteOff; break;
            case 0x9: event.type = EventType::NoteOn; break;
            case 0xC: event.type = EventType::ProgramChange; break;
            default: break;
            }
            if (event.type != EventType::Other) {
                event.data1 = first;
                event.data2 = second;
            } else {
                event.channel = 0;
            }
        } else if (status == 0xFF) {
            Cursor cursor({pos, end});
            uint8_t type = 0;
            uint32_t length = 0;
            if (cursor.remaining() < 1) return;
            type = *cursor.pos++;
            if (!cursor.vlq(length)) return;
            const uint8_t* data = cursor.pos;
            if (!cursor.skip(length)) return;
            pos = cursor.pos;
            // A tempo of another length cannot be read as one; it is passed
            // over like any other meta event.
            if (type == 0x51 && length == 3) {
                event.type = EventType::Tempo;
                event.tempo = uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2];
            }
            if (type == 0x2F) {
                // End of Track: whatever follows it in the chunk is not part
                // of the track.
                out.push_back(event);
                return;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            Cursor cursor({pos, end});
            uint32_t length = 0;
            if (!cursor.vlq(length) || !cursor.skip(length)) return;
            pos = cursor.pos;
        } else {
            return; // system common and real-time messages have no place in a file
        }
        out.push_back(event);
    }
}

// The chunks of a Standard MIDI File: the header first, then the tracks in
// file order, with chunks of other types passed over.
Outcome<File> read_chunks(std::span<const uint8_t> bytes) {
    Cursor cursor(bytes);
    File file;
    bool have_header = false;
    bool first = true;
    file.events.reserve(bytes.size() / 4);

    while (cursor.remaining() > 0) {
        std::array<char, 4> type{};
        uint32_t length = 0;
        if (cursor.remaining() < 8) {
            if (first) return invalid("invalid midi header");
            break; // a few stray bytes after the last chunk
        }
        (void)cursor.tag(type);
        (void)cursor.be32(length);
        const std::span<const uint8_t> body = cursor.take_cut(length);
        first = false;

        if (is(type, "MThd")) {
            if (have_header) continue;
            auto header = read_header(body);
            if (!header.ok()) return Status::failure(header.message());
            file.header = header.value();
            have_header = true;
        } else if (is(type, "MTrk")) {
            if (!have_header) return invalid("expected header, found track");
            read_track(body, file.events);
            file.track_ends.push_back(file.events.size());
        }
    }
    if (!have_header) return invalid("no midi header chunk");
    return file;
}

// The Standard MIDI File inside an RMID file: the "data" chunk of a RIFF
// form of type "RMID". RIFF lengths are little-endian and every chunk of odd
// length is followed by one pad byte.
Outcome<std::span<const uint8_t>> rmid_payload(std::span<const uint8_t> bytes) {
    Cursor cursor(bytes);
    std::array<char, 4> type{};
    uint32_t length = 0;
    if (!cursor.tag(type) || !cursor.le32(length)) return invalid("no main riff chunk");
    Cursor form(cursor.take_cut(length));
    if (!form.tag(type)) return invalid("failed to read riff formtype");
    if (!is(type, "RMID")) return invalid("not an rmid riff file");
    while (form.remaining() > 0) {
        if (form.remaining() < 8) return invalid("invalid main riff chunk");
        (void)form.tag(type);
        (void)form.le32(length);
        const std::span<const uint8_t> body = form.take_cut(length);
        if (is(type, "data")) return body;
        if (length % 2 == 1) (void)form.skip(1);
    }
    return invalid("no rmid data chunk");
}

} // namespace

Outcome<File> read(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, "MThd")) return read_chunks(bytes);
    if (starts_with(bytes, "RIFF")) {
        auto payload = rmid_payload(bytes);
        if (!payload.ok()) return Status::failure(payload.message());
        return read_chunks(payload.value());
    }
    return invalid("not a midi file");
}

} // namespace smf
