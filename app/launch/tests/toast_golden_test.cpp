// The toast stack in the shell's real window: the three sample toasts collapsed and fanned out,
// light and dark (reduced motion, so every spring is at rest and the rings are full).
#include <gtest/gtest.h>

#include "app/shell/launch.hpp"
#include "app/shell/motion.hpp"
#include "app/workspace/workspace.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace shell {
namespace {

constexpr ui::Size kSize{720, 420};

class ToastGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ToastGolden, SampleToastsCollapsedAndExpanded) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv theme("BEES_APPEARANCE", appearance.c_str());
    nbtest::ScopedEnv quiet("BEES_QUIET_LAUNCH", "1");
    ui::App app(base::system_clock(), 0, program_assets());
    std::unique_ptr<ui::qt::ToolkitWindow> window;
    ShellHost host;
    host.open_window = [&](ui::AnyView root, const MainWindowOptions& o) -> ui::Window* {
        ui::qt::WindowOptions w;
        w.title = o.title;
        w.size = kSize;
        window = std::make_unique<ui::qt::ToolkitWindow>(app, std::move(root), w);
        return &window->window();
    };
    ASSERT_TRUE(start_app(app, std::move(host)));
    set_reduced_motion(app, true);
    ui::Window& w = window->window();
    w.resize(kSize);
    ASSERT_TRUE(app.dispatch_action("bees::DevToasts"));
    for (int i = 0; i < 3; ++i) {
        app.foreground().run_until_idle();
        w.draw();
    }
    auto shot = [&](const std::string& name) {
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window->sprites());
        auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
        offscreen.renderer().set_sprite_source(nullptr);
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, name, 3, 60, "app/launch/tests/golden"));
    };
    shot("toasts_collapsed_" + appearance);
    auto root = w.root_view().entity().downcast<workspace::Workspace>();
    ASSERT_TRUE(root);
    root->read(app).toasts.update(app, [](toast::Layer& l, ui::Context<toast::Layer>& cx) { l.set_hovered(true, cx); });
    for (int i = 0; i < 3; ++i) {
        app.foreground().run_until_idle();
        w.draw();
    }
    shot("toasts_expanded_" + appearance);
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    resolve_dark_mode(ui::Window::Appearance::Light);
}

INSTANTIATE_TEST_SUITE_P(Stacks, ToastGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace shell
