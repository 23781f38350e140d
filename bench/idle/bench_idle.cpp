// The real nuvrin_bees left alone under Xvfb with ten terminals at a prompt for 20 s: the frames it
// draws (the X server's damage reports on its window) and its CPU (target: no frame, under 1 %).
// Then htop refreshing in one of its terminals, against xterm showing the same htop for the same
// time (target: at most 3x xterm's CPU). Each figure is the program's own process only, never the
// shells' or htop's. Needs Xvfb, xdotool, xterm and htop (NB_SETUP_BENCH=1 bash scripts/setup.sh).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/shell.hpp"

// Last: Xlib's macros (None, Status, True) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nbtest::children_of;
using nbtest::quote;
using nbtest::run;
using nbtest::VirtualDisplay;
using nbtest::wait_for;

constexpr auto kMeasure = 20s;
constexpr int kTerminals = 10;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// User and system CPU time of the process (all its threads), in seconds.
double cpu_seconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Counts the frames a window presents: one damage report per frame (each report is taken back at
// once, so the next frame reports again).
class FrameCounter {
public:
    FrameCounter(const std::string& display, unsigned long window) : dpy_(XOpenDisplay(display.c_str())) {
        // A window gone with its damage (xterm at its end) is no reason to stop the benchmark.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        int error = 0;
        if (!dpy_ || !XDamageQueryExtension(dpy_, &event_base_, &error)) return;
        damage_ = XDamageCreate(dpy_, window, XDamageReportNonEmpty);
        XSync(dpy_, False);
    }
    ~FrameCounter() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return damage_ != 0; }
    // Takes the reports that came so far.
    void pump() {
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == event_base_ + XDamageNotify) {
                ++frames_;
                XDamageSubtract(dpy_, damage_, None, None);
            }
        }
    }
    void reset() {
        pump();
        frames_ = 0;
    }
    long frames() const { return frames_; }

private:
    ::Display* dpy_;
    int event_base_ = 0;
    Damage damage_ = 0;
    long frames_ = 0;
};

struct Figures {
    long frames = -1;
    double cpu_percent = 0;
};

// Frames and CPU of `pid` over the measuring time.
Figures measure(int pid, FrameCounter* counter) {
    if (counter) counter->reset();
    const double before = cpu_seconds(pid);
    const auto start = Clock::now();
    while (Clock::now() - start < kMeasure) {
        if (counter) counter->pump();
        std::this_thread::sleep_for(50ms);
    }
    Figures f;
    f.cpu_percent = 100 * (cpu_seconds(pid) - before) / std::chrono::duration<double>(Clock::now() - start).count();
    if (counter) {
        counter->pump();
        f.frames = counter->frames();
    }
    return f;
}

unsigned long find_window(const std::string& display, int pid, const std::string& name) {
    std::string w;
    wait_for([&] {
        w = run("DISPLAY=" + display + " xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name " +
                quote(name) + " 2>/dev/null | head -1");
        return !w.empty();
    });
    return w.empty() ? 0 : std::stoul(w);
}

int start(const std::string& command) { return std::atoi(run(command + " >/dev/null 2>&1 & echo $!").c_str()); }

void stop(int pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_for([&] { return ::kill(pid, 0) != 0; }, 10s)) ::kill(pid, SIGKILL);
}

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
                                        "], \"next\": " + std::to_string(kTerminals) + "}], \"active\": 0}\n");

    const int program = start("cd " + quote(dir.string()) + " && exec " + quote(program_path));
    const unsigned long window = find_window(display.name, program, "^NuvrinCode$");
    if (!window) {
        std::printf("bench_idle: the program's window did not show\n");
        stop(program);
        return 1;
    }
    // All shells up, then a few seconds for the launch's own animations to end.
    wait_for([&] { return children_of(program).size() >= std::size_t(kTerminals); }, 60s);
    std::this_thread::sleep_for(5s);
    FrameCounter frames(display.name, window);
    if (!frames.ok()) std::printf("bench_idle: no XDamage on the display: frames not counted\n");
    const Figures idle = measure(program, frames.ok() ? &frames : nullptr);
    std::printf("bench_idle: %d terminals at a prompt for %lld s: %ld frames, CPU %.2f %% (target: 0 frames, < 1 %%)\n",
                kTerminals, static_cast<long long>(kMeasure.count()), idle.frames, idle.cpu_percent);

    // htop in the focused terminal.
    run("DISPLAY=" + display.name + " timeout 20 xdotool type --window " + std::to_string(window) + " --delay 20 'htop' 2>/dev/null");
    run("DISPLAY=" + display.name + " timeout 10 xdotool key --window " + std::to_string(window) + " Return 2>/dev/null");
    std::this_thread::sleep_for(3s);
    const Figures busy = measure(program, frames.ok() ? &frames : nullptr);
    run("DISPLAY=" + display.name + " timeout 10 xdotool key --window " + std::to_string(window) + " q 2>/dev/null");

    // xterm with the same htop, alone on the display once the program is gone.
    stop(program);
    const int xterm = start("exec xterm -geometry 120x40 -e htop");
    const unsigned long xwin = find_window(display.name, xterm, "htop");
    std::optional<FrameCounter> xframes;
    if (xwin) xframes.emplace(display.name, xwin);
    std::this_thread::sleep_for(3s);
    const Figures base = measure(xterm, xframes && xframes->ok() ? &*xframes : nullptr);
    stop(xterm);

    std::printf("bench_idle: htop in one terminal: %ld frames, CPU %.2f %%; xterm with htop: %ld frames, CPU %.2f %%; "
                "ratio %.1fx (target: <= 3x)\n",
                busy.frames, busy.cpu_percent, base.frames, base.cpu_percent,
                base.cpu_percent > 0 ? busy.cpu_percent / base.cpu_percent : 0.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
