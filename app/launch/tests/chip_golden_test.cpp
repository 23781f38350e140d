// The user chip's faces side by side at the foot of four rail columns: the loading strip, "Log in"
// with a failure notice, the user button, and the open menu; light and dark, and the open menu in
// Chinese. Reduced motion, so every control spring is at rest.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/feed/chip.hpp"
#include "app/feed/hub.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "platform/credentials.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace feed {
namespace {

using namespace std::chrono_literals;

// Renders four user chips offscreen and compares the frame with stored golden images. Fixture owns
// the app and makes one hub per account; OneSecret and a profile file on disk decide whether that
// hub finds a session. The test pumps foreground work until three hubs have settled, makes the
// fourth afterwards so that it is still loading, and hands chips built on the hubs to Sheet, whose
// window is drawn and matched.
constexpr float kColumn = 256;
constexpr ui::Size kSize{4 * kColumn, 340};

// A store holding one refresh token, or none.
class OneSecret final : public platform::CredentialStore {
public:
    explicit OneSecret(std::optional<std::string> s) : secret_(std::move(s)) {}
    // Both name arguments are ignored, so whichever entry is asked for yields the same secret;
    // with none held the answer is a NotFound error, not an empty string.
    platform::CredentialResult<std::string> get(std::string_view, std::string_view) override {
        if (!secret_) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::NotFound, "not found"});
        return *secret_;
    }
    platform::CredentialResult<void> set(std::string_view, std::string_view, std::string_view s) override {
        secret_ = std::string(s);
        return {};
    }
    platform::CredentialResult<void> remove(std::string_view, std::string_view) override {
        secret_.reset();
        return {};
    }

private:
    std::optional<std::string> secret_;
};

struct Sheet : ui::View<Sheet> {
    std::vector<ui::Entity<Chip>> chips;
    ui::AnyElement render(ui::Window&, ui::Context<Sheet>&) {
        ui::Div row = ui::div().size_full().flex().flex_row().bg(shell::theme_color(0));
        // The order of the chips is the order of the columns from left to right; four columns of
        // 256 fill the window's 1024.
        for (const auto& chip : chips)
            row.child(ui::div().w(kColumn).h_full().flex().flex_col().justify_end().p(16).child(ui::view(chip)));
        return row;
    }
};

struct Fixture {
    explicit Fixture(const std::string& appearance) : theme("BEES_APPEARANCE", appearance.c_str()) {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_reduced_motion(app, true);
    }
    // Dark mode and language are set without reference to an app, so they would carry over into
    // the next test. The theme member is still alive while this body runs, hence the local
    // override before dark mode is resolved again.
    ~Fixture() {
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_language(0);
    }
    // A hub on its own account folder, signed in by a stored session when `signed_in`.
    ui::Entity<Hub> hub(int n, bool signed_in) {
        // The number keeps the hubs' folders apart, so one account's profile.json is not found by
        // another hub.
        const auto dir = env.root() / ("account" + std::to_string(n));
        auto store = std::make_shared<OneSecret>(signed_in ? std::optional<std::string>("rt") : std::nullopt);
        account::AccountEndpoints ep = account::default_endpoints();
        if (signed_in)
            nbtest::write_text(dir / "profile.json", account::profile_json({"u-1", "Ada Lovelace", "ada", std::nullopt}));
        // Each call replaces the global, so it must be set just before its hub is made.
        app.set_global(AccountServices{store, ep, {}, dir});
        return app.new_entity<Hub>([](ui::Context<Hub>& cx) { return Hub(cx); });
    }
    ui::Entity<Chip> chip(const ui::Entity<Hub>& h) {
        return app.new_entity<Chip>([&](ui::Context<Chip>& cx) { return Chip(h, cx); });
    }
    // Runs at least one round of foreground work before testing done, then sleeps 1 ms between
    // rounds so other threads can get on. After ten seconds it returns false, which the caller has
    // to assert on.
    template <class F>
    bool pump(F done) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            app.foreground().run_until_idle();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Declaration order matters: the temporary environment and the appearance variable are in
    // place before the app is built, and outlive it on destruction.
    nbtest::TempEnv env;
    nbtest::ScopedEnv theme;
    ui::App app{base::system_clock(), 2, shell::program_assets()};
};

class ChipGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ChipGolden, FourFaces) {
    const std::string appearance = GetParam();
    ui::qt::ensure_gui_app();
    Fixture f(appearance);
    auto failed = f.hub(1, false);
    auto user = f.hub(2, true);
    auto menu = f.hub(3, true);
    ASSERT_TRUE(f.pump([&] {
        return failed.read(f.app).state.kind == AccountStateKind::SignedOut && user.read(f.app).state.is_signed_in() &&
               menu.read(f.app).state.is_signed_in() && menu.read(f.app).passes > 0 && user.read(f.app).passes > 0;
    }));
    // The notice is written straight into the settled hub, so no sign-in is attempted and the port
    // is only part of the text.
    failed.update(f.app, [](Hub& h, ui::Context<Hub>& cx) {
        h.notice = std::string(sign_in_notice(account::AccountError::sign_in("port 47823 is busy")));
        cx.notify();
    });
    // Made last, so its stored session is still being read when the frame is drawn.
    auto loading = f.hub(4, true);
    Sheet sheet;
    sheet.chips = {f.chip(loading), f.chip(failed), f.chip(user), f.chip(menu)};
    // Taken now because the sheet is moved into the window below.
    auto menu_chip = sheet.chips[3];
    ui::qt::WindowOptions o;
    o.title = "chip";
    o.size = kSize;
    ui::qt::ToolkitWindow window(f.app, f.app.insert_entity(std::move(sheet)), o);
    ui::Window& w = window.window();
    w.resize(kSize);
    menu_chip.update(f.app, [&](Chip& c, ui::Context<Chip>& cx) { c.toggle_menu(ui::ClickEvent{}, w, cx); });
    // Nothing has been pumped since this hub was made; should its result arrive early, the test
    // stops here instead of failing on pixels.
    ASSERT_EQ(loading.read(f.app).state.kind, AccountStateKind::Loading);
    auto shot = [&](const std::string& name) {
        for (int i = 0; i < 3; ++i) w.draw();
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window.sprites());
        auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
        // The offscreen renderer is borrowed and only points at this window's sprites, so the
        // pointer is cleared before the window can go away.
        offscreen.renderer().set_sprite_source(nullptr);
        // Inside a lambda this returns from the lambda alone, so a later shot still runs after a
        // failed render.
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, name, 3, 60, "app/launch/tests/golden"));
    };
    shot("chip_faces_" + appearance);
    if (appearance == "light") {
        shell::set_language(1);
        // The window was already drawn in the first language, so it is refreshed for the new texts
        // to show.
        f.app.refresh_windows();
        shot("chip_faces_zh_light");
    }
    // The loading hub's result would come after the frame: let it go with the window.
}

INSTANTIATE_TEST_SUITE_P(Faces, ChipGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace feed
