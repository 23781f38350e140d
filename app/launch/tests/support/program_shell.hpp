#pragma once
// Driving the real program from a shell script in the program tests: its settings and remembered
// projects, run a script, quote words for it, start the program and find its window with
// xdotool, and a display of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/state.hpp"
#include "hive/paths.hpp"
#include "hive/trace.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"
#include "ui/qt/offscreen.hpp"

namespace launchtest {

// Asks `ok` every 100 ms until it holds; false after `tenths` tries (30 s).
inline bool wait_until(const std::function<bool()>& ok, int tenths = 300) {
    for (int i = 0; i < tenths; ++i) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

using nbtest::run;

inline std::string shell_quote(const std::string& s) { return nbtest::quote(s); }

// Lines in `file` so far (0 while it does not exist): a frame log's frames, a trace's payloads.
inline std::size_t line_count(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return 0;
    std::istringstream in(nbtest::read_text(file));
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

// The moments in (from_ms, to_ms] of the wall clock at which time alone changes what the Game
// View's panel shows of the calls in `trace`: each whole second, then minute, of the newest four
// calls' ages; each call's move to the next 15 s bar, for six minutes; the agent leaving AGENTS a
// minute and a millisecond after its last call.
inline std::size_t panel_ticks(const std::filesystem::path& trace, std::uint64_t from_ms, std::uint64_t to_ms) {
    std::vector<std::uint64_t> at;
    std::istringstream in(std::filesystem::exists(trace) ? nbtest::read_text(trace) : std::string());
    for (std::string l; std::getline(in, l);)
        if (auto t = hive::trace_from_line(l); t && !t->tool.empty()) at.push_back(t->at);
    std::sort(at.begin(), at.end());
    std::set<std::uint64_t> ticks;
    const auto every = [&](std::uint64_t start, std::uint64_t step, std::uint64_t until) {
        for (std::uint64_t t = start + step; t <= std::min(until, to_ms); t += step)
            if (t > from_ms) ticks.insert(t);
    };
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i + 4 >= at.size()) {
            every(at[i], 1000, at[i] + 60'000);
            every(at[i], 60'000, at[i] + 3'600'000);
        }
        every(at[i], 15'000, at[i] + 360'000);
    }
    if (!at.empty() && at.back() + 60'001 > from_ms && at.back() + 60'001 <= to_ms) ticks.insert(at.back() + 60'001);
    return ticks.size();
}

inline std::uint64_t wall_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Waits, a minute at most, until `frame_log` (a line a drawn frame) is at rest; `frames` is its
// length then. Without a `trace`, at rest is no new frame for 2 s. With the trace of the calls a
// shown Game View has taken in, it is 3 s that drew no more frames than the moments at which
// time alone changed its panel (`panel_ticks`), and one more for a moment just before them drawn
// within: one frame for each change, and no stream of frames.
inline bool frames_come_to_rest(const std::filesystem::path& frame_log, std::size_t& frames, const std::filesystem::path& trace = {}) {
    frames = line_count(frame_log);
    auto changed = std::chrono::steady_clock::now();
    if (trace.empty()) {
        return wait_until(
            [&] {
                const std::size_t now = line_count(frame_log);
                if (now != frames) {
                    frames = now;
                    changed = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - changed >= std::chrono::seconds(2);
            },
            600);
    }
    std::uint64_t from = wall_ms();
    std::size_t from_frames = frames;
    return wait_until(
        [&] {
            const std::uint64_t now = wall_ms();
            frames = line_count(frame_log);
            if (now - from < 3000) return false;
            const bool rest = frames - from_frames <= panel_ticks(trace, from, now) + 1;
            from = now;
            from_frames = frames;
            return rest;
        },
        600);
}

// `s` without the line ends a shell's printf left at its end.
inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A shell script that pipes `calls` Claude PreToolUse payloads of `tools` in turn, one every
// `interval` (seconds, as sleep(1) takes them), into the `bees hook --cli claude` the terminal
// finds on its PATH, then leaves `done`.
inline std::string hook_feed_script(const std::filesystem::path& project, const std::filesystem::path& transcript,
                                    const std::filesystem::path& done, int calls, const std::vector<std::string>& tools,
                                    const std::string& interval) {
    const std::string payload = R"({"session_id":"s1","transcript_path":")" + transcript.string() + R"(","cwd":")" +
                                project.string() + R"(","hook_event_name":"PreToolUse","tool_name":"%s","tool_input":{"file_path":")" +
                                project.string() + R"(/src/f%s.cpp"},"tool_use_id":"toolu_%s"}\n)";
    std::string pick = "  case $((i % " + std::to_string(tools.size()) + ")) in";
    for (std::size_t t = 0; t < tools.size(); ++t) pick += " " + std::to_string(t) + ") tool=" + tools[t] + " ;;";
    pick += " esac\n";
    return "#!/bin/sh\n"
           "i=0\n"
           "while [ $i -lt " + std::to_string(calls) + " ]; do\n" + pick +
           "  printf " + shell_quote(payload) + " \"$tool\" $i $i | bees hook --cli claude >/dev/null 2>&1\n"
           "  i=$((i + 1))\n"
           "  sleep " + interval + "\n"
           "done\n"
           ": > " + shell_quote(done.string()) + "\n";
}

// Settings under `bees_home` whose terminals run `program` (a command line).
inline void write_terminal_shell(const std::filesystem::path& bees_home, const std::string& program) {
    std::filesystem::create_directories(bees_home);
    nbtest::write_text(bees_home / "settings.json", "{\"terminal\": {\"shell\": {\"program\": \"" + program + "\"}}}\n");
}

// A remembered project at `root` with the terminals `panes`, the next one numbered after them.
inline shell::ProjectState project(const std::filesystem::path& root, std::vector<std::string> panes) {
    shell::ProjectState p;
    p.root = root.string();
    p.next = static_cast<std::uint32_t>(panes.size());
    p.panes = std::move(panes);
    return p;
}

// `s` as the state the program starts from.
inline void write_state(const shell::State& s) {
    std::filesystem::create_directories(hive::state_path().parent_path());
    nbtest::write_text(hive::state_path(), *shell::state_text(s));
}

// One project "alpha" under `root` whose terminal runs bash (with `rc` as its rc file) under
// script(1), so every byte sent to the shell lands in `in_log` and all it writes in `out_log`.
struct LoggedShellProject {
    std::filesystem::path project, in_log, out_log;
};
inline LoggedShellProject write_logged_shell_project(const nbtest::TempEnv& env, const std::string& rc) {
    LoggedShellProject p{env.root() / "alpha", env.root() / "in.log", env.root() / "out.log"};
    std::filesystem::create_directories(p.project);
    const std::filesystem::path rc_file = env.root() / "rc.sh", shell = env.root() / "logged-shell";
    nbtest::write_text(rc_file, rc);
    nbtest::write_text(shell, "#!/bin/sh\nexec script -q -f -I " + shell_quote(p.in_log.string()) + " -O " +
                                  shell_quote(p.out_log.string()) + " -c " +
                                  shell_quote("bash --noprofile --rcfile " + rc_file.string()) + "\n");
    ::chmod(shell.c_str(), 0755);
    write_terminal_shell(env.bees_home(), shell.string());
    shell::State s;
    s.projects = {project(p.project, {"alpha-1-1"})};
    write_state(s);
    return p;
}

inline bool have_display_tools() {
    return std::getenv("DISPLAY") && run("command -v xdotool >/dev/null && echo yes") == "yes";
}

// Script lines that set $w to the window of the program whose process is $pid. xdotool dies on
// BadWindow when another test's window goes away mid-search, so each look is one short search,
// tried again until the window shows (20 s at most).
inline constexpr const char* kFindWindow =
    "w=; for i in $(seq 200); do "
    "w=$(xdotool search --all --onlyvisible --pid $pid --name '^NuvrinCode$' 2>/dev/null | head -1); "
    "[ -n \"$w\" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; ";

// Starts `program` in `dir` with BEES_QUIET_LAUNCH=1 and `exports` (more NAME=value words for the
// shell's export, e.g. "DISPLAY=:5") in its environment and its standard error in `err`, and
// finds its window: the process id (0 when it did not start) and the window (empty when none
// showed). A program that could not reach its display is started again, up to three times: a
// private Xvfb that answered its first client has, once in a few full runs, refused the next one.
// With a `status_file`, a subshell that started the program waits for it and writes its exit
// status there (see `end_program_status`).
inline std::pair<int, std::string> start_program(const std::filesystem::path& program, const std::filesystem::path& dir,
                                                 const std::string& exports, const std::filesystem::path& err,
                                                 const std::optional<std::filesystem::path>& status_file = std::nullopt) {
    for (int attempt = 0;; ++attempt) {
        const std::string launch = shell_quote(program.string()) + " >/dev/null 2>" + shell_quote(err.string());
        std::string started;
        if (!status_file) {
            // One simple command in the background, so $! is the program itself and nothing holds our pipe.
            started = launch + " & pid=$!; ";
        } else {
            std::filesystem::remove(*status_file);
            const std::string st = shell_quote(status_file->string()), pidf = shell_quote(status_file->string() + ".pid");
            started = "rm -f " + pidf + "; ( " + launch + " & echo $! >" + pidf + "; wait $!; echo $? >" + st + ".part; mv " + st +
                      ".part " + st + " ) >/dev/null 2>&1 & for i in $(seq 200); do [ -s " + pidf +
                      " ] && break; sleep 0.05; done; pid=$(cat " + pidf + "); ";
        }
        std::istringstream ids(run("bash -c " + shell_quote("cd " + shell_quote(dir.string()) + " || exit 1; export BEES_QUIET_LAUNCH=1 " +
                                                            exports + "; " + started + kFindWindow + "echo $pid $w")));
        int pid = 0;
        std::string win;
        ids >> pid >> win;
        if (!win.empty() || attempt == 2 || nbtest::read_text(err).find("could not connect to display") == std::string::npos)
            return {pid, win};
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// Script lines for a program started with an endpoints file whose "element_file" is $elements
// (see app/shell/prompt_report.hpp): wait_for CMD asks CMD every 0.1 s until it holds (30 s at
// most); at NAME sets X and Y to the centre of the element the last frame drew under NAME;
// click_on NAME waits until NAME lies at the same place twice in a row (an animation has ended),
// then clicks there through events sent to the window $w. Says "noNAME" when it never shows.
inline constexpr const char* kElementClicks =
    "wait_for() { for i in $(seq 300); do eval \"$1\" && return 0; sleep 0.1; done; return 1; }; "
    "at() { set -- $(grep -m1 \"^$1 \" \"$elements\" 2>/dev/null); [ $# -eq 5 ] || return 1; "
    "X=$(($2 + $4 / 2)); Y=$(($3 + $5 / 2)); }; "
    "click_on() { local i px= ok=; for i in $(seq 300); do "
    "if at \"$1\"; then [ \"$X $Y\" = \"$px\" ] && { ok=1; break; }; px=\"$X $Y\"; else px=; fi; sleep 0.1; done; "
    "[ -n \"$ok\" ] || { echo \"no$1\"; return 1; }; "
    "timeout 10 xdotool mousemove --window $w $X $Y 2>/dev/null; timeout 10 xdotool click --window $w 1 2>/dev/null; }; ";

// An Xvfb of the test's own, for checks that move the real pointer or own the clipboard: there
// no other test's window can lie under the pointer or take the selection.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::filesystem::path& dir) : log_(dir / "xvfb.log") {
        // A number of our own from the process id: servers picking the first free one at the same
        // moment could take the same.
        for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
            const int n = 100 + int((unsigned(::getpid()) * 7u + unsigned(attempt) * 131u) % 800u);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const std::string name = ":" + std::to_string(n);
            const std::string pid = run("Xvfb " + name + " -screen 0 1920x1200x24 -nolisten tcp >" +
                                        shell_quote(log_.string()) + " 2>&1 & echo $!");
            pid_ = std::atoi(pid.c_str());
            for (int i = 0; i < 100 && name_.empty(); ++i) {
                if (run("DISPLAY=" + name + " timeout 10 xdotool getdisplaygeometry 2>/dev/null") == "1920 1200") name_ = name;
                else if (::kill(pid_, 0) != 0) break;  // it lost the number
                else std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (name_.empty() && pid_ > 0) {
                ::kill(pid_, SIGTERM);
                pid_ = 0;
            }
        }
    }
    ~PrivateDisplay() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }
    // What the server said, for a failure's message.
    std::string log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A command line run on this display.
    std::string on(const std::string& command) const { return "DISPLAY=" + name_ + " " + command; }
    // xdotool with `args` on this display, 10 s at the most; what it says on stderr is dropped.
    std::string xdotool(const std::string& args) const { return run(on("timeout 10 xdotool " + args + " 2>/dev/null")); }

private:
    std::filesystem::path log_;
    int pid_ = 0;
    std::string name_;
};

inline bool have_private_display_tools() {
    return run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && echo yes") == "yes";
}

// Waits for the program `pid` to end after the keys that quit it, and kills it when it does not.
inline void end_program(int pid) {
    if (!wait_until([&] { return ::kill(pid, 0) != 0; })) ::kill(pid, SIGKILL);
}

// Like `end_program` for a program started with a `status_file`: its exit status, or nothing when
// it had to be killed.
inline std::optional<int> end_program_status(int pid, const std::filesystem::path& status_file) {
    if (!wait_until([&] { return std::filesystem::exists(status_file); })) {
        ::kill(pid, SIGKILL);
        return std::nullopt;
    }
    return std::atoi(nbtest::read_text(status_file).c_str());
}

// A test of the real program on a display of its own (skipped without Xvfb and xdotool): its
// files in `env`, the program at `program`. The tests one process runs share the display, one
// after the other: this process's own Qt, which looks at the program's window (`watch`), stays on
// the first display it opened.
class ProgramOnPrivateDisplay : public ::testing::Test {
protected:
    // Before the first test, so the display is no test's leftover; it ends with the process.
    static void SetUpTestSuite() {
        if (!shared() && have_private_display_tools()) shared() = std::make_unique<Shared>();
    }
    void SetUp() override {
        if (!have_private_display_tools()) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE(shared());
        display = &shared()->display;
        ASSERT_FALSE(display->name().empty()) << display->log();
        ASSERT_TRUE(std::filesystem::exists(program));
    }

    // The program's window `win` for this process's own looks at it (screen grabs): from here on
    // this process is on the test's display too.
    WId watch(const std::string& win) {
        on_display_.emplace("DISPLAY", display->name());
        ui::qt::ensure_gui_app();
        return WId(std::stoull(win));
    }

    nbtest::TempEnv env;
    const std::filesystem::path program = std::filesystem::path(NB_BIN_DIR) / "nuvrin_bees";
    PrivateDisplay* display = nullptr;

private:
    struct Shared {
        nbtest::TempDir dir{"nb-display"};
        PrivateDisplay display{dir.path()};
    };
    static std::unique_ptr<Shared>& shared() {
        static std::unique_ptr<Shared> s;
        return s;
    }
    std::optional<nbtest::ScopedEnv> on_display_;
};

}  // namespace launchtest
