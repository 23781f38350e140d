// The terminal view on the Qt host: a program's OSC 52 store lands on the system clipboard, and
// its clipboard load is answered empty while the clipboard holds text; real key presses reach the
// program encoded; links found on the screen reach a fake xdg-open when their scheme is one a
// browser shows. (Copy and paste through the system clipboard are checked in the real program on
// a display of its own: other tests here share this display's clipboard.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <filesystem>

#include "app/launch/tests/support/terminal_window.hpp"
#include "app/shell/keys.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/services.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using launchtest::spin_until;

TEST(TerminalWindow, ClipboardStoreAndLoadThroughTheSystemClipboard) {
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-window"};
    ui::qt::ensure_gui_app();
    ui::App app;
    ui::qt::QtForeground foreground(app);
    ui::qt::install_services(app);
    QGuiApplication::clipboard()->setText(QStringLiteral("old"), QClipboard::Clipboard);
    auto t = launchtest::open_script_terminal(app, work, "#!/bin/sh\ncd '" + work.path().string() +
                                                             "'\nstty raw -echo\nprintf '\\033]52;c;aGVsbG8gd29ybGQ=\\007'\n"
                                                             "while [ ! -e go ]; do sleep 0.02; done\n"
                                                             "printf '\\033]52;c;?\\007'\nexec cat > out.bin\n");
    ASSERT_TRUE(t) << t.error().message();
    auto tw = launchtest::show_window(app, *t, "terminal", {400, 300});
    EXPECT_TRUE(spin_until([] { return QGuiApplication::clipboard()->text() == QStringLiteral("hello world"); }))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(ui::clipboard(app).read_text(), "hello world");
    nbtest::write_text(work / "go", "");
    auto recorded = [&] { return fs::exists(work / "out.bin") ? nbtest::read_text(work / "out.bin") : std::string(); };
    EXPECT_TRUE(spin_until([&] { return recorded().size() >= 8; }));
    EXPECT_EQ(recorded(), "\x1b]52;c;\x07");
    tw.reset();
    t->update(app, [](Terminal&, ui::Context<Terminal>&) {});
}

TEST(TerminalWindow, RealKeyPressesReachTheProgramEncoded) {
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-keys-window"};
    ui::qt::ensure_gui_app();
    ui::App app;
    ui::qt::QtForeground foreground(app);
    ui::qt::install_services(app);
    ui::keymap(app).add(shell::default_bindings());
    // A history to scroll, then every byte the keys produce recorded as it comes.
    auto t = launchtest::open_script_terminal(app, work, "#!/bin/sh\ncd '" + work.path().string() +
                                                             "'\nseq 1 100\nstty raw -echo\n: > started\nexec cat > out.bin\n");
    ASSERT_TRUE(t) << t.error().message();
    auto tw = launchtest::show_window(app, *t, "terminal keys", {500, 300});
    auto* qw = static_cast<QWindow*>(tw->host().native());
    const auto& term = t->read(app);
    auto history = [&] { return viewport_metrics(term.emulator()).first; };
    ASSERT_TRUE(spin_until([&] { return fs::exists(work / "started") && history() > 50 && tw->host().frames_drawn() > 0; }));
    // The grid's own focus: the keys go to the window itself, whichever window the display focuses.
    tw->window().focus(term.focus_handle());
    tw->window().draw();
    auto recorded = [&] { return fs::exists(work / "out.bin") ? nbtest::read_text(work / "out.bin") : std::string(); };

    QTest::keyClick(qw, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(qw, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(qw, Qt::Key_F5);
    QTest::keyClick(qw, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(qw, Qt::Key_Return);
    const std::string keys = "\x03\x1b[Z\x1b[15~\x1bx\r";
    EXPECT_TRUE(spin_until([&] { return recorded().size() >= keys.size(); })) << recorded();
    EXPECT_EQ(recorded(), keys);

    // Shift+PageUp scrolls the history on the main screen and sends nothing; a typed key brings
    // the view back to the bottom.
    QTest::keyClick(qw, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(viewport_metrics(term.emulator()).second, term.rows());
    QTest::keyClick(qw, Qt::Key_A);
    EXPECT_EQ(viewport_metrics(term.emulator()).second, 0u);
    EXPECT_TRUE(spin_until([&] { return recorded().size() >= keys.size() + 1; })) << recorded();
    EXPECT_EQ(recorded(), keys + "a");

    tw.reset();
    t->update(app, [](Terminal&, ui::Context<Terminal>&) {});
}

TEST(TerminalWindow, LinksReachTheDesktopsOpenerOnlyForBrowserSchemes) {
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-links-window"};
    // The desktop's opener: a fake xdg-open first on PATH records what it was given.
    const fs::path bin = work / "bin", log = work / "opened.txt";
    fs::create_directories(bin);
    nbtest::write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() + "'\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    nbtest::ScopedEnv path("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    ui::qt::ensure_gui_app();
    ui::App app;
    ui::qt::QtForeground foreground(app);
    ui::qt::install_services(app);
    auto t = launchtest::open_script_terminal(app, work, "#!/bin/sh\nprintf 'https://example.com/a ftp://example.com/b mailto:x@example.com'\n"
                                                         ": > '" + (work / "started").string() + "'\nexec sleep 600\n");
    ASSERT_TRUE(t) << t.error().message();
    auto tw = launchtest::show_window(app, *t, "terminal links", {900, 200});
    const auto& term = t->read(app);
    auto link = [&](std::uint16_t column) { return link_at(term.emulator(), column, 0); };
    ASSERT_TRUE(spin_until([&] { return fs::exists(work / "started") && link(45).has_value(); }));
    auto opened = [&] { return fs::exists(log) ? nbtest::read_text(log) : std::string(); };
    auto open = [&](std::uint16_t column) {
        const auto l = link(column);
        ASSERT_TRUE(l) << column;
        t->update(app, [&](Terminal& v, ui::Context<Terminal>& cx) { v.open_link(*l, cx); });
    };
    open(3);
    EXPECT_TRUE(spin_until([&] { return opened() == "https://example.com/a\n"; })) << opened();
    // Found and underlined, but no handler of another scheme runs.
    EXPECT_EQ(link(25)->target, LinkTarget(UrlTarget{"ftp://example.com/b"}));
    open(25);
    open(45);
    EXPECT_TRUE(spin_until([&] { return opened().find("mailto:x@example.com\n") != std::string::npos; })) << opened();
    EXPECT_EQ(opened(), "https://example.com/a\nmailto:x@example.com\n");
    tw.reset();
    t->update(app, [](Terminal&, ui::Context<Terminal>&) {});
}

}  // namespace
}  // namespace terminal
