// The floor in a real window on a fake clock: the terminal card at rest over the files page,
// maximized, half way out of the header's Terminal toggle, a page slide half way from files to
// git, and the welcome panel of a window with nothing open; light and dark. The probe shell
// prints nothing, so the card's terminal stays blank.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/launch/tests/support/golden.hpp"
#include "app/launch/tests/support/workspace_golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"

namespace workspace {
namespace {

namespace fs = std::filesystem;

constexpr ui::Size kSize{1200, 720};

class FloorGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(FloorGolden, CardPagesAndWelcome) {
    const std::string look = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-floor-golden"};
    launchtest::GoldenLook golden_look(look, 0);
    base::FakeClock clock{1'700'000'000'000};
    ui::App app(clock, 2, shell::program_assets());

    testing::set_terminal_shell(app, testing::write_probe_shell(work.path()).string());
    auto run = [&](bool with_project, auto&& body) {
        shell::State s;
        if (with_project) {
            fs::create_directories(work / "engine");
            shell::ProjectState p;
            p.root = (work / "engine").string();
            s.projects.push_back(std::move(p));
        }
        s.tab = shell::Tab::Files;
        shell::save_state(s);
        auto [ws, window] = launchtest::workspace_golden(app, kSize, "floor", 80);
        ui::Window& w = window.window();
        auto frame = [&] {
            app.foreground().run_ready();
            w.draw();
            app.foreground().run_ready();
        };
        // Frames 16 ms apart until nothing moves.
        auto settle = [&] {
            frame();
            for (int i = 0; i < 400 && w.needs_frame(); ++i) {
                clock.advance_ms(16);
                frame();
            }
        };
        auto shot = [&](const std::string& name) { EXPECT_TRUE(window.matches(name + "_" + look)); };
        settle();
        // The account side answers from the pool: the rail's footer shows "Log in" once it has.
        for (int i = 0; i < 200 && !w.element_bounds("account-log-in"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame();
        }
        ASSERT_TRUE(w.element_bounds("account-log-in"));
        clock.advance_ms(1000);
        settle();
        body(ws, w, frame, settle, shot);
    };
    run(true, [&](ui::Entity<Workspace>& ws, ui::Window& w, auto& frame, auto& settle, auto& shot) {
        auto edit = [&](auto fn) { ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { fn(self, cx); }); };
        shot("floor_rest");
        edit([](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
        settle();
        shot("floor_maximized");
        edit([](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
        settle();
        // Half way out of the toggle: the clock stands still, so the spring stays at 0.5.
        edit([&](Workspace& self, auto& cx) {
            self.card_open.position = 0.5f;
            self.card_open.velocity = 0;
            self.card_open.last = app.now();
            cx.notify();
        });
        frame();
        shot("floor_morph");
        settle();
        // Files to git, 40 ms in.
        edit([](Workspace& self, auto& cx) { set_tab(self, shell::Tab::Git, nullptr, cx); });
        frame();
        clock.advance_ms(40);
        ws.update(app, [](Workspace&, auto& cx) { cx.notify(); });
        frame();
        shot("floor_slide");
        settle();
    });
    run(false, [&](auto&, ui::Window&, auto&, auto&, auto& shot) { shot("floor_welcome"); });
}

INSTANTIATE_TEST_SUITE_P(Looks, FloorGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace workspace
