// The games' shared random generator.
#include "world/games/rng.hpp"

#include <gtest/gtest.h>

namespace world::games {
namespace {

TEST(GameRng, XorshiftFromTheSeed) {
    GameRng rng;
    // x ^= x << 13; x ^= x >> 17; x ^= x << 5 on 0x9e3779b9, by hand.
    std::uint32_t x = 0x9e3779b9u;
    for (int i = 0; i < 3; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        EXPECT_EQ(rng.next(), x);
    }
    GameRng a, b;
    for (int i = 0; i < 1000; ++i) {
        const float u = a.unit();
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
        EXPECT_EQ(u, static_cast<float>(b.next() % 10000u) / 10000.0f);
    }
    a.reset();
    EXPECT_EQ(a.state, GameRng::kSeed);
}

}  // namespace
}  // namespace world::games
