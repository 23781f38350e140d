// The real nuvrin_bees with NB_FRAME_LOG set: it appends one line per frame it draws, from its
// first frame on, and typing into its terminal adds lines; every line reads back as a frame log
// line, in order; the quit key ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/launch/tests/support/program_shell.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/frame_log.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::wait_until;

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    if (!fs::exists(file)) return out;
    std::istringstream in(nbtest::read_text(file));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

using FrameLogProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(FrameLogProgram, AppendsALinePerFrameThatReadsBack) {
    const auto logged = launchtest::write_logged_shell_project(env, "PS1='$ '\n");
    const fs::path log = env.root() / "frames.log", err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(), "DISPLAY=" + display->name() + " NB_FRAME_LOG=" + shell_quote(log.string()), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto out = [&] { return fs::exists(logged.out_log) ? nbtest::read_text(logged.out_log) : std::string(); };

    // The shell's prompt on screen took frames.
    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return !lines_of(log).empty(); })) << nbtest::read_text(err);
    // Typed text shows in more frames.
    const std::size_t before = lines_of(log).size();
    run(display->on("timeout 20 xdotool type --window " + win + " --delay 20 'echo framed' 2>/dev/null"));
    ASSERT_TRUE(wait_until([&] { return lines_of(log).size() > before; })) << nbtest::read_text(err);
    display->xdotool("key --window " + win + " ctrl+shift+q");
    launchtest::end_program(pid);

    const std::vector<std::string> lines = lines_of(log);
    ASSERT_GT(lines.size(), before);
    std::uint64_t last_frame = 0;
    std::chrono::steady_clock::time_point last_start;
    for (const std::string& line : lines) {
        const auto r = ui::parse_frame_log_line(line);
        ASSERT_TRUE(r) << line;
        EXPECT_EQ(r->window, 1u) << line;  // the program's one window
        EXPECT_GT(r->frame, last_frame) << line;
        EXPECT_GE(r->start, last_start) << line;
        // A drawn frame went through the renderer and took the UI thread some time.
        EXPECT_GT(r->times.submit.count(), 0) << line;
        EXPECT_GT(r->times.total().count(), 0) << line;
        last_frame = r->frame;
        last_start = r->start;
    }
    // Lines are whole: the file ends with a line feed.
    EXPECT_TRUE(nbtest::read_text(log).ends_with("\n"));
}

}  // namespace
