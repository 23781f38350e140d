// What a frame of the real nuvrin_bees costs under Xvfb (software GL) and openbox, against the
// terminals a user would compare it with, each window focused while it is measured:
// - `yes`, then `seq`, flooding a terminal for 8 s in ours (window 1152 x 778), then alacritty and
//   xterm sized to the columns and rows ours' terminal had (each checked with `stty size`): frames
//   presented (the X server's damage reports on each window, those under 2 ms apart taken as one
//   frame, counted alike for all) and CPU per
//   presented frame of the terminal's own process; for ours also the frames its log holds, since a
//   frame that changed no pixel is drawn but not presented (target: at least alacritty's frames
//   at no more of its CPU a frame);
// - the same floods on a 1920 x 1080 screen with ours maximized, the peers at ours' grid;
// - key to screen: an XTest key press to the first damage report on the window, 200 presses with
//   random pauses, in ours, alacritty and xterm at rest, in ours with the Game View playing
//   beside the terminal card, fed 5 calls a second, and in ours with a second terminal, not
//   shown, flooding (target: p50 and p99 at most alacritty's at rest, at most twice that with the
//   Game View playing, at most alacritty's with the hidden flood);
// - each main page (Bees, Game View, Files, Git, Settings) drawn whole every frame
//   (NB_FULL_REDRAW=1) while a terminal rewrites a row ten times a second: time and CPU a frame
//   and per pixel (target: under 16 ms a frame);
// - a caret blinking (a program hiding and showing the cursor twice a second) and one row
//   rewritten twice a second: the pixels each frame redrew, from the program's frame log when it
//   gives them, the X damage of a presented frame, and the time and CPU a frame takes;
// - the Factory game fed two calls a second: how far its belt moves in a second of real time
//   against its speed in game time, from the game's state in the test endpoints' report (target:
//   the same);
// - each game on the Game View fed three calls a second for 5 s, then left alone: the frames it
//   draws over the 5 s that start 10 s after the last call (target: 0);
// - a live resize, each window grown by 200 x 100 px in 100 `xdotool windowsize` steps over 2 s,
//   its terminal still: CPU over the drag, frames presented, and the time from the last step to
//   the last damage report (target: at most twice alacritty's); for ours also the CPU of a frame
//   drawn during the drag against one redrawn whole at rest at the last size, exposed by a window
//   put over it with every frame drawn whole (target: at most twice). `bench_frame_cost resize`
//   measures the resize alone.
// Every call goes through the real `bees hook --cli claude`, one process per call with a Claude
// Code PreToolUse payload, as the CLI runs it. Needs Xvfb and xdotool; openbox, alacritty and
// xterm are measured with when installed (NB_SETUP_BENCH=1 bash scripts/setup.sh), and a figure
// that needs a missing one says so.
// Arguments: the program's path (one with a slash), and the parts to run (flood, flood-full,
// keys, keys-hidden, change, factory, games, pages, resize); all of them when none is named.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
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
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr auto kFlood = 8s;
constexpr auto kChange = 10s;
constexpr int kKeySamples = 200;

bool installed(const std::string& tool) { return !run("command -v " + tool).empty(); }

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_script(const fs::path& p, const std::string& body) {
    write(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

struct Setup {
    std::string display;
    fs::path dir, bees_home, project;
    bool window_manager = false;
};

void resize(const Setup& s, unsigned long window) {
    run("DISPLAY=" + s.display + " timeout 10 xdotool windowsize --sync " + std::to_string(window) + " " + std::to_string(kWidth) + " " +
        std::to_string(kHeight) + " 2>/dev/null");
}

// Raises the window and gives it the keyboard, as a click on it would under the window manager.
void focus(const Setup& s, unsigned long window) {
    run("DISPLAY=" + s.display + " timeout 10 xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
}

// The window's size as the X server has it.
std::pair<int, int> window_size(const Setup& s, unsigned long window) {
    Display* d = XOpenDisplay(s.display.c_str());
    if (!d) return {0, 0};
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(d, window, &a) != 0;
    XCloseDisplay(d);
    return ok ? std::pair{a.width, a.height} : std::pair{0, 0};
}

// Maximized by the window manager, as its title bar's button does (without one: the screen's
// size); until the window took its new size.
void maximize(const Setup& s, unsigned long window) {
    if (!s.window_manager) {
        run("DISPLAY=" + s.display + " timeout 10 xdotool windowsize --sync " + std::to_string(window) + " " +
            std::to_string(kScreenWidth) + " " + std::to_string(kScreenHeight) + " 2>/dev/null");
        return;
    }
    if (Display* d = XOpenDisplay(s.display.c_str())) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // add
        e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        e.xclient.data.l[3] = 1;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(d);
        XCloseDisplay(d);
    }
    wait_for([&] { return window_size(s, window).first >= kScreenWidth - 16; }, 10s);
}

// The hive of the program's one terminal, where `bees hook` run in it appends.
fs::path hive(const Setup& s) { return s.bees_home / "hives" / "cost-1-1"; }

// Feeds the terminal's hive `per_second` calls a second through the real `bees hook`, one
// process per call with a PreToolUse payload on its input, until stopped; the calls it started.
class HookFeed {
public:
    HookFeed(const Setup& s, double per_second) : thread_([this, &s, per_second] {
        const auto from = Clock::now();
        while (!stop_) {
            const auto due = long(std::chrono::duration<double>(Clock::now() - from).count() * per_second) + 1;
            for (; calls_ < due; ++calls_) call(s, calls_);
            std::this_thread::sleep_for(20ms);
        }
    }) {}
    ~HookFeed() { finish(); }
    long finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return calls_;
    }

private:
    static void call(const Setup& s, long n) {
        const std::string file = (s.project / ("src/f" + std::to_string(n % 200) + ".cpp")).string();
        const std::string payload = "{\"session_id\":\"bench\",\"transcript_path\":\"" + (s.dir / "transcript.jsonl").string() +
                                    "\",\"cwd\":\"" + s.project.string() + "\",\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"" +
                                    (n % 3 ? "Read" : "Edit") + "\",\"tool_input\":{\"file_path\":\"" + file +
                                    "\"},\"tool_use_id\":\"toolu_bench_" + std::to_string(n) + "\"}\n";
        start("printf '%s' " + quote(payload) + " | BEES_HIVE=" + quote(hive(s).string()) + " exec " + quote(NB_BEES) +
              " hook --cli claude");
    }
    std::atomic<bool> stop_ = false;
    long calls_ = 0;
    std::thread thread_;
};

// The calls the hook wrote into the terminal's hive so far.
long hive_calls(const Setup& s) { return static_cast<long>(benchsupport::logged_frame_count((hive(s) / "trace.jsonl").string())); }

// Starts the program with its terminals running `shell` (a script) on `tab`; its pid and window,
// sized (or maximized) and focused.
struct Program {
    int pid = 0;
    unsigned long window = 0;
    std::string frame_log;
};
struct Launch {
    std::string game_mode = "westworld";
    std::string endpoints;
    std::string env;  // more of the program's environment, as NAME=value words
    bool maximized = false;
    int terminals = 1;  // the first is shown; the others are the project's too, not shown
    static Launch game(std::string mode, std::string endpoints = "") {
        Launch l;
        l.game_mode = std::move(mode), l.endpoints = std::move(endpoints);
        return l;
    }
    static Launch with_env(std::string env) {
        Launch l;
        l.env = std::move(env);
        return l;
    }
    static Launch sized(bool maximized, int terminals = 1) {
        Launch l;
        l.maximized = maximized, l.terminals = terminals;
        return l;
    }
};
Program start_program(const Setup& s, const std::string& program_path, const fs::path& shell, const std::string& tab,
                      const Launch& launch = {}) {
    write(s.bees_home / "settings.json", "{\"terminal\": {\"shell\": {\"program\": \"" + shell.string() + "\"}}}\n");
    std::string panes;
    for (int i = 1; i <= launch.terminals; ++i) panes += std::string(i > 1 ? ", " : "") + "\"cost-1-" + std::to_string(i) + "\"";
    write(s.bees_home / "state.json", "{\"projects\": [{\"root\": \"" + s.project.string() + "\", \"panes\": [" + panes +
                                          "], \"next\": " + std::to_string(launch.terminals) + "}], \"active\": 0, \"tab\": \"" +
                                          tab + "\", \"game_mode\": \"" + launch.game_mode + "\"}\n");
    std::error_code ec;
    fs::remove(hive(s) / "trace.jsonl", ec);
    Program p;
    p.frame_log = (s.dir / ("frames-" + tab + ".log")).string();
    fs::remove(p.frame_log, ec);
    std::string env = "NB_FRAME_LOG=" + quote(p.frame_log);
    if (!launch.endpoints.empty()) env += " BEES_TEST_ENDPOINTS=" + quote(launch.endpoints);
    if (!launch.env.empty()) env += " " + launch.env;
    p.pid = start("cd " + quote(s.dir.string()) + " && " + env + " exec " + quote(program_path));
    p.window = find_window(s.display, p.pid, "^NuvrinCode$");
    if (p.window) {
        if (launch.maximized) maximize(s, p.window);
        else resize(s, p.window);
        focus(s, p.window);
    }
    return p;
}

// A terminal of a peer running `script`, at `grid` (columns x rows) when known; its pid and window.
struct Peer {
    std::string name;
    int pid = 0;
    unsigned long window = 0;
};
Peer start_peer(const Setup& s, const std::string& name, const fs::path& script, std::optional<std::pair<int, int>> grid) {
    Peer p{name};
    std::string command;
    if (name == "alacritty") {
        command = "alacritty";
        if (grid)
            command += " -o window.dimensions.columns=" + std::to_string(grid->first) +
                       " -o window.dimensions.lines=" + std::to_string(grid->second);
    } else {
        command = "xterm";
        if (grid) command += " -geometry " + std::to_string(grid->first) + "x" + std::to_string(grid->second);
    }
    p.pid = start("exec " + command + " -e " + quote(script.string()));
    p.window = find_window(s.display, p.pid, ".");
    if (p.window) {
        if (!grid) resize(s, p.window);
        focus(s, p.window);
    }
    return p;
}

// `stty size` as written to `file` by a script in a terminal: columns and rows.
std::optional<std::pair<int, int>> grid_in(const fs::path& file) {
    int rows = 0, cols = 0;
    if (std::sscanf(read(file).c_str(), "%d %d", &rows, &cols) != 2 || rows <= 0 || cols <= 0) return std::nullopt;
    return std::pair{cols, rows};
}

std::string grid_text(const std::optional<std::pair<int, int>>& g) {
    return g ? std::to_string(g->first) + "x" + std::to_string(g->second) : std::string("?x?");
}

// A flood in one terminal, from the moment the go file appears: `yes` (every line the same, so
// after the first screen a scroll changes no pixel) or `seq` (every line new).
struct Flood {
    std::string name;
    std::optional<Figures> figures;
    std::optional<std::pair<int, int>> grid;
    long drawn = -1;  // ours: the frames its log holds, presented or not
    std::string missing;
};

// The grid is taken when the flood starts, after the window took its size.
std::string flood_script(const fs::path& go, const fs::path& size, const std::string& flood) {
    return "while [ ! -e " + quote(go.string()) + " ]; do sleep 0.05; done\nstty size > " + quote(size.string()) + "\nexec " + flood + "\n";
}

std::optional<Figures> flood_in(const Setup& s, int pid, unsigned long window, const fs::path& go, const std::string& log = "",
                                long* drawn = nullptr) {
    if (!window) return std::nullopt;
    FrameCounter counter(s.display, window);
    if (!counter.ok()) return std::nullopt;
    std::this_thread::sleep_for(4s);  // the window's first frames and the launch's animations
    focus(s, window);
    const std::size_t from = log.empty() ? 0 : benchsupport::logged_frame_count(log);
    write(go, "");
    const Figures f = benchsupport::measure(pid, &counter, kFlood);
    if (drawn && !log.empty()) *drawn = static_cast<long>(benchsupport::logged_frame_count(log) - from);
    fs::remove(go);
    return f;
}

std::string flood_text(const Flood& f) {
    if (!f.missing.empty()) return f.name + " " + f.missing;
    if (!f.figures || f.figures->frames < 0) return f.name + " n/a (no window or no XDamage)";
    char buf[240];
    std::snprintf(buf, sizeof buf, "%s %s: %ld presented (%ld damage reports), %.1f ms of CPU a presented frame", f.name.c_str(),
                  grid_text(f.grid).c_str(), f.figures->frames, f.figures->reports, f.figures->cpu_ms_per_frame());
    std::string out = buf;
    if (f.drawn >= 0) out += " (" + std::to_string(f.drawn) + " drawn)";
    return out;
}

// Ours against alacritty, frames counted alike (the X server's damage reports on each window).
void flood_verdict(const Setup& s, const std::string& name, const std::vector<Flood>& floods, std::pair<int, int> window,
                   bool maximized) {
    std::string line;
    for (const Flood& f : floods) line += (line.empty() ? "" : "; ") + flood_text(f);
    const Flood& ours = floods[0];
    const Flood& alacritty = floods[1];
    std::string verdict = "n/a";
    if (ours.figures && alacritty.figures && ours.figures->frames > 0 && alacritty.figures->frames > 0) {
        const double frames = double(ours.figures->frames) / double(alacritty.figures->frames);
        const double cpu = ours.figures->cpu_ms_per_frame() / alacritty.figures->cpu_ms_per_frame();
        char buf[200];
        std::snprintf(buf, sizeof buf, "%.2fx alacritty's presented frames (target: >= 1x%s) at %.2fx its CPU a presented frame (target: "
                      "<= 1x%s)%s",
                      frames, frames >= 1 ? ", met" : ", missed", cpu, cpu <= 1 ? ", met" : ", missed",
                      ours.grid == alacritty.grid ? "" : "; the grids differ");
        verdict = buf;
    }
    const std::string screen = maximized ? " maximized on the " + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + " screen" : "";
    std::printf("bench_frame_cost: %s flood for %lld s, %s, ours' window %dx%d%s: %s; ours %s\n", name.c_str(),
                static_cast<long long>(kFlood.count()), s.window_manager ? "openbox, each window focused" : "no window manager (openbox not installed)",
                window.first, window.second, screen.c_str(), line.c_str(), verdict.c_str());
}

// Key to screen in the focused `window`, whose terminal runs `cat` into `keys`: 200 presses, an
// `a` and a BackSpace in turn, with random pauses between.
struct Latency {
    std::vector<double> ms;  // sorted
    long lost = 0;           // presses with no damage within 2 s
    double idle_per_second = 0;
    bool reached = false;  // the typed text came into the terminal's program
    double at(double q) const { return ms.empty() ? 0 : ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; }
};

// With `echo`, a press is on screen once that box's pixels changed, not with the first report.
std::optional<Latency> key_latency(const Setup& s, unsigned long window, const fs::path& keys,
                                   std::optional<FrameCounter::Box> echo = std::nullopt) {
#if NB_BENCH_XTEST
    FrameCounter counter(s.display, window);
    if (!counter.ok()) return std::nullopt;
    focus(s, window);
    // What the window presents when nobody types: a damage report that is not the key's echo
    // would be counted as one.
    counter.reset();
    // Taken as they come: the display sends the next report only once the last is taken back.
    for (const auto until = Clock::now() + 2s; Clock::now() < until;)
        counter.wait_frame(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) + 1ms);
    Latency l;
    l.idle_per_second = double(counter.frames()) / 2.0;
    std::mt19937 random(113);
    std::uniform_int_distribution<int> pause(60, 260);
    for (int i = 0; i < kKeySamples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const auto ms = benchsupport::key_to_screen(counter, i % 2 ? XK_BackSpace : XK_a, echo);
        if (ms) l.ms.push_back(*ms);
        else ++l.lost;
    }
    std::sort(l.ms.begin(), l.ms.end());
    std::this_thread::sleep_for(300ms);
    run("DISPLAY=" + s.display + " timeout 10 xdotool type --delay 30 ok 2>/dev/null; DISPLAY=" + s.display +
        " timeout 10 xdotool key Return 2>/dev/null");
    l.reached = wait_for([&] { return read(keys).find("ok") != std::string::npos; }, 5s);
    return l;
#else
    (void)s, (void)window, (void)keys, (void)echo;
    return std::nullopt;
#endif
}

#if NB_BENCH_XTEST
// Where ours' terminal shows an `a` typed and taken back, learnt while the window is otherwise
// still; none when that is not a small part of the window.
std::optional<FrameCounter::Box> learn_echo(const Setup& s, unsigned long window) {
    FrameCounter counter(s.display, window);
    if (!counter.ok()) return std::nullopt;
    focus(s, window);
    std::this_thread::sleep_for(500ms);
    const FrameCounter::Box box = benchsupport::echo_box(counter, XK_a).unite(benchsupport::echo_box(counter, XK_BackSpace));
    XWindowAttributes at;
    if (box.empty() || !XGetWindowAttributes(counter.display(), window, &at)) return std::nullopt;
    if (box.area() > 0.05 * double(at.width) * double(at.height)) return std::nullopt;
    return box;
}
#endif

std::string latency_text(const std::string& name, const std::optional<Latency>& l) {
    if (!l) return name + " n/a";
    char buf[300];
    std::snprintf(buf, sizeof buf, "%s p50 %.1f / p95 %.1f / p99 %.1f / max %.1f ms (%zu of %d shown%s; %.1f damage reports a second idle%s)",
                  name.c_str(), l->at(0.5), l->at(0.95), l->at(0.99), l->ms.empty() ? 0 : l->ms.back(), l->ms.size(), kKeySamples,
                  l->lost ? (", " + std::to_string(l->lost) + " never").c_str() : "", l->idle_per_second,
                  l->reached ? "" : "; the typed text did not reach the terminal");
    return buf;
}

std::string ratio_text(const std::optional<Latency>& ours, const std::optional<Latency>& alacritty, double allowed) {
    if (!ours || !alacritty || ours->ms.empty() || alacritty->ms.empty()) return "n/a";
    const double p50 = ours->at(0.5) / alacritty->at(0.5), p99 = ours->at(0.99) / alacritty->at(0.99);
    char buf[200];
    std::snprintf(buf, sizeof buf, "p50 %.2fx / p99 %.2fx alacritty's at rest (target: <= %.0fx, %s)", p50, p99, allowed,
                  p50 <= allowed && p99 <= allowed ? "met" : "missed");
    return buf;
}

#if NB_BENCH_XTEST
// A script that copies what is typed into the file `keys-NAME`; its path and the file's.
std::pair<fs::path, fs::path> cat_script(const Setup& s, const std::string& name, const std::string& before = "") {
    const fs::path keys = s.dir / ("keys-" + name), script = s.dir / ("cat-" + name + ".sh");
    std::error_code ec;
    fs::remove(keys, ec);
    write_script(script, before + "exec cat > " + quote(keys.string()) + "\n");
    return std::pair{script, keys};
}

std::optional<Latency> peer_latency(const Setup& s, const std::string& name) {
    const auto [script, keys] = cat_script(s, name);
    Peer p = start_peer(s, name, script, std::nullopt);
    std::this_thread::sleep_for(2s);
    std::optional<Latency> l;
    if (p.window) l = key_latency(s, p.window, keys);
    stop(p.pid);
    return l;
}
#endif

// At rest in ours and the peers, then ours with the Game View playing (`playing`), and ours with
// a second terminal flooding where it is not shown (`hidden_flood`; alacritty at rest measured
// for it alone when `playing` is not asked).
void key_to_screen(const Setup& s, const std::string& program_path, bool playing_too, bool hidden_flood) {
#if !NB_BENCH_XTEST
    (void)s, (void)program_path, (void)playing_too, (void)hidden_flood;
    std::printf("bench_frame_cost: key to screen: not measured, built without XTest (libxtst-dev)\n");
    return;
#else
    std::optional<Latency> ours, alacritty, playing;
    std::vector<std::string> lines;
    if (playing_too) {
        const auto [script, keys] = cat_script(s, "ours");
        Program p = start_program(s, program_path, script, "files");
        std::this_thread::sleep_for(4s);
        if (p.window) ours = key_latency(s, p.window, keys);
        stop(p.pid);
        lines.push_back(latency_text("ours", ours));
    }
    for (const char* name : {"alacritty", "xterm"}) {
        if (!playing_too && std::string(name) != "alacritty") continue;
        if (!installed(name)) {
            lines.push_back(std::string(name) + " not installed");
            continue;
        }
        std::optional<Latency> l = peer_latency(s, name);
        if (std::string(name) == "alacritty") alacritty = l;
        lines.push_back(latency_text(name, l));
    }
    std::string all;
    for (const auto& l : lines) all += (all.empty() ? "" : "; ") + l;
    if (playing_too)
        std::printf("bench_frame_cost: key to screen at rest (XTest press to the first X damage on the focused window, %d presses, "
                    "%s): %s; ours %s\n",
                    kKeySamples, s.window_manager ? "openbox" : "no window manager", all.c_str(), ratio_text(ours, alacritty, 1).c_str());
    else
        std::printf("bench_frame_cost: key to screen at rest (XTest press to the first X damage on the focused window, %d presses, "
                    "%s): %s\n",
                    kKeySamples, s.window_manager ? "openbox" : "no window manager", all.c_str());
    std::fflush(stdout);

    // Ours again with the Game View playing beside the terminal card.
    if (playing_too) {
        const auto [script, keys] = cat_script(s, "playing");
        Program p = start_program(s, program_path, script, "game", Launch::game("westworld"));
        std::this_thread::sleep_for(4s);
        long calls = 0, written = 0;
        // While the game plays, the first report after a press is mostly a frame of the game that
        // was under way, which also covers the terminal card: the press is on screen once the
        // pixels where its echo shows changed.
        std::optional<FrameCounter::Box> echo;
        if (p.window) echo = learn_echo(s, p.window);
        if (p.window && echo) {
            HookFeed feed(s, 5);
            std::this_thread::sleep_for(3s);  // the game under way
            playing = key_latency(s, p.window, keys, echo);
            calls = feed.finish();
            std::this_thread::sleep_for(500ms);
            written = hive_calls(s);
        }
        stop(p.pid);
        std::printf("bench_frame_cost: key to screen with the Game View playing beside the terminal card (5 calls a second through "
                    "`bees hook`, %ld calls, %ld in the hive; XTest press to the first X damage after which its echo shows%s): %s; ours %s\n",
                    calls, written, echo ? "" : ", which was not found", latency_text("ours", playing).c_str(),
                    ratio_text(playing, alacritty, 2).c_str());
        std::fflush(stdout);
    }

    // Ours with the project's second terminal, not shown, running `yes` all along: the shown one
    // takes the keys.
    if (hidden_flood) {
        const fs::path flooding = s.dir / "hidden-flooding";
        std::error_code ec;
        fs::remove(flooding, ec);
        const auto [script, keys] = cat_script(
            s, "hidden", "case \"$BEES_HIVE\" in\n*/cost-1-2) stty size > " + quote(flooding.string()) + "; exec yes ;;\nesac\n");
        Program p = start_program(s, program_path, script, "files", Launch::sized(false, 2));
        std::this_thread::sleep_for(4s);
        std::optional<Latency> hidden;
        double cpu_percent = 0;
        if (p.window) {
            const double before = benchsupport::cpu_seconds(p.pid);
            const auto from = Clock::now();
            hidden = key_latency(s, p.window, keys);
            cpu_percent = 100 * (benchsupport::cpu_seconds(p.pid) - before) / std::chrono::duration<double>(Clock::now() - from).count();
        }
        stop(p.pid);
        std::printf("bench_frame_cost: key to screen with a second terminal of ours flooding (`yes`) where it is not shown "
                    "(%s; ours at %.0f %% CPU meanwhile): %s; ours %s\n",
                    fs::exists(flooding) ? "its flood ran" : "its flood did not start", cpu_percent,
                    latency_text("ours", hidden).c_str(), ratio_text(hidden, alacritty, 1).c_str());
    }
#endif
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
    Program p = start_program(s, program_path, shell, "game", Launch::game("factory", endpoints.string()));
    if (!p.window) {
        std::printf("bench_frame_cost: factory: the program's window did not show\n");
        stop(p.pid);
        return;
    }
    HookFeed feed(s, 2);
    const auto from = Clock::now();
    auto report = [&] {
        std::ifstream in(game_file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The belt up to speed, then its travel summed from the reports: speed times the game time
    // between two of them (the game's clock moves back to 0 now and then: that step is left out).
    while (Clock::now() - from < 8s) std::this_thread::sleep_for(50ms);
    std::optional<double> last_clock;
    double game_seconds = 0, travel = 0;
    const auto measured_from = Clock::now();
    while (Clock::now() - measured_from < 10s) {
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
    feed.finish();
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
        Program p = start_program(s, program_path, shell, "game", Launch::game(game));
        FrameCounter counter(s.display, p.window);
        if (!p.window || !counter.ok()) {
            std::printf("bench_frame_cost: %s: the program's window did not show, or no XDamage\n", game);
            stop(p.pid);
            return;
        }
        std::this_thread::sleep_for(4s);  // the window's first frames and the launch's animations
        focus(s, p.window);
        const std::size_t before = benchsupport::logged_frame_count(p.frame_log);
        long calls = 0;
        {
            HookFeed feed(s, 3);
            std::this_thread::sleep_for(5s);
            calls = feed.finish();
        }
        const auto fed = static_cast<long>(benchsupport::logged_frame_count(p.frame_log) - before);
        std::this_thread::sleep_for(10s);
        const std::size_t logged = benchsupport::logged_frame_count(p.frame_log);
        const Figures f = benchsupport::measure(p.pid, &counter, 5s);
        const auto drawn = static_cast<long>(benchsupport::logged_frame_count(p.frame_log) - logged);
        const long written = hive_calls(s);
        stop(p.pid);
        line += (line.empty() ? "" : ", ") + std::string(game) + " " + std::to_string(f.frames) + " presented / " + std::to_string(drawn) +
                " drawn (" + std::to_string(fed) + " drawn while fed " + std::to_string(calls) + " calls, " +
                std::to_string(written) + " in the hive)";
        total += std::max(f.frames, 0L) + drawn;
    }
    std::printf("bench_frame_cost: each game fed 3 calls a second for 5 s, frames over the 5 s from 10 s after the last call: %s "
                "(target: 0%s)\n",
                line.c_str(), total == 0 ? ", met" : "");
}

// A live resize: the window grown by 200 x 100 px over 2 s in 100 steps of one `xdotool
// windowsize` process, as a drag of its corner would, the terminal still (its cursor hidden).
constexpr int kResizeSteps = 100, kResizeWidth = 200, kResizeHeight = 100;
constexpr auto kResizeStep = 20ms;

struct Resize {
    std::string name;
    std::string missing;
    double cpu_seconds = -1;  // the process's, from the first step to the last
    long frames = -1;         // presented over the drag
    double settle_ms = -1;    // the last step to the last damage report on the window
    // Ours: CPU a frame drawn during the drag, and a frame redrawn whole at rest at the last size
    // (the process's CPU, so that the software GL's threads count whenever they draw).
    double drag_frame_ms = -1, repeat_frame_ms = -1;
};

// Redraws the window whole at its size, in a program that draws every frame whole: a window put
// over it and taken away exposes it, a frame of the same size drawn again. Five times, a while
// apart.
void expose_whole(const Setup& s, unsigned long window) {
    ::Display* d = XOpenDisplay(s.display.c_str());
    if (!d) return;
    XWindowAttributes at;
    if (XGetWindowAttributes(d, window, &at)) {
        for (int i = 0; i < 5; ++i) {
            XSetWindowAttributes set;
            set.override_redirect = True;
            const Window cover = XCreateWindow(d, window, 0, 0, static_cast<unsigned>(at.width), static_cast<unsigned>(at.height), 0,
                                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &set);
            XMapRaised(d, cover);
            XSync(d, False);
            std::this_thread::sleep_for(50ms);
            XDestroyWindow(d, cover);
            XSync(d, False);
            std::this_thread::sleep_for(400ms);
        }
    }
    XCloseDisplay(d);
}

void drag_in(const Setup& s, int pid, unsigned long window, Resize& r, const std::string& log = "") {
    FrameCounter counter(s.display, window);
    if (!counter.ok()) {
        r.missing = "n/a (no window or no XDamage)";
        return;
    }
    std::this_thread::sleep_for(4s);  // the window's first frames and the launch's animations
    focus(s, window);
    std::this_thread::sleep_for(1s);
    std::string steps;
    for (int i = 1; i <= kResizeSteps; ++i)
        steps += " windowsize " + std::to_string(window) + " " + std::to_string(kWidth + kResizeWidth * i / kResizeSteps) + " " +
                 std::to_string(kHeight + kResizeHeight * i / kResizeSteps) + (i < kResizeSteps ? " sleep " + std::to_string(kResizeStep.count() / 1000.0) : "");
    counter.reset();
    const std::size_t from = log.empty() ? 0 : benchsupport::logged_frame_count(log);
    const double cpu_before = benchsupport::cpu_seconds(pid);
    // The steps run in a thread of their own so that the reports are taken as they come.
    std::atomic<bool> dragging = true;
    Clock::time_point last_step;
    std::thread drag([&] {
        run("DISPLAY=" + s.display + " timeout 20 xdotool" + steps + " 2>/dev/null");
        last_step = Clock::now();
        dragging = false;
    });
    while (dragging) counter.wait_frame(5ms);
    drag.join();
    r.cpu_seconds = benchsupport::cpu_seconds(pid) - cpu_before;
    counter.pump();
    r.frames = counter.frames();
    const std::size_t dragged = log.empty() ? 0 : benchsupport::logged_frame_count(log);
    // Settled: a second with no report, within 5 s.
    const auto limit = Clock::now() + 5s;
    while (Clock::now() < limit && counter.wait_frame(1000ms)) {
    }
    r.settle_ms = std::max(0.0, std::chrono::duration<double, std::milli>(counter.last_taken() - last_step).count());
    if (log.empty()) return;
    long drawn = 0;
    for (const auto& f : benchsupport::logged_frames(log, from, dragged))
        if (f.pixels && *f.pixels > 0) ++drawn;
    if (drawn > 0) r.drag_frame_ms = 1000 * r.cpu_seconds / double(drawn);
    const std::size_t rest = benchsupport::logged_frame_count(log);
    const double whole = double(kWidth + kResizeWidth) * double(kHeight + kResizeHeight);
    const double cpu_rest = benchsupport::cpu_seconds(pid);
    expose_whole(s, window);
    std::this_thread::sleep_for(500ms);
    const double cpu_repeats = benchsupport::cpu_seconds(pid) - cpu_rest;
    long repeats = 0;
    for (const auto& f : benchsupport::logged_frames(log, rest))
        if (f.pixels && *f.pixels >= whole) ++repeats;
    if (repeats > 0) r.repeat_frame_ms = 1000 * cpu_repeats / double(repeats);
}

std::string resize_text(const Resize& r) {
    if (!r.missing.empty()) return r.name + " " + r.missing;
    char buf[240];
    std::snprintf(buf, sizeof buf, "%s: %.2f s of CPU, %ld frames presented, settled %.0f ms after the last step", r.name.c_str(), r.cpu_seconds,
                  r.frames, r.settle_ms);
    std::string out = buf;
    if (r.drag_frame_ms >= 0) {
        std::snprintf(buf, sizeof buf, ", %.1f ms of CPU a frame drawn during the drag against %.1f ms a frame redrawn whole at rest",
                      r.drag_frame_ms, r.repeat_frame_ms);
        out += buf;
    }
    return out;
}

void live_resize(const Setup& s, const std::string& program_path) {
    const fs::path still = s.dir / "still.sh";
    write_script(still, "printf '\\033[?25lready\\n'\nexec sleep 1000\n");
    std::vector<Resize> all;
    {
        Resize ours;
        ours.name = "ours";
        // Drawn whole every frame, as every frame of the drag is anyway: the exposes at rest after
        // it, which only present the frame kept otherwise, then redraw the window as a repeat frame.
        Program p = start_program(s, program_path, still, "files", Launch::with_env("NB_FULL_REDRAW=1"));
        if (p.window) drag_in(s, p.pid, p.window, ours, p.frame_log);
        else ours.missing = "n/a (no window)";
        stop(p.pid);
        all.push_back(ours);
    }
    for (const char* name : {"alacritty", "xterm"}) {
        Resize r;
        r.name = name;
        if (!installed(name)) {
            r.missing = "not installed";
            all.push_back(r);
            continue;
        }
        Peer p = start_peer(s, name, still, std::nullopt);
        if (p.window) drag_in(s, p.pid, p.window, r);
        else r.missing = "n/a (no window)";
        stop(p.pid);
        all.push_back(r);
    }
    std::string line;
    for (const Resize& r : all) line += (line.empty() ? "" : "; ") + resize_text(r);
    const Resize &ours = all[0], &alacritty = all[1];
    std::string verdict;
    char buf[200];
    if (ours.drag_frame_ms > 0 && ours.repeat_frame_ms > 0) {
        const double x = ours.drag_frame_ms / ours.repeat_frame_ms;
        std::snprintf(buf, sizeof buf, "a frame during the drag %.2fx the CPU of one redrawn whole at rest (target: <= 2x, %s)", x, x <= 2 ? "met" : "missed");
        verdict = buf;
    } else {
        verdict = "frame cost n/a";
    }
    if (ours.missing.empty() && alacritty.missing.empty() && alacritty.settle_ms >= 0) {
        const double x = ours.settle_ms / std::max(alacritty.settle_ms, 1.0);
        std::snprintf(buf, sizeof buf, "; settled %.2fx alacritty's time (target: <= 2x, %s); %.2fx its CPU over the drag", x,
                      x <= 2 ? "met" : "missed", ours.cpu_seconds / std::max(alacritty.cpu_seconds, 0.01));
        verdict += buf;
    } else {
        verdict += "; settle against alacritty n/a";
    }
    std::printf("bench_frame_cost: live resize, %dx%d grown by %dx%d in %d `xdotool windowsize` steps over %.1f s (%s): %s; ours %s\n", kWidth,
                kHeight, kResizeWidth, kResizeHeight, kResizeSteps, kResizeSteps * kResizeStep.count() / 1000.0,
                s.window_manager ? "openbox" : "no window manager", line.c_str(), verdict.c_str());
}

// Each main page drawn whole every frame (NB_FULL_REDRAW=1), a terminal row rewritten ten
// times a second giving it frames: time and CPU a frame, and per pixel of the window.
void pages(const Setup& s, const std::string& program_path) {
    const fs::path shell = s.dir / "row-fast.sh";
    write_script(shell, "while :; do printf '\\r%s' \"$(date +%T.%N)\"; sleep 0.1; done\n");
    struct Page {
        const char* name;
        const char* tab;
        bool settings;  // opened over the tab with its key
    };
    std::string line;
    bool all_met = true;
    for (const Page& page : {Page{"Bees", "bees", false}, Page{"Game View", "game", false}, Page{"Files", "files", false},
                             Page{"Git", "git", false}, Page{"Settings", "files", true}}) {
        Program p = start_program(s, program_path, shell, page.tab, Launch::with_env("NB_FULL_REDRAW=1"));
        if (!p.window) {
            stop(p.pid);
            line += (line.empty() ? "" : "; ") + std::string(page.name) + " n/a (no window)";
            all_met = false;
            continue;
        }
        FrameCounter counter(s.display, p.window);
        std::this_thread::sleep_for(4s);  // the window's first frames and the launch's animations
        if (page.settings) {
            run("DISPLAY=" + s.display + " timeout 10 xdotool key ctrl+comma 2>/dev/null");
            std::this_thread::sleep_for(2s);
        }
        const auto [width, height] = window_size(s, p.window);
        const std::size_t from = benchsupport::logged_frame_count(p.frame_log);
        const Figures f = benchsupport::measure(p.pid, counter.ok() ? &counter : nullptr, 5s);
        const auto frames = benchsupport::logged_frames(p.frame_log, from);
        stop(p.pid);
        std::vector<double> totals;
        for (const auto& fr : frames) totals.push_back(fr.total_ms);
        std::sort(totals.begin(), totals.end());
        char buf[300];
        if (totals.empty()) {
            std::snprintf(buf, sizeof buf, "%s no frames drawn", page.name);
            all_met = false;
        } else {
            const double p50 = totals[totals.size() / 2], pixels = double(width) * double(height);
            all_met = all_met && p50 < 16;
            std::snprintf(buf, sizeof buf, "%s %zu frames, p50 %.1f ms (%.1f ms of CPU a frame, %.1f ns a pixel), longest %.1f ms%s",
                          page.name, totals.size(), p50, 1000 * f.cpu_seconds / double(totals.size()),
                          pixels > 0 ? 1e6 * p50 / pixels : 0.0, totals.back(), p50 < 16 ? "" : " (missed)");
        }
        line += (line.empty() ? "" : "; ") + std::string(buf);
    }
    std::printf("bench_frame_cost: each main page drawn whole every frame (NB_FULL_REDRAW=1, window %dx%d, a terminal row rewritten "
                "10 times a second): %s (target: under 16 ms a frame%s)\n",
                kWidth, kHeight, line.c_str(), all_met ? ", met" : "");
}

// `yes`, then `seq`: ours, then each peer alone on the display at ours' grid.
void floods(const Setup& s, const std::string& program_path, bool maximized) {
    const fs::path go = s.dir / "go";
    for (const char* generator : {"yes", "seq 1 1000000000"}) {
        std::vector<Flood> floods;
        std::optional<std::pair<int, int>> grid;
        std::pair<int, int> window{kWidth, kHeight};
        {
            const fs::path flood = s.dir / "flood-ours.sh", size = s.dir / "size-ours";
            fs::remove(size);
            write_script(flood, flood_script(go, size, generator));
            Program p = start_program(s, program_path, flood, "files", Launch::sized(maximized));
            if (p.window) window = window_size(s, p.window);
            Flood ours;
            ours.name = "ours";
            ours.figures = flood_in(s, p.pid, p.window, go, p.frame_log, &ours.drawn);
            ours.grid = grid = grid_in(size);
            floods.push_back(ours);
            stop(p.pid);
        }
        for (const char* name : {"alacritty", "xterm"}) {
            Flood f;
            f.name = name;
            if (!installed(name)) {
                f.missing = "not installed";
                floods.push_back(f);
                continue;
            }
            const fs::path flood = s.dir / ("flood-" + std::string(name) + ".sh"), size = s.dir / ("size-" + std::string(name));
            fs::remove(size);
            write_script(flood, flood_script(go, size, generator));
            Peer peer = start_peer(s, name, flood, grid);
            f.figures = flood_in(s, peer.pid, peer.window, go);
            f.grid = grid_in(size);
            floods.push_back(f);
            stop(peer.pid);
        }
        flood_verdict(s, std::string(generator).substr(0, 3), floods, window, maximized);
        std::fflush(stdout);
    }
}

}  // namespace

// The program measured: the one built beside this benchmark, or the path given.
int main(int argc, char** argv) {
    std::string program_path = NB_PROGRAM;
    const std::set<std::string> known{"flood", "flood-full", "keys", "keys-hidden", "change", "factory", "games", "pages", "resize"};
    std::set<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.find('/') != std::string::npos) {
            program_path = a;
        } else if (known.count(a)) {
            parts.insert(a);
        } else {
            std::printf("bench_frame_cost: no part named %s (flood, flood-full, keys, keys-hidden, change, factory, games, pages, resize)\n",
                        a.c_str());
            return 2;
        }
    }
    auto wanted = [&](const char* part) { return parts.empty() || parts.count(part) > 0; };
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!installed(tool)) {
            std::printf("bench_frame_cost: skipped, %s is missing (NB_SETUP_BENCH=1 bash scripts/setup.sh)\n", tool);
            return 0;
        }
    nbtest::VirtualDisplay display(600, kScreenWidth, kScreenHeight);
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

    // Every window under one window manager, as a user has them: without one, a window that
    // never had the focus presents far fewer frames.
    int window_manager = 0;
    if (installed("openbox")) {
        window_manager = start("exec openbox --sm-disable");
        s.window_manager = wait_for([&] { return !run("DISPLAY=" + s.display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -i window").empty(); }, 10s);
        if (!s.window_manager) std::this_thread::sleep_for(2s);
        s.window_manager = ::kill(window_manager, 0) == 0;
    }
    if (!s.window_manager)
        std::printf("bench_frame_cost: openbox not installed: every figure below is taken without a window manager\n");

    if (wanted("flood")) floods(s, program_path, false);
    if (wanted("flood-full")) floods(s, program_path, true);
    if (wanted("keys") || wanted("keys-hidden")) key_to_screen(s, program_path, wanted("keys"), wanted("keys-hidden"));
    std::fflush(stdout);
    if (wanted("change")) {
        small_change(s, program_path, "a caret blinking",
                     "while :; do printf '\\033[?25l'; sleep 0.5; printf '\\033[?25h'; sleep 0.5; done\n", " (target: < 1 %)",
                     " (target: <= alacritty's 3 ms)");
        small_change(s, program_path, "one row rewritten", "while :; do printf '\\r%s' \"$(date +%T.%N)\"; sleep 0.5; done\n", "");
    }
    if (wanted("factory")) factory_belt(s, program_path);
    if (wanted("games")) games_settle(s, program_path);
    if (wanted("pages")) pages(s, program_path);
    if (wanted("resize")) live_resize(s, program_path);

    stop(window_manager);
    std::error_code ec;
    fs::remove_all(s.dir, ec);
    return 0;
}
