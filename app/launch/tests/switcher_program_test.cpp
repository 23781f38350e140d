// The real nuvrin_bees on a display of its own (so a window manager there touches no other test's
// windows), two projects with 3 and 1 terminals, keys typed through XTEST as a keyboard would:
// without a window manager Alt+Tab reaches the switcher; under openbox, which takes Alt+Tab
// itself, Ctrl+Tab does the work. Which terminal has the focus is read back by typing into it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;
using namespace std::chrono_literals;

bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null && echo yes") == "yes"; }

// A private X server, and the program on it.
class SwitcherProgram : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    int xvfb = 0, wm = 0, pid = 0;
    std::string display, win;
    fs::path a, b, err, focused;

    void SetUp() override {
        if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        const fs::path number = env.root() / "display.txt";
        xvfb = std::atoi(run("Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>" + shell_quote(number.string()) +
                             " >/dev/null 2>&1 & echo $!")
                             .c_str());
        ASSERT_GT(xvfb, 0);
        ASSERT_TRUE(wait_until([&] { return !nbtest::read_text(number).empty(); }));
        std::string n = nbtest::read_text(number);
        while (!n.empty() && (n.back() == '\n' || n.back() == ' ')) n.pop_back();
        display = ":" + n;
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait_until([&] { return ::kill(pid, 0) != 0; }, 50);
        }
        if (wm > 0) ::kill(wm, SIGTERM);
        if (xvfb > 0) ::kill(xvfb, SIGTERM);
    }
    std::string on_display(const std::string& command) { return run("DISPLAY=" + display + " " + command); }
    void start_openbox() {
        if (!have("openbox")) GTEST_SKIP() << "needs openbox";
        wm = std::atoi(on_display("openbox --sm-disable >/dev/null 2>&1 & echo $!").c_str());
        ASSERT_GT(wm, 0);
        // Up once it has taken the screen; a window manager that could not start is gone by then.
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(::kill(wm, 0), 0) << "openbox did not start";
    }
    void start_program() {
        a = env.root() / "alpha";
        b = env.root() / "beta";
        for (const auto& f : {a, b}) fs::create_directories(f);
        focused = env.root() / "focused.txt";
        const fs::path rc = env.root() / "rc.sh";
        nbtest::write_text(rc, "PS1='$ '\n");
        launchtest::write_terminal_shell(env.bees_home(), "/bin/bash --noprofile --rcfile " + rc.string());
        shell::State s;
        s.projects = {launchtest::project(a, {"alpha-1-1", "alpha-1-2", "alpha-1-3"}), launchtest::project(b, {"beta-1-1"})};
        s.active = 0;
        launchtest::write_state(s);

        const fs::path program = fs::path(NB_BIN_DIR) / "nuvrin_bees";
        ASSERT_TRUE(fs::exists(program));
        err = env.root() / "stderr.txt";
        std::tie(pid, win) = launchtest::start_program(program, env.root(), "DISPLAY=" + display, err);
        ASSERT_GT(pid, 0);
        ASSERT_FALSE(win.empty()) << nbtest::read_text(err);
        if (wm > 0) on_display("timeout 10 xdotool windowactivate --sync " + win + " 2>/dev/null");
        else on_display("timeout 10 xdotool windowfocus --sync " + win + " 2>/dev/null");
        // Every shell up before the first key.
        ASSERT_TRUE(wait_until([&] {
            const std::string kids = run("cat /proc/" + std::to_string(pid) + "/task/*/children 2>/dev/null");
            std::istringstream in(kids);
            int n = 0;
            for (int child; in >> child;) ++n;
            return n >= 4;
        })) << nbtest::read_text(err);
        std::this_thread::sleep_for(1s);
    }
    // Through XTEST, to whichever window has the keyboard, the way a keyboard types.
    void keys(const std::string& args) {
        on_display("timeout 10 xdotool " + args + " 2>/dev/null");
        std::this_thread::sleep_for(400ms);
    }
    // The hive of the terminal that has the focus: its shell writes it down.
    std::string focused_hive() {
        fs::remove(focused);
        keys("type --delay 20 " + shell_quote("echo \"$BEES_HIVE\" > " + focused.string()));
        keys("key Return");
        if (!wait_until([&] { return !nbtest::read_text(focused).empty(); }, 100)) return {};
        std::string t = nbtest::read_text(focused);
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return fs::path(t).filename().string();
    }
    std::optional<shell::State> saved() { return shell::parse_state(nbtest::read_text(hive::state_path())); }
};

TEST_F(SwitcherProgram, WithoutAWindowManagerAltTabSwitches) {
    start_program();
    ASSERT_EQ(focused_hive(), "alpha-1-1") << nbtest::read_text(err);
    // Alt held: the switcher opens on the second row; the release picks it.
    keys("keydown alt key Tab");
    keys("keyup alt");
    EXPECT_EQ(focused_hive(), "alpha-1-2");
    // Two more steps reach the other project's terminal.
    keys("keydown alt key Tab key Tab");
    keys("keyup alt");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->active == 1; })) << nbtest::read_text(err);
    EXPECT_EQ(focused_hive(), "beta-1-1");
    // In the card's terminal Ctrl+W is the shell's; Ctrl+Shift+W closes the terminal.
    keys("key ctrl+w");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(saved()->projects[1].panes, (std::vector<std::string>{"beta-1-1"}));
    keys("key ctrl+shift+w");
    ASSERT_TRUE(wait_until([&] { return saved()->projects[1].panes != std::vector<std::string>{"beta-1-1"}; }));
}

TEST_F(SwitcherProgram, UnderOpenboxCtrlTabSwitchesAndEscapeCancels) {
    start_openbox();
    start_program();
    ASSERT_EQ(focused_hive(), "alpha-1-1") << nbtest::read_text(err);
    // The window manager takes Alt+Tab: the program sees none of it.
    keys("keydown alt key Tab");
    keys("keyup alt");
    on_display("timeout 10 xdotool windowactivate --sync " + win + " 2>/dev/null");
    EXPECT_EQ(focused_hive(), "alpha-1-1");
    keys("keydown ctrl key Tab key Tab");
    keys("keyup ctrl");
    EXPECT_EQ(focused_hive(), "alpha-1-3");
    EXPECT_EQ(saved()->active, 0u);
    // Escape during the switch: nothing changes.
    keys("keydown ctrl key Tab key Escape");
    keys("keyup ctrl");
    EXPECT_EQ(focused_hive(), "alpha-1-3");
}

}  // namespace
