// Saving onto every kind of target: what is written, what is refused, and
// what the target is afterwards, also when the disk is full; and reading a
// file that reports a size it does not have. Saves as an unprivileged user
// are in test_smf_tool.cpp, through velmora-smf.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_io.h"
#include "files.h"
#include "smf_bytes.h"
#include "test_app.h"
#include "velmora_files.h"

namespace fs = std::filesystem;

namespace {

// The contents every pre-existing target starts with, so a check can show that a refused or failed
// save left the old file as it was.
const Bytes OLD = text("the user's old file");

// Used both for the expected bytes and for the save itself, so the two come from the same song and
// tempo.
Velmora short_song() {
    Velmora app = record_with_notes(3);
    app.tempo = 500000;
    return app;
}

// The bytes a successful save must leave in the target; value() expects the export into memory to
// succeed.
Bytes short_song_bytes() { return export_midi_bytes(short_song()).value(); }

// The umask can only be read by setting it, so it is set to 0 and put back at once; between the
// two calls the process mask is 0.
mode_t umask_now() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Sorted because directory order is unspecified and the expected entries are written in sorted
// order; dot files are listed too, so a leftover temporary file makes the comparison fail.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One target: how it is made, the failure text when saving onto it must
// fail ("" when it must succeed), and what must hold afterwards. `entries`
// are the names the folder must hold then, so no temporary file is left.
struct SaveCase {
    const char* name;
    // Returns an empty path when the target cannot be made, which the loop below treats as a
    // skipped case.
    std::function<fs::path(const TempDir&)> make;
    std::string failure;
    std::function<void(const TempDir&, const fs::path&)> check;
    // Must be in sorted order to match names_in; an empty list means the folder must stay empty.
    std::vector<std::string> entries;
};

// The full-disk cases expect a name this long to be saved in place rather than through a temporary
// file.
const std::string LONG_NAME = std::string(246, 'n') + ".mid"; // 250 bytes

} // namespace

TEST(SaveFile, EveryKindOfTarget) {
    const Bytes song = short_song_bytes();
    const auto holds_song = [&song](const TempDir&, const fs::path& path) { EXPECT_EQ(read_file(path), song); };
    const auto unchanged = [](const TempDir&, const fs::path& path) { EXPECT_EQ(read_file(path), OLD); };
    // Builds a check that the target is still of the same kind, so the save did not replace it
    // with a regular file.
    const auto still = [](auto is_kind) {
        return [is_kind](const TempDir&, const fs::path& path) { EXPECT_TRUE(is_kind(status_of(path).st_mode)); };
    };
    const auto is_fifo = [](mode_t mode) { return S_ISFIFO(mode); };
    const auto is_device = [](mode_t mode) { return S_ISCHR(mode); };
    const auto is_socket = [](mode_t mode) { return S_ISSOCK(mode); };
    // The mode is set after writing, since the file is first created with whatever the umask
    // allows.
    const auto old_file = [](const std::string& name, mode_t mode) {
        return [name, mode](const TempDir& dir) {
            write_file(dir / name, OLD);
            chmod((dir / name).c_str(), mode);
            return dir / name;
        };
    };
    // Captured by reference: the make and check of a case run in the same loop pass, so the
    // descriptor opened in one is read and closed in the other.
    int reader = -1; // holds the FIFO open for reading in the case that needs it
    // A flock lock belongs to the open file description, so a lock held through this descriptor
    // conflicts with a lock the save takes on its own descriptor, even in the same process.
    int holder = -1;  // holds the lock of a save in progress

    const SaveCase cases[] = {
        {"a new file", [](const TempDir& dir) { return dir / "new.mid"; }, "",
         [&](const TempDir& dir, const fs::path& path) {
             holds_song(dir, path);
             // A new file gets 0666 less the umask; with a umask of 022 that is 0644.
             EXPECT_EQ(status_of(path).st_mode & 07777, 0666u & ~umask_now());
         },
         {"new.mid"}},
        {"an existing file keeps its mode", old_file("song.mid", 0640), "",
         [&](const TempDir& dir, const fs::path& path) {
             holds_song(dir, path);
             EXPECT_EQ(status_of(path).st_mode & 07777, 0640u);
         },
         {"song.mid"}},
        {"a FIFO",
         [](const TempDir& dir) {
             mkfifo((dir / "pipe.mid").c_str(), 0666);
             return dir / "pipe.mid";
         },
         "Not a regular file (a named pipe)", still(is_fifo), {"pipe.mid"}},
        {"a FIFO with a reader",
         [&reader](const TempDir& dir) {
             mkfifo((dir / "pipe.mid").c_str(), 0666);
             // O_NONBLOCK lets the open return at once although no writer exists yet.
             reader = open((dir / "pipe.mid").c_str(), O_RDONLY | O_NONBLOCK);
             return dir / "pipe.mid";
         },
         "Not a regular file (a named pipe)",
         [&](const TempDir& dir, const fs::path& path) {
             still(is_fifo)(dir, path);
             char byte = 0;
             // With no writer open the read returns 0, and with a writer but no data it returns
             // -1; only a positive count means bytes reached the reader.
             EXPECT_LE(read(reader, &byte, 1), 0) << "something was written into the FIFO";
             close(reader);
         },
         {"pipe.mid"}},
        {"a device",
         [](const TempDir& dir) {
             // Only root may make a device node; others skip the case.
             if (mknod((dir / "null.mid").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return fs::path();
             return dir / "null.mid";
         },
         "Not a regular file (a device)", still(is_device), {"null.mid"}},
        {"a socket",
         [](const TempDir& dir) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (dir / "socket.mid").string();
             // At most sizeof - 1 bytes are copied, so the value-initialised last byte stays the
             // terminator.
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             // Binding creates the socket file; it stays on disk after the socket is closed.
             EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             close(s);
             return dir / "socket.mid";
         },
         "Not a regular file (a socket)", still(is_socket), {"socket.mid"}},
        {"a folder",
         [](const TempDir& dir) {
             fs::create_directory(dir / "folder.mid");
             return dir / "folder.mid";
         },
         "Is a directory", [](const TempDir&, const fs::path& path) { EXPECT_TRUE(fs::is_empty(path)); },
         {"folder.mid"}},
        {"a hard-linked file: both names see the new song",
         [](const TempDir& dir) {
             write_file(dir / "a.mid", OLD);
             fs::create_hard_link(dir / "a.mid", dir / "b.mid");
             return dir / "a.mid";
         },
         "",
         [&](const TempDir& dir, const fs::path& path) {
             holds_song(dir, path);
             holds_song(dir, dir / "b.mid");
             // A link count of 2 shows the file was written in place; putting a new file under the
             // name would leave b.mid with the old song and a count of 1.
             EXPECT_EQ(status_of(path).st_nlink, 2u);
         },
         {"a.mid", "b.mid"}},
        {"a symbolic link: the file it names is written",
         [](const TempDir& dir) {
             fs::create_directory(dir / "songs");
             write_file(dir / "songs" / "kept.mid", OLD);
             chmod((dir / "songs" / "kept.mid").c_str(), 0640);
             fs::create_symlink("songs/kept.mid", dir / "link.mid");
             return dir / "link.mid";
         },
         "",
         [&](const TempDir& dir, const fs::path& path) {
             EXPECT_EQ(fs::read_symlink(path), "songs/kept.mid");
             holds_song(dir, dir / "songs" / "kept.mid");
             // The top-level entries check only looks at dir, so the folder the link points into
             // is checked here for its mode and for a leftover temporary file.
             EXPECT_EQ(status_of(dir / "songs" / "kept.mid").st_mode & 07777, 0640u);
             EXPECT_EQ(names_in(dir / "songs"), std::vector<std::string>{"kept.mid"});
         },
         {"link.mid", "songs"}},
        {"a dangling symbolic link: the file it names is made",
         [](const TempDir& dir) {
             fs::create_directory(dir / "songs");
             fs::create_symlink("songs/new.mid", dir / "link.mid");
             return dir / "link.mid";
         },
         "",
         [&](const TempDir& dir, const fs::path& path) {
             // The link itself is kept; the new file appears where it points.
             EXPECT_TRUE(fs::is_symlink(path));
             holds_song(dir, dir / "songs" / "new.mid");
         },
         {"link.mid", "songs"}},
        {"a symbolic link to a FIFO",
         [](const TempDir& dir) {
             mkfifo((dir / "pipe").c_str(), 0666);
             fs::create_symlink("pipe", dir / "link.mid");
             return dir / "link.mid";
         },
         "Not a regular file (a named pipe)",
         [&](const TempDir& dir, const fs::path&) { still(is_fifo)(dir, dir / "pipe"); }, {"link.mid", "pipe"}},
        {"a loop of symbolic links",
         [](const TempDir& dir) {
             fs::create_symlink("b.mid", dir / "a.mid");
             fs::create_symlink("a.mid", dir / "b.mid");
             return dir / "a.mid";
         },
         "Too many levels of symbolic links", [](const TempDir&, const fs::path&) {}, {"a.mid", "b.mid"}},
        {"a new file with a 250-byte name", [](const TempDir& dir) { return dir / LONG_NAME; }, "", holds_song,
         {LONG_NAME}},
        {"an existing file with a 250-byte name", old_file(LONG_NAME, 0644), "", holds_song, {LONG_NAME}},
        {"a read-only file", old_file("song.mid", 0444), "Permission denied", unchanged, {"song.mid"}},
        {"a missing folder", [](const TempDir& dir) { return dir / "missing" / "song.mid"; },
         "No such file or directory", [](const TempDir&, const fs::path&) {}, {}},
        {"temporary files left by killed saves of the same file are removed",
         [](const TempDir& dir) {
             // Only temporary files named after song.mid count as its own; the one for other.mid
             // must survive.
             write_file(dir / "song.mid", OLD);
             write_file(dir / ".song.mid.velmora-k1ll3d", OLD);
             write_file(dir / ".other.mid.velmora-k1ll3d", OLD);
             return dir / "song.mid";
         },
         "", holds_song, {".other.mid.velmora-k1ll3d", "song.mid"}},
        {"the temporary file of a save in progress is kept",
         [&holder](const TempDir& dir) {
             write_file(dir / ".song.mid.velmora-inuse1", OLD);
             holder = open((dir / ".song.mid.velmora-inuse1").c_str(), O_RDONLY);
             // The lock marks this temporary file as belonging to a save still running, so it must
             // not be removed.
             flock(holder, LOCK_EX);
             return dir / "song.mid";
         },
         "",
         [&](const TempDir& dir, const fs::path& path) {
             holds_song(dir, path);
             close(holder);
         },
         {".song.mid.velmora-inuse1", "song.mid"}},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = c.make(dir);
        // Only root is expected to make every target, so a failed setup is an error there and a
        // skip for other users.
        if (path.empty()) {
            if (geteuid() == 0) ADD_FAILURE() << "could not set up the target";
            continue;
        }
        const Status status = short_song().export_midi(path.string());
        // The cases that must succeed give "" as failure, so this also checks that success carries
        // no message.
        EXPECT_EQ(status.message(), c.failure);
        c.check(dir, path);
        // Checked for every case, so a temporary file left beside the target fails it even when
        // the save itself succeeded.
        EXPECT_EQ(names_in(dir.path), c.entries);
    }
}

// A full disk, as a file size limit: whichever way the file is written, the
// save fails with the system's text before anything of the old file is lost,
// and leaves no new or temporary file behind.
TEST(SaveFile, AFullDiskKeepsTheOldFile) {
    struct FullCase {
        const char* name;
        std::string file;
        bool exists;
        bool hard_linked;
    };
    const FullCase cases[] = {
        {"an existing file, replaced through a temporary file", "song.mid", true, false},
        {"a new file, made through a temporary file", "song.mid", false, false},
        {"a hard-linked file, written in place", "song.mid", true, true},
        {"an existing file with a 250-byte name, written in place", LONG_NAME, true, false},
        {"a new file with a 250-byte name, made in place", LONG_NAME, false, false},
    };
    // Fifty notes make a file well over the 64-byte limit, so every write path reaches it.
    Velmora app = record_with_notes(50); // far more than the 64 bytes allowed below
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> entries;
        if (c.exists) {
            write_file(dir / c.file, OLD);
            entries.push_back(c.file);
        }
        if (c.hard_linked) {
            fs::create_hard_link(dir / c.file, dir / "other.mid");
            entries.push_back("other.mid");
        }
        // Sorted to match names_in; "other.mid" sorts after LONG_NAME, which starts with 'n', and
        // before "song.mid".
        std::sort(entries.begin(), entries.end());

        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // The hard limit is kept, so an unprivileged process may raise the soft limit back
        // afterwards.
        const rlimit small{64, limit.rlim_max};
        // By default a write past the limit raises SIGXFSZ, which ends the process; ignored, the
        // write fails with EFBIG instead. The signal is ignored before the limit is set and
        // restored after it is lifted.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const Status status = app.export_midi((dir / c.file).string());
        // Lifted straight after the save, so that nothing else the test writes is cut off at 64
        // bytes.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, previous);

        // The system's text for EFBIG, which a write past RLIMIT_FSIZE gives.
        EXPECT_EQ(status.message(), "File too large");
        for (const std::string& name : entries) EXPECT_EQ(read_file(dir / name), OLD) << name;
        EXPECT_EQ(names_in(dir.path), entries);
    }
}

namespace {

// The bytes this process has read so far, as the kernel counts them.
uint64_t bytes_read_so_far() {
    // Each line reads "name: number"; rchar counts every byte handed to read calls, including the
    // reading of this file.
    std::ifstream io("/proc/self/io");
    std::string field;
    uint64_t value = 0;
    while (io >> field >> value)
        if (field == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

} // namespace

// Files of /proc report a size of 0. What counts is what they give: a few
// lines are read whole, while /proc/self/pagemap, which gives gigabytes, is
// refused as soon as it has given more than its size and the margin for a
// file that grows.
TEST(ReadWholeFile, StopsWhereAFileGivesMoreThanItsSizeSays) {
    struct ReadCase {
        const char* path;
        std::string failure; // "" when the whole file must be read
    };
    const ReadCase cases[] = {
        {"/proc/self/pagemap", "The file gives more bytes than its size of 0 says: it is not a song file"},
        {"/proc/self/status", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The case only means something if the reported size really is 0.
        ASSERT_EQ(status_of(c.path).st_size, 0);
        const uint64_t before = bytes_read_so_far();
        const auto whole = read_whole_file(c.path);
        // The difference also counts part of the reading of /proc/self/io by the first call, which
        // the 4096 allowance below covers.
        const uint64_t read_bytes = bytes_read_so_far() - before;
        EXPECT_EQ(whole.message(), c.failure);
        // pagemap gives gigabytes, so a reader that did not stop would blow far past this bound.
        EXPECT_LE(read_bytes, READ_BEYOND_SIZE + 65536 + 4096); // a block past it, and /proc/self/io
        if (c.failure.empty()) {
            ASSERT_TRUE(whole.ok());
            // More than 100 bytes from a file sized 0 shows the reported size was not taken as the
            // end of the file.
            EXPECT_GT(whole.value().size(), 100u);
        }
    }
}
