// generate_smf EVENTS FILE: writes a made-up multi-track Standard MIDI File
// of EVENTS events (see tests/support/generated_smf.h), for measuring the
// import of huge songs without keeping huge files.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generated_smf.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: generate_smf EVENTS FILE\n", stderr);
        return 1;
    }
    char* end = nullptr;
    const unsigned long long events = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "not a number of events: %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes = generated_smf(static_cast<size_t>(events));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
