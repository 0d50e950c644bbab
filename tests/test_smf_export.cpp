// Writing the song as a Standard MIDI File: the bytes, and the failures found
// before the file is touched (the file system side is in test_file_io.cpp).
#include <gtest/gtest.h>

#include "files.h"
#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

// Returns a copy of the note marked as read from chunk `track`; the export ignores that mark and
// writes every event into one chunk in list order, as the last encoding case shows.
MidiNote in_track(MidiNote note, uint64_t track) {
    note.file_track = track;
    return note;
}

// Shorthand for the MThd chunk the export is expected to write: format, track count and division,
// each in two big-endian bytes.
Bytes mthd(uint16_t format, uint16_t tracks, uint16_t division) { return header(format, tracks, division); }

} // namespace

TEST(SmfExport, WritesTheFortyTwoByteExample) {
    TempDir dir;
    TestApp t;
    t.app.tempo = 500000;
    t.app.resolution = 480;
    t.app.notes = {on(0, 60, 127), off(480, 60, 0)};
    ASSERT_TRUE(t.app.export_midi((dir / "out.mid").string()).ok());
    // The header says format 0, one track and division 01 E0 = 480. The track is 0x14 = 20 bytes:
    // the tempo 07 A1 20 = 500000 at delta 0, then the note-on. Next comes a delta of 480, written
    // as 83 60 (3 × 128 + 96), and a note-off with its own status byte, because 80 differs from
    // 90. End of Track closes it, for 14 + 8 + 20 = 42 bytes.
    const Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0xE0,
                            0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x14,
                            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x7F,
                            0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(read_file(dir / "out.mid"), expected);
}

namespace {
// Each case sets only the resolution and the notes, so every file starts with the tempo TestApp's
// record holds, which the cases expect as 05 B8 D8.
struct BytesCase {
    const char* name;
    uint16_t resolution;
    std::vector<MidiNote> notes;
    Bytes file; // tempo 375000 = 05 B8 D8
};
} // namespace

TEST(SmfExport, EncodesTheSong) {
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x05, 0xB8, 0xD8};
    // The empty song's track is 0x0B = 11 bytes, tempo and End of Track. A Tempo entry's tick
    // still places End of Track (delta 8), though the entry itself is not written. Masking keeps
    // the low bits: channel 0x1F gives 9F, key 200 gives 0x48 and velocity 255 gives 7F.
    // 0x0FFFFFFF is the largest delta, four bytes FF FF FF 7F.
    const BytesCase cases[] = {
        {"empty song", 480, {}, cat({mthd(0, 1, 480), text("MTrk"), {0, 0, 0, 0x0B}, tempo, END_OF_TRACK})},
        {"running status within a chunk", 96, {on(0, 60), on(0, 62), off(16, 60), off(16, 62)},
         cat({mthd(0, 1, 96),
              chunk("MTrk", cat({tempo, {0x00, 0x90, 0x3C, 0x7F, 0x00, 0x3E, 0x7F, 0x10, 0x80, 0x3C, 0x00, 0x00, 0x3E, 0x00},
                                 END_OF_TRACK}))})},
        {"program change at tick 0 keeps its status byte", 96,
         {event(EventKind::ProgramChange, 0, 0, 0, 1, 5), on(0, 60, 127, 1)},
         cat({mthd(0, 1, 96), chunk("MTrk", cat({tempo, {0x00, 0xC1, 0x05, 0x00, 0x91, 0x3C, 0x7F}, END_OF_TRACK}))})},
        {"tempo entries are not written", 1920, {event(EventKind::Tempo, 0), on(0, 60), event(EventKind::Tempo, 8)},
         cat({mthd(0, 1, 1920), chunk("MTrk", cat({tempo, {0x00, 0x90, 0x3C, 0x7F, 0x08, 0xFF, 0x2F, 0x00}}))})},
        {"values outside their bits are masked", 96, {on(0, 200, 255, 0x1F)},
         cat({mthd(0, 1, 96), chunk("MTrk", cat({tempo, {0x00, 0x9F, 0x48, 0x7F}, END_OF_TRACK}))})},
        {"the largest delta time", 96, {on(0, 60), off(0x0FFFFFFF, 60)},
         cat({mthd(0, 1, 96),
              chunk("MTrk", cat({tempo, {0x00, 0x90, 0x3C, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00}, END_OF_TRACK}))})},
        // A song read from several chunks is written as one, in list order:
        // the note-off at tick 96 stays ahead of the note-on of its key.
        {"events of several chunks", 96,
         {in_track(on(0, 60), 2), in_track(off(96, 60), 1), in_track(on(96, 60), 2), in_track(off(192, 60), 65535),
          in_track(event(EventKind::ProgramChange, 192, 0, 0, 0, 7), uint64_t{1} << 60)},
         cat({mthd(0, 1, 96), chunk("MTrk", cat({tempo,
                                                 {0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x3C,
                                                  0x7F, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xC0, 0x07},
                                                 END_OF_TRACK}))})},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.app.resolution = c.resolution;
        t.app.notes = c.notes;
        auto bytes = export_midi_bytes(t.app);
        ASSERT_TRUE(bytes.ok()) << bytes.message();
        EXPECT_EQ(bytes.value(), c.file);
    }
}

namespace {
struct FailureCase {
    const char* name;
    std::vector<MidiNote> notes;
    const char* text;
};
} // namespace

TEST(SmfExport, TimingFailuresLeaveTheFileAlone) {
    // 2^28 is one tick past 0x0FFFFFFF, the largest four-byte delta; in the second case the only
    // large gap leads to End of Track, placed at the unwritten Tempo entry's tick.
    const FailureCase cases[] = {
        // The song is always in tick order, so time never decreases in it.
        {"a gap of 2^28 ticks", {on(0, 60), off(268435456, 60)},
         "the time overflows what can be represented in a midi file."},
        {"End of Track after a gap of 2^28 ticks", {on(0, 60, 127, 1), event(EventKind::Tempo, 268435456)},
         "the time overflows what can be represented in a midi file."},
    };
    TempDir dir;
    const Bytes old = text("the user's old file");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten before each case so that every case starts from the same old bytes.
        write_file(dir / "old.mid", old);
        TestApp t;
        t.app.notes = c.notes;
        Status status = t.app.export_midi((dir / "old.mid").string());
        EXPECT_EQ(status.message(), c.text);
        EXPECT_EQ(read_file(dir / "old.mid"), old);
        status = t.app.export_midi((dir / "new.mid").string());
        EXPECT_EQ(status.message(), c.text);
        // Only old.mid is in the directory, so the failed export made no new.mid.
        EXPECT_EQ(dir.entries(), 1u);
    }
}
