// The seeds of a randomised test: 1 to `count`, or the one seed named by the
// environment variable `env`, to replay a failing run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

inline std::vector<uint32_t> seeds(const char* env, uint32_t count) {
    if (const char* replay = std::getenv(env)) return {static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))};
    std::vector<uint32_t> all;
    for (uint32_t s = 1; s <= count; ++s) all.push_back(s);
    return all;
}
