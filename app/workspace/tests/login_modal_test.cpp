// The login modal over a workspace in a headless window: opening and focus, the provider buttons
// against the hub's pending sign-in, and the four ways it closes (Escape, the close button, the
// scrim, a finished sign-in; the first three cancel a waiting sign-in), with and without reduced
// motion.
#include "app/workspace/account_modals.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "app/feed/hub.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/overlay/image.hpp"
#include "ui/text_input/text_input.hpp"
#include "ui/window/window.hpp"

namespace account_views {
namespace {

using namespace std::chrono_literals;
using workspace::Workspace;

// Builds a Workspace in a 1000 by 800 headless window on a clock that moves when told, and drives
// it with clicks, keys and direct entity updates. A test starts with open(), since ws and window
// are empty until then, and reads the outcome from the painted scene, the modal's tween and the
// hub's state. Two kinds of time are kept apart: settle() moves the fake clock for transitions,
// while pump() waits in real time for sign-in work. The destructor ends a sign-in that a test left
// waiting.
class LoginModalTest : public ::testing::Test {
protected:
    LoginModalTest() {
        account::AccountEndpoints ep = account::default_endpoints();
        ep.web_base_url = "https://nuvrin.example";
        feed::AccountServices s{creds, ep, {}, env.root() / "account"};
        s.sign_in.port = 0;
        // The returned string is the launch error, so nullopt means the browser opened. The count
        // goes up before no_browser is looked at, so a failed launch is counted as well.
        s.sign_in.open_browser = [this](const std::string&) -> std::optional<std::string> {
            ++browsers;
            if (no_browser) return "xdg-open failed (exit code: 3)";
            return std::nullopt;  // the tab stays open
        };
        app.set_global(std::move(s));
        shell::set_language(0);
    }
    ~LoginModalTest() override {
        // A sign-in still waiting ends with its cancel flag.
        if (ws) {
            // Raising the flag is not the end of it: the pump runs the foreground until the hub
            // has let go of the sign-in, while the workspace and this fixture, which open_browser
            // points back to, still exist.
            if (const auto& s = w().hub.read(app).signing_in) s->cancel->store(true);
            pump([&] { return !w().hub.read(app).signing_in; });
        }
        // The window holds a view of the workspace, so it goes before the handle.
        window.reset();
        ws = {};
    }
    void open() {
        ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1000, 800}}, ui::AnyView(ws));
        ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { x.attach(*window, cx); });
        ASSERT_TRUE(pump([&] { return hub().state.kind == feed::AccountStateKind::SignedOut; }));
        window->draw();
    }
    template <class F>
    bool pump(F done) {
        // Real time, because the fake clock stands still here. The ten seconds bound a hang; a
        // condition that holds after the first run returns without sleeping.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            app.foreground().run_until_idle();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    const Workspace& w() { return ws.read(app); }
    const feed::Hub& hub() { return w().hub.read(app); }
    // A closing modal can still be alive while it fades, but it is no longer forward, so this
    // turns false as soon as the close begins.
    bool login_open() { return w().login_modal.tween.alive && w().login_modal.tween.forward; }
    void settle() {
        // A second outlasts the modal's transitions. Several rounds follow because a draw can
        // queue work whose result shows in the next draw.
        advance(1s);
        for (int i = 0; i < 3; ++i) {
            app.foreground().run_until_idle();
            window->draw();
        }
    }
    void advance(ui::Duration d) { clock.advance_ns(static_cast<std::uint64_t>(d.count())); }
    // Where an icon of the modal was painted.
    std::optional<ui::Point> icon_at(const char* path, float size = 0) {
        // The scene holds what the last draw painted, so a lookup needs a draw after the change it
        // looks for. The least width tells the modal's large mark from a smaller drawing of the
        // same asset; the first match wins, and nothing comes back when none is painted.
        for (const ui::MonochromeSprite* s : window->scene().all<ui::MonochromeSprite>())
            if (s->key.kind == ui::AtlasKey::Kind::Svg && s->key.source == ui::asset_id(path) && s->bounds.size.width >= size)
                return ui::Point{s->bounds.left() + s->bounds.size.width / 2, s->bounds.top() + s->bounds.size.height / 2};
        return std::nullopt;
    }
    // Knows the scrim by its full window width and the theme colour's hue and lightness. Alpha
    // merely has to be above 0, so the strength of the tint does not matter.
    bool scrim_drawn() {
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->bounds.size.width == 1000 && q->fill.color.a > 0 && q->fill.color.h == shell::theme_color(26).h &&
                q->fill.color.l == shell::theme_color(26).l)
                return true;
        return false;
    }
    void click(ui::Point p) {
        window->click(p);
        app.foreground().run_until_idle();
        window->draw();
    }
    void open_login() {
        ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { open_modal(x, kLoginModal, *window, cx); });
        settle();
    }

    nbtest::TempEnv env;
    // Declared ahead of app, which is built on it, and so outlives it.
    base::FakeClock clock;
    ui::App app{clock, 2, shell::program_assets()};
    std::shared_ptr<account::testing::MemoryStore> creds = std::make_shared<account::testing::MemoryStore>();
    ui::Entity<Workspace> ws;
    std::unique_ptr<ui::Window> window;
    std::atomic<int> browsers{0};
    std::atomic<bool> no_browser{false};
};

TEST_F(LoginModalTest, OpensFocusedAndBuildsNothingWhenClosed) {
    open();
    EXPECT_FALSE(icon_at("icons/brand-nuvrin.svg", 72));
    ui::Window& win = *window;
    // Closed modals must leave no element at all, rather than an invisible one.
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { EXPECT_TRUE(render_account_modals(x, win, cx).empty()); });
    open_login();
    EXPECT_TRUE(login_open());
    EXPECT_TRUE(w().login_modal.focus.is_focused(*window));
    EXPECT_TRUE(icon_at("icons/brand-nuvrin.svg", 72));
    EXPECT_TRUE(icon_at("icons/brand-google.svg"));
    EXPECT_TRUE(icon_at("icons/brand-x.svg"));
    EXPECT_TRUE(scrim_drawn());
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { EXPECT_EQ(render_account_modals(x, win, cx).size(), 1u); });
}

TEST_F(LoginModalTest, ProviderButtonsStartOrCancel) {
    open();
    open_login();
    click(*icon_at("icons/brand-google.svg"));
    ASSERT_TRUE(hub().signing_in);
    EXPECT_EQ(hub().signing_in->provider, account::SignInProvider::Google);
    ASSERT_TRUE(pump([&] { return browsers.load() == 1; }));
    // While Google waits, the X button cancels it and starts nothing.
    settle();
    // Keeps its own handle to the flag, since signing_in is emptied once the cancel has gone
    // through.
    auto cancel = hub().signing_in->cancel;
    click(*icon_at("icons/brand-x.svg"));
    EXPECT_TRUE(cancel->load());
    ASSERT_TRUE(pump([&] { return !hub().signing_in; }));
    EXPECT_EQ(hub().state.kind, feed::AccountStateKind::SignedOut);
    // A cancel by the user is no failure, so no notice is left behind, and the count stays at
    // Google's one launch.
    EXPECT_FALSE(hub().notice);
    EXPECT_EQ(browsers.load(), 1);
    EXPECT_TRUE(login_open());  // a cancelled sign-in leaves the modal open
}

TEST_F(LoginModalTest, WithoutABrowserItShowsTheAddressToCopy) {
    no_browser = true;
    open();
    open_login();
    EXPECT_FALSE(window->element_bounds(ui::ElementId("login-copy", 0)));
    click(*icon_at("icons/brand-x.svg"));
    ASSERT_TRUE(pump([&] { return hub().signing_in && hub().signing_in->manual_url; }));
    const std::string url = *hub().signing_in->manual_url;
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_EQ(hub().signing_in->browser_error, "xdg-open failed (exit code: 3)");
    settle();
    // Said at once, the sign-in still waiting for the address to be opened by hand.
    EXPECT_TRUE(hub().signing_in);
    EXPECT_FALSE(hub().notice);
    const auto copy = window->element_bounds(ui::ElementId("login-copy", 0));
    ASSERT_TRUE(copy);
    click(copy->center());
    EXPECT_EQ(ui::clipboard(app).read_text(), url);
    // Cancelling takes the address away.
    click(*icon_at("icons/brand-x.svg"));
    ASSERT_TRUE(pump([&] { return !hub().signing_in; }));
    settle();
    EXPECT_FALSE(window->element_bounds(ui::ElementId("login-copy", 0)));
    EXPECT_FALSE(hub().notice);
}

TEST_F(LoginModalTest, EscapeCloseButtonAndScrimClose) {
    open();
    // The card case is the counterpart: a press there must leave both the modal and its sign-in
    // alone. The four cases share one workspace, so a round has to end with the modal closed and
    // no sign-in left for the next to start clean.
    struct Case {
        const char* how;
    } cases[] = {{"escape"}, {"close"}, {"scrim"}, {"card"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        open_login();
        ASSERT_TRUE(login_open());
        // A sign-in waits for the browser; closing the modal, however it is done, ends it.
        const int before = browsers.load();
        click(*icon_at("icons/brand-google.svg"));
        ASSERT_TRUE(pump([&] { return browsers.load() == before + 1; }));
        ASSERT_TRUE(hub().signing_in);
        auto cancel = hub().signing_in->cancel;
        const std::string how = c.how;
        if (how == "escape") {
            window->key_down(*ui::Keystroke::parse("escape"));
            app.foreground().run_until_idle();
        } else if (how == "close") {
            click(*icon_at("icons/close.svg"));
        } else if (how == "scrim") {
            click({20, 400});
        } else {
            click(*icon_at("icons/brand-nuvrin.svg", 72));  // a press on the card is no press on the scrim
        }
        // Checked before any time passes: the close and the cancel take effect at the press, while
        // the picture is gone after settle().
        EXPECT_EQ(login_open(), how == "card");
        EXPECT_EQ(cancel->load(), how != "card");
        settle();
        EXPECT_EQ(icon_at("icons/brand-nuvrin.svg", 72).has_value(), how == "card");
        if (how == "card") {
            window->key_down(*ui::Keystroke::parse("escape"));
            settle();
            EXPECT_TRUE(cancel->load());
        }
        ASSERT_TRUE(pump([&] { return !hub().signing_in; }));
        EXPECT_FALSE(hub().notice);
    }
}

TEST_F(LoginModalTest, ReducedMotionAppearsAndVanishesAtOnce) {
    open();
    shell::set_reduced_motion(app, true);
    // Opened directly, because open_login() would let a second pass and hide a transition that
    // still ran.
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { open_modal(x, kLoginModal, *window, cx); });
    window->draw();  // no time passes
    EXPECT_TRUE(icon_at("icons/brand-nuvrin.svg", 72));
    window->key_down(*ui::Keystroke::parse("escape"));
    app.foreground().run_until_idle();
    window->draw();
    EXPECT_FALSE(icon_at("icons/brand-nuvrin.svg", 72));
}

TEST_F(LoginModalTest, ASignInClosesTheModal) {
    open();
    open_login();
    // Puts a profile into the hub without a sign-in of its own, so the close has to come from the
    // workspace reacting to the hub's change.
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>&) {
        x.hub.update(app, [](feed::Hub& h, ui::Context<feed::Hub>& cx) {
            feed::set_hub_profile(h, feed::AccountState::signed_in({"u-1", "Ada", std::nullopt, std::nullopt}), cx);
        });
    });
    app.foreground().run_until_idle();
    EXPECT_FALSE(login_open());
    settle();
    EXPECT_FALSE(icon_at("icons/brand-nuvrin.svg", 72));
}

TEST_F(LoginModalTest, TheActionOpensItFromTheFocusedView) {
    open();
    // From a focused element inside the workspace (here the closing card) the action reaches its root.
    ui::FocusHandle inner;
    // Gives the card a handle the test holds, so that the card can be focused later.
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>&) { x.login_modal.focus = inner; });
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { open_modal(x, kLoginModal, *window, cx); });
    settle();
    // No time passes after this close, so the closing card is still in the tree and can carry the
    // focus from which the action travels up.
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { workspace::close_modal(x, kLoginModal, *window, cx); });
    window->focus(inner);
    ASSERT_TRUE(window->dispatch_action(shell::actions::workspace::OpenLogin{}));
    EXPECT_TRUE(login_open());
}

TEST_F(LoginModalTest, TheProfileModalNeedsATerminal) {
    open();
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { open_modal(x, kProfileModal, *window, cx); });
    window->draw();
    // No project, so no terminal: nothing is built and the transition closes at once.
    EXPECT_FALSE(w().profile_modal.tween.forward);
    ui::Window& win = *window;
    ws.update(app, [&](Workspace& x, ui::Context<Workspace>& cx) { EXPECT_TRUE(render_account_modals(x, win, cx).empty()); });
    settle();
    EXPECT_FALSE(w().profile_modal.tween.alive);
}

TEST(LoginLinks, TermsAndPrivacyOfTheSite) {
    EXPECT_EQ(terms_url("https://nuvrin.example"), "https://nuvrin.example/terms");
    EXPECT_EQ(privacy_url("https://nuvrin.example"), "https://nuvrin.example/privacy");
}

}  // namespace
}  // namespace account_views
