// Reading a Standard MIDI File (or the one inside an RMID wrapper) from bytes
// in memory: finding its chunks and reading its header. The events of the
// tracks are read by TrackReader (smf.h, inline for the merge's inner loop).
// Every read goes through a cursor bounded by its chunk or the file, so a
// damaged length can never make the reader look past either.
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

// The chunks of a Standard MIDI File: the header first, then the tracks in
// file order, with chunks of other types passed over.
Outcome<File> read_chunks(std::span<const uint8_t> bytes) {
    Cursor cursor(bytes);
    File file;
    bool have_header = false;
    bool first = true;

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
            file.tracks.push_back(body);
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
