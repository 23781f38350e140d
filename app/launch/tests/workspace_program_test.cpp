// The real nuvrin_bees with two remembered projects, driven with xdotool: the shells it starts,
// state.json after each key (Ctrl+Shift in the focused terminal), the question before closing a
// running program, and Ctrl+Shift+O answered by a fake zenity.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::have_display_tools;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;
using namespace std::chrono_literals;

// The program's shells: the working folder of each child process.
std::map<std::string, int> shells_by_folder(int pid) {
    std::map<std::string, int> out;
    const std::string kids = run("cat /proc/" + std::to_string(pid) + "/task/*/children 2>/dev/null");
    std::istringstream in(kids);
    for (int child; in >> child;) {
        std::error_code ec;
        const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(child) + "/cwd", ec);
        if (!ec) ++out[cwd.string()];
    }
    return out;
}

TEST(WorkspaceProgram, RestoresShellsAndAnswersItsKeys) {
    if (!have_display_tools()) GTEST_SKIP() << "needs a display and xdotool";
    nbtest::TempEnv env;
    const fs::path program = fs::path(NB_BIN_DIR) / "nuvrin_bees";
    ASSERT_TRUE(fs::exists(program));
    const fs::path a = env.root() / "alpha", b = env.root() / "beta", c = env.root() / "gamma";
    for (const auto& f : {a, b, c}) fs::create_directories(f);
    // The first shell started in beta runs a program in the foreground from its start file.
    nbtest::write_text(b / ".sleepy", "");
    const fs::path rc = env.root() / "rc.sh";
    nbtest::write_text(rc, "PS1='$ '\nif [ -e .sleepy ] && mkdir .slept 2>/dev/null; then sleep 60; fi\n");
    launchtest::write_terminal_shell(env.bees_home(), "/bin/bash --noprofile --rcfile " + rc.string());
    shell::State s;
    s.projects = {launchtest::project(a, {"alpha-1-1", "alpha-1-2", "alpha-1-3"}), launchtest::project(b, {"beta-1-1"})};
    s.active = 1;
    launchtest::write_state(s);
    const std::string text = *shell::state_text(s);
    // The fake chooser answers gamma.
    const fs::path fake = env.root() / "fakebin";
    fs::create_directories(fake);
    nbtest::write_text(fake / "zenity", "#!/bin/sh\necho " + c.string() + "\n");
    ::chmod((fake / "zenity").c_str(), 0755);

    // The program keeps the title of its open question in this file.
    const fs::path prompt = env.root() / "prompt.txt";
    const fs::path endpoints = env.root() / "endpoints.json";
    nbtest::write_text(endpoints, "{\"prompt_file\": " + base::to_json(base::Json(prompt.string())) + "}\n");

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(), "PATH=" + shell_quote(fake.string()) + ":$PATH BEES_TEST_ENDPOINTS=" + shell_quote(endpoints.string()), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err);
    auto key = [&](const std::string& k) { run("timeout 10 xdotool key --window " + win + " " + k + " 2>/dev/null"); };
    auto saved = [&]() { return shell::parse_state(nbtest::read_text(hive::state_path())); };

    // Four shells in their folders; the file is untouched until the first key.
    ASSERT_TRUE(wait_until([&] {
        auto sh = shells_by_folder(pid);
        return sh[a.string()] == 3 && sh[b.string()] == 1;
    })) << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return fs::exists(b / ".slept"); }));
    EXPECT_EQ(nbtest::read_text(hive::state_path()), text);

    // The focus is in the terminal, whose shell keeps Ctrl+T, W, O and Q: the actions take Ctrl+Shift there.
    key("ctrl+shift+t");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->projects[1].panes.size() == 2; })) << nbtest::read_text(err);
    EXPECT_TRUE(saved()->projects[1].panes[1].ends_with("-2")) << saved()->projects[1].panes[1];
    EXPECT_EQ(saved()->projects[0].panes, s.projects[0].panes);

    // The new shell is idle: Ctrl+Shift+W closes it at once.
    key("ctrl+shift+w");
    ASSERT_TRUE(wait_until([&] { return saved()->projects[1].panes.size() == 1; }));
    EXPECT_EQ(saved()->projects[1].panes[0], "beta-1-1");

    // The remaining one runs sleep: Ctrl+Shift+W asks, Escape cancels, the shell stays.
    ASSERT_TRUE(wait_until([&] { return shells_by_folder(pid)[b.string()] == 1; }));
    auto question = [&] { return fs::exists(prompt) ? nbtest::read_text(prompt) : std::string("(none yet)"); };
    ASSERT_TRUE(wait_until([&] { return question().empty(); })) << question();
    key("ctrl+shift+w");
    // An Escape before the question is open would leave it open.
    ASSERT_TRUE(wait_until([&] { return question() == "Close this terminal?"; })) << question();
    key("Escape");
    ASSERT_TRUE(wait_until([&] { return question().empty(); })) << question();
    EXPECT_EQ(saved()->projects[1].panes, std::vector<std::string>{"beta-1-1"});
    EXPECT_EQ(shells_by_folder(pid)[b.string()], 1);

    key("ctrl+4");
    ASSERT_TRUE(wait_until([&] { return nbtest::read_text(hive::state_path()).find("\"tab\": \"git\"") != std::string::npos; }));

    key("ctrl+shift+o");
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->projects.size() == 3; })) << nbtest::read_text(err);
    EXPECT_EQ(saved()->projects[2].root, c.string());
    EXPECT_EQ(saved()->active, 2u);

    // While sleep may still run in beta, Quit asks first; the program is ended either way.
    key("ctrl+shift+q");
    for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
}

}  // namespace
