#pragma once
// For whole-program tests only: in a build configured with NB_TEST_ENDPOINTS, the engine's sound
// port also notes each cue it hands the engine, so a test can see that a game's cue reached it.
// In any other build nothing is noted.
#include <cstdint>
#include <vector>

namespace game_view {

// The last cues the engine's port sent, oldest first (at most 256), and how many it sent in all.
struct SentCues {
    std::vector<std::uint64_t> last;
    std::uint64_t total = 0;
};
SentCues sent_cues();

}  // namespace game_view
