// The real nuvrin_bees with one remembered project, driven with xdotool: Ctrl+Shift+J (the
// terminal's form of Ctrl+J) folds the terminal card and Ctrl+J brings it back, a drag of the
// card's left edge writes state.json once at the release, a double click on the card's header
// maximizes it, and Ctrl+2 then Ctrl+1 change the page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "app/switcher/rail.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::wait_until;
using namespace std::chrono_literals;

using FloorProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(FloorProgram, FoldsResizesMaximizesAndSlides) {
    // The real pointer moves: on a display of the test's own no other window lies under it.
    const fs::path a = env.root() / "alpha";
    fs::create_directories(a);
    launchtest::write_terminal_shell(env.bees_home(), "/bin/sh");
    shell::State s;
    s.projects = {launchtest::project(a, {"alpha-1-1"})};
    s.tab = shell::Tab::Game;
    launchtest::write_state(s);

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto xdo = [&](const std::string& args) { display->xdotool(args); };
    auto key = [&](const std::string& k) { xdo("key --window " + win + " " + k); };
    auto saved = [&]() { return shell::parse_state(nbtest::read_text(hive::state_path())); };
    auto text = [&]() { return nbtest::read_text(hive::state_path()); };

    // The window's size, for where the card stands: 12 px in from the floor's right edge, at
    // least 360 px wide.
    // A gesture that did not arrive (the window still coming up) is tried again.
    xdo("windowsize --sync " + win + " 900 640");
    xdo("windowmove --sync " + win + " 0 0");
    auto raise = [&] {
        xdo("windowraise " + win);
        std::this_thread::sleep_for(300ms);
    };
    std::this_thread::sleep_for(1s);
    std::istringstream geometry(run(display->on("xdotool getwindowgeometry --shell " + win)));
    int width = 0, height = 0;
    for (std::string line; std::getline(geometry, line);) {
        if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
        if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
    }
    ASSERT_GT(width, 700);
    ASSERT_GT(height, 400);
    // The window keeps 8 px free at its right edge, the card 12 px inside the floor.
    const float floor_w = width - switcher::kRailWidth - 8;
    const float card_right = width - 8 - 12;
    const float card_w = std::max(0.36f * (floor_w - 24), 360.f);
    const int left = static_cast<int>(std::lround(card_right - card_w));

    // The shell in the card has the keyboard and keeps Ctrl+J: there the toggle is Ctrl+Shift+J.
    // Folded, the shell gives the keyboard back to the window, where Ctrl+J brings the card back.
    key("ctrl+shift+j");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->card_folded; })) << nbtest::read_text(err);
    // The keyboard moves on the frame after the fold; a Ctrl+J before it only reaches the shell.
    bool back = false;
    for (int attempt = 0; attempt < 5 && !back; ++attempt) {
        std::this_thread::sleep_for(500ms);
        key("ctrl+j");
        back = wait_until([&] { return saved() && !saved()->card_folded; }, 30);
    }
    ASSERT_TRUE(back);
    std::this_thread::sleep_for(1s);

    // The left edge 200 px to the left: nothing is written until the button comes up.
    const std::string before = text();
    const int y = height / 2;
    auto move = [&](int x) { xdo("mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y)); };
    bool written = false;
    for (int attempt = 0; attempt < 3 && !written; ++attempt) {
        raise();
        move(left);
        std::this_thread::sleep_for(300ms);
        xdo("mousedown 1");
        for (int step = 1; step <= 10; ++step) {
            move(left - 20 * step);
            std::this_thread::sleep_for(60ms);
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(text(), before);
        xdo("mouseup 1");
        written = wait_until([&] { return text() != before; }, 100);
    }
    ASSERT_TRUE(written);
    const float want = (card_w + 200) / (floor_w - 24);
    EXPECT_NEAR(saved()->card.w, want, 4 / (floor_w - 24)) << saved()->card.w;
    const std::string resized = text();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(text(), resized);  // once

    // A double click on the card's header: the header is the card's top 36 px, 12 px under the
    // floor's top (below the menu bar and the 40-px dashboard header).
    const int header_x = static_cast<int>(card_right - card_w / 2);
    bool maximized = false;
    for (int attempt = 0; attempt < 3 && !maximized; ++attempt) {
        raise();
        xdo("mousemove --window " + win + " " + std::to_string(header_x) + " 112");
        std::this_thread::sleep_for(300ms);
        xdo("click --repeat 2 --delay 80 1");
        maximized = wait_until([&] { return saved() && saved()->card_maximized; }, 100);
    }
    ASSERT_TRUE(maximized) << text();

    key("ctrl+2");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->tab == shell::Tab::Game; }));
    key("ctrl+1");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->tab == shell::Tab::Files; }));
    key("ctrl+2");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->tab == shell::Tab::Game; }));

    key("ctrl+shift+q");
    launchtest::end_program(pid);
}

}  // namespace
