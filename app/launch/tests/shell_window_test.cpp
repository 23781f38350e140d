// The shell's window on the Qt host: goldens of the menu strip with a menu open (light and dark,
// English and Japanese), and closing the last window ending the loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include "app/shell/desktop.hpp"
#include "app/start/start.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace shell {
namespace {

// Drives the shell's start-up against a real toolkit window twice: once to take pictures, once to
// run the event loop to its end. In both tests start_app gets a ShellHost whose open_window
// callback creates the window and hands back a plain pointer, while the test or the QtApplication
// keeps ownership. The golden test sends pointer events straight to that window and renders its
// scene offscreen. The loop test lets Qt deliver a native close and checks the exit status.
constexpr ui::Size kSize{720, 320};

struct Case {
    const char* name;
    const char* lang;
    const char* appearance;
};

class ShellGolden : public ::testing::TestWithParam<Case> {};

TEST_P(ShellGolden, TheMenuStripWithTheFileMenuOpen) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv appearance("BEES_APPEARANCE", c.appearance);
    nbtest::ScopedEnv quiet("BEES_QUIET_LAUNCH", "1");
    State s;
    s.prefs.lang = c.lang;
    // The case's language travels only through the saved state, so it has to be written before
    // start_app.
    save_state(s);

    ui::App app;
    // Owned out here because the callback returns only a raw pointer; declared after app, so it is
    // destroyed before the app it refers to.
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
    ui::Window& w = window->window();
    w.resize(kSize);
    w.draw();
    w.click({150, 17});  // "File" / "ファイル"
    w.draw();
    w.mouse_move({170, 88});  // hover the second item
    w.draw();
    auto& offscreen = ui::test::offscreen();
    // The scene's glyphs live in this window's sprites, while the offscreen renderer is shared.
    // The source is cleared right after rendering, ahead of the assertions that may return early,
    // so no pointer to a dead window stays behind.
    offscreen.renderer().set_sprite_source(&window->sprites());
    auto px = offscreen.render(w.scene(), kSize, 1, {0, 0, 0, 1});
    offscreen.renderer().set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(ui::test::matches_golden(*px, c.name, 3, 40, "app/launch/tests/golden"));
    set_language(0);
    // The case's own appearance value is still in scope here, so a second override is needed for
    // the theme to resolve to light.
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    resolve_dark_mode(ui::Window::Appearance::Light);
}

const Case kCases[] = {
    {"shell_en_light", "en", "light"},
    {"shell_en_dark", "en", "dark"},
    {"shell_ja_light", "ja", "light"},
    {"shell_ja_dark", "ja", "dark"},
};
INSTANTIATE_TEST_SUITE_P(Views, ShellGolden, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

TEST(ShellWindow, ClosingTheLastWindowEndsTheLoopWithStatusZero) {
    nbtest::TempEnv env;
    nbtest::ScopedEnv quiet("BEES_QUIET_LAUNCH", "1");
    ui::App app;
    ui::qt::QtApplication qt(app, {"nuvrin_bees_test", "dev.nuvrin.Bees", "cannot open the window"});
    ShellHost host;
    host.open_window = [&qt](ui::AnyView root, const MainWindowOptions& o) -> ui::Window* {
        ui::qt::WindowOptions w;
        w.title = o.title;
        w.size = {300, 200};
        return &qt.open_window(std::move(root), w).window();
    };
    bool launched = false;
    // If the loop never ends by itself, this stops it after ten seconds with status 7, and the
    // status check fails instead of the test hanging.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] { qt.exit(7); });
    failsafe.start(10'000);
    const int status = qt.run([&] {
        // A failed ASSERT leaves only this lambda, not the test, which is why launched is checked
        // again after the loop.
        ASSERT_TRUE(start_app(app, std::move(host)));
        launched = true;
        ASSERT_EQ(qt.windows().size(), 1u);
        EXPECT_EQ(static_cast<QWindow*>(qt.windows()[0]->host().native())->title().toStdString(), "NuvrinCode");
        // The user closes the window; the loop ends once it is gone.
        QTimer::singleShot(200, [&] { static_cast<QWindow*>(qt.windows()[0]->host().native())->close(); });
    });
    EXPECT_TRUE(launched);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(qt.windows().empty());
    EXPECT_TRUE(app.quitting());
}

}  // namespace
}  // namespace shell
