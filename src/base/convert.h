// Saturating float-to-integer conversions, and saturating sums of canvas x.
// A plain cast of an out-of-range or NaN value is undefined behaviour; here
// the fraction is truncated, NaN and values below the range give the lower
// bound (0 for unsigned types), values above it give the largest value.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

template <std::integral To, std::floating_point From>
constexpr To saturate(From value) {
    using limits = std::numeric_limits<To>;
    if (value != value) return 0; // NaN
    // Both bounds are powers of two (or zero), so they are exact in any
    // floating-point type and the comparisons below are exact too.
    constexpr From low = static_cast<From>(limits::min());
    constexpr From high = static_cast<From>(limits::max()); // may round up to 2^N
    if (value <= low) return limits::min();
    if (value >= high) return limits::max();
    return static_cast<To>(value);
}

constexpr uint64_t to_u64(double value) { return saturate<uint64_t>(value); }
constexpr uint64_t to_u64(float value) { return saturate<uint64_t>(value); }
constexpr uint32_t to_u32(double value) { return saturate<uint32_t>(value); }
constexpr uint32_t to_u32(float value) { return saturate<uint32_t>(value); }
constexpr int32_t to_i32(double value) { return saturate<int32_t>(value); }
constexpr int32_t to_i32(float value) { return saturate<int32_t>(value); }

// Sums and differences of canvas x that stop at the ends of the range
// instead of wrapping.
constexpr uint32_t saturating_add(uint32_t x, uint32_t d) {
    return x > std::numeric_limits<uint32_t>::max() - d ? std::numeric_limits<uint32_t>::max() : x + d;
}
constexpr uint32_t saturating_sub(uint32_t x, uint32_t d) { return x < d ? 0 : x - d; }
