// Writing the song as a Standard MIDI File: the bytes, the failures found
// before the file is touched, and the file on disk when writing fails.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace {

MidiNote in_track(MidiNote note, uint64_t track) {
    note.file_track = track;
    return note;
}

Bytes mthd(uint16_t format, uint16_t tracks, uint16_t division) { return header(format, tracks, division); }

} // namespace

TEST(SmfExport, WritesTheFortyTwoByteExample) {
    TempDir dir;
    TestApp t;
    t.app.tempo = 500000;
    t.app.resolution = 480;
    t.app.notes = {on(0, 60, 127), off(480, 60, 0)};
    ASSERT_TRUE(t.app.export_midi((dir / "out.mid").string()).ok());
    const Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0xE0,
                            0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x14,
                            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x7F,
                            0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(read_file(dir / "out.mid"), expected);
}

namespace {
struct BytesCase {
    const char* name;
    uint16_t resolution;
    std::vector<MidiNote> notes;
    Bytes file; // tempo 375000 = 05 B8 D8
};
} // namespace

TEST(SmfExport, EncodesTheSong) {
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x05, 0xB8, 0xD8};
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
        // Note-ons go back to their own chunks: several chunks are written
        // as format 1, each ending with End of Track, empty ones included.
        {"several chunks", 96, {in_track(on(0, 60), 2), in_track(off(96, 60), 2)},
         cat({mthd(1, 3, 96), chunk("MTrk", cat({tempo, {0x60, 0x80, 0x3C, 0x00}, END_OF_TRACK})),
              chunk("MTrk", END_OF_TRACK), chunk("MTrk", cat({{0x00, 0x90, 0x3C, 0x7F}, END_OF_TRACK}))})},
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

TEST(SmfExport, TimingAndCountFailuresLeaveTheFileAlone) {
    const FailureCase cases[] = {
        // The song is always in tick order, so time never decreases in it.
        {"a gap of 2^28 ticks", {on(0, 60), off(268435456, 60)},
         "the time overflows what can be represented in a midi file."},
        {"End of Track after a gap of 2^28 ticks", {on(0, 60, 127, 1), event(EventKind::Tempo, 268435456)},
         "the time overflows what can be represented in a midi file."},
        {"65536 chunks", {in_track(on(0, 60), 65535)}, "track count exceeds 16 bit range"},
        {"a chunk number far beyond", {in_track(on(0, 60), uint64_t{1} << 60)}, "track count exceeds 16 bit range"},
    };
    TempDir dir;
    const Bytes old = text("the user's old file");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "old.mid", old);
        TestApp t;
        t.app.notes = c.notes;
        Status status = t.app.export_midi((dir / "old.mid").string());
        EXPECT_EQ(status.message(), c.text);
        EXPECT_EQ(read_file(dir / "old.mid"), old);
        status = t.app.export_midi((dir / "new.mid").string());
        EXPECT_EQ(status.message(), c.text);
        EXPECT_EQ(dir.entries(), 1u);
    }
}

TEST(SmfExport, TheLastCountableChunkIsWritten) {
    TestApp t;
    t.app.notes = {in_track(on(0, 60), 65534)};
    auto bytes = export_midi_bytes(t.app);
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    EXPECT_EQ(bytes.value()[10], 0xFF);
    EXPECT_EQ(bytes.value()[11], 0xFF);
}

TEST(SmfExport, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const Bytes old = text("the user's old file");
    write_file(dir / "song.mid", old);
    TestApp t;
    for (uint64_t i = 0; i < 50; ++i) t.app.notes.push_back(on(i, 60));

    // The file size limit makes the write fail after 64 bytes, whoever runs
    // the test (a read-only folder does not stop root).
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{64, limit.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status status = t.app.export_midi((dir / "song.mid").string());
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(status.message(), "File too large");
    EXPECT_EQ(read_file(dir / "song.mid"), old);
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(SmfExport, PathsThatCannotBeWrittenFailWithTheSystemsMessage) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    TestApp t;
    t.app.notes = {on(0, 60), off(10, 60)};
    EXPECT_EQ(t.app.export_midi((dir / "missing" / "song.mid").string()).message(), "No such file or directory");
    EXPECT_EQ(t.app.export_midi((dir / "folder").string()).message(), "Is a directory");
    EXPECT_EQ(dir.entries(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST(SmfExport, ReplacingAFileKeepsItsPermissionsAndLinks) {
    TempDir dir;
    TestApp t;
    t.app.notes = {on(0, 60), off(10, 60)};
    const Bytes song = export_midi_bytes(t.app).value();

    write_file(dir / "kept.mid", text("old"));
    chmod((dir / "kept.mid").c_str(), 0640);
    std::filesystem::create_symlink("kept.mid", dir / "link.mid");
    ASSERT_TRUE(t.app.export_midi((dir / "link.mid").string()).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mid"));
    EXPECT_EQ(read_file(dir / "kept.mid"), song);
    struct stat info {};
    ASSERT_EQ(stat((dir / "kept.mid").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A new file gets the usual permissions, not those of a temporary file.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_TRUE(t.app.export_midi((dir / "new.mid").string()).ok());
    ASSERT_EQ(stat((dir / "new.mid").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(dir.entries(), 3u);
}
