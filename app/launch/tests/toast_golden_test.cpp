// The toast stack in the shell's real window: the three sample toasts collapsed and fanned out,
// light and dark (reduced motion, so every spring is at rest and the rings are full).
#include <gtest/gtest.h>

#include <optional>

#include "app/launch/tests/support/golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"

namespace shell {
namespace {

constexpr ui::Size kSize{720, 420};

class ToastGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ToastGolden, SampleToastsCollapsedAndExpanded) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(appearance, 0);
    nbtest::ScopedEnv quiet("BEES_QUIET_LAUNCH", "1");
    ui::App app(base::system_clock(), 0, program_assets());
    std::optional<ui::test::GoldenWindow> window;
    ASSERT_TRUE(launchtest::start_golden_shell(app, window, kSize));
    set_reduced_motion(app, true);
    ui::Window& w = window->window();
    ASSERT_TRUE(app.dispatch_action("bees::DevToasts"));
    for (int i = 0; i < 3; ++i) {
        app.foreground().run_until_idle();
        w.draw();
    }
    EXPECT_TRUE(window->matches("toasts_collapsed_" + appearance));
    auto root = w.root_view().entity().downcast<workspace::Workspace>();
    ASSERT_TRUE(root);
    root->read(app).toasts.update(app, [](toast::Layer& l, ui::Context<toast::Layer>& cx) { l.set_hovered(true, cx); });
    for (int i = 0; i < 3; ++i) {
        app.foreground().run_until_idle();
        w.draw();
    }
    EXPECT_TRUE(window->matches("toasts_expanded_" + appearance));
}

INSTANTIATE_TEST_SUITE_P(Stacks, ToastGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace shell
