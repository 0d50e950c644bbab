// Running out of memory during Open and Save As: the failure carries the
// system's text, and the song and the file on disk are kept. This binary
// replaces the global allocation functions with ones that refuse to hand out
// more than a budget the test sets, in one allocation or in many small ones
// (the song grows chunk by chunk), as an exhausted system would; it is a
// binary of its own so that no other test runs on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "files.h"
#include "smf_bytes.h"
#include "test_app.h"

namespace {

std::size_t budget = SIZE_MAX; // bytes that may still be handed out

void* allocate(std::size_t size) {
    if (size > budget) throw std::bad_alloc();
    if (budget != SIZE_MAX) budget -= size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Hands out at most `bytes` in all while it lives.
struct MemoryLimit {
    explicit MemoryLimit(std::size_t bytes) { budget = bytes; }
    ~MemoryLimit() { budget = SIZE_MAX; }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(OutOfMemory, OpenFailsWithTheTextAndKeepsTheSong) {
    TempDir dir;
    // The buffer of a 2 MB file, and the event list of a smaller file that
    // holds 200000 notes, each need more than the 1 MB allowed below.
    write_file(dir / "large.mid", cat({smf_file({END_OF_TRACK}), Bytes(2 << 20, 0)}));
    Bytes notes = {0x00, 0x90, 0x3C, 0x7F};
    for (int i = 0; i < 200000; ++i) notes.insert(notes.end(), {0x00, 0x3C, uint8_t(i % 2 == 0 ? 0 : 0x7F)});
    write_file(dir / "many notes.mid", smf_file({cat({notes, END_OF_TRACK})}, 240));

    for (const char* name : {"large.mid", "many notes.mid"}) {
        SCOPED_TRACE(name);
        TestApp t;
        t.app.notes = {event(EventKind::ProgramChange, 0, 0, 0, 2, 19), on(0, 60), off(480, 60)};
        t.app.tempo = 500000;
        t.app.track_programs[2] = 19;
        const auto song = t.app.notes;
        Status status = Status::success();
        {
            const MemoryLimit limit(1 << 20);
            status = t.app.import_midi((dir / name).string());
        }
        EXPECT_EQ(status.message(), "Cannot allocate memory");
        EXPECT_EQ(t.app.notes, song);
        EXPECT_EQ(t.app.tempo, 500000u);
        EXPECT_EQ(t.app.resolution, 480u);
        EXPECT_EQ(t.app.track_programs[2], 19);
        // With memory to spare the file loads.
        ASSERT_TRUE(t.app.import_midi((dir / name).string()).ok());
    }
}

TEST(OutOfMemory, SaveFailsWithTheTextAndKeepsTheFile) {
    TempDir dir;
    const Bytes old = text("the user's old file");
    write_file(dir / "song.mid", old);
    const Velmora app = record_with_notes(100000); // its encoding needs more than 1 MB
    Status status = Status::success();
    {
        const MemoryLimit limit(1 << 20);
        status = app.export_midi((dir / "song.mid").string());
    }
    EXPECT_EQ(status.message(), "Cannot allocate memory");
    EXPECT_EQ(read_file(dir / "song.mid"), old);
    EXPECT_EQ(dir.entries(), 1u);
}
