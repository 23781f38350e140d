// The Game View on the real sound engine (no output stream), its scene live: the hit of the first
// event reaches the engine's cue ring whole.
#include <gtest/gtest.h>

#include "app/game_view/game_view.hpp"
#include "app/game_view/tests/support/live_sound.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace game_view {
namespace {

TEST(GameViewSound, TheFirstHitLandsInTheCueRing) {
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    testing::LiveEngine engine(clock);
    testing::HeadlessGame g(clock, {320, 200});
    g.call("Edit");
    g.frame();
    ASSERT_EQ(g.game.read(g.app).current_seq(), 1u);
    const auto cues = engine.cues();
    ASSERT_TRUE(cues);
    std::vector<sound::Cue> hits;
    for (sound::Cue c : *cues)
        if (sound::cue_kind(c) == sound::kToolHit) hits.push_back(c);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], hit_cue(*g.game.read(g.app).current()));
    EXPECT_EQ(sound::cue_voice(hits[0]), 1);  // Edit
    EXPECT_EQ(sound::cue_repeats(hits[0]), 1u);
}

}  // namespace
}  // namespace game_view
