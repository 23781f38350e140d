// The loom on the Game View's floor, played from the recorded streams: the steady cloth early and
// late, a burst's scrolled cloth, the wide warp of sixty tools, a swaying cloth and the newest
// pick half revealed behind the shuttle; light and dark.
#include <gtest/gtest.h>

#include "app/game/tests/support/replay.hpp"
#include "app/games/loom/frame.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace loom {
namespace {

constexpr ui::Size kSize{800, 480};

struct Shot {
    const char* name;
    const char* stream;
    std::uint64_t frame;
    bool sway;
};

class LoomGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(LoomGolden, Scenes) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::ScopedEnv theme("BEES_APPEARANCE", appearance.c_str());
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    const Shot shots[] = {
        {"steady_300", "steady", 300, false}, {"steady_900", "steady", 900, false},
        {"burst", "burst", 900, false},       {"many_tools", "many-tools", 40 * 60, false},
        {"sway", "steady", 1300, true},       {"reveal", "steady", 853, false},
    };
    for (const Shot& s : shots) {
        game::testing::Replay r(s.stream, kSize);
        shell::set_current_game_mode(shell::GameMode::Loom);
        r.window().refresh();
        r.run(s.frame);
        if (s.sway) {
            {
                auto games = r.view().games()->borrow_mut();
                auto& loom = dynamic_cast<Loom&>(*games->loom);
                loom.weave.energy = 1;
                loom.weave.shuttle_phase = 1.2f;
            }
            r.window().refresh();
            r.window().draw();
        }
        auto px = ui::test::offscreen().render(r.window().scene(), kSize, 1, {0, 0, 0, 1});
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, std::string("loom_") + s.name + "_" + appearance, 3, 60, "app/game/tests/golden")) << s.name;
        shell::set_current_game_mode(shell::GameMode::Westworld);
    }
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

INSTANTIATE_TEST_SUITE_P(Appearance, LoomGolden, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace loom
