// The terminal's mouse on the Qt host: real Qt presses, moves, double clicks and wheel turns
// select text and scroll the history of a real terminal.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <filesystem>

#include "app/launch/tests/support/terminal_window.hpp"
#include "app/shell/settings.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using launchtest::spin_until;

TEST(TerminalMouseWindow, DragDoubleClickAndWheel) {
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-mouse-window"};
    nbtest::write_text(env.bees_home() / "settings.json", R"({"terminal": {"font_size": 12, "line_height": {"custom": 2}}})");
    shell::reload_settings();
    ui::qt::ensure_gui_app();
    ui::App app;
    ui::qt::QtForeground foreground(app);
    auto t = launchtest::open_script_terminal(app, work, "#!/bin/sh\nstty raw -echo\ni=1\nwhile [ $i -le 60 ]; do printf 'row %d word\\r\\n' $i; "
                                                         "i=$((i+1)); done\nprintf 'alpha beta gamma\\033[?25l'\nexec cat > /dev/null\n");
    ASSERT_TRUE(t) << t.error().message();
    auto tw = launchtest::show_window(app, *t, "terminal mouse", {400, 300});
    auto* qw = static_cast<QWindow*>(tw->host().native());
    auto emulator = t->read(app).emulator();
    ASSERT_TRUE(spin_until([&] { return emulator->lock()->cursor().shape == term::CursorShape::Hidden; }));
    ASSERT_TRUE(spin_until([&] { return tw->host().frames_drawn() > 0 && t->read(app).layout().line_height == 24; }));
    const GridLayout layout = t->read(app).layout();
    const int last_row = int(t->read(app).rows()) - 1;
    auto at = [&](double column, int row) {
        return QPoint(int(layout.text_origin.x + (column + 0.5) * layout.cell_width),
                      int(layout.text_origin.y + (row + 0.5) * layout.line_height));
    };
    auto selected = [&] { return emulator->lock()->selection_text(); };

    // A drag over "alpha beta" on the last row.
    QTest::mousePress(qw, Qt::LeftButton, {}, at(0, last_row));
    QTest::mouseMove(qw, at(4, last_row));
    QTest::mouseMove(qw, at(9.4, last_row));  // the right half of the last cell
    QTest::mouseRelease(qw, Qt::LeftButton, {}, at(9.4, last_row));
    EXPECT_TRUE(spin_until([&] { return selected() == "alpha beta"; })) << selected();

    // A double click selects one word.
    QTest::qWait(600);
    QTest::mouseDClick(qw, Qt::LeftButton, {}, at(12, last_row));
    EXPECT_TRUE(spin_until([&] { return selected() == "gamma"; })) << selected();

    // A wheel notch away from the user shows the desktop's lines per notch of older lines.
    const QPointF middle(200, 150);
    QWheelEvent wheel(middle, qw->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(qw, &wheel);
    const int lines = QGuiApplication::styleHints()->wheelScrollLines();
    EXPECT_TRUE(spin_until([&] { return emulator->lock()->display_offset() == lines; }))
        << emulator->lock()->display_offset() << " for " << lines;

    tw.reset();
    t->update(app, [](Terminal&, ui::Context<Terminal>&) {});
}

}  // namespace
}  // namespace terminal
