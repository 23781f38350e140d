// The terminal view on the Qt host: a program's OSC 52 store lands on the system clipboard, and
// its clipboard load is answered empty while the clipboard holds text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <filesystem>

#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/services.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;

bool spin_until(const std::function<bool()>& done, int limit_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(TerminalWindow, ClipboardStoreAndLoadThroughTheSystemClipboard) {
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-window"};
    ui::qt::ensure_gui_app();
    ui::App app;
    ui::qt::QtForeground foreground(app);
    ui::qt::install_services(app);
    QGuiApplication::clipboard()->setText(QStringLiteral("old"), QClipboard::Clipboard);
    fs::path script = work / "program";
    nbtest::write_text(script, "#!/bin/sh\ncd '" + work.path().string() +
                                   "'\nstty raw -echo\nprintf '\\033]52;c;aGVsbG8gd29ybGQ=\\007'\n"
                                   "while [ ! -e go ]; do sleep 0.02; done\n"
                                   "printf '\\033]52;c;?\\007'\nexec cat > out.bin\n");
    ::chmod(script.c_str(), 0755);
    auto t = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
    ASSERT_TRUE(t) << t.error().message();
    ui::qt::WindowOptions o;
    o.title = "terminal";
    o.size = {400, 300};
    auto tw = std::make_unique<ui::qt::ToolkitWindow>(app, *t, o);
    tw->show();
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

}  // namespace
}  // namespace terminal
