// The loom on the Game View's floor, played from the recorded streams and shown in a real window:
// the steady cloth early and late in three languages, a burst's scrolled cloth, the wide warp and
// wheel of sixty tools, a swaying cloth, the newest pick half revealed, an arrival burst with a
// shuttle pass in flight, forty waiting events as spools and the empty cloth's waiting line;
// light and dark.
#include <gtest/gtest.h>

#include "app/game_view/tests/support/replay.hpp"
#include "app/games/loom/frame.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"

namespace loom {
namespace {

constexpr ui::Size kSize{800, 480};

struct Shot {
    const char* name;
    const char* stream;
    std::uint64_t frame;
    std::uint8_t language = 0;
    bool sway = false;
    std::uint64_t waiting = 0;  // events queued in the view before the shot
};

class LoomGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(LoomGolden, Scenes) {
    const std::string appearance = GetParam();
    const launchtest::GameLook look(appearance);
    const Shot shots[] = {
        {"steady_300", "steady", 300},      {"steady_900", "steady", 900},      {"steady_300_zh", "steady", 300, 1},
        {"steady_900_zh", "steady", 900, 1}, {"steady_300_ja", "steady", 300, 2}, {"steady_900_ja", "steady", 900, 2},
        {"burst", "burst", 900},             {"many_tools", "many-tools", 40 * 60}, {"sway", "steady", 1300, 0, true},
        {"reveal", "steady", 853},           {"arrival_pass", "steady", 441}, {"queue", "steady", 300, 0, false, 40},
        {"empty", "idle", 0},
    };
    for (const Shot& s : shots) {
        shell::set_language(s.language);
        game_view::testing::Replay r(s.stream, kSize);
        shell::set_current_game_mode(shell::GameMode::Loom);
        r.window().refresh();
        r.run(s.frame);
        {
            auto games = r.view().games()->borrow_mut();
            auto& loom = dynamic_cast<Loom&>(*games->loom);
            if (s.sway) {
                loom.weave.energy = 1;
                loom.weave.shuttle_phase = 1.2f;
            }
        }
        for (std::uint64_t i = 0; i < s.waiting; ++i) {
            r.view_entity().update(r.app(), [&](game_view::GameView& g, ui::Context<game_view::GameView>& cx) {
                feed::CallEntry e;
                // Each its own tool, so that none folds into another.
                e.tool = "Queued" + std::to_string(i);
                e.tool_index = 100 + i;
                g.enqueue_event(e, cx);
            });
        }
        const auto window = launchtest::game_window(r.app(), r.view_entity(), kSize, "loom", 120);
        EXPECT_TRUE(window.matches(std::string("loom_") + s.name + "_" + appearance)) << s.name;
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
}

INSTANTIATE_TEST_SUITE_P(Appearance, LoomGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace loom
