// Goldens of the terminal grid in a real window, light and dark: a busy screen (the 16 colours,
// the 256-colour cube, RGB, attributes, the five underlines, CJK with a mark, a selection over a
// search match, the focused match, a hovered link, a focused block cursor), the three other
// cursor looks, composition text at the cursor, the scroll thumb over history, and the target of
// a hovered program's link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>

#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/tests/support/spin.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;

// The card body the terminals sit on.
struct Host : ui::View<Host> {
    // The order of this list is the order of the columns from left to right, and add() appends to
    // it.
    std::vector<ui::Entity<Terminal>> terminals;
    ui::AnyElement render(ui::Window&, ui::Context<Host>&) {
        // Each terminal takes an equal share of the width: three of them in a 480 wide window get
        // 160 each, and a single one fills the row.
        auto row = ui::div().size_full().flex_row().bg(shell::theme_color(56));
        for (const auto& t : terminals) row.child(ui::div().flex_1().h_full().child(ui::view(t)));
        return row;
    }
};

class TerminalGolden : public ::testing::TestWithParam<const char*> {
protected:
    // Used twice: as the value of BEES_APPEARANCE and as the ending of every golden's name.
    std::string appearance = GetParam();
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-golden"};
    // Optional so that TearDown can end the override at a chosen moment, before the dark mode is
    // resolved again.
    std::optional<nbtest::ScopedEnv> theme;
    std::unique_ptr<ui::App> app;
    std::unique_ptr<ui::qt::QtForeground> foreground;
    std::optional<ui::Entity<Host>> host;
    std::unique_ptr<ui::qt::ToolkitWindow> window;
    int opened = 0;

    void SetUp() override {
        ui::qt::ensure_gui_app();
        // Set before the app is built and before resolve_dark_mode below. That call is passed
        // Light in both runs, so this variable is what makes the dark run dark.
        theme.emplace("BEES_APPEARANCE", appearance.c_str());
        app = std::make_unique<ui::App>(base::system_clock(), 0, shell::program_assets());
        foreground = std::make_unique<ui::qt::QtForeground>(*app);
        std::optional<std::string> error;
        // A path of nested keys, outermost first. Family and size are both fixed because the
        // goldens depend on the shape of the glyphs and the size of the cells.
        std::string_view family[] = {"terminal", "font_family"};
        shell::write_setting(error, family, base::Json("DejaVu Sans Mono"), ui::Window::Appearance::Light, *app);
        std::string_view size[] = {"terminal", "font_size"};
        shell::write_setting(error, size, base::Json(14), ui::Window::Appearance::Light, *app);
        ASSERT_FALSE(error) << *error;
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        host = app->insert_entity(Host{});
    }
    void TearDown() override {
        // Taken down in the reverse of the order of building: the window was made from the app and
        // the host, and the foreground from the app, so the app has to go after all three.
        window.reset();
        host.reset();
        foreground.reset();
        app.reset();
        theme.reset();
        // Resolved once more with the override gone, so that a dark run does not leave its look to
        // the next test in the process.
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    // A terminal whose program prints `bytes` and then waits.
    ui::Entity<Terminal> add(const std::string& bytes) {
        // Numbers the files, so several terminals in one test do not overwrite each other's: the
        // first uses screen0 and program0, the second screen1 and program1.
        const int n = opened++;
        fs::path data = work / ("screen" + std::to_string(n));
        nbtest::write_text(data, bytes);
        fs::path script = work / ("program" + std::to_string(n));
        // Echo is turned off so that nothing but the data reaches the screen. The marker file is
        // created only after `cat` has ended, and `sleep` then keeps the program alive, since a
        // program that exits would end the terminal's session before the picture.
        nbtest::write_text(script, "#!/bin/sh\nstty -echo\ncat '" + data.string() + "'\n: > '" + data.string() +
                                       ".done'\nexec sleep 600\n");
        ::chmod(script.c_str(), 0755);
        auto t = open_terminal(*app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
        EXPECT_TRUE(t) << t.error().message();
        host->update(*app, [&](Host& h, auto& cx) {
            h.terminals.push_back(*t);
            cx.notify();
        });
        // The marker proves that the program has written everything, not that the terminal has
        // taken it all in. The settle() in show() gives the rest time to arrive.
        EXPECT_TRUE(ui::qt::spin_until([&] { return fs::exists(data.string() + ".done"); }, 20000));
        return *t;
    }
    // Call it after add() and before settle() or shot(), which both use `window` without checking
    // it.
    void show(ui::Size size) {
        ui::qt::WindowOptions o;
        o.title = "terminal";
        o.size = size;
        window = std::make_unique<ui::qt::ToolkitWindow>(*app, *host, o);
        window->window().resize(size);
        settle();
    }
    // First 150 ms of Qt events, so that output still on its way from the programs can come in,
    // then three rounds of ready work, each followed by a refresh and a draw. Call it again after
    // changing a terminal, or shot() renders the scene of an earlier frame.
    void settle() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 3; ++i) {
            app->foreground().run_until_idle();
            window->window().refresh();
            window->window().draw();
        }
    }
    // Renders the scene the window drew last, so it draws nothing new itself. The offscreen
    // renderer borrows the window's sprites for this one render.
    void shot(const std::string& name, ui::Size size) {
        auto& offscreen = ui::test::offscreen();
        offscreen.renderer().set_sprite_source(&window->sprites());
        auto px = offscreen.render(window->window().scene(), size, 1, {0, 0, 0, 1});
        // Cleared before the assertion, which returns from the function on failure; otherwise the
        // shared renderer would keep a pointer to sprites that die with this test's window.
        offscreen.renderer().set_sprite_source(nullptr);
        ASSERT_TRUE(px) << px.error().to_string();
        EXPECT_TRUE(ui::test::matches_golden(*px, name + "_" + appearance, 3, 60, "app/launch/tests/golden"));
    }
};

// BusyScreen addresses this text by row and column, both from zero, so a line added or removed
// above the needle line (row 9) or the link line (row 10) shifts its matches, selection and link.
std::string busy_screen() {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "\x1b[" + std::to_string(30 + i) + "mfg" + std::to_string(i) + " ";
    s += "\x1b[0m\r\n";
    for (int i = 0; i < 8; ++i) s += "\x1b[" + std::to_string(90 + i) + "mbr" + std::to_string(i) + " ";
    s += "\x1b[0m\r\n";
    for (int i = 0; i < 16; ++i) s += "\x1b[48;5;" + std::to_string(i) + "m  ";
    s += "\x1b[0m\r\n";
    // Steps of 6 from 16 to 226 give 36 cells. The last of the cube's three components changes
    // fastest and has 6 levels, so each cell shows a new pair of the other two with the last at
    // zero.
    for (int i = 16; i < 232; i += 6) s += "\x1b[48;5;" + std::to_string(i) + "m ";
    s += "\x1b[0m\r\n";
    for (int i = 232; i < 256; ++i) s += "\x1b[48;5;" + std::to_string(i) + "m ";
    s += "\x1b[0m\r\n";
    s += "\x1b[38;2;255;120;0mrgb orange\x1b[0m \x1b[48;2;20;90;160m\x1b[38;2;255;255;255m rgb on blue \x1b[0m\r\n";
    s += "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[2mdim\x1b[0m \x1b[7minverse\x1b[0m [\x1b[8mhidden\x1b[0m] "
         "\x1b[9mstruck\x1b[0m\r\n";
    s += "\x1b[4msingle\x1b[0m \x1b[4:2mdouble\x1b[0m \x1b[4:3mcurly\x1b[0m \x1b[4:4mdotted\x1b[0m \x1b[4:5mdashed\x1b[0m\r\n";
    s += "CJK \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e and e\xcc\x81 mark\r\n";
    s += "find the needle, the needle again\r\n";
    s += "see https://example.com/docs for more\r\n";
    s += "$ ";
    return s;
}

TEST_P(TerminalGolden, BusyScreen) {
    constexpr ui::Size kSize{640, 300};
    auto t = add(busy_screen());
    show(kSize);
    t.update(*app, [](Terminal& v, ui::Context<Terminal>& cx) {
        SearchState s;
        s.query = "needle";
        // Both ends are inclusive. In "find the needle, the needle again" the two words cover
        // columns 9 to 14 and 21 to 26.
        s.matches = {term::Match{{9, 9}, {9, 14}}, term::Match{{9, 21}, {9, 26}}};
        // Counts from zero, so the second needle is the focused one and the first stays an
        // ordinary match for the selection to cross.
        s.focused_match = 1;
        v.search() = std::move(s);
        // Set by hand, as no mouse moves here. The address is 24 characters long and starts after
        // "see ", hence columns 4 to 27.
        v.set_hovered_link(Link{UrlTarget{"https://example.com/docs"}, {10, 4}, {10, 27}});
        cx.notify();
    });
    // Covers "the nee", columns 5 to 11, and so ends inside the first match: the picture shows
    // selection alone, both together and match alone. The lock is a temporary and is released at
    // the end of this statement, before the frames are drawn.
    t.read(*app).emulator()->lock()->set_selection(term::SelectionKind::Simple, term::Anchor{{9, 5}, term::Side::Left},
                                                   term::Anchor{{9, 11}, term::Side::Right});
    window->window().focus(t.read(*app).focus_handle());
    settle();
    shot("terminal_busy", kSize);
}

TEST_P(TerminalGolden, CursorLooks) {
    constexpr ui::Size kSize{480, 60};
    // Sends no cursor sequence, so this column shows the default shape. The other two ask for the
    // steady bar (6) and the steady underline (4), which do not depend on the moment of the
    // picture as blinking ones would.
    add("block");
    add("\x1b[6 qbeam");
    add("\x1b[4 qunder");
    show(kSize);
    shot("terminal_cursors", kSize);
}

TEST_P(TerminalGolden, CompositionAtTheCursor) {
    constexpr ui::Size kSize{320, 60};
    auto t = add("$ echo ");
    show(kSize);
    // The text is given to the view and is not part of what the program printed, so it has to
    // appear at the cursor after "$ echo ".
    t.update(*app, [](Terminal& v, ui::Context<Terminal>& cx) { v.set_composition("にほんご", cx); });
    settle();
    shot("terminal_composition", kSize);
}

TEST_P(TerminalGolden, ScrollThumbOverHistory) {
    constexpr ui::Size kSize{320, 200};
    std::string lines;
    // Far more lines than a window 200 high can hold, which leaves most of them in the history.
    for (int i = 1; i <= 200; ++i) lines += std::to_string(i) + "\r\n";
    auto t = add(lines);
    show(kSize);
    // Scrolls the emulator directly by 60 lines, so the view is stamped and notified by hand right
    // after.
    t.read(*app).emulator()->lock()->scroll_display(term::Scroll::by(60));
    t.update(*app, [](Terminal& v, ui::Context<Terminal>& cx) {
        v.stamp_scroll(cx);
        cx.notify();
    });
    settle();
    shot("terminal_thumb", kSize);
}

TEST_P(TerminalGolden, ProgramLinkTarget) {
    constexpr ui::Size kSize{480, 120};
    // An OSC 8 link: the first sequence opens it with its target, the one with an empty target
    // closes it. The visible words say nothing of the target, which is why it is shown on hover.
    auto t = add("\x1b]8;;file:///home/u/Downloads/x.desktop\x1b\\Read the docs\x1b]8;;\x1b\\\r\n$ ");
    show(kSize);
    t.update(*app, [](Terminal& v, ui::Context<Terminal>& cx) {
        v.set_hovered_target("file:///home/u/Downloads/x.desktop");
        cx.notify();
    });
    settle();
    shot("terminal_link_target", kSize);
}

INSTANTIATE_TEST_SUITE_P(Appearances, TerminalGolden, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace terminal
