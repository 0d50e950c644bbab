// The file system work behind Open and Save As: reading a whole song file and
// saving one. Neither blocks on a special file, allocates more than a song
// can need, or harms the file it is pointed at.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "status.h"

// The largest file that is read as a song. The largest real songs are some
// hundreds of megabytes; anything above this is not one, and reading it
// would only exhaust memory.
inline constexpr uint64_t MAX_SONG_FILE_BYTES = uint64_t{1} << 30;

// How many bytes a file may give beyond the size it reports, for a song
// file that grows while it is read.
inline constexpr uint64_t READ_BEYOND_SIZE = uint64_t{1} << 20;

// The whole file, following symbolic links. Anything but a regular file (a
// named pipe, a device, a folder) is refused without being opened for long,
// so nothing waits for a writer or reads without end; so is a file over
// MAX_SONG_FILE_BYTES. A regular file that gives more than its size and
// READ_BEYOND_SIZE (a file of /proc that reports no size) is refused once
// that much has been read. Failures carry the operating system's message or
// a text of our own. An allocation failure is thrown as std::bad_alloc.
Outcome<std::vector<uint8_t>> read_whole_file(const std::string& path);

// Writes `bytes` as the file at `path`. A symbolic link is followed to the
// file it names, which is created when it does not exist yet; a path that
// names anything but a regular file is refused and left as it is.
//
// A regular file with one link in a folder the user can write is replaced
// through a temporary file in the same folder, flushed and then renamed over
// it, so a failure leaves the old file whole. Its temporary file is named
// ".NAME.velmora-XXXXXX"; those of a save that was killed are removed by the
// next save of the same file. A file the rename cannot serve (several hard
// links, a folder the user may not write, a name too long for the temporary
// name, an owner the user cannot give a new file) is written in place, after
// room for the new content has been taken, and then cut to its new length.
// The file keeps its mode, and its owner and group.
Status save_file(const std::string& path, std::span<const uint8_t> bytes);
