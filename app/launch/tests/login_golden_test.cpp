// The login modal over a plain floor: idle in light and dark and in Chinese and Japanese, and with
// a pending Google sign-in and a failure notice together; the profile modal's frame around the
// body of a project's one terminal, light and dark. Reduced motion, so they stand fully open.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "app/workspace/account_modals.hpp"
#include "app/feed/hub.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace account_views {
namespace {

using namespace std::chrono_literals;
using workspace::Workspace;

constexpr ui::Size kSize{560, 620};
constexpr ui::Size kProfileSize{1000, 1080};

// Only the modal layer of the workspace, over the floor colour.
struct Floor : ui::View<Floor> {
    ui::Entity<Workspace> ws;
    ui::AnyElement render(ui::Window& window, ui::Context<Floor>& cx) {
        ui::Div root = ui::div().relative_position().size_full().bg(shell::theme_color(0));
        ws.update(cx.app(), [&](Workspace& w, ui::Context<Workspace>& wcx) {
            for (auto& m : render_account_modals(w, window, wcx))
                root.child(ui::div().absolute().top(0).left(0).size_full().child(std::move(m)));
        });
        return root;
    }
};

struct Case {
    const char* name;
    const char* appearance;
    std::uint8_t language;
    bool pending;
    int modal = kLoginModal;
};

class LoginGolden : public ::testing::TestWithParam<Case> {};

TEST_P(LoginGolden, Modal) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(c.appearance, c.language);
    // The profile body fades in on the clock: a fake one, moved on between frames.
    base::FakeClock clock(1'800'000'000'000);
    const bool login = c.modal == kLoginModal;
    ui::App app(login ? base::system_clock() : static_cast<const base::Clock&>(clock), 2, shell::program_assets());
    shell::set_reduced_motion(app, true);
    feed::AccountServices services{std::make_shared<account::testing::MemoryStore>(), account::default_endpoints(), {}, env.root() / "account"};
    services.sign_in.port = 0;
    services.sign_in.open_browser = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    app.set_global(std::move(services));
    if (c.modal == kProfileModal) {
        // One project with one terminal, whose shell only sleeps.
        const std::filesystem::path folder = env.root() / "alpha";
        std::filesystem::create_directories(folder);
        workspace::testing::set_terminal_shell(app, workspace::testing::write_probe_shell(env.root()).string());
        shell::State s;
        shell::ProjectState p;
        p.root = folder.string();
        p.panes = {"alpha-1-1"};
        p.next = 1;
        s.projects = {p};
        std::filesystem::create_directories(hive::state_path().parent_path());
        nbtest::write_text(hive::state_path(), *shell::state_text(s));
    }

    auto ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
    auto hub = ws.read(app).hub;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (hub.read(app).state.kind != feed::AccountStateKind::SignedOut && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(hub.read(app).state.kind, feed::AccountStateKind::SignedOut);
    // The profile's figures and chart come with the hub's first usage pass (an empty ledger).
    while (!login && hub.read(app).passes == 0 && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(1ms);
    }
    if (!login) {
        ASSERT_EQ(hub.read(app).passes, 1u);
    }
    if (c.pending) {
        hub.update(app, [](feed::Hub& h, ui::Context<feed::Hub>& cx) {
            feed::begin_sign_in(h, account::SignInProvider::Google, cx);
            h.notice = std::string(feed::sign_in_notice(account::AccountError::network("Connection Failed")));
        });
    }

    auto window = launchtest::golden_window(app, app.insert_entity(Floor{{}, ws}), login ? kSize : kProfileSize,
                                            login ? "login" : "profile");
    ui::Window& w = window.window();
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { open_modal(x, c.modal, w, cx); });
    for (int i = 0; i < 3; ++i) {
        clock.advance_ms(500);
        w.draw();
    }
    if (!login) {
        ASSERT_TRUE(w.element_bounds("profile-modal"));
    }
    EXPECT_TRUE(window.matches(std::string(login ? "login_" : "profile_") + c.name));

    // Let the waiting sign-in end before the pool shuts down.
    if (const auto& s = hub.read(app).signing_in) s->cancel->store(true);
    while (hub.read(app).signing_in && std::chrono::steady_clock::now() < until + 10s) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(1ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Modals, LoginGolden,
                         ::testing::Values(Case{"idle_light", "light", 0, false}, Case{"idle_dark", "dark", 0, false},
                                           Case{"idle_zh_light", "light", 1, false},
                                           Case{"idle_ja_light", "light", 2, false},
                                           Case{"pending_light", "light", 0, true}, Case{"pending_dark", "dark", 0, true},
                                           Case{"frame_light", "light", 0, false, kProfileModal},
                                           Case{"frame_dark", "dark", 0, false, kProfileModal}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace account_views
