// The real nuvrin_bees on its Game tab while a script in its terminal pipes Claude hook payloads
// into the real `bees hook --cli claude`, as a coding CLI's hook would: frames are drawn while the
// payloads land in the terminal's hive, and once the last one has played out and the Game View's
// pulse has settled, the window draws only as the panel's ages turn (the frame log, one line per
// drawn frame, grows by no more than those moments).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/launch/tests/support/program_shell.hpp"
#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/frame_log.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::line_count;
using launchtest::run;
using launchtest::shell_quote;
using launchtest::trimmed;
using launchtest::wait_until;

using GameProgram = launchtest::ProgramOnPrivateDisplay;

TEST_F(GameProgram, DrawsWhilePayloadsArriveAndNothingOnceTheySettle) {
    constexpr int kCalls = 20;
    const fs::path hive_file = env.root() / "hive.txt", done = env.root() / "fed";
    // The shell says where its hive is: the payloads' trace lands there.
    const auto logged = launchtest::write_logged_shell_project(
        env, "PS1='$ '\nprintf '%s\\n' \"$BEES_HIVE\" > " + shell_quote(hive_file.string()) + "\n");
    const fs::path script = env.root() / "feed.sh";
    nbtest::write_text(script, launchtest::hook_feed_script(logged.project, env.root() / "transcript.jsonl", done, kCalls,
                                                            {"Read", "Edit", "Write"}, "0.2"));
    // Start on another tab, so the test switches to the Game tab itself.
    shell::State s;
    s.projects = {launchtest::project(logged.project, {"alpha-1-1"})};
    s.tab = shell::Tab::Files;
    launchtest::write_state(s);

    const fs::path log = env.root() / "frames.log", err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(
        program, env.root(), "DISPLAY=" + display->name() + " NB_FRAME_LOG=" + shell_quote(log.string()), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto out = [&] { return fs::exists(logged.out_log) ? nbtest::read_text(logged.out_log) : std::string(); };
    auto saved = [&] { return shell::parse_state(nbtest::read_text(hive::state_path())); };
    auto quit = [&] {
        key("ctrl+shift+q");
        launchtest::end_program(pid);
    };

    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return !trimmed(fs::exists(hive_file) ? nbtest::read_text(hive_file) : "").empty(); }));
    const fs::path trace = fs::path(trimmed(nbtest::read_text(hive_file))) / "trace.jsonl";

    // Ctrl+2 shows the Game tab; a key sent while the window was still coming up is sent again.
    bool on_game = false;
    for (int attempt = 0; attempt < 5 && !on_game; ++attempt) {
        key("ctrl+2");
        on_game = wait_until([&] { return saved() && saved()->tab == shell::Tab::Game; }, 50);
    }
    ASSERT_TRUE(on_game) << nbtest::read_text(err);

    // The script runs in the terminal. What it prints goes nowhere, so the shell itself draws
    // nothing until its next prompt.
    run(display->on("timeout 20 xdotool type --window " + win + " --delay 20 " + shell_quote("sh " + script.string()) +
                    " 2>/dev/null"));
    key("Return");

    // The frame log's length each time one more payload is seen in the trace.
    std::vector<std::size_t> frames_at;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::size_t traced = line_count(trace), frames = line_count(log);
            while (frames_at.size() < traced) frames_at.push_back(frames);
            return traced >= std::size_t(kCalls);
        },
        1200))
        << line_count(trace) << " payloads traced\n"
        << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return fs::exists(done); }));
    // Frames were drawn all through: in each second's worth of payloads (five), some.
    for (std::size_t i = 0; i + 5 < frames_at.size(); i += 5)
        EXPECT_GT(frames_at[i + 5], frames_at[i]) << "no frame between payloads " << i + 1 << " and " << i + 6;

    // Settled, nothing is drawn but the panel's ages as they turn: no more frames in 3 s than
    // the moments its texts and bars change. The queued calls still play out one at a time after
    // the last one came (seconds), then the pulse decays (under a second); a loaded machine gets
    // a minute.
    std::size_t frames = 0;
    const bool quiet = launchtest::frames_come_to_rest(log, frames, trace);
    EXPECT_TRUE(quiet) << "frames kept coming: " << frames << " lines";
    EXPECT_TRUE(saved() && saved()->tab == shell::Tab::Game);
    EXPECT_GT(frames, frames_at.front());

    quit();
    // Every line is a frame of the program's one window.
    std::istringstream lines(nbtest::read_text(log));
    for (std::string l; std::getline(lines, l);) {
        const auto r = ui::parse_frame_log_line(l);
        ASSERT_TRUE(r) << l;
        EXPECT_EQ(r->window, 1u) << l;
    }
}

// Presses `k` until state.json names `tab`: a key sent while the window was still coming up is
// sent again.
bool switch_tab(const std::function<void(const std::string&)>& key, const char* k, shell::Tab tab) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        key(k);
        const auto on_tab = [&] {
            const auto s = shell::parse_state(nbtest::read_text(hive::state_path()));
            return s && s->tab == tab;
        };
        if (wait_until(on_tab, 50)) return true;
    }
    return false;
}

// The resident memory of process `pid` in KiB, 0 once it is gone.
long rss_kib(int pid) {
    std::istringstream in(nbtest::read_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string l; std::getline(in, l);)
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return 0;
}

// Leaving the Game tab and coming back, again and again, holds on to nothing more: what a visit
// builds goes when the next one builds it anew. Caches fill over the first ten or so visits (RSS
// climbs some 40 MB, then stays within a few MB), and a visit read mid-frame holds that frame's
// textures too, so the median of visits 10–14 is held against that of visits 26–30; a page that
// kept what it built (16 MB a visit) ends hundreds of MB up.
TEST_F(GameProgram, VisitsToTheGameTabKeepNoMemory) {
    const auto logged = launchtest::write_logged_shell_project(env, "PS1='$ '\n");
    shell::State s;
    s.projects = {launchtest::project(logged.project, {"alpha-1-1"})};
    s.tab = shell::Tab::Bees;
    launchtest::write_state(s);
    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto on_tab = [&](const char* k, shell::Tab tab) { return switch_tab(key, k, tab); };
    std::vector<long> rss;
    for (int visit = 1; visit <= 30; ++visit) {
        ASSERT_TRUE(on_tab("ctrl+3", shell::Tab::Bees)) << "visit " << visit << "\n" << nbtest::read_text(err);
        ASSERT_TRUE(on_tab("ctrl+2", shell::Tab::Game)) << "visit " << visit << "\n" << nbtest::read_text(err);
        rss.push_back(rss_kib(pid));
    }
    // The median of visits first..first+4 (counted from 1).
    const auto median = [&](int first) {
        std::vector<long> five(rss.begin() + first - 1, rss.begin() + first + 4);
        std::ranges::nth_element(five, five.begin() + 2);
        return five[2];
    };
    const long warm = median(10), last = median(26);
    ASSERT_GT(warm, 0);
    std::string seen;
    for (long r : rss) seen += " " + std::to_string(r / 1024);
    EXPECT_LT(last - warm, 32 * 1024) << "RSS (MB) of the 30 visits:" << seen;
    key("ctrl+shift+q");
    launchtest::end_program(pid);
}

// Files a trace line or the connect flow is led to that must not be read: Claude Code's settings
// as a FIFO, and the transcript's sub-agent meta file as a FIFO. With `claude` running in the
// terminal and hook payloads arriving, the window still takes keys, the settings are never
// opened, and quitting ends the process.
TEST_F(GameProgram, FilesThatMustNotBeReadNeitherFreezeNorHoldUpQuit) {
    const fs::path claude_dir = env.root() / "claude-config", bin = env.root() / "cli-bin";
    const fs::path transcript = env.root() / "conv.jsonl", subs = env.root() / "conv" / "subagents";
    fs::create_directories(claude_dir);
    ASSERT_EQ(::mkfifo((claude_dir / "settings.json").c_str(), 0600), 0);
    nbtest::write_text(transcript, "");
    nbtest::write_text(subs / "agent-a1.jsonl", "");
    ASSERT_EQ(::mkfifo((subs / "agent-a1.meta.json").c_str(), 0600), 0);
    fs::create_directories(bin);
    nbtest::write_text(bin / "claude", "#!/bin/sh\nsleep 60\n");
    ::chmod((bin / "claude").c_str(), 0755);
    const fs::path hive_file = env.root() / "hive.txt", done = env.root() / "fed";
    const auto logged = launchtest::write_logged_shell_project(
        env, "PS1='$ '\nexport PATH=" + shell_quote(bin.string()) + ":$PATH\nexport CLAUDE_CONFIG_DIR=" +
                 shell_quote(claude_dir.string()) + "\nprintf '%s\\n' \"$BEES_HIVE\" > " + shell_quote(hive_file.string()) + "\n");
    const fs::path script = env.root() / "feed.sh";
    nbtest::write_text(script, launchtest::hook_feed_script(logged.project, transcript, done, 3, {"Read"}, "0.1"));

    const fs::path err = env.root() / "stderr.txt";
    const auto [pid, win] = launchtest::start_program(program, env.root(), "DISPLAY=" + display->name(), err);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(win.empty()) << nbtest::read_text(err) << display->log();
    auto key = [&](const std::string& k) { display->xdotool("key --window " + win + " " + k); };
    auto out = [&] { return fs::exists(logged.out_log) ? nbtest::read_text(logged.out_log) : std::string(); };
    auto on_tab = [&](const char* k, shell::Tab tab) { return switch_tab(key, k, tab); };
    ASSERT_TRUE(wait_until([&] { return out().find("$ ") != std::string::npos; })) << nbtest::read_text(err);
    ASSERT_TRUE(wait_until([&] { return !trimmed(fs::exists(hive_file) ? nbtest::read_text(hive_file) : "").empty(); }));
    const fs::path trace = fs::path(trimmed(nbtest::read_text(hive_file))) / "trace.jsonl";
    ASSERT_TRUE(on_tab("ctrl+2", shell::Tab::Game)) << nbtest::read_text(err);

    run(display->on("timeout 20 xdotool type --window " + win + " --delay 20 " +
                    shell_quote("sh " + script.string() + "; claude") + " 2>/dev/null"));
    key("Return");
    ASSERT_TRUE(wait_until([&] { return fs::exists(done) && line_count(trace) >= 3; })) << nbtest::read_text(err);
    // The window still answers while claude runs: tabs switch and are saved.
    EXPECT_TRUE(on_tab("ctrl+1", shell::Tab::Files)) << nbtest::read_text(err);
    EXPECT_TRUE(on_tab("ctrl+2", shell::Tab::Game)) << nbtest::read_text(err);
    // Nothing opened the settings or wrote beside them.
    struct stat st{};
    ASSERT_EQ(::lstat((claude_dir / "settings.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(fs::exists(claude_dir / "settings.json.bees-backup"));

    auto prompts = [&] {
        const std::string text = out();
        std::size_t n = 0;
        for (std::size_t at = text.find("$ "); at != std::string::npos; at = text.find("$ ", at + 2)) ++n;
        return n;
    };
    const std::size_t before = prompts();
    key("ctrl+c");
    ASSERT_TRUE(wait_until([&] { return prompts() > before; })) << out();
    key("ctrl+shift+q");
    const bool ended = wait_until([&] { return ::kill(pid, 0) != 0; });
    if (!ended) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "quit did not end the process\n" << nbtest::read_text(err);
}

}  // namespace
