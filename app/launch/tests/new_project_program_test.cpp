// The real nuvrin_bees adding projects the way a user does (Ctrl+Shift+O, a folder chosen in the
// chooser), first with none open, then beside another: each new project's first terminal shows
// its shell's long prompt once, read from grabs of the window. About 8 s: each new project's
// screen is read once it has stayed the same for a second.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <sys/stat.h>

#include <filesystem>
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

// Bands of pixel rows that hold the prompt's magenta: one per text row the prompt takes.
int prompt_rows(const QImage& image) {
    int bands = 0;
    bool inside = false;
    for (int y = 0; y < image.height(); ++y) {
        bool any = false;
        for (int x = 0; x < image.width() && !any; ++x) {
            const QColor c = image.pixelColor(x, y);
            any = c.red() > 170 && c.blue() > 170 && c.green() < 110;
        }
        if (any && !inside) ++bands;
        inside = any;
    }
    return bands;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using NewProjectProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(NewProjectProgram, EachNewProjectsFirstTerminalShowsOnePrompt) {
    // 72 characters of prompt, all in magenta; each prompt and each size the shell is told is noted.
    const fs::path rc = env.root() / "rc.sh", notes = env.root() / "notes";
    nbtest::write_text(rc, "PS1='\\[\\e[38;2;255;0;255m\\]" + std::string(70, 'p') + "\\$ \\[\\e[0m\\]'\n"
                           "PROMPT_COMMAND='echo \"prompt $$\" >> " + notes.string() + "'\n"
                           "trap 'echo \"size $$ $(stty size)\" >> " + notes.string() + "' WINCH\n");
    launchtest::write_terminal_shell(env.bees_home(), "/bin/bash --noprofile --rcfile " + rc.string());
    // The chooser answers the next folder of the list.
    const fs::path bin = env.root() / "bin", next = env.root() / "next";
    for (const char* p : {"alpha", "beta"}) fs::create_directories(env.root() / p);
    nbtest::write_text(next, "alpha\nbeta\n");
    nbtest::write_text(bin / "zenity", "#!/bin/sh\nf=$(head -1 " + shell_quote(next.string()) + ")\nsed -i 1d " +
                                           shell_quote(next.string()) + "\necho " + shell_quote(env.root().string()) + "/$f\n");
    ::chmod((bin / "zenity").c_str(), 0755);

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(),
        "DISPLAY=" + display->name() + " PATH=" + shell_quote(bin.string() + ":" + std::getenv("PATH")) +
            " DBUS_SESSION_BUS_ADDRESS=" + shell_quote("unix:path=" + (env.root() / "no-bus").string()),
        err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    const WId wid = watch(win);
    auto saved = [&] { return shell::parse_state(nbtest::read_text(hive::state_path())); };
    auto notes_text = [&] { return fs::exists(notes) ? nbtest::read_text(notes) : std::string(); };

    for (std::size_t n = 1; n <= 2; ++n) {
        const std::size_t prompts = count(notes_text(), "prompt "), sizes = count(notes_text(), "size ");
        display->xdotool("key --window " + win + " ctrl+shift+o");
        ASSERT_TRUE(wait_until([&] {
            auto st = saved();
            return st && st->projects.size() == n;
        })) << nbtest::read_text(err);
        // The new shell has drawn its prompt and been told the card's size.
        ASSERT_TRUE(wait_until([&] {
            const std::string t = notes_text();
            return count(t, "prompt ") > prompts && count(t, "size ") > sizes;
        })) << notes_text();
        // The screen once it has stayed the same for a second (a loaded machine draws slowly).
        QImage last;
        int same_for = 0;
        ASSERT_TRUE(wait_until([&] {
            QImage now = QGuiApplication::primaryScreen()->grabWindow(wid).toImage();
            same_for = now == last && prompt_rows(now) > 0 ? same_for + 1 : 0;
            last = std::move(now);
            return same_for >= 10;
        }));
        // 72 characters take two rows of the card's narrowest grid, and never one row per two.
        const int rows = prompt_rows(last);
        EXPECT_GE(rows, 1) << n;
        EXPECT_LE(rows, 2) << n << "\n" << notes_text();
    }

    display->xdotool("key --window " + win + " ctrl+shift+q");
    launchtest::end_program(pid);
}

}  // namespace
