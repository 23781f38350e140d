// The real nuvrin_bees on the test's display, driven like a person would with xdotool: its
// window, its size, Ctrl+Q, its exit status and its copy of bees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/tests/support/program_shell.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::have_display_tools;
using launchtest::kFindWindow;
using launchtest::run;
using launchtest::shell_quote;



struct Outcome {
    int status = -1;
    std::string err;
    std::string geometry;  // "WxH" of the window
    std::string display;   // "WxH" of the screen
    int sent = -1;         // xdotool's status sending Ctrl+Q
};

// Starts the program, waits for its window, presses Ctrl+Q in it (`keys` is xdotool's command:
// "key" presses and releases, "keydown" only presses), and waits for it to end.
Outcome launch(const fs::path& program, const nbtest::TempEnv& env, const std::string& extra_env = "",
               const std::string& keys = "key") {
    const fs::path err = env.root() / "stderr.txt";
    const std::string script =
        // One simple command in the background, so $! is the program itself; its output goes to files.
        "cd " + shell_quote(env.root().string()) + " || exit 1; " + (extra_env.empty() ? "" : "export " + extra_env + "; ") +
        shell_quote(program.string()) + " >/dev/null 2>" + shell_quote(err.string()) + " & pid=$!; "
        + kFindWindow +
        "WIDTH=; HEIGHT=; eval $(timeout 10 xdotool getwindowgeometry --shell $w 2>/dev/null); "
        "echo \"${WIDTH}x${HEIGHT}\"; "
        "xdotool getdisplaygeometry | tr ' ' x; "
        // Sent to the window itself: other tests' windows on the same display may hold the focus.
        "timeout 10 xdotool " + keys + " --window $w ctrl+q 2>/dev/null; echo $?; "
        // A guard ends a program that did not quit; its output goes nowhere, so nothing holds our pipe.
        "( sleep 20; kill -9 $pid ) >/dev/null 2>&1 & guard=$!; "
        "wait $pid; status=$?; kill $guard 2>/dev/null; echo $status";
    std::istringstream lines(run("bash -c " + shell_quote(script)));
    Outcome o;
    std::string sent, status;
    std::getline(lines, o.geometry);
    std::getline(lines, o.display);
    std::getline(lines, sent);
    std::getline(lines, status);
    o.sent = sent.empty() ? -1 : std::atoi(sent.c_str());
    o.status = status.empty() ? -1 : std::atoi(status.c_str());
    o.err = nbtest::read_text(err);
    return o;
}


std::string expected_size(const std::string& display) {
    const auto x = display.find('x');
    const float w = std::stof(display.substr(0, x)), h = std::stof(display.substr(x + 1));
    // Qt rounds the logical size to whole pixels.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%dx%d", static_cast<int>(std::lround(std::min(w * 0.6f, 2200.0f))),
                  static_cast<int>(std::lround(std::min(h * 0.72f, 1300.0f))));
    return buf;
}

TEST(Program, OpensItsWindowQuitsOnCtrlQAndRefreshesItsBees) {
    if (!have_display_tools()) GTEST_SKIP() << "needs a display and xdotool";
    nbtest::TempEnv env;
    const fs::path program = fs::path(NB_BIN_DIR) / "nuvrin_bees";
    const fs::path bees = fs::path(NB_BIN_DIR) / "bees";
    ASSERT_TRUE(fs::exists(program));
    ASSERT_TRUE(fs::exists(bees)) << "the GUI tests build bees too";
    const Outcome o = launch(program, env);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.geometry, expected_size(o.display));
    EXPECT_EQ(o.err.find("no `bees`"), std::string::npos) << o.err;
    const fs::path copy = env.bees_home() / "bin" / "bees";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(fs::file_size(copy), fs::file_size(bees));
    EXPECT_EQ(nbtest::file_mode(copy), 0755u);
    std::ifstream a(copy, std::ios::binary), b(bees, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
}

// The window found as soon as it shows is the one that stays, and the press of Ctrl+Q alone ends
// the program: the window may be gone before a release reaches it.
TEST(Program, TheWindowFoundAtOnceTakesCtrlQAndItsPressAloneQuits) {
    if (!have_display_tools()) GTEST_SKIP() << "needs a display and xdotool";
    nbtest::TempEnv env;
    const Outcome o = launch(fs::path(NB_BIN_DIR) / "nuvrin_bees", env, "", "keydown");
    EXPECT_EQ(o.sent, 0) << o.err;
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(Program, AloneInAFolderItSaysSoOnceAndStillOpens) {
    if (!have_display_tools()) GTEST_SKIP() << "needs a display and xdotool";
    nbtest::TempEnv env;
    const fs::path alone = env.root() / "alone" / "nuvrin_bees";
    fs::create_directories(alone.parent_path());
    fs::copy_file(fs::path(NB_BIN_DIR) / "nuvrin_bees", alone);
    const Outcome o = launch(alone, env, "LANG=ja_JP.UTF-8 BEES_APPEARANCE=dark");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string line = "nuvrin-bees: no `bees` next to " + alone.string() + "; build the whole workspace\n";
    EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(line), o.err.rfind(line)) << "said once";
    EXPECT_FALSE(fs::exists(env.bees_home() / "bin" / "bees"));
}

TEST(Program, WithoutADisplayItExitsWithStatusOne) {
    nbtest::TempEnv env;
    const std::string program = (fs::path(NB_BIN_DIR) / "nuvrin_bees").string();
    const std::string out = run("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " + shell_quote(program) +
                                " 2>&1 >/dev/null; echo \"status=$?\"");
    EXPECT_NE(out.find("nuvrin-bees: cannot open the window"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("status=1")) << out;
}

// Runs `argv` with its standard error on a pipe whose reading end is already closed (standard
// output to /dev/null), and gives its wait status.
int status_with_closed_stderr(std::vector<std::string> argv, const std::vector<std::string>& unset) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::close(fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The test runner may ignore SIGPIPE; the program must do it itself.
        std::signal(SIGPIPE, SIG_DFL);
        for (const auto& name : unset) ::unsetenv(name.c_str());
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        if (std::FILE* null = std::freopen("/dev/null", "w", stdout); !null) ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return status;
}

TEST(Program, AClosedStandardErrorNeverEndsEitherProgram) {
    nbtest::TempEnv env;
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> unset;
        int status;
    };
    // Each writes a line to standard error and exits: the window cannot open, the command is unknown.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const Case cases[] = {
        {{(fs::path(NB_BIN_DIR) / "nuvrin_bees").string()}, {"DISPLAY", "WAYLAND_DISPLAY"}, 1},
        {{(fs::path(NB_BIN_DIR) / "bees").string(), "no-such-command"}, {}, -1},
    };
    for (const Case& c : cases) {
        const int status = status_with_closed_stderr(c.argv, c.unset);
        EXPECT_FALSE(WIFSIGNALED(status)) << c.argv[0] << " ended by signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status)) << c.argv[0];
        if (c.status >= 0) EXPECT_EQ(WEXITSTATUS(status), c.status) << c.argv[0];
        else EXPECT_NE(WEXITSTATUS(status), 0) << c.argv[0];
    }
    ::unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
