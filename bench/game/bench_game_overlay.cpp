// The Game View's connect watch and its detail overlay, headless:
// 1. `on_terminal_changed` with the same CLI still running in a real terminal (it runs on every
//    notification of the terminal, often once per output batch) against one comparison of two
//    ids (target at most 5x), with the allocations and file calls it makes (target 0 and 0); the
//    whole notification (the terminal notifies, its observer runs the watch) reported;
// 2. a frame with the overlay open on the tool stream of a full 400-event ring against
//    bench_ui_frame's 2,000-element screen in the same run (target at most 1.0x).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/game_view/detail.hpp"
#include "app/game_view/game_view.hpp"
#include "app/shell/motion.hpp"
#include "app/terminal/terminal.hpp"
#include "base/clock.hpp"
#include "bench/support/allocations.hpp"
#include "bench/support/file_opens.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"

namespace {
std::atomic<std::uint64_t> g_files{0};
}  // namespace

// Every stat and access of the process is counted too (opens by the support header), then passed on.
extern "C" int stat(const char* path, struct stat* st) noexcept {
    using Fn = int (*)(const char*, struct stat*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "stat"));
    g_files.fetch_add(1, std::memory_order_relaxed);
    return real(path, st);
}
extern "C" int lstat(const char* path, struct stat* st) noexcept {
    using Fn = int (*)(const char*, struct stat*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "lstat"));
    g_files.fetch_add(1, std::memory_order_relaxed);
    return real(path, st);
}
extern "C" int access(const char* path, int mode) noexcept {
    using Fn = int (*)(const char*, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "access"));
    g_files.fetch_add(1, std::memory_order_relaxed);
    return real(path, mode);
}

namespace {

std::uint64_t file_calls() { return benchsupport::file_opens.load() + g_files.load(); }


namespace fs = std::filesystem;
constexpr std::uint64_t kStart = 1'800'000'000'000;

// Keeps the compiler from folding the loops away.
template <class T>
void keep(T& v) {
    asm volatile("" : : "r"(&v) : "memory");
}

// A temporary home, with Claude Code's settings already holding the hook, and a stand-in `claude`.
fs::path make_home() {
    const fs::path d = fs::temp_directory_path() / fmt::format("nb-bench-game-overlay-{}", ::getpid());
    fs::create_directories(d / "home" / ".claude");
    fs::create_directories(d / "project");
    ::setenv("HOME", (d / "home").c_str(), 1);
    ::setenv("BEES_HOME", (d / "home" / ".nuvrin-bees").c_str(), 1);
    ::unsetenv("CLAUDE_CONFIG_DIR");
    std::ofstream(d / "home" / ".claude" / "settings.json")
        << R"({"hooks":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"bees hook --cli claude"}]}]}})";
    std::ofstream(d / "claude") << "#!/bin/sh\necho ready\nsleep 300\n";
    ::chmod((d / "claude").c_str(), 0755);
    return d;
}

void watch_bench() {
    const fs::path home = make_home();
    ui::App app{base::system_clock(), 1};
    auto feed = app.insert_entity(feed::Feed(home / "hive", home / "project"));
    auto term = terminal::open_terminal(app, {.folder = home / "project", .hive = home / "hive",
                                              .setting = fmt::format("/bin/sh -c 'exec {}'", (home / "claude").string())});
    if (!term) {
        std::printf("watch: no terminal: %s\n", term.error().to_string().c_str());
        return;
    }
    auto game = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
    game.update(app, [&](game_view::GameView& g, ui::Context<game_view::GameView>& cx) { g.track_terminal(*term, cx); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (game.read(app).seen_cli() != "claude" && std::chrono::steady_clock::now() < deadline) {
        app.foreground().run_ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (game.read(app).seen_cli() != "claude") {
        std::printf("watch: the stand-in never showed in the terminal\n");
        return;
    }

    const std::uint64_t setup_files = file_calls();  // the counter does count: the start opened files
    constexpr int kCalls = 2'000'000;
    std::uint64_t allocs = 0, files = 0;
    auto watch = [&] {
        game.update(app, [&](game_view::GameView& g, ui::Context<game_view::GameView>& cx) {
            const std::uint64_t a0 = benchsupport::allocations.load(), f0 = file_calls();
            for (int i = 0; i < kCalls; ++i) {
                g.on_terminal_changed(*term, cx);
                keep(g);
            }
            allocs += benchsupport::allocations.load() - a0;
            files += file_calls() - f0;
        });
    };
    // One comparison of two ids, as the watch makes when the CLI is the one seen before.
    std::optional<std::string> seen = std::string("claude");
    std::string_view id = "claude";
    std::uint64_t equal = 0;
    auto compare = [&] {
        for (int i = 0; i < kCalls; ++i) {
            keep(seen);
            keep(id);
            equal += seen && *seen == id;
        }
    };
    const auto [watch_s, compare_s] = benchsupport::best_of_pair(7, watch, compare);
    const double watch_ns = watch_s / kCalls * 1e9, compare_ns = compare_s / kCalls * 1e9;
    std::printf("watch, same CLI: %.2f ns, one id comparison %.2f ns: %.2fx (target 5x); %llu allocations and %llu file calls in %d "
                "calls (target 0 and 0; %llu file calls counted while the terminal started)%s\n",
                watch_ns, compare_ns, watch_ns / compare_ns, static_cast<unsigned long long>(allocs), static_cast<unsigned long long>(files),
                7 * kCalls, static_cast<unsigned long long>(setup_files), equal ? "" : " ?");

    // The whole notification: the terminal notifies and its observer runs the watch.
    constexpr int kNotes = 200'000;
    const std::uint64_t a0 = benchsupport::allocations.load(), f0 = file_calls();
    const double note_s = benchsupport::seconds([&] {
        for (int i = 0; i < kNotes; ++i) term->update(app, [](terminal::Terminal&, ui::Context<terminal::Terminal>& cx) { cx.notify(); });
    });
    std::printf("terminal notification with the watch: %.1f ns; %llu file calls in %d (reported)\n", note_s / kNotes * 1e9,
                static_cast<unsigned long long>(file_calls() - f0), kNotes);
    (void)a0;
    std::error_code ec;
    fs::remove_all(home, ec);
}

void overlay_bench(double baseline_ms) {
    base::FakeClock clock{kStart};
    ui::App app{clock};
    shell::set_reduced_motion(app, true);
    auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    auto game = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
    ui::Window window(app, ui::WindowOptions{{1280, 800}}, game);
    window.draw();
    // 640 calls: 200 files, 40 tools, then Reads; the ring keeps the newest 400.
    feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
        std::uint64_t at = kStart - 60'000;
        for (int i = 0; i < 640; ++i) {
            hive::Trace t;
            t.at = ++at;
            t.id = fmt::format("c{}", i);
            t.tool = i >= 200 && i < 240 ? fmt::format("mcp__bench__tool_{}", i - 200) : (i % 4 ? "Read" : "Edit");
            t.path = fs::path("/p") / fmt::format("src/module-{}/file-{}.cpp", i % 20, i % 200);
            world::ingest_activity(*f.log, t, f.project_root);
        }
        cx.notify();
    });
    app.foreground().run_until_idle();
    auto frame = [&](double s) {
        clock.advance_ns(static_cast<std::uint64_t>(s * 1e9));
        app.foreground().run_until_idle();
        if (!window.needs_frame()) return false;
        window.draw();
        return true;
    };
    for (int i = 0; i < 20000 && frame(0.5); ++i) {
    }
    game.update(app, [&](game_view::GameView& g, ui::Context<game_view::GameView>& cx) { g.open_detail(game_view::DetailSection::Stream, window, cx); });
    for (int i = 0; i < 100 && frame(1.0 / 60); ++i) {
    }
    const world::Mind& log = *feed.read(app).log;
    std::vector<double> times;
    for (int i = 0; i < 80; ++i) {
        const double t0 = benchsupport::now_ms();
        game.update(app, [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
        window.draw();
        times.push_back(benchsupport::now_ms() - t0);
    }
    const double ms = benchsupport::median(times);
    std::printf("overlay on the tool stream, %zu events in the ring: %.3f ms, baseline %.3f ms: %.3fx (target 1.0x)%s\n", log.events.size(), ms,
                baseline_ms, ms / baseline_ms, window.element_bounds("detail-panel") ? "" : " (no overlay?)");
}

}  // namespace

int main() {
    const double baseline_ms = benchsupport::rows_baseline_ms();
    watch_bench();
    overlay_bench(baseline_ms);
    return 0;
}
