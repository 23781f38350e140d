#pragma once
// The seeds and hashes behind every seeded picture: FNV-1a over names and paths, the SplitMix64
// finaliser over cells and rows, and the float conversions that must give the same integer on
// every machine. The terrain, the world mind, the meadow painter and the Ranks stage share them,
// so one project folder or one name gives the same picture everywhere.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace world {

constexpr std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x01000193u;
    }
    return h;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// The SplitMix64 finaliser.
constexpr std::uint64_t mix64(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    return z;
}

// The coordinates are taken as their 32-bit patterns, zero-extended: y = -1 multiplies 0xFFFFFFFF.
constexpr std::uint64_t cell_key(std::uint32_t salt, std::int32_t x, std::int32_t y) {
    const auto ux = static_cast<std::uint64_t>(static_cast<std::uint32_t>(x));
    const auto uy = static_cast<std::uint64_t>(static_cast<std::uint32_t>(y));
    return ((ux << 32) | salt) ^ (uy * 0x9E3779B9ull);
}

constexpr std::uint64_t cell_bits(std::uint32_t salt, std::int32_t x, std::int32_t y) {
    const std::uint64_t m = mix64(cell_key(salt, x, y));
    return m ^ (m >> 31);
}

// In [0, 1]: low halves within 128 of 2^32 round to exactly 1.
inline float cell_unit(std::uint32_t salt, std::int32_t x, std::int32_t y) {
    return static_cast<float>(static_cast<std::uint32_t>(cell_bits(salt, x, y))) * 0x1p-32f;
}

// A plain cast of an out-of-range float is undefined; these clamp, and not-a-number gives 0.
template <class Int>
Int saturate(float v) {
    if (std::isnan(v)) return 0;
    constexpr Int lo = std::numeric_limits<Int>::min(), hi = std::numeric_limits<Int>::max();
    // Compared in double: a bound that double rounds up still leaves every smaller float in range.
    if (static_cast<double>(v) <= static_cast<double>(lo)) return lo;
    if (static_cast<double>(v) >= static_cast<double>(hi)) return hi;
    return static_cast<Int>(v);
}

inline std::int32_t floor_i32(float v) { return saturate<std::int32_t>(std::floor(v)); }
// Half away from zero, as std::round does.
inline std::int32_t round_i32(float v) { return saturate<std::int32_t>(std::round(v)); }

}  // namespace world
