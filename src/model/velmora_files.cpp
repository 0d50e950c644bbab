// Reading a Standard MIDI File into the song and writing the song out as one,
// and the file system work around both: reading a whole file, and replacing
// a file without ever leaving it half written.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "smf.h"
#include "velmora_files.h"

namespace {

Status os_error(int error) { return Status::failure(std::strerror(error)); }

MidiNote to_midi_note(size_t track, const smf::Event& event) {
    MidiNote note;
    note.file_track = track;
    note.tick = event.tick;
    note.channel = event.channel;
    switch (event.type) {
    case smf::EventType::Tempo: note.kind = EventKind::Tempo; break;
    case smf::EventType::NoteOff:
        note.kind = EventKind::NoteOff;
        note.key = event.data1;
        note.velocity = event.data2;
        break;
    case smf::EventType::NoteOn:
        // Velocity 0 stays a note-on: the piano roll and playback tell the
        // two apart themselves.
        note.kind = EventKind::NoteOn;
        note.key = event.data1;
        note.velocity = event.data2;
        break;
    case smf::EventType::ProgramChange:
        note.kind = EventKind::ProgramChange;
        note.program = event.data1;
        break;
    case smf::EventType::Other: break;
    }
    return note;
}

} // namespace

Status import_midi_bytes(Velmora& app, std::span<const uint8_t> bytes) {
    auto parsed = smf::read(bytes);
    if (!parsed.ok()) return Status::failure(parsed.message());
    const smf::File& file = parsed.value();

    // Nothing below can fail, so the record changes only for a file that
    // has been read completely.
    if (file.header.metrical()) app.resolution = file.header.ticks_per_quarter();
    // The song is read into a list of its own, which then replaces the old
    // one without a copy: the event list grows chunk by chunk, never copied.
    EventList song;
    smf::merge_by_tick(file, [&app, &song](size_t track, const smf::Event& event) {
        if (event.type == smf::EventType::Other) return;
        song.push_back(to_midi_note(track, event));
        if (event.type == smf::EventType::Tempo) app.tempo = event.tempo;
        if (event.type == smf::EventType::ProgramChange) app.track_programs[event.channel] = event.data1;
    });
    app.notes.replace_with(std::move(song));
    app.initial_scroll = true;
    app.rewind = true;
    return Status::success();
}

Outcome<std::vector<uint8_t>> export_midi_bytes(const Velmora& app) {
    // The header counts chunks in 16 bits, so chunk numbers from 65535 on can
    // never be written. Their builders are not made (a stray file_track would
    // otherwise allocate billions of them); only their last tick is kept, so
    // that their timing failures are still found before the count's.
    constexpr uint64_t countable = 0xFFFF;
    std::vector<smf::TrackBuilder> chunks(1);
    std::map<uint64_t, uint64_t> uncountable_last_tick;

    auto add = [&](uint64_t chunk, uint64_t tick, const smf::FileEvent& event) -> Status {
        if (chunk < countable) {
            if (chunk >= chunks.size()) chunks.resize(chunk + 1);
            return chunks[chunk].add(tick, event);
        }
        uint64_t& last_tick = uncountable_last_tick[chunk];
        auto delta = smf::next_delta(last_tick, tick);
        if (!delta.ok()) return Status::failure(delta.message());
        last_tick = tick;
        return Status::success();
    };

    chunks[0].events.reserve(app.notes.size() + 2);
    Status status = add(0, 0, smf::FileEvent::set_tempo(app.tempo));
    for (const MidiNote& note : app.notes) {
        if (!status.ok()) break;
        switch (note.kind) {
        case EventKind::NoteOn:
            status = add(note.file_track, note.tick, smf::FileEvent::note_on(note.channel, note.key, note.velocity));
            break;
        case EventKind::NoteOff:
            status = add(0, note.tick, smf::FileEvent::note_off(note.channel, note.key, note.velocity));
            break;
        case EventKind::ProgramChange:
            status = add(0, note.tick, smf::FileEvent::program_change(note.channel, note.program));
            break;
        case EventKind::Tempo: break; // the file's one tempo is the record's
        }
    }
    if (!status.ok()) return status;
    status = add(0, app.notes.empty() ? 0 : app.notes.back().tick, smf::FileEvent::end_of_track());
    if (!status.ok()) return status;
    if (!uncountable_last_tick.empty()) return Status::failure("track count exceeds 16 bit range");

    // A song read from a multi-track file puts its note-ons back into their
    // own chunks. Several chunks under a format 0 header make a file that
    // other programs refuse, so such a song is written as format 1, with
    // every chunk closed by End of Track at its own last event.
    uint16_t format = 0;
    if (chunks.size() > 1) {
        format = 1;
        for (size_t c = 1; c < chunks.size(); ++c) {
            status = chunks[c].add(chunks[c].last_tick, smf::FileEvent::end_of_track());
            if (!status.ok()) return status;
        }
    }
    return smf::encode(format, app.resolution, chunks);
}

Outcome<std::vector<uint8_t>> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    std::vector<uint8_t> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return os_error(error);
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    ::close(fd);
    return bytes;
}

namespace {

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

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

// The new content goes to a temporary file next to the target, which is
// flushed to disk and then renamed over the target in one step: a failure at
// any point (a full disk, a size limit) leaves the user's old file as it was
// instead of truncated, and no temporary file behind.
Status replace_file(const std::string& path, std::span<const uint8_t> bytes) {
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replace the file the link points to, not the link.
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // A file the user may not write stays as it is, as it would if it were
    // opened for writing; renaming would otherwise replace it.
    if (exists && S_ISREG(old.st_mode) && ::access(target.c_str(), W_OK) != 0) return os_error(errno);

    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = parent_of(target) + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return os_error(errno);

    // The failure's status is taken before the clean-up can change errno.
    auto fail = [&](Status failure) {
        ::close(fd);
        ::unlink(temp.c_str());
        return failure;
    };

    if (exists) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(os_error(errno));
        (void)::fchown(fd, old.st_uid, old.st_gid); // only root may give a file away
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return fail(os_error(errno));
    }
    if (Status written = write_all(fd, bytes); !written.ok()) return fail(written);
    if (::fsync(fd) != 0) return fail(os_error(errno));
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return os_error(error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return os_error(error);
    }
    // Make the rename itself durable; the file is in place either way.
    const int dir = ::open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return Status::success();
}

Status Velmora::import_midi(const std::string& path) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return Status::failure(bytes.message());
    return import_midi_bytes(*this, bytes.value());
}

Status Velmora::export_midi(const std::string& path) const {
    // Every chunk is built and encoded before the file system is touched.
    auto bytes = export_midi_bytes(*this);
    if (!bytes.ok()) return Status::failure(bytes.message());
    return replace_file(path, bytes.value());
}
