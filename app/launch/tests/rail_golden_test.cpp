// The project rail in a real window: three projects (the active one open with a named terminal,
// flying bees and a hovered row showing its close button), and a drag under reduced motion (the
// dimmed row and the drop marker), light and dark, English and Japanese. Reduced motion keeps
// every spring at rest, so each frame is exact.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/launch/tests/support/golden.hpp"
#include "app/launch/tests/support/workspace_golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/rail.hpp"
#include "app/switcher/rail_sample.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace switcher {
namespace {

using workspace::Workspace;

// The rail alone: the floor beside it gets no width.
constexpr ui::Size kSize{264, 560};

struct Case {
    const char* name;
    std::uint8_t lang;
    const char* appearance;
};

class RailGolden : public ::testing::TestWithParam<Case> {};

TEST_P(RailGolden, ThreeProjectsAtRestAndDragged) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-rail-golden"};
    launchtest::GoldenLook look(c.appearance, c.lang);
    ui::App app(base::system_clock(), 2, shell::program_assets());
    shell::set_reduced_motion(app, true);

    workspace::testing::set_terminal_shell(app, workspace::testing::write_probe_shell(work.path()).string());
    ASSERT_TRUE(write_rail_sample(work.path()));

    auto [ws, window] = launchtest::workspace_golden(app, kSize, "rail");
    ui::Window& w = window.window();
    ws.update(app, [&](Workspace& self, ui::Context<Workspace>&) {
        const auto& slot = self.projects[1].read(app).slots.at(2);
        slot.feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& fcx) { feed::refresh_feed(f, true, fcx); });
    });
    auto turn = [&] { launchtest::turn(app, w); };
    auto shot = [&](const std::string& name) { EXPECT_TRUE(window.matches(name)); };
    turn();
    const RowBounds rows = *ws.read(app).rail_drag.shared;
    ASSERT_EQ(rows.terminal_rows.size(), 3u);
    const ui::Bounds first = *rows.terminal_rows[0];
    w.mouse_move({first.left() + 60, first.top() + 14});
    turn();
    shot(std::string("rail_") + c.name + "_" + c.appearance);

    // The third project's header dragged above the first: dimmed in place, the marker on top of the target.
    const ui::Bounds third = *rows.project_rows[2];
    const ui::Point from{third.left() + 60, third.top() + 14};
    w.mouse_down(from);
    turn();
    w.mouse_move({from.x, from.y - 20});
    turn();
    w.mouse_move({from.x, rows.project_rows[0]->top() + 2});
    turn();
    shot(std::string("rail_drag_") + c.name + "_" + c.appearance);
    w.key_down(*ui::Keystroke::parse("escape"));
    w.mouse_up({from.x, rows.project_rows[0]->top() + 2});
    turn();

}

INSTANTIATE_TEST_SUITE_P(Looks, RailGolden,
                         ::testing::Values(Case{"en", 0, "light"}, Case{"en", 0, "dark"}, Case{"ja", 2, "light"},
                                           Case{"ja", 2, "dark"}),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.appearance; });

}  // namespace
}  // namespace switcher
