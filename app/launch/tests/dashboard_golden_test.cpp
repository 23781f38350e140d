// The dashboard header in a real window: a project with a long terminal name (its title fading
// out), the card shown, also in a window too narrow for it all; then folded with both sounds off,
// then with an update available and one staged (the button's tooltip shown), then renaming from
// the title; and the welcome panel of a window with nothing open. Light and dark, English and
// Japanese; reduced motion keeps every spring at rest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/launch/tests/support/golden.hpp"
#include "app/launch/tests/support/workspace_golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/dashboard.hpp"
#include "app/update/update.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace switcher {
namespace {

namespace fs = std::filesystem;
using workspace::Workspace;

constexpr ui::Size kSize{1400, 140};
constexpr ui::Size kNarrow{940, 140};

struct Case {
    const char* name;
    std::uint8_t lang;
    const char* appearance;
};

// Both sounds off, the way the header's toggles leave them.
void prefs_off(ui::App& app) {
    shell::update_prefs(app, [](shell::Prefs& p) { p.sound.music_on = p.sound.sfx_on = false; });
}

class DashboardGolden : public ::testing::TestWithParam<Case> {};

TEST_P(DashboardGolden, HeaderAndWelcome) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-dashboard-golden"};
    launchtest::GoldenLook look(c.appearance, c.lang);
    ui::App app(base::system_clock(), 2, shell::program_assets());
    shell::set_reduced_motion(app, true);

    workspace::testing::set_terminal_shell(app, workspace::testing::write_probe_shell(work.path()).string());
    auto run = [&](bool with_project, auto&& body) {
        shell::State s;
        if (with_project) {
            fs::create_directories(work / "engine");
            shell::ProjectState p;
            p.root = (work / "engine").string();
            p.panes = {"engine-1"};
            p.names["engine-1"] = "refactor the hive engine's scheduler so that bees never starve again";
            s.projects.push_back(std::move(p));
        }
        s.tab = shell::Tab::Git;
        shell::save_state(s);
        auto [ws, window] = launchtest::workspace_golden(app, kSize, "dashboard");
        ui::Window& w = window.window();
        auto turn = [&] { launchtest::turn(app, w); };
        auto shot = [&](const std::string& name) { EXPECT_TRUE(window.matches(name)); };
        turn();
        // The title's pop-in runs on the real clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        turn();
        body(ws, w, turn, shot, window);
    };
    const std::string suffix = std::string(c.name) + "_" + c.appearance;
    run(true, [&](auto& ws, ui::Window& w, auto& turn, auto& shot, auto& window) {
        shot("dashboard_" + suffix);
        // Too narrow for everything: the title gives way, nothing lies over the tabs.
        window.resize(kNarrow);
        turn();
        shot("dashboard_narrow_" + suffix);
        window.resize(kSize);
        turn();
        ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { workspace::toggle_card(self, w, cx); });
        prefs_off(app);
        turn();
        const std::optional<ui::Bounds> toggle = w.element_bounds("toggle-terminal");
        ASSERT_TRUE(toggle);
        w.mouse_move({toggle->left() + 4, toggle->top() + 4});
        turn();
        shot("dashboard_folded_" + suffix);

        // The update button's tooltip waits for the pointer to rest, on the real clock.
        auto hover_update = [&](bool staged) {
            updater::KeptReady k;
            k.ready = update::Ready{"0.2.0", staged ? work / "staged" / "0.2.0" : fs::path()};
            k.staged = staged;
            app.set_global(std::move(k));
            app.refresh_windows();  // as the update task does
            w.mouse_move({2, 130});
            turn();
            const std::optional<ui::Bounds> button = w.element_bounds("update-ready");
            ASSERT_TRUE(button);
            w.mouse_move({button->left() + 12, button->top() + 12});
            turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            turn();
        };
        hover_update(false);
        shot("dashboard_update_available_" + suffix);
        hover_update(true);
        shot("dashboard_update_staged_" + suffix);

        w.mouse_move({2, 130});
        ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { workspace::start_rename(self, 0, 0, true, w, cx); });
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        turn();
        shot("dashboard_rename_" + suffix);
    });
    run(false, [&](auto&, ui::Window&, auto&, auto& shot, auto&) { shot("dashboard_welcome_" + suffix); });
}

// A terminal's own short name keeps all of it wherever the title room holds it: in the default
// 1152 px window, and at 982 px, where the header gives up the toggle's key hint for it.
TEST(DashboardTitle, AShortNameIsWholeWhereThereIsRoomAndShownInANarrowWindow) {
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-dashboard-title"};
    launchtest::GoldenLook look("light", 0);
    ui::App app(base::system_clock(), 2, shell::program_assets());
    shell::set_reduced_motion(app, true);
    workspace::testing::set_terminal_shell(app, workspace::testing::write_probe_shell(work.path()).string());
    fs::create_directories(work / "engine");
    shell::State s;
    shell::ProjectState p;
    p.root = (work / "engine").string();
    p.panes = {"engine-1"};
    s.projects.push_back(std::move(p));
    shell::save_state(s);
    auto [ws, window] = launchtest::workspace_golden(app, kSize, "dashboard");
    ui::Window& w = window.window();
    auto settle = [&] {
        launchtest::turn(app, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        launchtest::turn(app, w);
    };
    settle();
    const std::optional<ui::Bounds> wide = w.element_bounds("dashboard-title");
    ASSERT_TRUE(wide);
    for (const float width : {1152.f, 982.f}) {
        window.resize({width, 140});
        settle();
        const std::optional<ui::Bounds> pill = w.element_bounds("dashboard-title");
        const std::optional<ui::Bounds> tabs = w.element_bounds("tab-files");
        ASSERT_TRUE(pill && tabs) << width;
        EXPECT_LE(pill->left() + pill->size.width, tabs->left()) << width;
        if (width == 1152.f)
            EXPECT_GE(pill->size.width, wide->size.width - 0.5f) << "cut with room to spare";
        else
            EXPECT_GE(pill->size.width, 36 + 40) << "the name is gone";
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, DashboardGolden,
                         ::testing::Values(Case{"en", 0, "light"}, Case{"en", 0, "dark"}, Case{"ja", 2, "light"},
                                           Case{"ja", 2, "dark"}),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.appearance; });

}  // namespace
}  // namespace switcher
