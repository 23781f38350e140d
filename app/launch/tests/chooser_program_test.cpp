// The real nuvrin_bees choosing a folder where the desktop has no chooser of its own: no portal on
// the session bus, neither zenity nor kdialog on PATH. Ctrl+Shift+O still opens a dialog (Qt's),
// and a folder typed into it with Enter opens as a project.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;

// A folder of links to every program on PATH but the external choosers.
fs::path path_without_choosers(const fs::path& dir) {
    fs::create_directories(dir);
    std::set<std::string> seen{"zenity", "kdialog"};
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string d; std::getline(path, d, ':');) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(d, ec)) {
            const std::string name = e.path().filename().string();
            if (seen.insert(name).second) fs::create_symlink(e.path(), dir / name, ec);
        }
    }
    return dir;
}

using ChooserProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(ChooserProgram, WithoutADesktopChooserQtsDialogOpensTheTypedFolder) {
    const fs::path rc = env.root() / "rc.sh";
    nbtest::write_text(rc, "PS1='$ '\n");
    launchtest::write_terminal_shell(env.bees_home(), "/bin/bash --noprofile --rcfile " + rc.string());
    const fs::path alpha = env.root() / "alpha", gamma = env.root() / "gamma";
    fs::create_directories(alpha);
    fs::create_directories(gamma);
    shell::State s;
    s.projects = {launchtest::project(alpha, {"alpha-1-1"})};
    launchtest::write_state(s);

    const fs::path bin = path_without_choosers(env.root() / "bin");
    ASSERT_FALSE(fs::exists(bin / "zenity"));
    ASSERT_TRUE(fs::exists(bin / "bash"));
    const fs::path err = env.root() / "stderr.txt";
    // A session bus address where nothing listens: no portal answers.
    const auto [pid, win] = launchtest::start_program(
        program, env.root(),
        "DISPLAY=" + display->name() + " PATH=" + shell_quote(bin.string()) +
            " DBUS_SESSION_BUS_ADDRESS=" + shell_quote("unix:path=" + (env.root() / "no-bus").string()),
        err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    ASSERT_TRUE(wait_until([&] { return run("pgrep -c -P " + std::to_string(pid) + " bash") == "1"; })) << nbtest::read_text(err);

    // The focused terminal takes Ctrl+Shift+O as the action.
    display->xdotool("key --window " + win + " ctrl+shift+o");
    std::string dialog;
    ASSERT_TRUE(wait_until([&] {
        dialog = display->xdotool("search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Open Project$'");
        if (auto nl = dialog.find('\n'); nl != std::string::npos) dialog.resize(nl);
        return !dialog.empty();
    })) << nbtest::read_text(err);

    auto saved = [&] { return shell::parse_state(nbtest::read_text(hive::state_path())); };
    auto opened = [&] {
        auto st = saved();
        return st && st->projects.size() == 2 && st->projects[1].root == gamma.string();
    };
    display->xdotool("windowfocus --sync " + dialog);
    display->xdotool("type --delay 20 " + shell_quote(gamma.string()));
    // A completion list that opened under the typing takes the first Enter.
    for (int i = 0; i < 3 && !opened(); ++i) {
        display->xdotool("key Return");
        wait_until(opened, 50);
    }
    ASSERT_TRUE(opened()) << nbtest::read_text(hive::state_path()) << nbtest::read_text(err);
    EXPECT_EQ(saved()->active, 1u);
    // The dialog is gone.
    EXPECT_TRUE(wait_until([&] {
        return display->xdotool("search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Open Project$'").empty();
    }));

    display->xdotool("key --window " + win + " ctrl+shift+q");
    launchtest::end_program(pid);
}

}  // namespace
