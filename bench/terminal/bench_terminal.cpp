// The terminal view under a flood of output: `cat` of a 100 MB file in a real Terminal inside a
// headless window that draws every frame it is asked for. Reports the re-renders per second (at
// most 250: one per 4 ms window) and the UI thread's CPU time per MB, against the pty loop
// feeding the core alone in the same run (target: the UI side adds under 10 % to the reader's CPU).
// Then a frame of a 200 x 60 view whose selection spans a 100,000-line history against the same
// frame without one (target 1.1x), and pointer moves with all-motion SGR reporting on: the time
// from the event to the report handed to the pty loop (target under 20 us a move). Then link_at over a screen of long wrapped lines against copying the same logical lines alone,
// the search from the last typed key to its matches applied against the core's scan alone, and
// 20 MB of output into a full history with the search open against it closed.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/terminal/element.hpp"
#include "app/terminal/links.hpp"
#include "app/terminal/search.hpp"
#include "app/terminal/terminal.hpp"
#include "term/search.hpp"
#include "testing/shell.hpp"
#include "ui/keymap/keymap.hpp"
#include "term/event_loop.hpp"
#include "ui/window/window.hpp"

#ifdef NB_BENCH_PEERS
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <signal.h>
#include <sys/wait.h>

#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The amount is both the default size of the input file and the divisor of every per-MB figure in
// the cat part, so the two can't drift apart.
constexpr std::size_t kMegabytes = 100;

// CPU time of the calling thread alone. Only the difference of two readings has a meaning, and
// both must be taken on the same thread; the cat part takes them on the thread that runs the
// executor and draws.
double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User plus system time of all threads of this process, the pty loop's included. RUSAGE_SELF
// leaves child processes out, so the shell and its `cat` are not charged to the result.
double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Called only by the part built under NB_BENCH_PEERS; the attribute keeps other builds free of an
// unused-function warning.
[[maybe_unused]] std::string fmt_seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// Lines of mixed text with some colour, like build output.
void write_input(const fs::path& p, std::size_t megabytes = kMegabytes) {
    std::ofstream out(p, std::ios::binary);
    std::string line;
    std::size_t written = 0;
    // The size is a minimum: the loop ends after the line that crosses it, so the file is less
    // than one line longer than asked.
    for (std::size_t i = 0; written < megabytes * 1024 * 1024; ++i) {
        // Every seventh line is green: i = 0, 7, 14 and so on. The module number keeps growing
        // while the file number starts again after 999, so i = 1007 gives "module 1007" and
        // "file_7.cpp", without colour.
        line = (i % 7 == 0 ? "\x1b[32m" : "") + std::string("compiling module ") + std::to_string(i) +
               " of the workspace: src/lib/file_" + std::to_string(i % 1000) + ".cpp ... ok" +
               (i % 7 == 0 ? "\x1b[0m" : "") + "\r\n";
        out << line;
        written += line.size();
    }
}

// The shell creates `done` only after `cat` has exited, so the file's existence means that all the
// input has been written to the pty, though the reader may still have some of it to read. `exec
// sleep` then keeps the child alive, so the pty doesn't close during the measurement. The paths
// stand in single quotes and must hold none themselves.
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

// The baseline for the cat part: CPU seconds of the whole process while the loop reads the file
// and the emulator parses it. Returns 0 when the pty or the loop can't be started, which the
// caller must not divide by.
double core_alone(const fs::path& file, const fs::path& done) {
    // A `done` left by an earlier run would end the wait below at once.
    fs::remove(done);
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(term::Config{}, nullptr);
    auto pty = term::open_pty(cat_options(file, done));
    if (!pty) return 0;
    // Taken after the pty is open and before the loop starts: the loop's own start is counted, the
    // opening isn't.
    const double cpu0 = process_cpu();
    auto input = term::EventLoop::start(std::move(*pty), emulator, std::make_shared<Dropping>());
    if (!input) return 0;
    while (!fs::exists(done)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // the last reads
    // Read before shutdown(), so the teardown is not part of the cost.
    const double cpu = process_cpu() - cpu0;
    input->shutdown();
    return cpu;
}


// A Terminal over the core alone (no pty), its history filled.
ui::Entity<terminal::Terminal> history_terminal(ui::App& app, std::uint16_t columns, std::uint16_t rows, std::size_t lines) {
    auto [tx, rx] = ui::Channel<term::Event>::create();
    // The emulator below gets a raw pointer to this listener, so the listener has to outlive the
    // emulator's use of it. The Terminal receives the shared pointer together with the receiving
    // end of the channel.
    auto listener = std::make_shared<terminal::ChannelListener>(std::move(tx));
    term::Config config{.columns = columns, .rows = rows, .scrollback = lines};
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(config, listener.get());
    {
        auto e = emulator->lock();
        std::string chunk;
        // The screen's rows come on top of the history's. With 100,000 lines and 60 rows, 100,060
        // lines are fed; the last newline leaves an empty row at the bottom, so 100,001 lines have
        // left the screen, enough to fill the history to its limit.
        for (std::size_t i = 0; i < lines + rows; ++i) {
            chunk += "history line " + std::to_string(i) + " with some words to select across the screen\r\n";
            // Feeds in pieces of about 1 MiB, which bounds the string's memory without one feed
            // call per line.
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
        // This window exists only to learn the cell size, which is known after a first draw. Its
        // scope ends before the real window is opened on the same terminal.
        ui::Window probe(app, ui::WindowOptions{size}, t);
        probe.draw();
        const auto& l = t.read(app).layout();
        // Worked from the measured cell: one 8 wide and 17 high would give 200 * 8 + 17 = 1617 by
        // 60 * 17 + 17 = 1037. The extra 1 keeps a rounding loss from costing the last column or
        // row.
        size = {200 * l.cell_width + 16 + 1, 60 * l.line_height + 16 + 1};
    }
    ui::Window window(app, ui::WindowOptions{size}, t);
    window.draw();
    auto emulator = t.read(app).emulator();
    // Moves the view by 50,000 lines, to the middle of the history, so that the ends of a
    // selection over everything lie far outside the rows drawn. The lock is a temporary and is
    // released at the end of the statement, before any draw.
    emulator->lock()->scroll_display(term::Scroll::by(int(kLines / 2)));
    auto frames = [&] {
        // One frame outside the timing takes up what changed since the last one. In the loop
        // refresh_all() comes before each draw, so that an unchanged view is still drawn anew; the
        // result is the mean in microseconds.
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

// A 200 x 60 grid's frame, the rows rebuilt from the core: all of them, one, none. Each against
// laying out the same rows' text alone (one line a row at the cell advance) on a text system of
// its own, so both shape the text anew (no cache hits) where rows change.
void grid_frames() {
    constexpr int kReps = 40;
    ui::App app;
    auto t = history_terminal(app, 200, 60, 100);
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
    const std::uint16_t columns = std::uint16_t(t.read(app).columns()), rows = std::uint16_t(t.read(app).rows());
    ui::TextSystem text;
    const float font_size = shell::current_appearance().buffer_font.size;
    // The font, its size and the cell width handed to shape_line are the ones the terminal uses;
    // otherwise the two times would not be for the same work.
    ui::Font font = shell::buffer_font();
    font.monospace = true;
    const float cell_width = t.read(app).layout().cell_width;
    // A fixed seed gives the same words in every run.
    std::mt19937 rng(7);
    std::uint64_t round = 0;
    // A row of words, new every time (the round number in it), one colour a row.
    auto new_row = [&](int r) {
        // The round number is never reused, so no two rows are equal and a cache keyed by text
        // can't answer for a changed row.
        std::string s = "r" + std::to_string(round++) + " ";
        // Words of 2 to 9 letters are added until the row is at least full; resize() then cuts it
        // to exactly `columns` characters, so each row overwrites all its cells.
        while (s.size() < columns) {
            for (int i = 2 + int(rng() % 8); i > 0; --i) s += char('a' + rng() % 26);
            s += ' ';
        }
        s.resize(columns);
        // The row's parity picks the colour here and the escape sequence in feed_rows; change the
        // two together.
        return std::pair(s, ui::Hsla(shell::theme_color(r % 2 ? 58 : 37)));
    };
    // A copy of the text last fed to the emulator, by row. feed_rows writes it and layout reads
    // it, so a row must be fed before its text is laid out.
    std::vector<std::pair<std::string, ui::Hsla>> screen(rows);
    // Shapes rows `from` up to but not including `to` and returns milliseconds. The end of the
    // text system's frame is timed too, as it belongs to the work of a frame.
    auto layout = [&](int from, int to) {
        const auto t0 = Clock::now();
        for (int r = from; r < to; ++r) {
            // One run covers the whole row. The text is ASCII, so its length in bytes is also its
            // number of cells.
            ui::TextRun style;
            style.len = screen[r].first.size();
            style.font = font;
            style.color = screen[r].second;
            auto shaped = text.shape_line(screen[r].first, font_size, std::span(&style, 1), cell_width);
            if (!shaped) std::puts("");
        }
        text.finish_frame();
        return seconds_since(t0) * 1e3;
    };
    auto frame = [&] {
        const auto t0 = Clock::now();
        window.refresh_all();
        window.draw();
        return seconds_since(t0) * 1e3;
    };
    // Rewrites rows in place: each is addressed by a cursor move and no newline is sent, so
    // nothing scrolls. Cursor rows count from 1, so row 30 is sent as "\x1b[31;1H". A filled last
    // column leaves a wrap pending, which the next cursor move cancels. An empty range feeds
    // nothing.
    auto feed_rows = [&](int from, int to) {
        std::string out;
        for (int r = from; r < to; ++r) {
            screen[r] = new_row(r);
            out += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[" + (r % 2 ? "39" : "32") + "m" + screen[r].first;
        }
        emulator->lock()->feed(out);
    };
    struct Case {
        const char* name;
        // Half open: 30, 31 is row 30 alone, and equal bounds mean that no row changes.
        int from, to;  // the rows that change
        double target_ms;
        std::vector<double> grid, text;
    } cases[] = {{"full rebuild", 0, rows, 4.2, {}, {}},
                 {"one changed row", 30, 31, 0.4, {}, {}},
                 {"unchanged screen", 0, 0, 0.2, {}, {}}};
    // A first round outside the samples: it fills `screen`, which layout reads, and keeps the
    // one-time costs of a first frame out of the medians.
    feed_rows(0, rows);
    frame();
    layout(0, rows);
    // The cases take turns within each repetition, so a slow spell of the machine falls on all
    // three instead of on one.
    for (int rep = 0; rep < kReps; ++rep) {
        for (Case& c : cases) {
            feed_rows(c.from, c.to);
            // The unchanged screen's text is every row's, served from the cache as a frame would
            // (the frame before laid out the same rows).
            if (c.to == c.from) layout(0, rows);
            c.text.push_back(c.to > c.from ? layout(c.from, c.to) : layout(0, rows));
            c.grid.push_back(frame());
        }
    }
    // Takes its argument by value because it sorts it. The list must not be empty; with an even
    // count it returns the upper of the two middle values, for 40 samples the one at index 20.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\na frame of a %u x %u grid (median of %d), against laying out the same rows' text alone\n", columns, rows, kReps);
    // Only the time against target_ms decides between "ok" and "MISSED"; the ratio to the text
    // alone is printed for information.
    for (Case& c : cases) {
        const double g = median(c.grid), x = median(c.text);
        std::printf("  %-17s %.3f ms (target under %.1f ms) %s; the text alone %.3f ms: %.2fx\n", c.name, g, c.target_ms,
                    g < c.target_ms ? "ok" : "MISSED", x, g / x);
    }
}

void pointer_moves(const fs::path& dir) {
    constexpr int kMoves = 1000;
    ui::App app;
    const fs::path ready = dir / "ready";
    // The shell turns on all-motion tracking (1003) and SGR coordinates (1006), then sets the tty
    // raw and without echo. With echo on, each report would come back as output and add work to
    // the measurement. `cat` keeps reading the reports, so the pty's buffer doesn't fill up.
    auto opened = terminal::open_terminal(
        app, {.folder = dir, .hive = dir / "hive",
              .setting = "/bin/sh -c \"printf '\\033[?1003h\\033[?1006h'; stty raw -echo; : > '" + ready.string() +
                         "'; exec cat > /dev/null\""});
    if (!opened) return;
    ui::Entity<terminal::Terminal> t = *opened;
    ui::Window window(app, ui::WindowOptions{{1200, 800}}, t);
    auto emulator = t.read(app).emulator();
    // Two things must hold before the timing: the `ready` file shows that `stty` has run, and the
    // modes show that the emulator has parsed the escapes. Neither implies the other, as the shell
    // and the reader run side by side. The wait ends after 10 s at the latest.
    for (auto end = Clock::now() + 10s; Clock::now() < end;) {
        app.foreground().run_ready();
        if (window.needs_frame()) window.draw();
        const auto m = emulator->lock()->modes();
        if (fs::exists(ready) && m.mouse == term::MouseMode::Motion && m.sgr_mouse) break;
        std::this_thread::sleep_for(1ms);
    }
    // Brings the layout up to date; the cell size and text origin read from it below turn cells
    // into pointer positions.
    window.draw();
    const auto& l = t.read(app).layout();
    const std::uint64_t columns = t.read(app).columns();
    // Every move lands on a new cell, so every one is reported.
    const auto t0 = Clock::now();
    // With 120 columns, moves 0 to 119 cross row 0, move 120 goes to column 0 of row 1, and move
    // 240 is back at the start of row 0. The half cell added to each coordinate aims at the cell's
    // middle, away from rounding at its edges. The loop itself runs no tasks and draws no frames
    // between moves.
    for (int i = 0; i < kMoves; ++i) {
        const std::uint64_t c = std::uint64_t(i) % columns, r = (std::uint64_t(i) / columns) % 2;
        window.mouse_move({l.text_origin.x + (float(c) + 0.5f) * l.cell_width, l.text_origin.y + (float(r) + 0.5f) * l.line_height});
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kMoves;
    std::printf("%d pointer moves with all-motion SGR reporting: %.2f us a move, event to bytes (target under 20 us)\n",
                kMoves, us);
}

// --- link_at ---------------------------------------------------------------------------------

// What link_at copies before its text analysis: the logical line around the cell, spacers left
// out, at most 100 rows either way.
std::size_t read_line_cells(const term::SharedEmulator& emulator, std::uint16_t column, std::int32_t line) {
    // Built anew for each call, so the allocations of the copy are part of its cost.
    std::vector<terminal::LineCell> cells;
    std::size_t pointer = 0;
    {
        auto e = emulator->lock();
        const auto oldest = -std::int32_t(e->history_size());
        const std::int32_t last = std::int32_t(e->screen_lines()) - 1;
        // wrapped() on a row means that its text goes on in the next one. The walk up therefore
        // asks the row above, the walk down the row it stands on. For a logical line in rows 6 to
        // 11 and a start at 8, `top` goes to 7 and 6 and stops because row 5 is not wrapped;
        // `bottom` goes to 11 and stops because row 11 is not.
        std::int32_t top = line, bottom = line;
        while (top > oldest && line - top < 100 && e->line(top - 1).wrapped()) --top;
        while (bottom < last && bottom - line < 100 && e->line(bottom).wrapped()) ++bottom;
        for (std::int32_t l = top; l <= bottom; ++l) {
            // A reference into the grid, good only while the lock is held.
            const term::Row& r = e->line(l);
            const std::size_t n = std::min<std::size_t>(r.size(), e->columns());
            for (std::size_t c = 0; c < n; ++c) {
                if (r[c].has(term::kSpacer)) continue;
                // The pointed cell's index in the copy, which differs from its column once spacers
                // are skipped or rows come before it. It stays 0 when the pointed cell is itself a
                // spacer.
                if (l == line && c == column) pointer = cells.size();
                // Each character keeps its grid position, since an index in the copy can't be
                // turned back into one by arithmetic.
                cells.push_back({r[c].ch(), {l, std::uint16_t(c)}});
            }
        }
    }
    // Both results go into the return value, which the caller adds up and tests, so the copying
    // can't be optimised away.
    return cells.size() + pointer;
}

void link_benchmark() {
    constexpr std::uint16_t kColumns = 200, kRows = 60;
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(term::Config{kColumns, kRows, 1000}, nullptr);
    // Ten logical lines of six rows, full of URLs and paths. The paths are relative: they pass every
    // text check and resolve to nothing, so no file is looked at.
    std::mt19937 rng(5);
    std::string screen;
    // Ten lines of 1,200 characters, together the 60 rows of 200 cells.
    for (int l = 0; l < kRows / 6; ++l) {
        std::string line;
        for (int i = 0; line.size() < kColumns * 6u; ++i) {
            const int n = int(rng() % 1000);
            switch (i % 4) {
            case 0: line += "https://example.com/items/" + std::to_string(n) + "?page=" + std::to_string(i) + " "; break;
            case 1: line += "src/lib/module_" + std::to_string(n) + "/file.cpp:" + std::to_string(i) + ": "; break;
            case 2: line += "(see https://h/x_(" + std::to_string(n) + ")). "; break;
            default: line += "words and more words "; break;
            }
        }
        // The exact length makes each logical line end at the edge of its sixth row, so the next
        // one starts at column 0 of a new row.
        line.resize(kColumns * 6u);
        screen += line;
        // No newline after the last line: it would scroll the screen by one row and push the first
        // line's start into the history.
        if (l + 1 < kRows / 6) screen += "\r\n";
    }
    emulator->lock()->feed(screen);

    std::size_t found = 0, sink = 0;
    // The best of five passes is kept for each side, which drops passes disturbed by other work on
    // the machine.
    double best_link = 1e30, best_read = 1e30;
    const std::size_t calls = std::size_t(kColumns) * kRows;
    for (int rep = 0; rep < 5; ++rep) {
        auto t0 = Clock::now();
        // Reset for each pass, so the number printed is that of one pass over the screen and not
        // the sum of five.
        found = 0;
        for (std::int32_t line = 0; line < kRows; ++line)
            for (std::uint16_t c = 0; c < kColumns; ++c) found += terminal::link_at(emulator, c, line).has_value();
        best_link = std::min(best_link, seconds_since(t0));
        t0 = Clock::now();
        for (std::int32_t line = 0; line < kRows; ++line)
            for (std::uint16_t c = 0; c < kColumns; ++c) sink += read_line_cells(emulator, c, line);
        best_read = std::min(best_read, seconds_since(t0));
    }
    // Seconds for a pass over 12,000 cells, turned into microseconds a call: 0.06 s would be 5 us.
    const double per_link = best_link / double(calls) * 1e6, per_read = best_read / double(calls) * 1e6;
    std::printf("\nlink_at on a %u x %u screen of six-row lines full of URLs and paths, every cell once (%zu calls, %zu on a link)\n",
                kColumns, kRows, calls, found);
    std::printf("  link_at %.2f us a call, copying the logical line alone %.2f us: %.2fx (target <= 3x) %s; "
                "under 50 us a call %s\n",
                per_link, per_read, per_link / per_read, per_link / per_read <= 3 ? "ok" : "MISSED", per_link < 50 ? "ok" : "MISSED");
    // Uses the sum, so that the compiler has to keep the calls that made it.
    if (sink == 0) std::puts("");
}

// --- search ----------------------------------------------------------------------------------

ui::Keystroke typed(char c) {
    // A plain key press without modifiers: the key's name and the text it types are the same
    // single character.
    ui::Keystroke k;
    k.key = std::string(1, c);
    k.key_char = k.key;
    return k;
}

// A terminal with a quiet shell in a headless window of 200 columns.
struct QuietTerminal {
    ui::App app;
    // Empty until the terminal has been opened, which happens in the constructor's body; the
    // destructor empties it again while `app` is still alive.
    std::optional<ui::Entity<terminal::Terminal>> term;
    std::unique_ptr<ui::Window> window;

    QuietTerminal(const fs::path& dir, const std::string& shell) {
        // The bindings are in place before any key is sent; the search part sends "backspace" as a
        // key, not as text.
        ui::keymap(app).add(shell::default_bindings());
        auto t = terminal::open_terminal(app, {.folder = dir, .hive = dir / "hive", .setting = shell}, term::kMaxScrollback);
        if (!t) {
            std::fprintf(stderr, "cannot open the terminal: %s\n", t.error().message().c_str());
            std::exit(1);
        }
        term = *t;
        ui::Size size{1800, 600};
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, *term);
        window->draw();
        // Widens or narrows the window by the missing columns times the cell width, then draws to
        // get the new count. At 190 columns of width 9 it adds 90; with too many columns the
        // difference is negative and the window shrinks. Rounding can make another step necessary,
        // and five are the limit.
        for (int i = 0; i < 5 && get().columns() != 200; ++i) {
            size.width += (200.f - float(get().columns())) * get().layout().cell_width;
            window->resize(size);
            window->draw();
        }
    }
    // The window goes first because it shows the terminal, then the handle to the terminal. The
    // executor then runs what is still queued, while `app` still exists.
    ~QuietTerminal() {
        window.reset();
        term.reset();
        app.foreground().run_until_idle();
    }
    const terminal::Terminal& get() { return term->read(app); }
    template <class F>
    void edit(F fn) {
        term->update(app, [&](terminal::Terminal& v, ui::Context<terminal::Terminal>& cx) { fn(v, cx); });
    }
    // A scan is under way while the open search holds a valid task. Without an open search this is
    // false, so until_applied returns at once.
    bool scanning() { return get().search() && get().search()->task.valid(); }
    // Spins without sleeping, so no sleep's granularity is added to the time from key to matches.
    // It has to run on the thread that owns the executor, since the matches are applied by the
    // tasks run here.
    void until_applied() {
        while (scanning()) app.foreground().run_ready();
    }
};

// `lines` history lines of random letters, `needles` of them holding "needle" once.
void fill_history(const term::SharedEmulator& emulator, std::size_t lines, std::size_t needles) {
    std::mt19937 rng(3);
    // One line in `every` gets the word: 100,000 lines with 10,000 needles give every tenth, from
    // i = 0. `needles` must be neither 0 nor more than `lines`, or a division or remainder by zero
    // follows. The lock taken for the column count is released at the end of this statement,
    // before the next lock is taken.
    const std::size_t columns = emulator->lock()->columns(), every = lines / needles;
    std::string chunk;
    auto e = emulator->lock();
    for (std::size_t i = 0; i < lines + e->screen_lines(); ++i) {
        std::string line(columns, ' ');
        for (auto& c : line) c = char('a' + rng() % 26);
        // The start is at most columns - 7, so the word fits in the row and is not split by a
        // wrap. The test against `lines` keeps it out of the final lines, which are there to fill
        // the screen.
        if (i % every == 0 && i < lines) line.replace(rng() % (columns - 6), 6, "needle");
        chunk += line;
        chunk += "\r\n";
        // exchange() hands the full chunk to feed and leaves an empty one behind for the next
        // lines.
        if (chunk.size() > (1 << 20)) e->feed(std::exchange(chunk, {}));
    }
    e->feed(chunk);
}

void search_key_benchmark(const fs::path& dir) {
    std::printf("\nsearch: from the last typed key to the matches applied, 200-column history, 10,000 matches (best of 10)\n");
    for (std::size_t lines : {std::size_t(10000), std::size_t(100000)}) {
        // A new terminal for each size, so the longer history doesn't start with the lines of the
        // shorter one. The shell only sleeps, so no output changes the grid during a scan.
        QuietTerminal q(dir, "/bin/sh -c 'exec sleep 600'");
        fill_history(q.get().emulator(), lines, 10000);
        q.edit([&](terminal::Terminal& v, auto& cx) { terminal::open_search(v, *q.window, cx); });
        q.window->draw();
        // Types the whole word once and waits, which leaves the first scan outside the samples.
        for (char c : std::string_view("needle")) q.window->key_down(typed(c));
        q.until_applied();
        const auto backspace = *ui::Keystroke::parse("backspace");
        double best_key = 1e30, best_scan = 1e30;
        std::size_t applied = 0, scanned = 0;
        // "needl" and back to "needle": the last key is timed.
        for (int rep = 0; rep < 10; ++rep) {
            // Back to "needl", untimed. Its matches must be applied before the clock starts;
            // otherwise the timed span would also hold the rest of that scan.
            q.window->key_down(backspace);
            q.until_applied();
            auto t0 = Clock::now();
            q.window->key_down(typed('e'));
            q.until_applied();
            best_key = std::min(best_key, seconds_since(t0));
            applied = q.get().search()->matches.size();
            // The core's scan alone, on this thread.
            t0 = Clock::now();
            // Building the pattern is inside the timed span, as a new query needs a new pattern
            // too.
            auto search = term::RegexSearch::build("needle");
            scanned = 0;
            {
                // Held for the whole scan, unlike the sliced scan measured in the output part. The
                // range runs from the oldest history line to the last cell of the screen, both
                // ends included, and stops at the same match limit as the terminal's search.
                auto e = q.get().emulator()->lock();
                auto it = search->matches(*e, {-std::int32_t(e->history_size()), 0},
                                          {std::int32_t(e->screen_lines()) - 1, std::uint16_t(e->columns() - 1)});
                while (scanned < terminal::kMatchLimit && it.next()) ++scanned;
            }
            best_scan = std::min(best_scan, seconds_since(t0));
        }
        std::printf("  %6zu lines (%llu columns): key to applied %.2f ms (%zu matches), the core's scan alone %.2f ms (%zu): "
                    "%.2fx (target <= 1.2x) %s\n",
                    lines, (unsigned long long)q.get().columns(), best_key * 1e3, applied, best_scan * 1e3, scanned,
                    best_key / best_scan, best_key / best_scan <= 1.2 ? "ok" : "MISSED");
    }
}

void search_output_benchmark(const fs::path& dir) {
    constexpr std::size_t kOutputMegabytes = 20;
    const fs::path file = dir / "output.txt";
    write_input(file, kOutputMegabytes);
    // Two rounds of the same cat, each started by its own file.
    const std::string d = dir.string();
    // The shell waits for go1, prints the file and creates done1, then does the same with go2 and
    // done2. Both rounds thus run in one terminal and one shell, and starting either is not part
    // of the time. The shell looks for the go file every 10 ms, a delay that both rounds share.
    QuietTerminal q(dir, "/bin/sh -c \"for r in 1 2; do while [ ! -e " + d + "/go$r ]; do sleep 0.01; done; cat " +
                             file.string() + "; : > " + d + "/done$r; done; exec sleep 600\"");
    // A full history. The query matches nothing the output brings, so by the second round every
    // scan walks the whole history.
    fill_history(q.get().emulator(), term::kMaxScrollback, 1000);
    // Asleep until the executor wakes the loop or a timer is due, as in the cat part.
    std::mutex m;
    std::condition_variable cv;
    // Guarded by `m`. The flag remembers a wake that comes while the loop is not waiting; the
    // condition variable alone would lose it.
    bool woken = false;
    // The deadline passed in is not used, because each turn asks the executor for the next one
    // itself.
    q.app.foreground().set_waker([&](std::optional<ui::Instant>) {
        std::lock_guard g(m);
        woken = true;
        cv.notify_one();
    });
    // One turn of the host loop: wait for a wake or a timer, run the ready tasks, draw if asked. A
    // deadline already past counts as 0 and a far one is cut to 5 ms, so the caller gets to look
    // for its file in time.
    auto turn = [&] {
        const std::optional<ui::Instant> due = q.app.foreground().next_deadline();
        {
            std::unique_lock l(m);
            auto wait = due ? std::chrono::nanoseconds(std::max<std::int64_t>(0, (*due - q.app.foreground().now()).count()))
                            : std::chrono::nanoseconds(5ms);
            if (!woken) cv.wait_for(l, std::min(wait, std::chrono::nanoseconds(5ms)), [&] { return woken; });
            // Cleared before the tasks run: a wake that arrives during run_ready stays set and
            // makes the next turn skip its wait.
            woken = false;
        }
        q.app.foreground().run_ready();
        if (q.window->needs_frame()) q.window->draw();
    };
    // Times a round from just before the go file is created until `done` is seen. The numbers must
    // be used in the order 1, 2, since the shell waits for them in that order.
    auto round = [&](int r) {
        const fs::path go = dir / ("go" + std::to_string(r)), done = dir / ("done" + std::to_string(r));
        auto t0 = Clock::now();
        std::ofstream(go).put('\n');
        for (auto checked = Clock::now(); !fs::exists(done);) {
            // The file is looked for every 5 ms at most.
            while (Clock::now() - checked < 5ms) turn();
            checked = Clock::now();
        }
        return seconds_since(t0);
    };
    const double closed = round(1);
    q.edit([&](terminal::Terminal& v, auto& cx) { terminal::open_search(v, *q.window, cx); });
    q.window->draw();
    for (char c : std::string_view("needle")) q.window->key_down(typed(c));
    // The first scan is finished before round 2, so the round pays only for the scans that its own
    // output causes.
    q.until_applied();
    const double open = round(2);
    // A scan of the full history, and the longest it holds the fair lock at a stretch.
    double best_scan = 1e30, best_hold = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        auto t0 = Clock::now(), held = t0;
        double hold = 0;
        // The callback splits the scan into stretches, and `hold` is the longest of them:
        // stretches of 0.4, 0.9 and 0.3 ms give 0.9. The last stretch has no callback after it, so
        // it is added once the call returns.
        terminal::find_matches("needle", q.get().emulator(), terminal::kScanSliceRows, [&] {
            hold = std::max(hold, seconds_since(held));
            held = Clock::now();
        });
        hold = std::max(hold, seconds_since(held));
        best_scan = std::min(best_scan, seconds_since(t0));
        // The smallest over the repetitions of each one's longest stretch, so a single
        // interruption by the system doesn't set the figure.
        best_hold = std::min(best_hold, hold);
    }
    std::printf("\n%zu MB of output into a full %zu-line history: search closed %.2f s (%.1f MB/s), search open %.2f s "
                "(%.1f MB/s): %.2fx the time; a scan takes %.1f ms and holds the lock at most %.2f ms at a stretch\n",
                kOutputMegabytes, term::kMaxScrollback, closed, double(kOutputMegabytes) / closed, open,
                double(kOutputMegabytes) / open, open / closed, best_scan * 1e3, best_hold * 1e3);
    q.until_applied();
    // The waker refers to `m`, `cv` and `woken`, which are destroyed before `q`. The destructor of
    // `q` still runs tasks, so the waker must be gone by then.
    q.app.foreground().set_waker({});
}

#ifdef NB_BENCH_PEERS
// --- the same cat in xterm and alacritty ----------------------------------------------------

using nbtest::run;
using nbtest::VirtualDisplay;
using nbtest::wait_for;

// Returns 0 when the file is missing or holds no number.
double read_seconds(const fs::path& p) {
    std::ifstream in(p);
    double v = 0;
    in >> v;
    return v;
}

// The script each terminal runs: the cat between two time stamps, then it stays open.
fs::path cat_script(const fs::path& dir, const fs::path& file) {
    // The script's first argument is the tag in the names of the stamp files: `xterm` gives
    // start-xterm and done-xterm. One script thus serves all the terminals without their files
    // mixing.
    const fs::path script = dir / "timed-cat.sh";
    std::ofstream(script) << "date +%s.%N > '" << dir.string() << "'/start-$1; cat '" << file.string() << "'; date +%s.%N > '"
                          << dir.string() << "'/done-$1; exec sleep 600\n";
    return script;
}

// Both stamps are taken by the script inside the terminal, so starting the program and opening its
// window are not counted, nor is the delay until this process notices the end.
double timed(const fs::path& dir, const std::string& tag) {
    return read_seconds(dir / ("done-" + tag)) - read_seconds(dir / ("start-" + tag));
}

// Ours in a real window on the display: the Qt host draws every frame it is asked for.
std::optional<double> ours_on_display(const fs::path& dir, const fs::path& script, ui::Size size, std::uint64_t& columns,
                                      std::uint64_t& rows) {
    ui::qt::ensure_gui_app();
    ui::App app;
    ui::qt::QtForeground foreground(app);
    auto opened = terminal::open_terminal(app, {.folder = dir, .hive = dir / "hive", .setting = "/bin/sh '" + script.string() + "' ours"});
    if (!opened) return std::nullopt;
    ui::Entity<terminal::Terminal> t = *opened;
    ui::qt::WindowOptions w;
    w.title = "bench_terminal";
    w.size = size;
    auto window = std::make_unique<ui::qt::ToolkitWindow>(app, t, w);
    window->show();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        // Looked for every 10 ms. The time comes from the script's stamps, so the interval doesn't
        // affect it.
        if (fs::exists(dir / "done-ours")) loop.quit();
    });
    check.start(10);
    // Ends the loop after 600 s if the script never finishes; the test for the file after the loop
    // tells the two endings apart.
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    loop.exec();
    // Read while the terminal is still shown; the caller gives the same grid to the other
    // terminals.
    columns = t.read(app).columns();
    rows = t.read(app).rows();
    window.reset();
    app.foreground().run_until_idle();
    if (!fs::exists(dir / "done-ours")) return std::nullopt;
    return timed(dir, "ours");
}

// Runs another terminal as a child process and returns the seconds its script measured, or nothing
// if it could not be started or left no `done` stamp.
std::optional<double> peer(const fs::path& dir, const std::string& tag, const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The pointers refer to the strings in `argv`, which live until execvp replaces the
        // process. execvp needs the null pointer at the end of the list.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) return std::nullopt;
    // Ends on the stamp file, on the child's exit or after 600 s. When the program isn't
    // installed, the child exits with 127 and the wait ends early instead of running out; the
    // file's existence then decides whether there is a result.
    const bool done = wait_for([&] { return fs::exists(dir / ("done-" + tag)) || ::waitpid(pid, nullptr, WNOHANG) == pid; }, 600s);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!done || !fs::exists(dir / ("done-" + tag))) return std::nullopt;
    return timed(dir, tag);
}

void peers_benchmark(const fs::path& dir) {
    const fs::path file = dir / "input.txt";
    // The cat part leaves its input in the same directory; it is written here only when that part
    // was not run.
    if (!fs::exists(file)) write_input(file);
    const fs::path script = cat_script(dir, file);
    VirtualDisplay display(500);
    if (display.name.empty()) {
        std::printf("\npeers: no Xvfb display could be started\n");
        return;
    }
    ::setenv("DISPLAY", display.name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::uint64_t columns = 0, rows = 0;
    const ui::Size size{1000, 700};
    // Ours has to run first: it fills in the columns and rows from which the geometry of the other
    // two is made.
    const auto ours = ours_on_display(dir, script, size, columns, rows);
    const std::string geometry = std::to_string(columns) + "x" + std::to_string(rows);
    const auto xterm = peer(dir, "xterm", {"xterm", "-geometry", geometry, "-e", "/bin/sh", script.string(), "xterm"});
    const auto alacritty = peer(dir, "alacritty",
                                {"alacritty", "-o", "window.dimensions.columns=" + std::to_string(columns), "-o",
                                 "window.dimensions.lines=" + std::to_string(rows), "-e", "/bin/sh", script.string(), "alacritty"});
    auto shown = [](const std::optional<double>& v) { return v ? fmt_seconds(*v) : std::string("did not run"); };
    std::printf("\ncat of %zu MB on one Xvfb display, %llu x %llu cells in each (ours in a %g x %g window drawn by the Qt host)\n",
                kMegabytes, (unsigned long long)columns, (unsigned long long)rows, double(size.width), double(size.height));
    std::printf("  ours %s, xterm %s, alacritty %s\n", shown(ours).c_str(), shown(xterm).c_str(), shown(alacritty).c_str());
    for (const auto& [name, other] : {std::pair{"xterm", xterm}, std::pair{"alacritty", alacritty}}) {
        if (!ours || !other) continue;
        std::printf("  ours against %s: %.2fx (target <= 1.0x) %s\n", name, *ours / *other, *ours <= *other ? "ok" : "MISSED");
    }
}
#endif

}  // namespace

namespace {

int cat_benchmark(const fs::path& dir) {
    fs::path file = dir / "input.txt", done = dir / "done";
    write_input(file);

    // Must come before the Terminal is opened: it reads the CPU time of the whole process, which
    // would then include the UI's.
    const double reader_cpu = core_alone(file, done);

    // core_alone left its `done` behind, and the wait below would take it for this run's.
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
    // Counts the notifications of the terminal's entity. The subscription lasts as long as
    // `count`, which is reset at the end while `renders` is still there to be written to.
    auto count = app.observe(t.id(), [&](ui::App&) { ++renders; });
    // A host loop like the program's: asleep until the executor wakes it or a timer is due
    // (a busy poll would charge its own wake-ups to the UI thread).
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    app.foreground().set_waker([&](std::optional<ui::Instant>) {
        std::lock_guard g(m);
        woken = true;
        cv.notify_one();
    });
    auto turn = [&] {
        const std::optional<ui::Instant> due = app.foreground().next_deadline();
        {
            std::unique_lock l(m);
            auto wait = due ? std::chrono::nanoseconds(std::max<std::int64_t>(0, (*due - app.foreground().now()).count()))
                            : std::chrono::nanoseconds(5ms);
            if (!woken) cv.wait_for(l, std::min(wait, std::chrono::nanoseconds(5ms)), [&] { return woken; });
            woken = false;
        }
        app.foreground().run_ready();
        if (window.needs_frame()) window.draw();
    };
    const double ui0 = thread_cpu();
    const double p0 = process_cpu();
    const auto t0 = Clock::now();
    // The inner loop turns for 5 ms between two looks at the file system, so the lookups add
    // little to the UI thread's CPU time.
    for (auto checked = Clock::now(); !fs::exists(done);) {
        // The file is looked for every 5 ms at most.
        while (Clock::now() - checked < 5ms) turn();
        checked = Clock::now();
    }
    // `done` appears when `cat` has written its last byte, which may still be on its way through
    // the reader and the channel; 20 ms more let it arrive and be drawn. They count in the wall
    // time.
    for (auto end = Clock::now() + 20ms; Clock::now() < end;) turn();
    app.foreground().set_waker({});
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // Read on the thread that read `ui0`; on another one the difference would mean nothing.
    const double ui_cpu = thread_cpu() - ui0;
    const double all_cpu = process_cpu() - p0;

    std::printf("cat of %zu MB through a Terminal in a headless window\n", kMegabytes);
    std::printf("  wall %.2f s, %llu re-renders (%.0f per second, at most 250), %llu frames drawn\n", secs,
                (unsigned long long)renders, double(renders) / secs, (unsigned long long)window.frame_count());
    std::printf("  UI thread CPU %.2f ms per MB; whole process %.2f ms per MB\n", ui_cpu * 1000 / kMegabytes,
                all_cpu * 1000 / kMegabytes);
    std::printf("  the pty loop feeding the core alone: %.2f ms CPU per MB\n", reader_cpu * 1000 / kMegabytes);
    // The UI thread's CPU time as a share of the baseline: 0.15 s against 2.0 s prints +7.5 %. A
    // baseline of 0 means that core_alone could not run, and 0.0 is printed instead of dividing by
    // it.
    std::printf("  UI side against the reader alone: +%.1f %% (target under 10 %%)\n",
                reader_cpu > 0 ? ui_cpu / reader_cpu * 100 : 0.0);
    count.reset();
    return 0;
}

}  // namespace

// The parts to run may be named: cat, peers, grid, selection, pointer, links, search, output (all by
// default).
int main(int argc, char** argv) {
    // Without arguments every part is wanted. A name that matches no part selects nothing and is
    // not reported.
    auto wanted = [&](std::string_view name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (name == argv[i]) return true;
        return false;
    };
    // The process id in the name keeps runs at the same time from seeing each other's marker
    // files.
    fs::path dir = fs::temp_directory_path() / ("nb-bench-terminal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int status = 0;
    // Runs first, as its input file is used again by the peers part. Only this part sets the exit
    // status; a missed target in any part is printed and doesn't change it.
    if (wanted("cat")) status = cat_benchmark(dir);
#ifdef NB_BENCH_PEERS
    if (wanted("peers")) peers_benchmark(dir);
#endif
    if (wanted("grid")) grid_frames();
    if (wanted("selection")) selection_frames();
    if (wanted("pointer")) pointer_moves(dir);
    if (wanted("links")) link_benchmark();
    if (wanted("search")) search_key_benchmark(dir);
    if (wanted("output")) search_output_benchmark(dir);
    fs::remove_all(dir);
    return status;
}
