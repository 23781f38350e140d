// Keys through the real nuvrin_bees on a display of its own, typed with xdotool: tmux in the
// terminal splits its window on the prefix key and a quote, sent together while its pane keeps
// printing (the window busy with frames).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;

using TerminalKeys = launchtest::ProgramOnPrivateDisplay;

// One project whose terminal runs `program` (a command line).
void one_project_running(const nbtest::TempEnv& env, const std::string& program) {
    const fs::path project = env.root() / "alpha";
    fs::create_directories(project);
    launchtest::write_terminal_shell(env.bees_home(), program);
    shell::State s;
    s.projects = {launchtest::project(project, {"alpha-1-1"})};
    launchtest::write_state(s);
}

TEST_F(TerminalKeys, TmuxSplitsOnItsPrefixAndAQuote) {
    // A tmux server of the test's own, without the user's configuration; its pane prints on.
    const fs::path sockets = env.root() / "tmux";
    fs::create_directories(sockets);
    ::chmod(sockets.c_str(), 0700);
    const std::string tmux = "tmux -S " + (sockets / "s").string();
    struct KillServer {
        std::string tmux;
        ~KillServer() { run(tmux + " kill-server 2>/dev/null"); }
    } kill_server{tmux};
    one_project_running(env, tmux + " -f /dev/null new-session " + shell_quote("while :; do seq 1 3000; sleep 0.3; done"));
    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto panes = [&] {
        std::istringstream in(run(tmux + " list-panes 2>/dev/null"));
        int n = 0;
        for (std::string l; std::getline(in, l);) n += !l.empty();
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return panes() == 1; })) << nbtest::read_text(err);
    // The first split also waits for the window to show the terminal with the keyboard's focus.
    ASSERT_TRUE(wait_until([&] {
        if (panes() == 1) display->xdotool("key --window " + win + " ctrl+b quotedbl");
        return wait_until([&] { return panes() == 2; }, 20);
    }, 10)) << panes();
    for (int split = 3; split <= 4; ++split) {
        SCOPED_TRACE(split);
        display->xdotool("key --window " + win + " ctrl+b quotedbl");
        EXPECT_TRUE(wait_until([&] { return panes() == split; }, 100)) << panes();
    }
    run(tmux + " kill-server 2>/dev/null");  // the terminal's shell ends with it
    display->xdotool("key --window " + win + " ctrl+shift+q");
    launchtest::end_program(pid);
}

}  // namespace
