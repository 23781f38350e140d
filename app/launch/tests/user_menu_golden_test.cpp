// The user menu's six rows built as the chip builds them, one label too long for the row (cut
// with "…"), the settings row with its hint and the second row under the pointer; light and dark.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "app/feed/user_menu.hpp"
#include "app/feed/chip.hpp"
#include "app/feed/hub.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace account_views {
namespace {

constexpr ui::Size kSize{240, 184};

struct Rows : ui::View<Rows> {
    ui::Entity<feed::Chip> chip;
    ui::AnyElement render(ui::Window&, ui::Context<Rows>& cx) {
        ui::Div col = ui::div().size_full().flex().flex_col().p(4).bg(shell::theme_color(1)).font(shell::buffer_font());
        // Icons and labels of the chip's menu; the third label runs past the row.
        constexpr std::uint8_t icons[6] = {38, 37, 44, 0, 29, 26};
        const char* labels[6] = {"Invite a friend", "Profile", "Visit Olverant, the maker of NuvrinCode, and its other work",
                                 "Visit Nuvrin", "Settings", "Log out"};
        const shell::KeyBindingRow* settings = shell::settings_binding();
        chip.update(cx.app(), [&](feed::Chip&, ui::Context<feed::Chip>& ccx) {
            for (std::uint8_t i = 0; i < 6; ++i) {
                std::optional<std::string> hint;
                if (i == 4) hint = settings ? shell::keystroke_label(settings->keystroke) : std::string();
                col.child(render_user_menu(i, icons[i], labels[i], std::move(hint), i, ccx));
            }
        });
        return col;
    }
};

class UserMenuGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(UserMenuGolden, SixRows) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(appearance, 0);
    ui::App app(base::system_clock(), 2, shell::program_assets());
    shell::set_reduced_motion(app, true);
    app.set_global(feed::AccountServices{std::make_shared<account::testing::MemoryStore>(), account::default_endpoints(), {},
                                         env.root() / "account"});
    auto hub = app.new_entity<feed::Hub>([](ui::Context<feed::Hub>& cx) { return feed::Hub(cx); });
    auto chip = app.new_entity<feed::Chip>([&](ui::Context<feed::Chip>& cx) { return feed::Chip(hub, cx); });
    auto window = launchtest::golden_window(app, app.insert_entity(Rows{{}, chip}), kSize, "user menu");
    ui::Window& w = window.window();
    w.draw();
    const std::optional<ui::Bounds> second = w.element_bounds(ui::ElementId("user-menu", 1));
    ASSERT_TRUE(second);
    w.mouse_move(second->center());
    for (int i = 0; i < 3; ++i) w.draw();
    EXPECT_TRUE(window.matches("user_menu_" + appearance));
    // Let the hub's start-up reading end before the pool shuts down.
    for (int i = 0; i < 200 && hub.read(app).state.kind == feed::AccountStateKind::Loading; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, UserMenuGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace account_views
