// Reading a whole song file and saving one, on the POSIX calls themselves:
// what a path names is looked at before it is opened, nothing is allocated
// from a size the file merely claims, and a save picks the way of writing
// that keeps the target what it is (a file with its links, owner and mode).
#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Status os_error(int error) { return Status::failure(std::strerror(error)); }

// Closes the descriptor it holds when it goes out of scope.
struct Descriptor {
    int fd = -1;

    Descriptor() = default;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { (void)close(); }

    int close() {
        if (fd < 0) return 0;
        const int result = ::close(fd);
        fd = -1;
        return result;
    }
};

// Success for a regular file; otherwise what the path names instead.
Status regular_file(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return Status::success();
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    if (S_ISFIFO(info.st_mode)) return Status::failure("Not a regular file (a named pipe)");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return Status::failure("Not a regular file (a device)");
    if (S_ISSOCK(info.st_mode)) return Status::failure("Not a regular file (a socket)");
    return Status::failure("Not a regular file");
}

Status too_large() { return Status::failure("The file is larger than 1 GiB, too large for a song"); }

Status endless(size_t reported) {
    return Status::failure("The file gives more bytes than its size of " + std::to_string(reported) +
                           " says: it is not a song file");
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are ".NAME.velmora-" and six characters of mkstemp.
std::string temporary_prefix(const std::string& name) { return "." + name + ".velmora-"; }
constexpr size_t temporary_random_length = 6;

Status write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        done += static_cast<size_t>(n);
    }
    return Status::success();
}

// The path with its last part followed through symbolic links until it names
// something else or nothing (a dangling link names the file to create).
// Links among the folders on the way are left to the kernel.
Outcome<std::string> resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return os_error(errno);
        if (static_cast<size_t>(n) == target.size()) return os_error(ENAMETOOLONG);
        target.resize(static_cast<size_t>(n));
        if (target.starts_with('/')) {
            path = std::move(target);
        } else {
            std::string joined = parent_of(path);
            joined += '/';
            joined += target;
            path = std::move(joined);
        }
    }
    return os_error(ELOOP);
}

// Whether `path` still names the file open at `fd`.
bool still_named(int fd, const std::string& path) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Removes the temporary files that saves of `name` left behind when they
// were killed. A save in progress holds a lock on its temporary file, so
// only files nobody holds are taken, and only the user's own.
void remove_stale_temporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = temporary_prefix(name);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name.size() != prefix.size() + temporary_random_length || !entry_name.starts_with(prefix)) {
            continue;
        }
        const Descriptor stale(
            ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};
        if (stale.fd < 0 || ::fstat(stale.fd, &info) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::flock(stale.fd, LOCK_EX | LOCK_NB) != 0) continue;
        (void)::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Makes a rename in `folder` durable; the file is in place either way.
void sync_folder(const std::string& folder) {
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) (void)::fsync(dir.fd);
}

// What came of a replace through a temporary file: done, with success or a
// failure to report, or not possible here, so the file is written in place.
struct Replaced {
    bool in_place;
    Status status;
};

Replaced replace_through_temporary(const std::string& target, const struct stat* old,
                                   std::span<const uint8_t> bytes) {
    const std::string folder = parent_of(target);
    std::string temp;
    Descriptor file;
    for (int attempt = 0; attempt < 3 && file.fd < 0; ++attempt) {
        temp = folder + "/" + temporary_prefix(name_of(target)) + "XXXXXX";
        file.fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (file.fd < 0) {
            // A folder the user may not write, or a name with no room for
            // the temporary suffix: the file itself may still be writable.
            if (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG) return {true, Status::success()};
            return {false, os_error(errno)};
        }
        // The lock marks the file as in use. Another save may have taken it
        // for a stale one between its creation and the lock; then it is gone.
        (void)::flock(file.fd, LOCK_EX);
        if (!still_named(file.fd, temp)) (void)file.close();
    }
    if (file.fd < 0) return {false, os_error(EAGAIN)};

    auto fail = [&temp](Status failure) {
        ::unlink(temp.c_str());
        return Replaced{false, std::move(failure)};
    };

    if (old != nullptr) {
        struct stat made {};
        if (::fstat(file.fd, &made) != 0) return fail(os_error(errno));
        // Owner first: changing it clears the set-user-ID and set-group-ID bits.
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(file.fd, old->st_uid, old->st_gid) != 0) {
            if (errno != EPERM) return fail(os_error(errno));
            // Renamed, the file would change hands; written in place it
            // keeps its owner and group.
            ::unlink(temp.c_str());
            return {true, Status::success()};
        }
        if (::fchmod(file.fd, old->st_mode & 07777) != 0) return fail(os_error(errno));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(file.fd, 0666 & ~mask) != 0) return fail(os_error(errno));
    }
    if (Status written = write_all(file.fd, bytes); !written.ok()) return fail(written);
    if (::fsync(file.fd) != 0) return fail(os_error(errno));
    // Renamed while the lock is held, so that no other save takes the file
    // for a stale one.
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(os_error(errno));
    if (file.close() != 0) return {false, os_error(errno)};
    sync_folder(folder);
    return {false, Status::success()};
}

Status write_in_place(const std::string& target, bool existed, std::span<const uint8_t> bytes) {
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | (existed ? 0 : O_EXCL);
    Descriptor file(::open(target.c_str(), flags, 0666));
    if (file.fd < 0) return os_error(errno);
    // A file this save created is removed again when the save fails.
    auto fail = [&](Status failure) {
        if (!existed) ::unlink(target.c_str());
        return failure;
    };
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(os_error(errno));
    if (Status kind = regular_file(info); !kind.ok()) return kind; // replaced since it was looked at

    // Room for the whole song is taken before the first byte changes, so a
    // full disk or a size limit leaves the old content as it was. Some file
    // systems cannot reserve room; there the write itself finds out.
    const auto size = static_cast<off_t>(bytes.size());
    if (size > 0 && ::fallocate(file.fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        return fail(os_error(errno));
    }
    if (Status written = write_all(file.fd, bytes); !written.ok()) return fail(written);
    if (::ftruncate(file.fd, size) != 0) return fail(os_error(errno));
    if (::fsync(file.fd) != 0) return fail(os_error(errno));
    if (file.close() != 0) return fail(os_error(errno));
    return Status::success();
}

} // namespace

Outcome<std::vector<uint8_t>> read_whole_file(const std::string& path) {
    // Looked at before it is opened: opening a named pipe waits for a
    // writer, and opening a device may act on it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return os_error(errno);
    if (Status kind = regular_file(info); !kind.ok()) return kind;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return os_error(errno);
    // The path may name another file by now.
    if (::fstat(file.fd, &info) != 0) return os_error(errno);
    if (Status kind = regular_file(info); !kind.ok()) return kind;
    if (static_cast<uint64_t>(info.st_size) > MAX_SONG_FILE_BYTES) return too_large();

    // The size is only a first guess: a file may grow while it is read, and
    // some report none at all. The bytes actually read are what counts:
    // more than the size plus READ_BEYOND_SIZE is not a song file but one
    // that gives bytes without end (/proc/self/pagemap reports 0 and gives
    // gigabytes), and reading stops there. One byte more than the guess lets
    // the end show without growing the buffer. The buffer grows by doubling
    // and at last by one step more than the limit, so that reads stay whole
    // blocks: some files refuse reads of any other size.
    constexpr size_t step = 65536;
    const auto reported = static_cast<size_t>(info.st_size);
    const size_t limit = std::min<size_t>(MAX_SONG_FILE_BYTES, reported + READ_BEYOND_SIZE);
    std::vector<uint8_t> bytes(std::max(reported + 1, step));
    size_t size = 0;
    for (;;) {
        if (size == bytes.size()) bytes.resize(std::min(2 * size, limit + step));
        const ssize_t n = ::read(file.fd, bytes.data() + size, bytes.size() - size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        size += static_cast<size_t>(n);
        if (size > limit) return limit == MAX_SONG_FILE_BYTES ? too_large() : endless(reported);
    }
    bytes.resize(size);
    return bytes;
}

Status save_file(const std::string& path, std::span<const uint8_t> bytes) {
    if (path.empty()) return os_error(ENOENT);
    auto resolved = resolve_links(path);
    if (!resolved.ok()) return Status::failure(resolved.message());
    const std::string& target = resolved.value();

    struct stat old {};
    bool exists = true;
    if (::lstat(target.c_str(), &old) != 0) {
        if (errno != ENOENT) return os_error(errno);
        exists = false;
    }
    if (exists) {
        if (Status kind = regular_file(old); !kind.ok()) return kind;
        // A rename would replace a file the user may not write. Root may
        // write anything, but a file that nobody may write is kept even
        // from root: someone made it read-only on purpose.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);
        if ((old.st_mode & 0222) == 0) return os_error(EACCES);
    }

    remove_stale_temporaries(parent_of(target), name_of(target));
    if (!exists || old.st_nlink == 1) {
        Replaced replaced = replace_through_temporary(target, exists ? &old : nullptr, bytes);
        if (!replaced.in_place) return replaced.status;
    }
    return write_in_place(target, exists, bytes);
}
