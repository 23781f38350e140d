// The toast stack on the Qt host's offscreen renderer, on a fake clock so each spring stands where
// the frames leave it: the three sample toasts fanned out by a hover with the front card leaving
// after its close, part-way through its fade, in light and dark.
#include <gtest/gtest.h>

#include "app/launch/tests/support/golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/toast/layer.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"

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
    launchtest::GoldenLook look(theme, 0);
    base::FakeClock clock;
    ui::App app(clock, 1, shell::program_assets());
    auto layer = app.new_entity<Layer>([](ui::Context<Layer>& cx) { return Layer(cx); });
    auto window = launchtest::golden_window(app, app.insert_entity(Content{{}, layer}), kSize, "toasts");
    ui::Window& w = window.window();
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
    EXPECT_TRUE(window.matches("toasts_leaving_" + theme));
}

INSTANTIATE_TEST_SUITE_P(Stacks, ToastLeavingGolden, ::testing::Values("light", "dark"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace toast
