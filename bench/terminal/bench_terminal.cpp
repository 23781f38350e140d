// The terminal view under a flood of output: `cat` of a 100 MB file in a real Terminal inside a
// headless window that draws every frame it is asked for. Reports the re-renders per second (at
// most 250: one per 4 ms window) and the UI thread's CPU time per MB, against the pty loop
// feeding the core alone in the same run (target: the UI side adds under 10 % to the reader's CPU).
// Then a frame of a 200 x 60 view whose selection spans a 100,000-line history against the same
// frame without one (target 1.1x), and pointer moves with all-motion SGR reporting on: the time
// from the event to the report handed to the pty loop (target under 20 us a move).
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/terminal/terminal.hpp"
#include "term/event_loop.hpp"
#include "ui/window/window.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMegabytes = 100;

double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

// Lines of mixed text with some colour, like build output.
void write_input(const fs::path& p) {
    std::ofstream out(p, std::ios::binary);
    std::string line;
    std::size_t written = 0;
    for (std::size_t i = 0; written < kMegabytes * 1024 * 1024; ++i) {
        line = (i % 7 == 0 ? "\x1b[32m" : "") + std::string("compiling module ") + std::to_string(i) +
               " of the workspace: src/lib/file_" + std::to_string(i % 1000) + ".cpp ... ok" +
               (i % 7 == 0 ? "\x1b[0m" : "") + "\r\n";
        out << line;
        written += line.size();
    }
}

platform::PtyOptions cat_options(const fs::path& file, const fs::path& done) {
    platform::PtyOptions o;
    o.command.program = "/bin/sh";
    o.command.args = {"-c", "cat '" + file.string() + "'; : > '" + done.string() + "'; exec sleep 600"};
    o.command.cwd = file.parent_path();
    o.command.env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
    o.size = {24, 80, 10, 20};
    return o;
}

// The loop feeding the core, with a listener that drops every event.
struct Dropping final : term::Listener {
    void send(term::Event) override {}
};

double core_alone(const fs::path& file, const fs::path& done) {
    fs::remove(done);
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(term::Config{}, nullptr);
    auto pty = term::open_pty(cat_options(file, done));
    if (!pty) return 0;
    const double cpu0 = process_cpu();
    auto input = term::EventLoop::start(std::move(*pty), emulator, std::make_shared<Dropping>());
    if (!input) return 0;
    while (!fs::exists(done)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // the last reads
    const double cpu = process_cpu() - cpu0;
    input->shutdown();
    return cpu;
}

// A Terminal over the core alone (no pty), its history filled.
ui::Entity<terminal::Terminal> history_terminal(ui::App& app, std::uint16_t columns, std::uint16_t rows, std::size_t lines) {
    auto [tx, rx] = ui::Channel<term::Event>::create();
    auto listener = std::make_shared<terminal::ChannelListener>(std::move(tx));
    term::Config config{.columns = columns, .rows = rows, .scrollback = lines};
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(config, listener.get());
    {
        auto e = emulator->lock();
        std::string chunk;
        for (std::size_t i = 0; i < lines + rows; ++i) {
            chunk += "history line " + std::to_string(i) + " with some words to select across the screen\r\n";
            if (chunk.size() > (1u << 20)) e->feed(chunk), chunk.clear();
        }
        e->feed(chunk);
    }
    return app.new_entity<terminal::Terminal>([&](ui::Context<terminal::Terminal>& cx) {
        return terminal::Terminal(emulator, term::PtyInput{}, std::move(rx), listener, cx);
    });
}

void selection_frames() {
    constexpr std::size_t kLines = 100000;
    constexpr int kFrames = 300;
    ui::App app;
    auto t = history_terminal(app, 200, 60, kLines);
    // A window that holds 200 x 60 cells at the current font.
    ui::Size size{800, 600};
    {
        ui::Window probe(app, ui::WindowOptions{size}, t);
        probe.draw();
        const auto& l = t.read(app).layout();
        size = {200 * l.cell_width + 16 + 1, 60 * l.line_height + 16 + 1};
    }
    ui::Window window(app, ui::WindowOptions{size}, t);
    window.draw();
    auto emulator = t.read(app).emulator();
    emulator->lock()->scroll_display(term::Scroll::by(int(kLines / 2)));
    auto frames = [&] {
        window.draw();
        const auto t0 = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            window.refresh_all();
            window.draw();
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kFrames;
    };
    const double plain = frames();
    t.update(app, [](terminal::Terminal& v, ui::Context<terminal::Terminal>& cx) { v.select_all(cx); });
    const double selected = frames();
    const double plain_again = frames();
    std::printf("a frame of a %llu x %llu view, %zu lines of history\n", (unsigned long long)t.read(app).columns(),
                (unsigned long long)t.read(app).rows(), terminal::viewport_metrics(emulator).first);
    std::printf("  without a selection %.1f us, with one over the whole history %.1f us: %.2fx (target 1.1x)\n",
                (plain + plain_again) / 2, selected, selected / ((plain + plain_again) / 2));
}

void pointer_moves(const fs::path& dir) {
    constexpr int kMoves = 1000;
    ui::App app;
    const fs::path ready = dir / "ready";
    auto opened = terminal::open_terminal(
        app, {.folder = dir, .hive = dir / "hive",
              .setting = "/bin/sh -c \"printf '\\033[?1003h\\033[?1006h'; stty raw -echo; : > '" + ready.string() +
                         "'; exec cat > /dev/null\""});
    if (!opened) return;
    ui::Entity<terminal::Terminal> t = *opened;
    ui::Window window(app, ui::WindowOptions{{1200, 800}}, t);
    auto emulator = t.read(app).emulator();
    for (auto end = Clock::now() + 10s; Clock::now() < end;) {
        app.foreground().run_ready();
        if (window.needs_frame()) window.draw();
        const auto m = emulator->lock()->modes();
        if (fs::exists(ready) && m.mouse == term::MouseMode::Motion && m.sgr_mouse) break;
        std::this_thread::sleep_for(1ms);
    }
    window.draw();
    const auto& l = t.read(app).layout();
    const std::uint64_t columns = t.read(app).columns();
    // Every move lands on a new cell, so every one is reported.
    const auto t0 = Clock::now();
    for (int i = 0; i < kMoves; ++i) {
        const std::uint64_t c = std::uint64_t(i) % columns, r = (std::uint64_t(i) / columns) % 2;
        window.mouse_move({l.text_origin.x + (float(c) + 0.5f) * l.cell_width, l.text_origin.y + (float(r) + 0.5f) * l.line_height});
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kMoves;
    std::printf("%d pointer moves with all-motion SGR reporting: %.2f us a move, event to bytes (target under 20 us)\n",
                kMoves, us);
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() / ("nb-bench-terminal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "input.txt", done = dir / "done";
    write_input(file);

    const double reader_cpu = core_alone(file, done);

    fs::remove(done);
    ui::App app;
    auto emulator_events = terminal::open_terminal(app, {.folder = dir, .hive = dir / "hive", .setting = "/bin/sh -c \"cat '" +
                                                                                                      file.string() + "'; : > '" + done.string() + "'; exec sleep 600\""});
    if (!emulator_events) {
        std::fprintf(stderr, "cannot open the terminal: %s\n", emulator_events.error().message().c_str());
        return 1;
    }
    ui::Entity<terminal::Terminal> t = *emulator_events;
    ui::Window window(app, ui::WindowOptions{{800, 480}}, t);
    std::uint64_t renders = 0;
    auto count = app.observe(t.id(), [&](ui::App&) { ++renders; });
    const double ui0 = thread_cpu();
    const double p0 = process_cpu();
    const auto t0 = Clock::now();
    while (!fs::exists(done)) {
        app.foreground().run_ready();
        if (window.needs_frame()) window.draw();
        else std::this_thread::sleep_for(200us);
    }
    for (auto end = Clock::now() + 20ms; Clock::now() < end;) {
        app.foreground().run_ready();
        if (window.needs_frame()) window.draw();
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const double ui_cpu = thread_cpu() - ui0;
    const double all_cpu = process_cpu() - p0;

    std::printf("cat of %zu MB through a Terminal in a headless window\n", kMegabytes);
    std::printf("  wall %.2f s, %llu re-renders (%.0f per second, at most 250), %llu frames drawn\n", secs,
                (unsigned long long)renders, double(renders) / secs, (unsigned long long)window.frame_count());
    std::printf("  UI thread CPU %.2f ms per MB; whole process %.2f ms per MB\n", ui_cpu * 1000 / kMegabytes,
                all_cpu * 1000 / kMegabytes);
    std::printf("  the pty loop feeding the core alone: %.2f ms CPU per MB\n", reader_cpu * 1000 / kMegabytes);
    std::printf("  UI side against the reader alone: +%.1f %% (target under 10 %%)\n",
                reader_cpu > 0 ? ui_cpu / reader_cpu * 100 : 0.0);
    count.reset();
    selection_frames();
    pointer_moves(dir);
    fs::remove_all(dir);
    return 0;
}
