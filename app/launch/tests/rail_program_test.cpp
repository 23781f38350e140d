// The real nuvrin_bees with three projects on a display of its own, its rail driven with the
// real pointer through xdotool: a project header dragged above the first, a terminal row dragged
// to the top of its list, a right-click remove and a name typed into the field a double click on a
// row opens, each read back from state.json. Rows spring open after a move, so before each step
// the test waits for the rail's pixels to stand still.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::wait_until;
using namespace std::chrono_literals;

// Under the menu bar and the rail's title the first row's middle is 156 px down the window, and
// every row stands 30 px below the one above it.
constexpr int kRowX = 110, kFirstRowY = 156, kRowPitch = 30;
int row_y(int row) { return kFirstRowY + row * kRowPitch; }

constexpr int kGrabTop = 140;
QImage rail_image(WId window) { return QGuiApplication::primaryScreen()->grabWindow(window, 0, kGrabTop, 264, 400).toImage(); }
// `count` rows of a grab from row `first` on.
QImage rows(const QImage& grab, int first, int count) {
    return grab.copy(0, row_y(first) - kRowPitch / 2 - kGrabTop, grab.width(), count * kRowPitch);
}

// The rail's list is drawn (not one flat colour), differs from `unlike` when given, and two grabs
// 150 ms apart are the same: nothing in it moves any more.
bool rail_at_rest(WId window, const QImage& unlike = {}) {
    QImage last;
    for (int i = 0; i < 200; ++i) {
        QImage now = rail_image(window);
        bool drawn = false;
        for (int y = 0; y < now.height() && !drawn; y += 4)
            for (int x = 0; x < now.width() && !drawn; x += 4) drawn = now.pixel(x, y) != now.pixel(0, 0);
        if (drawn && now == last && (unlike.isNull() || now != unlike)) return true;
        last = std::move(now);
        std::this_thread::sleep_for(150ms);
    }
    return false;
}

using RailProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(RailProgram, DragsAndRemovesThroughTheRealPointer) {
    const fs::path rc = env.root() / "rc.sh";
    nbtest::write_text(rc, "PS1='$ '\n");
    launchtest::write_terminal_shell(env.bees_home(), "/bin/bash --noprofile --rcfile " + rc.string());
    shell::State s;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        fs::create_directories(env.root() / name);
        s.projects.push_back(launchtest::project(env.root() / name, {std::string(name) + "-1-1"}));
    }
    s.projects[0].panes = {"alpha-1-1", "alpha-1-2", "alpha-1-3"};
    s.projects[0].next = 3;
    s.active = 0;
    launchtest::write_state(s);

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    const WId wid = watch(win);
    auto xdo = [&](const std::string& args) { display->xdotool(args); };
    auto move = [&](int x, int y) { xdo("mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y)); };
    // A press, a move in steps well past the drag threshold, and a release once the ghost has come
    // to the pointer: the drop listens on the window from the frame after the drag started.
    auto drag = [&](int from_y, int to_y) {
        move(kRowX, from_y);
        EXPECT_TRUE(rail_at_rest(wid));  // the hover drawn
        const QImage before = rail_image(wid);
        xdo("mousedown 1");
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) move(kRowX, from_y + (to_y - from_y) * i / steps);
        EXPECT_TRUE(rail_at_rest(wid, before));
        xdo("mouseup 1");
    };
    auto saved = [&] { return shell::parse_state(nbtest::read_text(hive::state_path())); };
    auto roots = [&] {
        std::vector<std::string> out;
        if (auto st = saved())
            for (const auto& p : st->projects) out.push_back(fs::path(p.root).filename().string());
        return out;
    };
    // The five shells have started: the rows are drawn.
    ASSERT_TRUE(wait_until([&] { return run("pgrep -c -P " + std::to_string(pid) + " bash") == "5"; })) << nbtest::read_text(err);

    // Rows: alpha, its three terminals, New terminal, beta, gamma. Beta's header goes above alpha's.
    ASSERT_TRUE(rail_at_rest(wid));
    const QImage first_layout = rail_image(wid);
    drag(row_y(5), row_y(0) - 10);
    ASSERT_TRUE(wait_until([&] { return roots() == std::vector<std::string>{"beta", "alpha", "gamma"}; })) << nbtest::read_text(err);
    EXPECT_EQ(saved()->active, 1u);  // still alpha
    // Alpha springs open again under beta: its rows end one row lower than they started.
    ASSERT_TRUE(wait_until([&] { return rows(rail_image(wid), 2, 4) == rows(first_layout, 1, 4); }));

    // Rows: beta, alpha, its terminals, New terminal, gamma. The third terminal goes to the top.
    ASSERT_TRUE(rail_at_rest(wid));
    drag(row_y(4), row_y(2) - 10);
    ASSERT_TRUE(wait_until([&] { return saved()->projects[1].panes.front() == "alpha-1-3"; }));
    EXPECT_EQ(saved()->projects[1].panes, (std::vector<std::string>{"alpha-1-3", "alpha-1-1", "alpha-1-2"}));

    // A right click on gamma's idle header removes it.
    ASSERT_TRUE(rail_at_rest(wid));
    move(kRowX, row_y(6));
    xdo("click 3");
    ASSERT_TRUE(wait_until([&] { return roots() == std::vector<std::string>{"beta", "alpha"}; })) << nbtest::read_text(hive::state_path());

    // Rows: beta, alpha, its terminals, New terminal. A double click on alpha-1-3's row opens its
    // rename field; each key waits for the field to draw the one before.
    ASSERT_TRUE(rail_at_rest(wid));
    move(kRowX, row_y(2));
    ASSERT_TRUE(rail_at_rest(wid));
    QImage shown = rail_image(wid);
    xdo("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(rail_at_rest(wid, shown));
    for (const char* key : {"b", "u", "i", "l", "d"}) {
        shown = rail_image(wid);
        xdo("key --window " + win + " " + key);
        ASSERT_TRUE(rail_at_rest(wid, shown)) << key;
    }
    xdo("key --window " + win + " Return");
    ASSERT_TRUE(wait_until([&] { return saved()->projects[1].names.contains("alpha-1-3"); })) << nbtest::read_text(hive::state_path());
    EXPECT_EQ(saved()->projects[1].names.at("alpha-1-3"), "build") << nbtest::read_text(err);

    // Ctrl+Shift+Q while a terminal has the focus (its shell keeps Ctrl+Q), else Ctrl+Q.
    xdo("key --window " + win + " ctrl+shift+q ctrl+q");
    launchtest::end_program(pid);
}

}  // namespace
