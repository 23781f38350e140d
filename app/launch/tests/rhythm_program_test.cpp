// The real nuvrin_bees on its Game tab with the rhythm game chosen, while a script in its terminal
// pipes Claude hook payloads of four tools into the real `bees hook --cli claude`: the window grab
// shows the highway with its lanes in the stage's amber, and once everything has played out the
// window settles. The grab is kept beside the test's output for looking at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <filesystem>
#include <string>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::line_count;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::trimmed;
using launchtest::wait_until;

// Pixels near the stage's amber (248, 186, 63) or gold (196, 141, 14).
int amber_pixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const bool amber = std::abs(c.red() - 248) < 24 && std::abs(c.green() - 186) < 30 && std::abs(c.blue() - 63) < 40;
            const bool gold = std::abs(c.red() - 196) < 24 && std::abs(c.green() - 141) < 30 && std::abs(c.blue() - 14) < 30;
            n += amber || gold;
        }
    return n;
}

using RhythmProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(RhythmProgram, TheHighwayShowsThePlayedToolsAndSettles) {
    constexpr int kCalls = 12;
    const fs::path hive_file = env.root() / "hive.txt", done = env.root() / "fed";
    const auto logged = launchtest::write_logged_shell_project(
        env, "PS1='$ '\nprintf '%s\\n' \"$BEES_HIVE\" > " + shell_quote(hive_file.string()) + "\n");
    const fs::path script = env.root() / "feed.sh";
    nbtest::write_text(script, launchtest::hook_feed_script(logged.project, env.root() / "transcript.jsonl", done, kCalls,
                                                            {"Read", "Edit", "Grep", "Glob"}, "0.15"));
    shell::State s;
    s.projects = {launchtest::project(logged.project, {"alpha-1-1"})};
    s.tab = shell::Tab::Game;
    s.game_mode = shell::GameMode::Rhythm;
    launchtest::write_state(s);

    const fs::path log = env.root() / "frames.log", err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(), "DISPLAY=" + display->name() + " NB_FRAME_LOG=" + shell_quote(log.string()), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    const WId wid = watch(win);
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto out = [&] { return fs::exists(logged.out_log) ? nbtest::read_text(logged.out_log) : std::string(); };
    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return !trimmed(fs::exists(hive_file) ? nbtest::read_text(hive_file) : "").empty(); }));
    const fs::path trace = fs::path(trimmed(nbtest::read_text(hive_file))) / "trace.jsonl";

    run(display->on("timeout 20 xdotool type --window " + win + " --delay 20 " + shell_quote("sh " + script.string()) +
                    " 2>/dev/null"));
    key("Return");
    ASSERT_TRUE(wait_until([&] { return line_count(trace) >= std::size_t(kCalls); }, 1200)) << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return fs::exists(done); }));

    // While the last calls play: the lanes, the rim and the turntable's highlight in amber.
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(wid).toImage();
    grab.save(QString::fromStdString((fs::path(NB_BIN_DIR).parent_path() / "rhythm_program.png").string()));
    EXPECT_GT(amber_pixels(grab), 500) << "saved as rhythm_program.png in the build folder";
    EXPECT_EQ(shell::parse_state(nbtest::read_text(hive::state_path()))->game_mode, shell::GameMode::Rhythm);

    // Settled: no frames but one for each turn of the panel's ages (a loaded machine gets a minute).
    std::size_t frames = 0;
    const bool quiet = launchtest::frames_come_to_rest(log, frames, trace);
    EXPECT_TRUE(quiet) << "frames kept coming: " << frames << " lines";
    key("ctrl+shift+q");
    launchtest::end_program(pid);
}

}  // namespace
