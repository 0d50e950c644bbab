// Real files for the tests: a fresh folder per test, whole-file reads and
// writes, a file's status, and the shared corpus of MIDI files written by
// other programs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// The MIDI files of the shared corpus (see its SOURCES.md).
inline const std::filesystem::path CORPUS_DIR = VELMORA_CORPUS_DIR;

inline std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The status of the path itself (a link is not followed); a test failure
// when there is none.
inline struct stat status_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A fresh folder for one test, removed with everything in it afterwards.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "could not make a folder like " << pattern;
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored; // a test may have left a folder it cannot enter
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    size_t entries() const { return size_t(std::distance(std::filesystem::directory_iterator(path), {})); }
    std::filesystem::path path;
};
