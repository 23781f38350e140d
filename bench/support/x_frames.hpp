// What the benchmarks that run real programs on a virtual display measure them by: the frames a
// window presents (the X server's damage reports on it), key to screen (an XTest press to the
// first report, when built with XTest), a process's CPU time, and the
// frame log the program appends when NB_FRAME_LOG names a file; and the trace line the hook
// appends for a tool call, for feeding a terminal's hive. Include it after every other header:
// Xlib's macros (None, Status, True) would clash with names in them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_cpu.hpp"
#include "testing/shell.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#if NB_BENCH_XTEST
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#endif

namespace benchsupport {

// Counts the frames a window presents from its damage reports (each report is taken back at once,
// so the next frame reports again).
class FrameCounter {
public:
    FrameCounter(const std::string& display, unsigned long window) : dpy_(XOpenDisplay(display.c_str())), window_(window) {
        // A window gone with its damage (xterm at its end) is no reason to stop the benchmark.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        int error = 0;
        if (!dpy_ || !XDamageQueryExtension(dpy_, &event_base_, &error)) return;
        int fixes_event = 0, fixes_error = 0, major = 5, minor = 0;
        if (XFixesQueryExtension(dpy_, &fixes_event, &fixes_error) && XFixesQueryVersion(dpy_, &major, &minor))
            parts_ = XFixesCreateRegion(dpy_, nullptr, 0);
        damage_ = XDamageCreate(dpy_, window, XDamageReportNonEmpty);
        XSync(dpy_, False);
    }
    ~FrameCounter() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;
    bool ok() const { return damage_ != 0; }
    // Takes the reports that came so far.
    void pump() {
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == event_base_ + XDamageNotify) {
                // A frame put to the window in several requests (a rectangle each, or xterm's
                // runs of text) is reported once per request: reports under 2 ms apart by the
                // server's clock are one frame.
                const Time at = reinterpret_cast<XDamageNotifyEvent&>(e).timestamp;
                last_taken_ = std::chrono::steady_clock::now();
                ++reports_;
                if (reports_ == 1 || at - last_ > 2) ++frames_;
                last_ = at;
                XDamageSubtract(dpy_, damage_, None, parts_);
                if (!parts_) continue;
                int n = 0;
                XRectangle* r = XFixesFetchRegion(dpy_, parts_, &n);
                for (int i = 0; i < n; ++i) {
                    area_ += double(r[i].width) * double(r[i].height);
                    damaged_ = damaged_.unite(Box{r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height});
                }
                if (r) XFree(r);
            }
        }
    }
    // A box of the window in its pixels.
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
        double area() const { return empty() ? 0 : double(x1 - x0) * double(y1 - y0); }
        Box unite(const Box& o) const {
            if (empty()) return o;
            if (o.empty()) return *this;
            return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
        }
    };
    void reset() {
        pump();
        frames_ = 0;
        reports_ = 0;
        area_ = 0;
        damaged_ = {};
    }
    // What the reports since the last reset damaged, as one box.
    Box damaged() const { return damaged_; }
    long frames() const { return frames_; }
    long reports() const { return reports_; }
    // When the last report was taken (by this process's clock).
    std::chrono::steady_clock::time_point last_taken() const { return last_taken_; }
    ::Display* display() const { return dpy_; }
    unsigned long window() const { return window_; }
    // Waits up to `limit` for the next frame (or with `report`, the next report, though it may
    // belong to the frame before); whether one came.
    bool wait_frame(std::chrono::milliseconds limit, bool report = false) {
        const auto until = std::chrono::steady_clock::now() + limit;
        const long before = report ? reports_ : frames_;
        for (;;) {
            pump();
            if ((report ? reports_ : frames_) > before) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 5)));
        }
    }
    // The pixels the reports damaged, summed over them (-1 without the fixes extension).
    double area() const { return parts_ ? area_ : -1; }

private:
    ::Display* dpy_;
    unsigned long window_;
    int event_base_ = 0;
    Damage damage_ = 0;
    XserverRegion parts_ = 0;
    long frames_ = 0, reports_ = 0;
    Box damaged_;
    Time last_ = 0;
    std::chrono::steady_clock::time_point last_taken_{};
    double area_ = 0;
};

#if NB_BENCH_XTEST
// The pixels of `box` of the counter's window as they are now (empty when they cannot be had).
inline std::string pixels_of(FrameCounter& c, const FrameCounter::Box& box) {
    XImage* image = XGetImage(c.display(), c.window(), box.x0, box.y0, static_cast<unsigned>(box.x1 - box.x0),
                              static_cast<unsigned>(box.y1 - box.y0), AllPlanes, ZPixmap);
    if (!image) return {};
    std::string out(image->data, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
    XDestroyImage(image);
    return out;
}

// Key to screen: an XTest press of `keysym` to the first damage report on the counter's window
// (the focused one takes the key), in milliseconds; nullopt when nothing showed within 2 s. With
// `echo`, to the first report after which the pixels of that box differ from before the press,
// where other reports come all the time (a game playing beside the terminal).
inline std::optional<double> key_to_screen(FrameCounter& c, unsigned long keysym, std::optional<FrameCounter::Box> echo = std::nullopt) {
    ::Display* d = c.display();
    const KeyCode code = XKeysymToKeycode(d, keysym);
    c.reset();
    const std::string before = echo ? pixels_of(c, *echo) : std::string();
    XTestFakeKeyEvent(d, code, True, 0);
    XFlush(d);
    const auto t0 = std::chrono::steady_clock::now();
    const auto limit = t0 + std::chrono::milliseconds(2000);
    bool shown = false;
    while (!shown) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        // Every report: the frame that shows the echo may come right after another, within what
        // counts as one frame.
        if (left.count() <= 0 || !c.wait_frame(left, echo.has_value())) break;
        shown = !echo || pixels_of(c, *echo) != before;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
    if (!shown) return std::nullopt;
    return ms;
}

// Where the window shows what a press of `keysym` types, while nothing else moves: what its
// reports damage within 300 ms of the press (empty when none came).
inline FrameCounter::Box echo_box(FrameCounter& c, unsigned long keysym) {
    ::Display* d = c.display();
    const KeyCode code = XKeysymToKeycode(d, keysym);
    c.reset();
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
    if (!c.wait_frame(std::chrono::milliseconds(2000))) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c.pump();
    return c.damaged();
}
#endif

struct Figures {
    long frames = -1;  // -1: not counted
    long reports = -1;  // the damage reports the frames came in
    double cpu_seconds = 0, wall_seconds = 0;
    double cpu_percent() const { return wall_seconds > 0 ? 100 * cpu_seconds / wall_seconds : 0; }
    // Milliseconds of CPU per frame, 0 without frames.
    double cpu_ms_per_frame() const { return frames > 0 ? 1000 * cpu_seconds / double(frames) : 0; }
};

// Frames and CPU of `pid` over `time`; `during` runs every 50 ms meanwhile.
template <class During>
Figures measure(int pid, FrameCounter* counter, std::chrono::milliseconds time, During during) {
    using Clock = std::chrono::steady_clock;
    if (counter) counter->reset();
    const double before = cpu_seconds(pid);
    const auto start = Clock::now(), end = start + time;
    // The reports are taken as they come: one is sent only after the last was taken back, so
    // taking them every 50 ms would count at most 20 frames a second.
    auto next = start + std::chrono::milliseconds(50);
    for (auto now = start; now < end; now = Clock::now()) {
        const auto until = std::min(next, end);
        if (counter) counter->wait_frame(std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1));
        else std::this_thread::sleep_until(until);
        if (Clock::now() >= next) {
            during();
            next += std::chrono::milliseconds(50);
        }
    }
    Figures f;
    f.cpu_seconds = cpu_seconds(pid) - before;
    f.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (counter) {
        counter->pump();
        f.frames = counter->frames();
        f.reports = counter->reports();
    }
    return f;
}
inline Figures measure(int pid, FrameCounter* counter, std::chrono::milliseconds time) {
    return measure(pid, counter, time, [] {});
}

// The first visible window of `pid` whose name matches `name` (0 when none showed).
inline unsigned long find_window(const std::string& display, int pid, const std::string& name) {
    std::string w;
    nbtest::wait_for([&] {
        w = nbtest::run("DISPLAY=" + display + " xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name " +
                        nbtest::quote(name) + " 2>/dev/null | head -1");
        return !w.empty();
    });
    return w.empty() ? 0 : std::stoul(w);
}

// Starts `command` in the background, its output dropped; its process id.
inline int start(const std::string& command) { return std::atoi(nbtest::run(command + " >/dev/null 2>&1 & echo $!").c_str()); }

inline void stop(int pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!nbtest::wait_for([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10))) ::kill(pid, SIGKILL);
}

// One line of the frame log: its time on the UI thread (ms) and the pixels it redrew, when the
// log gives them (a field whose name says pixels or redrawn).
struct LoggedFrame {
    double total_ms = 0;
    std::optional<double> pixels;
};

// The frame log's lines from line `from` (0-based) up to line `to`.
inline std::vector<LoggedFrame> logged_frames(const std::string& path, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    std::vector<LoggedFrame> out;
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; n < to && std::getline(in, line); ++n) {
        if (n < from) continue;
        LoggedFrame f;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            const auto eq = w.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str()) continue;
            if (key == "total") f.total_ms = v;
            else if (key.find("pixel") != std::string::npos || key.find("redrawn") != std::string::npos) f.pixels = v;
        }
        out.push_back(f);
    }
    return out;
}

// The line (with its line feed) the hook appends to a hive's trace for call `n`: a Read, or every
// third an Edit, of one of 200 files under `project`, stamped now.
inline std::string trace_line(const std::filesystem::path& project, long n) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return "{\"at\":" + std::to_string(ms) + ",\"cli\":\"claude\",\"tool\":\"" + (n % 3 ? "Read" : "Edit") + "\",\"path\":\"" +
           (project / ("src/f" + std::to_string(n % 200) + ".cpp")).string() + "\",\"cwd\":\"" + project.string() +
           "\",\"id\":\"toolu_bench_" + std::to_string(n) + "\"}\n";
}

// Lines in the frame log so far.
inline std::size_t logged_frame_count(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace benchsupport
