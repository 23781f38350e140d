// The real nuvrin_bees left alone under Xvfb with ten terminals at a prompt for 20 s: the frames it
// draws (the X server's damage reports on its window) and its CPU (target: no frame, under 1 %).
// Then, on the Files page, 20 tool calls a second arriving in the active terminal's hive, which
// that page does not show (target: no frame whose damage is empty, under 10 %); htop refreshing in
// one of its terminals, against xterm showing the same htop for the same time (target: at most 3x
// xterm's CPU); and the Ranks page left alone, signed out, with only its stage lights moving
// (target: under 30 %). Each figure is the program's own process only, never the shells' or
// htop's. Needs Xvfb, xdotool, xterm and htop (NB_SETUP_BENCH=1 bash scripts/setup.sh).
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "testing/shell.hpp"

// Last: it brings Xlib, whose macros would clash with names in the headers above.
#include "bench/support/x_frames.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using benchsupport::FrameCounter;
using benchsupport::Figures;
using benchsupport::find_window;
using benchsupport::start;
using benchsupport::stop;
using nbtest::children_of;
using nbtest::quote;
using nbtest::run;
using nbtest::VirtualDisplay;
using nbtest::wait_for;

constexpr auto kMeasure = 20s;
constexpr int kTerminals = 10;
constexpr int kCallsPerSecond = 20;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

Figures measure(int pid, FrameCounter* counter) { return benchsupport::measure(pid, counter, kMeasure); }

}  // namespace

// The program measured: the one built beside this benchmark, or the path given.
int main(int argc, char** argv) {
    const std::string program_path = argc > 1 ? argv[1] : NB_PROGRAM;
    for (const char* tool : {"Xvfb", "xdotool", "xterm", "htop"})
        if (run(std::string("command -v ") + tool).empty()) {
            std::printf("bench_idle: skipped, %s is missing (NB_SETUP_BENCH=1 bash scripts/setup.sh)\n", tool);
            return 0;
        }
    VirtualDisplay display;
    if (display.name.empty()) {
        std::printf("bench_idle: no Xvfb display could be started\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("nb-bench-idle-" + std::to_string(::getpid()));
    const fs::path home = dir / "home", bees_home = home / ".nuvrin-bees", project = dir / "project";
    fs::create_directories(project);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("BEES_HOME", bees_home.c_str(), 1);
    ::setenv("BEES_HIVE", (dir / "hive").c_str(), 1);
    ::setenv("BEES_QUIET_LAUNCH", "1", 1);
    ::setenv("DISPLAY", display.name.c_str(), 1);
    for (const char* v : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(v);

    // Every terminal runs a plain bash at a "$ " prompt.
    write(dir / "rc.sh", "PS1='$ '\n");
    write(dir / "shell", "#!/bin/sh\nexec bash --noprofile --rcfile " + quote((dir / "rc.sh").string()) + "\n");
    ::chmod((dir / "shell").c_str(), 0755);
    write(bees_home / "settings.json", "{\"terminal\": {\"shell\": {\"program\": \"" + (dir / "shell").string() + "\"}}}\n");
    // One remembered project with its terminals (a temporary folder's path needs no escapes).
    std::string panes;
    for (int i = 1; i <= kTerminals; ++i) panes += std::string(i > 1 ? ", " : "") + "\"idle-1-" + std::to_string(i) + "\"";
    write(bees_home / "state.json", "{\"projects\": [{\"root\": \"" + project.string() + "\", \"panes\": [" + panes +
                                        "], \"next\": " + std::to_string(kTerminals) + "}], \"active\": 0, \"tab\": \"files\"}\n");
    const std::string frame_log = (dir / "frames.log").string();

    const int program = start("cd " + quote(dir.string()) + " && NB_FRAME_LOG=" + quote(frame_log) + " exec " + quote(program_path));
    const unsigned long window = find_window(display.name, program, "^NuvrinCode$");
    if (!window) {
        std::printf("bench_idle: the program's window did not show\n");
        stop(program);
        return 1;
    }
    const std::string key = "DISPLAY=" + display.name + " timeout 10 xdotool key --window " + std::to_string(window) + " ";
    // All shells up, then a few seconds for the launch's own animations to end.
    wait_for([&] { return children_of(program).size() >= std::size_t(kTerminals); }, 60s);
    std::this_thread::sleep_for(5s);
    FrameCounter frames(display.name, window);
    if (!frames.ok()) std::printf("bench_idle: no XDamage on the display: frames not counted\n");
    FrameCounter* counter = frames.ok() ? &frames : nullptr;
    const Figures idle = measure(program, counter);
    std::printf("bench_idle: %d terminals at a prompt for %lld s: %ld frames, CPU %.2f %% (target: 0 frames, < 1 %%)\n",
                kTerminals, static_cast<long long>(kMeasure.count()), idle.frames, idle.cpu_percent());

    // The Files page while an agent in the first terminal makes 20 tool calls a second: the lines
    // land in its hive's trace as the hook appends them.
    {
        const fs::path trace = bees_home / "hives" / "idle-1-1" / "trace.jsonl";
        fs::create_directories(trace.parent_path());
        std::ofstream out(trace, std::ios::binary | std::ios::app);
        const std::size_t logged_before = benchsupport::logged_frame_count(frame_log);
        const auto from = Clock::now();
        long calls = 0;
        const Figures fed = benchsupport::measure(program, counter, kMeasure, [&] {
            const auto due = long(std::chrono::duration<double>(Clock::now() - from).count() * kCallsPerSecond);
            for (; calls < due; ++calls) out << benchsupport::trace_line(project, calls) << std::flush;
        });
        const auto logged = benchsupport::logged_frames(frame_log, logged_before);
        long empty = 0;
        bool pixels_known = !logged.empty();
        for (const auto& f : logged) {
            if (!f.pixels) pixels_known = false;
            else if (*f.pixels == 0) ++empty;
        }
        const std::string empty_text = logged.empty() ? "0" : pixels_known ? std::to_string(empty) : "n/a";
        std::printf("bench_idle: the Files page while %ld tool calls arrive (%d a second) in a terminal's hive: %ld frames presented, "
                    "%zu drawn, %s with empty damage, CPU %.2f %% (target: no frame with empty damage, < 10 %%)\n",
                    calls, kCallsPerSecond, fed.frames, logged.size(), empty_text.c_str(), fed.cpu_percent());
    }

    // htop in the focused terminal.
    run("DISPLAY=" + display.name + " timeout 20 xdotool type --window " + std::to_string(window) + " --delay 20 'htop' 2>/dev/null");
    run(key + "Return 2>/dev/null");
    std::this_thread::sleep_for(3s);
    const Figures busy = measure(program, counter);
    run(key + "q 2>/dev/null");

    // The Ranks page, signed out: the state box over a stage whose lights move.
    std::this_thread::sleep_for(1s);
    run(key + "ctrl+5 2>/dev/null");
    std::this_thread::sleep_for(3s);
    const Figures ranks = measure(program, counter);
    std::printf("bench_idle: the Ranks page left alone for %lld s: %ld frames, CPU %.2f %%, %.1f ms of CPU a frame (target: < 30 %%)\n",
                static_cast<long long>(kMeasure.count()), ranks.frames, ranks.cpu_percent(), ranks.cpu_ms_per_frame());

    // xterm with the same htop, alone on the display once the program is gone.
    stop(program);
    const int xterm = start("exec xterm -geometry 120x40 -e htop");
    const unsigned long xwin = find_window(display.name, xterm, "htop");
    std::optional<FrameCounter> xframes;
    if (xwin) xframes.emplace(display.name, xwin);
    std::this_thread::sleep_for(3s);
    const Figures base = measure(xterm, xframes && xframes->ok() ? &*xframes : nullptr);
    stop(xterm);

    // A ratio only against CPU xterm was seen to use: a quotient of nothing is no figure.
    char ratio[64] = "no ratio: xterm's CPU did not measure";
    if (base.cpu_seconds > 0) std::snprintf(ratio, sizeof ratio, "ratio %.1fx", busy.cpu_percent() / base.cpu_percent());
    std::printf("bench_idle: htop in one terminal: %ld frames, CPU %.2f %%; xterm with htop: %ld frames, CPU %.2f %%; "
                "%s (target: <= 3x)\n",
                busy.frames, busy.cpu_percent(), base.frames, base.cpu_percent(), ratio);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
