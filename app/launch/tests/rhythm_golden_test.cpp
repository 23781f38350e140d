// The rhythm stage on the recorded streams: the steady agent early and late in three languages,
// the burst with its queue of notes, sixty tools narrowing the lanes, a lane as it unlocks, a GOOD
// word rising, an output caption, and a small and a wide, short stage; light and dark.
#include <gtest/gtest.h>

#include "app/game_view/tests/support/replay.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"

namespace game_view {
namespace {

constexpr ui::Size kSize{800, 450};

class RhythmGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(RhythmGolden, Streams) {
    const std::string appearance = GetParam();
    const launchtest::GameLook look(appearance);
    struct Shot {
        const char* name;
        const char* stream;
        std::uint64_t frames;
        std::uint8_t language = 0;
        ui::Size size = kSize;
    };
    const Shot shots[] = {
        {"steady_300", "steady", 300},
        {"steady_300_zh", "steady", 300, 1},
        {"steady_300_ja", "steady", 300, 2},
        {"steady_900", "steady", 900},
        {"steady_900_zh", "steady", 900, 1},
        {"steady_900_ja", "steady", 900, 2},
        {"burst_queue", "burst", 100},
        {"many_tools", "many-tools", 700},
        {"unlock", "steady", 330},
        {"good_word", "many-tools", 1234},
        {"output_caption", "steady", 180},
        {"small_400x300", "steady", 300, 0, {400, 300}},
        {"wide_1600x180", "steady", 300, 0, {1600, 180}},
    };
    for (const Shot& s : shots) {
        shell::set_language(s.language);
        testing::Replay r(s.stream, s.size);
        shell::set_current_game_mode(shell::GameMode::Rhythm);
        r.run(s.frames);
        // The same view at the same moment in a real window, whose glyph atlas the renderer reads.
        const auto window = launchtest::game_window(r.app(), r.view_entity(), s.size, "rhythm", 60, "app/games/rhythm/tests/golden");
        EXPECT_TRUE(window.matches(std::string("rhythm_") + s.name + "_" + appearance)) << s.name;
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, RhythmGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace game_view
