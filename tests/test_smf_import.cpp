// Reading Standard MIDI Files into the song: failures and their texts, the
// tolerances for damaged tracks, what the record receives, and the order in
// which the tracks are merged.
#include <gtest/gtest.h>

#include "files.h"
#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

// The fields an import may change.
struct Imported {
    std::vector<MidiNote> notes;
    uint32_t tempo;
    uint16_t resolution;
    std::array<uint8_t, 16> track_programs;
    bool initial_scroll;
    bool rewind;
    // The defaulted comparison covers all six fields, so one EXPECT_EQ shows whether an import
    // touched any of them.
    bool operator==(const Imported&) const = default;
};

Imported imported(const Velmora& app) {
    return {app.notes, app.tempo, app.resolution, app.track_programs, app.initial_scroll, app.rewind};
}

// A record whose fields all differ from what an import would leave.
void preset(Velmora& app) {
    // Each value differs from what an import leaves, so any write shows; channel 5's program 9 is
    // later seen to survive an import that sets only channel 3.
    app.notes = {on(7, 70), off(9, 70)};
    app.tempo = 123456;
    app.resolution = 77;
    app.track_programs[5] = 9;
    app.initial_scroll = false;
    app.rewind = false;
}

// A RIFF file: the little-endian size counts the form type and the content, not the eight bytes of
// tag and size.
Bytes riff(const std::string& form, const Bytes& content) {
    const Bytes body = cat({text(form), content});
    return cat({text("RIFF"), le32(uint32_t(body.size())), body});
}
Bytes riff_chunk(const std::string& type, const Bytes& body) {
    Bytes out = cat({text(type), le32(uint32_t(body.size())), body});
    // An odd body takes one pad byte that the size does not count, so the next chunk starts at an
    // even offset.
    if (body.size() % 2 == 1) out.push_back(0);
    return out;
}

// A note-on of key 60 at tick 0 and, 0x60 = 96 ticks later, its note-off with release velocity
// 0x40 = 64, then End of Track.
const Bytes ONE_NOTE = cat({{0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x40}, END_OF_TRACK});

// A tempo change keeps its value beside the fields, which read 0.
MidiNote tempo_event(uint64_t tick, uint32_t tempo, uint64_t track = 0) {
    MidiNote change = event(EventKind::Tempo, tick, 0, 0, 0, 0, track);
    change.set_tempo_value(tempo);
    return change;
}
// Builds a note-on as read from chunk `track`, for merge results that mix tracks.
MidiNote on_in(uint64_t track, uint64_t tick, uint8_t key) {
    MidiNote note = on(tick, key);
    note.file_track = track;
    return note;
}

} // namespace

namespace {
struct FailureCase {
    const char* name;
    Bytes bytes;
    const char* text;
};
} // namespace

TEST(SmfImport, FailsWithTheExactTextAndChangesNothing) {
    // A well-formed data chunk. Placed after a RIFF size of 2, it shows that the form type is read
    // within that size even when the bytes that follow spell RMID.
    const Bytes data_first = riff_chunk("data", smf_file({ONE_NOTE}));
    // SMPTE divisions 0xE9 (-23) and 0xE1 (-31) fail, while the rates -24, -25, -29 and -30 load
    // in the resolution test below. A header whose size leaves out fields fails just as one cut by
    // the end of the file does. Inside an RMID, the data chunk must begin with MThd.
    const FailureCase cases[] = {
        {"empty file", {}, "invalid midi: not a midi file"},
        {"plain text", text("hello, world\n"), "invalid midi: not a midi file"},
        {"lowercase tag", cat({text("mthd"), {0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60}}), "invalid midi: not a midi file"},
        {"header length missing", cat({text("MThd"), {0, 0}}), "invalid midi: invalid midi header"},
        {"header too short for its fields", chunk("MThd", {0, 0, 0, 1, 0}), "invalid midi: invalid midi header"},
        {"header cut by the end of the file", cat({text("MThd"), be32(6), {0, 1, 0}}),
         "invalid midi: invalid midi header"},
        {"format 3", header(3, 1, 96), "invalid midi: invalid midi header"},
        {"smpte rate -23", header(1, 1, 0xE928), "invalid midi: invalid midi header"},
        {"smpte rate -31", header(1, 1, 0xE128), "invalid midi: invalid midi header"},
        {"riff without length", cat({text("RIFF"), {1, 0}}), "invalid midi: no main riff chunk"},
        {"riff without form type", cat({text("RIFF"), le32(2), text("RM")}),
         "invalid midi: failed to read riff formtype"},
        {"riff form type cut by its length", cat({text("RIFF"), le32(2), text("RMID"), data_first}),
         "invalid midi: failed to read riff formtype"},
        {"wave file", riff("WAVE", riff_chunk("fmt ", Bytes(16))), "invalid midi: not an rmid riff file"},
        {"rmid without data", riff("RMID", riff_chunk("LIST", text("INFO"))), "invalid midi: no rmid data chunk"},
        {"rmid with a cut chunk header", riff("RMID", cat({riff_chunk("LIST", text("INFO")), {'d', 'a', 't'}})),
         "invalid midi: invalid main riff chunk"},
        {"rmid with empty data", riff("RMID", riff_chunk("data", {})), "invalid midi: no midi header chunk"},
        {"rmid data without header", riff("RMID", riff_chunk("data", chunk("Junk", {1, 2, 3}))),
         "invalid midi: no midi header chunk"},
        {"rmid data with a track first", riff("RMID", riff_chunk("data", chunk("MTrk", ONE_NOTE))),
         "invalid midi: expected header, found track"},
        {"rmid data with a cut first chunk", riff("RMID", riff_chunk("data", text("MThd"))),
         "invalid midi: invalid midi header"},
    };
    // Every case starts from the preset record and must leave all the imported fields as they
    // were.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        preset(t.app);
        const Imported before = imported(t.app);
        const Status status = import_midi_bytes(t.app, c.bytes);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.message(), c.text);
        EXPECT_EQ(imported(t.app), before);
    }
}

TEST(SmfImport, ReadErrorsCarryTheSystemsMessageAndChangeNothing) {
    TempDir dir;
    TestApp t;
    preset(t.app);
    const Imported before = imported(t.app);

    // Read errors pass the system's own text through unchanged; a directory fails at the read
    // rather than with an invalid midi text.
    Status status = t.app.import_midi((dir / "missing.mid").string());
    EXPECT_EQ(status.message(), "No such file or directory");
    status = t.app.import_midi(dir.path.string());
    EXPECT_EQ(status.message(), "Is a directory");
    EXPECT_EQ(imported(t.app), before);
}

TEST(SmfImport, ReadsTheFileAtThePath) {
    TempDir dir;
    // 240 is the header's division, which becomes the resolution; the note-off keeps its release
    // velocity 64.
    write_file(dir / "song.mid", smf_file({ONE_NOTE}, 240));
    TestApp t;
    ASSERT_TRUE(t.app.import_midi((dir / "song.mid").string()).ok());
    EXPECT_EQ(t.app.notes, (std::vector<MidiNote>{on(0, 60), off(96, 60, 64)}));
    EXPECT_EQ(t.app.resolution, 240);
}

namespace {
struct TrackCase {
    const char* name;
    Bytes file;
    std::vector<MidiNote> notes;
};
} // namespace

TEST(SmfImport, ReadsTracksAndCutsThemAtTheFirstDamagedEvent) {
    // Delta 81 00 is 128, so the second event lands at 128 + 128 = 256; 80 80 81 00 is a four-byte
    // delta of 128, and a fifth byte cuts the track. In the filter case, the import drops control
    // change, aftertouch, channel pressure, pitch bend, time signature, a sysex and a two-byte Set
    // Tempo. A velocity-0 note-on stays a note-on, and the three-byte tempo 07 A1 20 is kept as
    // 500000, all at tick 5.
    const TrackCase cases[] = {
        {"running status continues after a meta event",
         smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x10, 0xFF, 0x01, 0x01, 'x', 0x10, 0x3C, 0x00}}),
         {on(0, 60), on(32, 60, 0)}},
        {"running status continues after a sysex event",
         smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x10, 0xF0, 0x02, 0x01, 0xF7, 0x10, 0x3C, 0x00}}),
         {on(0, 60), on(32, 60, 0)}},
        {"running status with one data byte", smf_file({{0x00, 0xC2, 0x05, 0x10, 0x06}}),
         {event(EventKind::ProgramChange, 0, 0, 0, 2, 5), event(EventKind::ProgramChange, 16, 0, 0, 2, 6)}},
        {"delta times add up to absolute ticks", smf_file({{0x81, 0x00, 0x90, 0x3C, 0x7F, 0x81, 0x00, 0x3C, 0x00}}),
         {on(128, 60), on(256, 60, 0)}},
        {"four-byte delta time", smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x80, 0x80, 0x81, 0x00, 0x80, 0x3C, 0x00}}),
         {on(0, 60), off(128, 60)}},
        {"five-byte delta time ends the track",
         smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3E, 0x7F}}), {on(0, 60)}},
        {"data byte without a status ends the track", smf_file({{0x00, 0x3C, 0x7F, 0x00, 0x90, 0x3C, 0x7F}}), {}},
        {"system real-time status ends the track", smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x00, 0xF8, 0x00, 0x3E, 0x7F}}),
         {on(0, 60)}},
        {"data byte with its top bit set ends the track", smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x00, 0x90, 0x3E, 0xFF}}),
         {on(0, 60)}},
        {"truncated last event is lost", smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x10, 0x90, 0x3E}}), {on(0, 60)}},
        {"meta length past the chunk ends the track", smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x00, 0xFF, 0x01, 0x7F, 'a'}}),
         {on(0, 60)}},
        {"nothing after End of Track is read", smf_file({cat({{0x00, 0x90, 0x3C, 0x7F}, END_OF_TRACK, {0x00, 0x3E, 0x7F}})}),
         {on(0, 60)}},
        {"a damaged track leaves the next one whole",
         smf_file({{0x00, 0x90, 0x3C, 0x7F, 0x00, 0xF4, 0x00}, {0x10, 0x90, 0x3E, 0x7F}}), {on(0, 60), on_in(1, 16, 62)}},
        {"only notes, program changes and tempo are kept",
         smf_file({{0x00, 0xB1, 0x07, 0x64, 0x00, 0xA1, 0x3C, 0x10, 0x00, 0xD1, 0x20, 0x00, 0xE1, 0x00, 0x40,
               0x05, 0xC1, 0x05, 0x00, 0x91, 0x3C, 0x00, 0x00, 0x81, 0x3C, 0x40,
               0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
               0x00, 0xFF, 0x51, 0x02, 0x01, 0x02, 0x00, 0xF7, 0x01, 0x01}}),
         {event(EventKind::ProgramChange, 5, 0, 0, 1, 5), on(5, 60, 0, 1), off(5, 60, 64, 1), tempo_event(5, 500000)}},
        {"unknown chunks are skipped",
         cat({header(0, 1, 96), chunk("Junk", text("ignored")), chunk("MTrk", ONE_NOTE), chunk("Kdoc", {1})}),
         {on(0, 60), off(96, 60, 64)}},
        {"a second header is skipped", cat({header(0, 1, 96), header(3, 0, 0), chunk("MTrk", ONE_NOTE)}),
         {on(0, 60), off(96, 60, 64)}},
        {"a chunk running past the end of the file is cut there",
         cat({header(0, 1, 96), text("MTrk"), be32(1000), {0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80}}), {on(0, 60)}},
        {"a few stray bytes after the last chunk", cat({smf_file({ONE_NOTE}), {0x00, 0x01, 0x02}}),
         {on(0, 60), off(96, 60, 64)}},
        {"empty chunks keep their track numbers", smf_file({{}, {}, {0x00, 0x90, 0x3C, 0x7F}}), {on_in(2, 0, 60)}},
        {"format 0 with two tracks reads both", cat({header(0, 1, 96), chunk("MTrk", ONE_NOTE), chunk("MTrk", ONE_NOTE)}),
         // Track 1 takes the root at tick 0 and keeps it through tick 96.
         {on(0, 60), on_in(1, 0, 60), [] { MidiNote n = off(96, 60, 64); n.file_track = 1; return n; }(),
          off(96, 60, 64)}},
        {"rmid after an info list", riff("RMID", cat({riff_chunk("LIST", cat({text("INFOINAM"), le32(5), text("title"), {0}})),
                                                       riff_chunk("data", smf_file({ONE_NOTE}))})),
         {on(0, 60), off(96, 60, 64)}},
    };
    // Each file must load; the cases give the whole event list, with file_track telling which
    // chunk an event came from.
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        const Status status = import_midi_bytes(t.app, c.file);
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(t.app.notes, c.notes);
    }
}

TEST(SmfImport, TakesResolutionFromMetricalHeadersOnly) {
    // 0x01E0 is 480 and 0x7FFF the largest metrical value; 0 is taken as it stands. 0xE8, 0xE7,
    // 0xE3 and 0xE2 are the SMPTE rates -24, -25, -29 and -30: they load but leave the preset
    // resolution 77.
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x01E0, 480}, {0x0000, 0}, {0x7FFF, 32767}, {0xE828, 77}, {0xE728, 77}, {0xE378, 77}, {0xE250, 77},
    };
    for (const auto& [division, resolution] : cases) {
        SCOPED_TRACE(division);
        TestApp t;
        preset(t.app);
        ASSERT_TRUE(import_midi_bytes(t.app, smf_file({ONE_NOTE}, division)).ok());
        EXPECT_EQ(t.app.resolution, resolution);
        // The track is still read under every division.
        EXPECT_EQ(t.app.notes.size(), 2u);
    }
}

TEST(SmfImport, TempoTrackAndNoteTrackFillTheRecord) {
    TestApp t;
    preset(t.app);
    const Bytes tempo_track = cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, END_OF_TRACK});
    // Channel 3 takes program 0x28 = 40, then a note-on of velocity 0x64 = 100 and, after delta 83
    // 60 = 480, a note-off with its own status 83.
    const Bytes note_track = cat({{0x00, 0xC3, 0x28, 0x00, 0x93, 0x3C, 0x64, 0x83, 0x60, 0x83, 0x3C, 0x00}, END_OF_TRACK});
    ASSERT_TRUE(import_midi_bytes(t.app, smf_file({tempo_track, note_track}, 480)).ok());

    MidiNote program = event(EventKind::ProgramChange, 0, 0, 0, 3, 40, 1);
    MidiNote start = on(0, 60, 100, 3), end = off(480, 60, 0, 3);
    start.file_track = end.file_track = 1;
    // The tempo track's event comes first as chunk 0; the program change and both notes carry
    // file_track 1.
    EXPECT_EQ(t.app.notes, (std::vector<MidiNote>{tempo_event(0, 500000), program, start, end}));
    EXPECT_EQ(t.app.tempo, 500000u);
    EXPECT_EQ(t.app.resolution, 480);
    std::array<uint8_t, 16> programs{};
    programs[3] = 40;
    programs[5] = 9; // other channels keep theirs
    EXPECT_EQ(t.app.track_programs, programs);
    // A successful import sets both flags even though the preset cleared them.
    EXPECT_TRUE(t.app.initial_scroll);
    EXPECT_TRUE(t.app.rewind);
}

TEST(SmfImport, TheLastTempoInMergedOrderWins) {
    TestApp t;
    // Track 0's tempo comes later in time than track 1's.
    const Bytes first = {0x64, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01};
    const Bytes second = {0x32, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x02};
    // Track 0's Set Tempo sits at delta 0x64 = 100 with value 1, track 1's at 0x32 = 50 with value
    // 2; merged by tick, value 1 comes last and becomes the tempo.
    ASSERT_TRUE(import_midi_bytes(t.app, smf_file({first, second})).ok());
    EXPECT_EQ(t.app.notes, (std::vector<MidiNote>{tempo_event(50, 2, 1), tempo_event(100, 1, 0)}));
    EXPECT_EQ(t.app.tempo, 1u);
}

TEST(SmfImport, AFileWithoutKeptEventsEmptiesTheSongAndStillScrolls) {
    TestApp t;
    preset(t.app);
    // Only a controller, a pitch bend and a text meta event, none of which the import keeps.
    const Bytes track = cat({{0x00, 0xB0, 0x07, 0x64, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x03, 0x01, 'a'}, END_OF_TRACK});
    ASSERT_TRUE(import_midi_bytes(t.app, smf_file({track})).ok());
    EXPECT_TRUE(t.app.notes.empty());
    // With no tempo event read, the preset tempo 123456 stays.
    EXPECT_EQ(t.app.tempo, 123456u);
    EXPECT_TRUE(t.app.initial_scroll);
    EXPECT_TRUE(t.app.rewind);
}

TEST(SmfImport, EqualTicksFollowTheHeap) {
    struct MergeCase {
        const char* name;
        std::vector<Bytes> tracks;
        std::vector<MidiNote> notes;
    };
    // The merge takes events from a heap keyed on tick, so the order among equal ticks is the
    // heap's, and these lists pin it down exactly.
    const MergeCase cases[] = {
        // Track 0 keeps the root while its next event is not later.
        {"two tracks at tick 0",
         {cat({{0x00, 0x90, 0x3C, 0x7F, 0x00, 0x3D, 0x7F, 0x10, 0x3E, 0x7F}, END_OF_TRACK}),
          cat({{0x00, 0x90, 0x40, 0x7F, 0x00, 0x41, 0x7F}, END_OF_TRACK})},
         {on(0, 60), on(0, 61), on_in(1, 0, 64), on_in(1, 0, 65), on(16, 62)}},
        // When track 1 runs out, track 2 moves to the root ahead of track 0:
        // a merge that is stable by track number would put track 0 first.
        {"three tracks",
         {cat({{0x02, 0x90, 0x3C, 0x7F}, END_OF_TRACK}), cat({{0x00, 0x90, 0x3D, 0x7F}, END_OF_TRACK}),
          cat({{0x02, 0x90, 0x3E, 0x7F}, END_OF_TRACK})},
         {on_in(1, 0, 61), on_in(2, 2, 62), on_in(0, 2, 60)}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        ASSERT_TRUE(import_midi_bytes(t.app, smf_file(c.tracks)).ok());
        EXPECT_EQ(t.app.notes, c.notes);
    }
}
