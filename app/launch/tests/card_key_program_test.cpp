// The real nuvrin_bees with a half-typed command in its terminal: the key the header's card
// toggle shows folds the card and the shell receives nothing of it (Ctrl+J, a line feed, would
// run the command); the same key brings the card back from outside the terminal, and the quit key
// the menu shows works there too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;
using namespace std::chrono_literals;

// "Ctrl+Shift+J" as xdotool names it: "ctrl+shift+j".
std::string xdotool_key(std::string shown) {
    std::ranges::transform(shown, shown.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return shown;
}

using CardKeyProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(CardKeyProgram, TheShownToggleKeyFoldsTheCardAndTheShellGetsNothing) {
    const auto logged = launchtest::write_logged_shell_project(env, "PS1='$ '\n");
    const fs::path &in_log = logged.in_log, &out_log = logged.out_log;

    const std::string toggle = shell::keystroke_hint(shell::actions::workspace::ToggleTerminal::kName);
    const std::string quit = shell::keystroke_hint(shell::actions::bees::Quit::kName);
    ASSERT_EQ(toggle, "Ctrl+Shift+J");
    ASSERT_EQ(quit, "Ctrl+Shift+Q");

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto type = [&](const std::string& text) {
        run(display->on("timeout 20 xdotool type --window " + win + " --delay 10 " + shell_quote(text) + " 2>/dev/null"));
    };
    auto in = [&] { return fs::exists(in_log) ? nbtest::read_text(in_log) : std::string(); };
    // What the shell was sent, after the line script(1) heads its log with.
    auto typed = [&] {
        const std::string log = in();
        const auto line = log.find('\n');
        return line == std::string::npos ? std::string() : log.substr(line + 1);
    };
    auto out = [&] { return fs::exists(out_log) ? nbtest::read_text(out_log) : std::string(); };
    auto saved = [&]() { return shell::parse_state(nbtest::read_text(hive::state_path())); };

    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);
    type("echo x");
    ASSERT_TRUE(wait_until([&] { return in().ends_with("echo x"); })) << in();

    key(xdotool_key(toggle));
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->card_folded; })) << nbtest::read_text(err);
    // Folded, the keyboard is the window's: the same key brings the card back. The keyboard moves
    // on the frame after the fold, so a key that came too early is tried again.
    bool back = false;
    for (int attempt = 0; attempt < 5 && !back; ++attempt) {
        key(xdotool_key(toggle));
        back = wait_until([&] { return saved() && !saved()->card_folded; }, 30);
    }
    ASSERT_TRUE(back);
    // The shell got "echo x" and then only what comes now: the toggle sent it nothing.
    bool got_z = false;
    for (int attempt = 0; attempt < 5 && !got_z; ++attempt) {
        type("Z");
        got_z = wait_until([&] { return typed().find('Z') != std::string::npos; }, 30);
    }
    ASSERT_TRUE(got_z);
    EXPECT_EQ(typed(), "echo xZ") << in();
    EXPECT_EQ(out().find("\nx\r"), std::string::npos) << out();  // the command never ran

    // Folded again, the keyboard outside any terminal: the quit key the menu shows ends the program.
    key(xdotool_key(toggle));
    ASSERT_TRUE(wait_until([&] { return saved() && saved()->card_folded; }));
    bool ended = false;
    for (int attempt = 0; attempt < 5 && !ended; ++attempt) {
        std::this_thread::sleep_for(300ms);
        key(xdotool_key(quit));
        ended = wait_until([&] { return ::kill(pid, 0) != 0; }, 50);
    }
    EXPECT_TRUE(ended) << nbtest::read_text(err);
    launchtest::end_program(pid);
}

}  // namespace
