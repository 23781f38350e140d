#pragma once
// The games' random numbers: a 32-bit xorshift (13, 17, 5) that each game state owns, so the same
// stream of events always gives the same particles. The order of draws is part of a game's rules.
#include <cstdint>

namespace world::games {

struct GameRng {
    static constexpr std::uint32_t kSeed = 0x9e3779b9u;
    std::uint32_t state = kSeed;

    // Advances one step and returns the new state.
    std::uint32_t next() {
        std::uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }
    // A fraction in [0, 1) with four decimal steps: (state mod 10000) / 10000 of the next state.
    float unit() { return static_cast<float>(next() % 10000u) / 10000.0f; }
    void reset() { state = kSeed; }
};

}  // namespace world::games
