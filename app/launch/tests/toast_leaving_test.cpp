// The toast stack on the Qt host's offscreen renderer, on a fake clock so each spring stands where
// the frames leave it: the three sample toasts fanned out by a hover with the front card leaving
// after its close, part-way through its fade, in light and dark.
#include <gtest/gtest.h>

#include "app/shell/launch.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/toast/layer.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace toast {
namespace {

constexpr ui::Size kSize{720, 420};

struct Content : ui::View<Content> {
    ui::Entity<Layer> layer;
    ui::AnyElement render(ui::Window&, ui::Context<Content>&) {
        return ui::div().relative_position().size_full().bg(shell::theme_color(0)).font(shell::ui_font()).child(ui::view(layer));
    }
};

class ToastLeavingGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ToastLeavingGolden, HoveredWithTheFrontCardLeaving) {
    const std::string theme = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", theme);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    base::FakeClock clock;
    ui::App app(clock, 1, shell::program_assets());
    auto layer = app.new_entity<Layer>([](ui::Context<Layer>& cx) { return Layer(cx); });
    ui::qt::WindowOptions o;
    o.title = "toasts";
    o.size = kSize;
    ui::qt::ToolkitWindow window(app, app.insert_entity(Content{{}, layer}), o);
    ui::Window& w = window.window();
    w.resize(kSize);
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.advance_ms(16);
            app.foreground().run_until_idle();
            w.draw();
        }
    };
    shell::push_sample_toasts(app);
    frames(60);
    layer.update(app, [](Layer& l, ui::Context<Layer>& cx) { l.set_hovered(true, cx); });
    frames(60);
    const std::uint64_t front = shell::toast_list(app).items.back().id;
    shell::dismiss_toast(app, front);
    frames(6);
    bool leaving = false;
    for (const ToastEntry& e : layer.read(app).entries()) leaving |= e.toast.id == front && e.leaving;
    ASSERT_TRUE(leaving);
    auto& offscreen = ui::test::offscreen();
    offscreen.renderer().set_sprite_source(&window.sprites());
    auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, "toasts_leaving_" + theme, 3, 60, "app/launch/tests/golden"));
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

INSTANTIATE_TEST_SUITE_P(Stacks, ToastLeavingGolden, ::testing::Values("light", "dark"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace toast
