// What a frame of the real nuvrin_bees costs under Xvfb (software GL), against the terminals a user
// would compare it with, every window 1152 x 778 on the same display:
// - `yes`, then `seq`, flooding a terminal for 8 s in ours, alacritty and xterm: frames (the X
//   server's damage reports on each window; for ours also the frames its log holds, since a frame
//   that changed no pixel, as most do under `yes`, is not presented) and CPU per frame of the
//   terminal's own process (target: ours draws at least as many frames as alacritty at no more
//   CPU a frame);
// - a caret blinking (a program hiding and showing the cursor twice a second) and one row
//   rewritten twice a second: the pixels each frame redrew, from the program's frame log when it
//   gives them (target for the caret: under 1 % of the window), and the time a frame takes;
// - the Factory game fed two calls a second: how far its belt moves in a second of real time
//   against its speed in game time, from the game's state in the test endpoints' report (target:
//   the same);
// - each game on the Game View fed three calls a second for 5 s, then left alone: the frames it
//   draws over the 5 s that start 10 s after the last call (target: 0).
// Needs Xvfb, xdotool, xterm and alacritty (NB_SETUP_BENCH=1 bash scripts/setup.sh); a peer that
// is missing is left out of the figures.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/shell.hpp"

// Last: it brings Xlib, whose macros would clash with names in the headers above.
#include "bench/support/x_frames.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using benchsupport::Figures;
using benchsupport::FrameCounter;
using benchsupport::find_window;
using benchsupport::start;
using benchsupport::stop;
using nbtest::quote;
using nbtest::run;
using nbtest::wait_for;

constexpr int kWidth = 1152, kHeight = 778;
constexpr auto kFlood = 8s;
constexpr auto kChange = 10s;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void write_script(const fs::path& p, const std::string& body) {
    write(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

struct Setup {
    std::string display;
    fs::path dir, bees_home, project;
};

void resize(const Setup& s, unsigned long window) {
    run("DISPLAY=" + s.display + " timeout 10 xdotool windowsize " + std::to_string(window) + " " + std::to_string(kWidth) + " " +
        std::to_string(kHeight) + " 2>/dev/null");
}

// Starts the program with one terminal running `shell` (a script) on `tab`; its pid and window.
struct Program {
    int pid = 0;
    unsigned long window = 0;
    std::string frame_log;
};
Program start_program(const Setup& s, const std::string& program_path, const fs::path& shell, const std::string& tab,
                      const std::string& game_mode = "westworld", const std::string& endpoints = "") {
    write(s.bees_home / "settings.json", "{\"terminal\": {\"shell\": {\"program\": \"" + shell.string() + "\"}}}\n");
    write(s.bees_home / "state.json", "{\"projects\": [{\"root\": \"" + s.project.string() +
                                          "\", \"panes\": [\"cost-1-1\"], \"next\": 1}], \"active\": 0, \"tab\": \"" + tab +
                                          "\", \"game_mode\": \"" + game_mode + "\"}\n");
    Program p;
    p.frame_log = (s.dir / ("frames-" + tab + ".log")).string();
    fs::remove(p.frame_log);
    std::string env = "NB_FRAME_LOG=" + quote(p.frame_log);
    if (!endpoints.empty()) env += " BEES_TEST_ENDPOINTS=" + quote(endpoints);
    p.pid = start("cd " + quote(s.dir.string()) + " && " + env + " exec " + quote(program_path));
    p.window = find_window(s.display, p.pid, "^NuvrinCode$");
    if (p.window) resize(s, p.window);
    return p;
}

// A flood in one terminal, from the moment the go file appears: `yes` (every line the same, so
// after the first screen a scroll changes no pixel) or `seq` (every line new).
struct Flood {
    std::string name;
    std::optional<Figures> figures;
    long drawn = -1;  // ours: the frames its log holds, presented or not (one that changed nothing is not)
};

std::string flood_script(const fs::path& go, const std::string& flood) {
    return "while [ ! -e " + quote(go.string()) + " ]; do sleep 0.05; done\nexec " + flood + "\n";
}

std::optional<Figures> flood_in(const Setup& s, int pid, unsigned long window, const fs::path& go, const std::string& log = "",
                                long* drawn = nullptr) {
    if (!window) return std::nullopt;
    FrameCounter counter(s.display, window);
    if (!counter.ok()) return std::nullopt;
    std::this_thread::sleep_for(4s);  // the window's first frames and the launch's animations
    const std::size_t from = log.empty() ? 0 : benchsupport::logged_frame_count(log);
    write(go, "");
    const Figures f = benchsupport::measure(pid, &counter, kFlood);
    if (drawn && !log.empty()) *drawn = static_cast<long>(benchsupport::logged_frame_count(log) - from);
    fs::remove(go);
    return f;
}

std::string flood_text(const Flood& f) {
    if (!f.figures) return f.name + " n/a";
    char buf[200];
    if (f.drawn >= 0)
        std::snprintf(buf, sizeof buf, "%s %ld frames presented of %ld drawn, %.1f ms of CPU a frame drawn", f.name.c_str(),
                      f.figures->frames, f.drawn, f.drawn > 0 ? 1000 * f.figures->cpu_seconds / double(f.drawn) : 0.0);
    else
        std::snprintf(buf, sizeof buf, "%s %ld frames at %.1f ms of CPU a frame", f.name.c_str(), f.figures->frames,
                      f.figures->cpu_ms_per_frame());
    return buf;
}

// Ours against alacritty, by the frames each showed the flood's output in: for ours the frames it
// drew (a frame that changed no pixel is not presented, and X reports no damage for it).
void flood_verdict(const std::string& name, const std::vector<Flood>& floods) {
    std::string line;
    for (const Flood& f : floods) line += (line.empty() ? "" : "; ") + flood_text(f);
    const Flood& ours = floods[0];
    const auto& alacritty = floods[1].figures;
    std::string verdict = "n/a";
    const long frames = ours.drawn >= 0 ? ours.drawn : (ours.figures ? ours.figures->frames : 0);
    if (ours.figures && alacritty && frames > 0 && alacritty->frames > 0) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.2fx alacritty's frames at %.2fx its CPU a frame", double(frames) / double(alacritty->frames),
                      (1000 * ours.figures->cpu_seconds / double(frames)) / alacritty->cpu_ms_per_frame());
        verdict = buf;
    }
    std::printf("bench_frame_cost: %s for %lld s at %dx%d: %s; ours %s (target: >= 1x the frames at <= 1x the CPU a frame)\n",
                name.c_str(), static_cast<long long>(kFlood.count()), kWidth, kHeight, line.c_str(), verdict.c_str());
}

// A scenario of the program drawing the same small change over and over.
void small_change(const Setup& s, const std::string& program_path, const std::string& name, const std::string& body,
                  const std::string& target, const std::string& cpu_target = "") {
    const fs::path go = s.dir / "go", shell = s.dir / (name + ".sh");
    fs::remove(go);
    write_script(shell, "printf 'ready\\n'\nwhile [ ! -e " + quote(go.string()) + " ]; do sleep 0.05; done\n" + body);
    Program p = start_program(s, program_path, shell, "files");
    if (!p.window) {
        std::printf("bench_frame_cost: %s: the program's window did not show\n", name.c_str());
        stop(p.pid);
        return;
    }
    FrameCounter counter(s.display, p.window);
    std::this_thread::sleep_for(5s);
    const std::size_t from = benchsupport::logged_frame_count(p.frame_log);
    write(go, "");
    const Figures f = benchsupport::measure(p.pid, counter.ok() ? &counter : nullptr, kChange);
    stop(p.pid);
    std::string damaged = "n/a";
    if (counter.area() >= 0 && f.frames > 0) {
        char buf[96];
        const double mean = counter.area() / double(f.frames);
        std::snprintf(buf, sizeof buf, "%.0f px (%.2f %% of the window; target: < 2 %%)", mean, 100 * mean / (double(kWidth) * kHeight));
        damaged = buf;
    }
    const auto frames = benchsupport::logged_frames(p.frame_log, from);
    std::vector<double> totals;
    double pixels = 0;
    bool pixels_known = !frames.empty();
    for (const auto& fr : frames) {
        totals.push_back(fr.total_ms);
        if (fr.pixels) pixels += *fr.pixels;
        else pixels_known = false;
    }
    std::sort(totals.begin(), totals.end());
    const double p50 = totals.empty() ? 0 : totals[totals.size() / 2];
    const double longest = totals.empty() ? 0 : totals.back();
    std::string redrawn = "n/a";
    if (pixels_known) {
        char buf[96];
        const double mean = pixels / double(frames.size());
        std::snprintf(buf, sizeof buf, "%.0f (%.2f %% of the window)", mean, 100 * mean / (double(kWidth) * kHeight));
        redrawn = buf;
    }
    std::printf("bench_frame_cost: %s for %lld s: %ld frames presented, %zu drawn; pixels redrawn a frame %s%s; X damage a frame "
                "presented %s; a frame p50 %.1f ms, longest %.1f ms, %.1f ms of CPU a frame presented%s\n",
                name.c_str(), static_cast<long long>(kChange.count()), f.frames, frames.size(), redrawn.c_str(), target.c_str(),
                damaged.c_str(), p50, longest, f.cpu_ms_per_frame(), cpu_target.c_str());
}

// The number after `"key":` in `json` (a report of the program's), if any.
std::optional<double> number_at(const std::string& json, const std::string& key) {
    const auto at = json.find("\"" + key + "\"");
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = json.find(':', at);
    if (i == std::string::npos) return std::nullopt;
    ++i;
    while (i < json.size() && json[i] == ' ') ++i;
    char* end = nullptr;
    const double v = std::strtod(json.c_str() + i, &end);
    if (end == json.c_str() + i) return std::nullopt;
    return v;
}

void factory_belt(const Setup& s, const std::string& program_path) {
    const fs::path shell = s.dir / "plain.sh", game_file = s.dir / "game.json", endpoints = s.dir / "endpoints.json";
    write_script(shell, "exec sh\n");
    write(endpoints, "{\"game_file\": \"" + game_file.string() + "\"}\n");
    Program p = start_program(s, program_path, shell, "game", "factory", endpoints.string());
    if (!p.window) {
        std::printf("bench_frame_cost: factory: the program's window did not show\n");
        stop(p.pid);
        return;
    }
    const fs::path trace = s.bees_home / "hives" / "cost-1-1" / "trace.jsonl";
    fs::create_directories(trace.parent_path());
    std::ofstream out(trace, std::ios::binary | std::ios::app);
    long calls = 0;
    const auto from = Clock::now();
    auto feed = [&] {
        const auto due = long(std::chrono::duration<double>(Clock::now() - from).count() * 2);
        for (; calls < due; ++calls) out << benchsupport::trace_line(s.project, calls) << std::flush;
    };
    auto report = [&] {
        std::ifstream in(game_file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The belt up to speed, then its travel summed from the reports: speed times the game time
    // between two of them (the game's clock moves back to 0 now and then: that step is left out).
    while (Clock::now() - from < 8s) {
        feed();
        std::this_thread::sleep_for(50ms);
    }
    std::optional<double> last_clock;
    double game_seconds = 0, travel = 0;
    const auto measured_from = Clock::now();
    while (Clock::now() - measured_from < 10s) {
        feed();
        const std::string r = report();
        const auto clock = number_at(r, "clock"), speed = number_at(r, "belt_speed");
        if (clock && speed) {
            if (last_clock && *clock > *last_clock) {
                game_seconds += *clock - *last_clock;
                travel += *speed * (*clock - *last_clock);
            }
            last_clock = clock;
        }
        std::this_thread::sleep_for(20ms);
    }
    const double real_seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
    const auto length = number_at(report(), "belt_length");
    stop(p.pid);
    if (game_seconds <= 0) {
        std::printf("bench_frame_cost: factory: no game time in the reports (built without NB_TEST_ENDPOINTS?)\n");
        return;
    }
    std::printf("bench_frame_cost: the Factory fed 2 calls a second: %.1f s of game time in %.1f s of real time; the belt (%.1f units "
                "long) moved %.2f units a real second against %.2f a second of game time at its speeds, %.2fx (target: 1.00x)\n",
                game_seconds, real_seconds, length.value_or(0), travel / real_seconds, travel / game_seconds, game_seconds / real_seconds);
}

// Every game left alone after its calls: 10 s after the last one, nothing moves.
void games_settle(const Setup& s, const std::string& program_path) {
    const fs::path shell = s.dir / "plain.sh";
    write_script(shell, "exec sh\n");
    std::string line;
    long total = 0;
    for (const char* game : {"westworld", "factory", "chips", "rhythm", "loom"}) {
        Program p = start_program(s, program_path, shell, "game", game);
        FrameCounter counter(s.display, p.window);
        if (!p.window || !counter.ok()) {
            std::printf("bench_frame_cost: %s: the program's window did not show, or no XDamage\n", game);
            stop(p.pid);
            return;
        }
        const fs::path trace = s.bees_home / "hives" / "cost-1-1" / "trace.jsonl";
        fs::create_directories(trace.parent_path());
        const std::size_t before = benchsupport::logged_frame_count(p.frame_log);
        {
            std::ofstream out(trace, std::ios::binary | std::ios::app);
            const auto from = Clock::now();
            for (long calls = 0; Clock::now() - from < 5s;) {
                const auto due = long(std::chrono::duration<double>(Clock::now() - from).count() * 3);
                for (; calls < due; ++calls) out << benchsupport::trace_line(s.project, calls) << std::flush;
                std::this_thread::sleep_for(50ms);
            }
        }
        const auto fed = static_cast<long>(benchsupport::logged_frame_count(p.frame_log) - before);
        std::this_thread::sleep_for(10s);
        const std::size_t logged = benchsupport::logged_frame_count(p.frame_log);
        const Figures f = benchsupport::measure(p.pid, &counter, 5s);
        const auto drawn = static_cast<long>(benchsupport::logged_frame_count(p.frame_log) - logged);
        stop(p.pid);
        line += (line.empty() ? "" : ", ") + std::string(game) + " " + std::to_string(f.frames) + " presented / " + std::to_string(drawn) +
                " drawn (" + std::to_string(fed) + " drawn while fed)";
        total += std::max(f.frames, 0L) + drawn;
    }
    std::printf("bench_frame_cost: each game fed 3 calls a second for 5 s, frames over the 5 s from 10 s after the last call: %s "
                "(target: 0%s)\n",
                line.c_str(), total == 0 ? ", met" : "");
}

}  // namespace

// The program measured: the one built beside this benchmark, or the path given.
int main(int argc, char** argv) {
    const std::string program_path = argc > 1 ? argv[1] : NB_PROGRAM;
    for (const char* tool : {"Xvfb", "xdotool"})
        if (run(std::string("command -v ") + tool).empty()) {
            std::printf("bench_frame_cost: skipped, %s is missing (NB_SETUP_BENCH=1 bash scripts/setup.sh)\n", tool);
            return 0;
        }
    nbtest::VirtualDisplay display;
    if (display.name.empty()) {
        std::printf("bench_frame_cost: no Xvfb display could be started\n");
        return 1;
    }
    Setup s;
    s.display = display.name;
    s.dir = fs::temp_directory_path() / ("nb-bench-frame-cost-" + std::to_string(::getpid()));
    const fs::path home = s.dir / "home";
    s.bees_home = home / ".nuvrin-bees";
    s.project = s.dir / "project";
    fs::create_directories(s.project);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("BEES_HOME", s.bees_home.c_str(), 1);
    ::setenv("BEES_HIVE", (s.dir / "hive").c_str(), 1);
    ::setenv("BEES_QUIET_LAUNCH", "1", 1);
    ::setenv("DISPLAY", display.name.c_str(), 1);
    for (const char* v : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(v);

    // Each flood: ours, then each peer alone on the display.
    const fs::path go = s.dir / "go";
    for (const char* generator : {"yes", "seq 1 1000000000"}) {
        const fs::path flood = s.dir / "flood.sh";
        write_script(flood, flood_script(go, generator));
        std::vector<Flood> floods;
        {
            Program p = start_program(s, program_path, flood, "files");
            Flood ours{"ours", std::nullopt};
            ours.figures = flood_in(s, p.pid, p.window, go, p.frame_log, &ours.drawn);
            floods.push_back(ours);
            stop(p.pid);
        }
        struct Peer {
            const char *name, *command, *window;  // the window: any name, found by the process
        };
        for (const Peer& peer : {Peer{"alacritty", "alacritty -e", "."}, Peer{"xterm", "xterm -e", "."}}) {
            if (run(std::string("command -v ") + peer.name).empty()) {
                floods.push_back({peer.name, std::nullopt});
                continue;
            }
            const int pid = start(std::string("exec ") + peer.command + " " + quote(flood.string()));
            const unsigned long window = find_window(s.display, pid, peer.window);
            if (window) resize(s, window);
            floods.push_back({peer.name, flood_in(s, pid, window, go)});
            stop(pid);
        }
        flood_verdict(std::string(generator).substr(0, 3), floods);
    }

    small_change(s, program_path, "a caret blinking",
                 "while :; do printf '\\033[?25l'; sleep 0.5; printf '\\033[?25h'; sleep 0.5; done\n", " (target: < 1 %)",
                 " (target: <= alacritty's 3 ms)");
    small_change(s, program_path, "one row rewritten", "while :; do printf '\\r%s' \"$(date +%T.%N)\"; sleep 0.5; done\n", "");
    factory_belt(s, program_path);
    games_settle(s, program_path);

    std::error_code ec;
    fs::remove_all(s.dir, ec);
    return 0;
}
