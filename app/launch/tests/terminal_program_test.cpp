// The real nuvrin_bees with one project on a display of its own, its terminal driven with xdotool.
// The shell runs under script(1), which logs every byte the terminal sent it and every byte the
// shell printed, so each step waits on what the shell really got and said; what only the view
// shows (the scrolled history, the cleared screen) is read from grabs of the window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
using launchtest::shell_quote;
using launchtest::wait_until;
using namespace std::chrono_literals;

// The terminal's part of the window, right of the rail and under the header.
QImage terminal_image(WId window) { return QGuiApplication::primaryScreen()->grabWindow(window, 272, 80, 860, 760).toImage(); }

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using TerminalProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(TerminalProgram, KeysPastesAndFullScreenProgramsThroughTheRealWindow) {
    // clip puts its base64 argument on the clipboard through the terminal (OSC 52).
    const auto logged =
        launchtest::write_logged_shell_project(env, "PS1='$ '\nclip() { printf '\\033]52;c;%s\\007' \"$1\"; }\n");
    const fs::path &in_log = logged.in_log, &out_log = logged.out_log;

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    const WId wid = watch(win);
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto type = [&](const std::string& text) {
        run(display->on("timeout 20 xdotool type --window " + win + " --delay 10 " + shell_quote(text) + " 2>/dev/null"));
    };
    auto in = [&] { return fs::exists(in_log) ? nbtest::read_text(in_log) : std::string(); };
    auto out = [&] { return fs::exists(out_log) ? nbtest::read_text(out_log) : std::string(); };
    auto quit = [&] {
        key("ctrl+shift+q");  // Ctrl+Q is the shell's while the terminal has the focus
        launchtest::end_program(pid);
    };

    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);

    // Typed text and Enter run a command. The quotes keep the echoed command line from holding
    // the word it prints.
    type("echo hel''lo");
    key("Return");
    EXPECT_TRUE(wait_until([&] { return out().find("hello\r\n") != std::string::npos; })) << out();

    // Ctrl+C ends a running program.
    // A length of its own, so a sleep of another test is never taken for it.
    const std::string sleep = "sleep " + std::to_string(100000 + ::getpid());
    type(sleep);
    key("Return");
    ASSERT_TRUE(wait_until([&] { return run("pgrep -f '^" + sleep + "$'") != ""; }));
    key("ctrl+c");
    EXPECT_TRUE(wait_until([&] { return run("pgrep -f '^" + sleep + "$'") == ""; })) << in();
    type("echo status$?");
    key("Return");
    EXPECT_TRUE(wait_until([&] { return out().find("status130") != std::string::npos; })) << out();
    EXPECT_NE(in().find('\x03'), std::string::npos);
    // Select All and Copy put the screen on the clipboard; pasted back, it brings the shell's
    // earlier output. New output would drop the selection: the shell is waiting at its prompt.
    ASSERT_TRUE(wait_until([&] { return out().ends_with("$ "); })) << out();
    key("ctrl+shift+a");
    key("ctrl+shift+c");
    key("ctrl+shift+v");
    EXPECT_TRUE(wait_until([&] { return in().find("status130") != std::string::npos; })) << in();
    key("ctrl+c");  // the pasted lines go unrun

    // Ctrl+Shift+V pastes the system clipboard, which the shell fills first ("pasted-words" in
    // base64, so only the paste can bring the words). The log shows the store before the terminal
    // may have read it: a paste that came first brings nothing, and both are tried again.
    bool pasted = false;
    for (int attempt = 0; attempt < 5 && !pasted; ++attempt) {
        const std::size_t stores = count(out(), "\x1b]52;c;cGFzdGVkLXdvcmRz");
        type("clip cGFzdGVkLXdvcmRz");
        key("Return");
        ASSERT_TRUE(wait_until([&] { return count(out(), "\x1b]52;c;cGFzdGVkLXdvcmRz") > stores; })) << out();
        key("ctrl+shift+v");
        pasted = wait_until([&] { return in().find("pasted-words") != std::string::npos; }, 50);
        key("ctrl+u");
    }
    EXPECT_TRUE(pasted) << in();

    // Shift+PageUp scrolls the history: the shell gets nothing of it.
    // A screen once it has stayed the same for a second: a loaded machine draws a frame in several
    // hundred milliseconds, so two equal grabs a tenth apart may both come before new text is drawn.
    auto settled = [&](const QImage& unlike) {
        QImage last;
        int same_for = 0;
        EXPECT_TRUE(wait_until([&] {
            QImage now = terminal_image(wid);
            same_for = now == last && now != unlike ? same_for + 1 : 0;
            last = std::move(now);
            return same_for >= 10;
        }));
        return last;
    };
    type("seq 1 500");
    const QImage typed = settled(QImage());
    key("Return");
    ASSERT_TRUE(wait_until([&] { return out().find("\r\n500\r\n") != std::string::npos; }));
    // The screen at the bottom, the prompt on its last row.
    const QImage bottom = settled(typed);
    key("shift+Prior");
    EXPECT_TRUE(wait_until([&] { return terminal_image(wid) != bottom; }));  // older lines
    // The next key brings the view back: all but the prompt's row as it was.
    type("e");
    auto above_prompt = [](const QImage& img) { return img.copy(0, 0, img.width(), img.height() - 60); };
    EXPECT_TRUE(wait_until([&] { return above_prompt(terminal_image(wid)) == above_prompt(bottom); }));
    type("cho ba''ck");
    key("Return");
    EXPECT_TRUE(wait_until([&] { return out().find("back\r\n") != std::string::npos; })) << out();
    EXPECT_EQ(in().find("\x1b[5;2~"), std::string::npos);

    // In the alternate screen Shift+Up and Shift+PageUp are the program's.
    type("seq 1 500 | less");
    key("Return");
    ASSERT_TRUE(wait_until([&] { return out().find("\x1b[?1049h") != std::string::npos; })) << out();
    key("shift+Up");
    key("shift+Prior");
    EXPECT_TRUE(wait_until([&] { return in().find("\x1b[1;2A\x1b[5;2~") != std::string::npos; })) << in();
    key("q");
    ASSERT_TRUE(wait_until([&] { return count(out(), "\x1b[?1049l") >= 1; })) << out();

    // Ctrl+Shift+K clears the terminal and tells the shell nothing.
    const std::size_t sent = in().size();
    key("ctrl+shift+k");
    type("echo clea''red");
    key("Return");
    EXPECT_TRUE(wait_until([&] { return out().find("cleared\r\n") != std::string::npos; })) << out();
    EXPECT_EQ(in().substr(sent), "echo clea''red\r");

    quit();
}

}  // namespace
