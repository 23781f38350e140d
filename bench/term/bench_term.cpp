// The terminal core against libvterm on generated payloads (200 x 60 grid, 10,000 history lines,
// 64 KiB writes), the parser alone against libvterm's, and the heap a history costs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <vterm.h>

#include "term/emulator.hpp"
#include "term/event_loop.hpp"
#include "term/parser.hpp"
#include "term/search.hpp"

#include <re2/re2.h>

using Clock = std::chrono::steady_clock;

namespace {

// Times the terminal core in three parts that main picks from. The cores part replays payloads
// built beforehand through a fresh terminal or parser for each run, so making them stays out of
// the figures. The pty part sends one large file through a child process and sets that against the
// same text fed from memory and against a reader that drops it. The search part fills a history
// and compares scans and selections with plain string work. Results are only printed, as ok or
// MISSED against a target; a miss leaves the exit status at 0.
constexpr int kCols = 200, kRows = 60;
constexpr std::size_t kChunk = 64 * 1024;
// A lower bound: the generators stop at the first size at or past 16,777,216 bytes, so a payload
// overshoots by up to one piece and rates use its real size.
constexpr std::size_t kPayload = 16u << 20;

// Each printed character has its own colour sequence in front, so escape parsing and style changes
// dominate. No line feed is ever sent; rows end only by wrapping at the last column.
std::string dense(std::mt19937& rng) {
    std::string s;
    while (s.size() < kPayload) {
        int r = int(rng() % 4);
        if (r == 0) {
            s += fmt::format("\x1b[38;5;{}m", rng() % 256);
        } else if (r == 1) {
            s += fmt::format("\x1b[48;2;{};{};{}m", rng() % 256, rng() % 256, rng() % 256);
        } else if (r == 2) {
            s += fmt::format("\x1b[38;2;{};{};{};48;5;{}m", rng() % 256, rng() % 256, rng() % 256, rng() % 256);
        } else {
            s += fmt::format("\x1b[{};{}m", 30 + rng() % 8, 40 + rng() % 8);
        }
        s += char('!' + rng() % 90);
    }
    return s;
}

// Lines are 20 to 199 characters (20 + 0..179), always short of the 200 columns, so none wraps and
// each CRLF moves down exactly one row.
std::string scrolling(std::mt19937& rng) {
    std::string s;
    while (s.size() < kPayload) {
        int len = 20 + int(rng() % 180);
        for (int i = 0; i < len; ++i) s += char('a' + rng() % 26);
        s += "\r\n";
    }
    return s;
}

std::string region_scrolling(std::mt19937& rng) {
    // Sets the scroll region to rows 5 to 55 and puts the cursor on its bottom row, so each CRLF
    // scrolls those 51 rows while the rows outside stay put. It is sent once, at the head of the
    // payload.
    std::string s = "\x1b[5;55r\x1b[55;1H";
    while (s.size() < kPayload) {
        int len = 20 + int(rng() % 180);
        for (int i = 0; i < len; ++i) s += char('a' + rng() % 26);
        s += "\r\n";
    }
    return s;
}

std::string cursor_moves(std::mt19937& rng) {
    std::string s;
    while (s.size() < kPayload) {
        s += fmt::format("\x1b[{};{}H", 1 + rng() % kRows, 1 + rng() % kCols);
        // Counts down to 0 inclusive, so each move is followed by 1 to 8 letters, never none.
        for (int i = int(rng() % 8); i >= 0; --i) s += char('a' + rng() % 26);
    }
    return s;
}

std::string alt_screen(std::mt19937& rng) {
    // Entered once and never left, so the whole payload lands on the alternate screen. A terminal
    // reused after it would still be there.
    std::string s = "\x1b[?1049h";
    while (s.size() < kPayload) {
        s += fmt::format("\x1b[{};{}H\x1b[3{}m", 1 + rng() % kRows, 1 + rng() % kCols, rng() % 8);
        for (int i = int(rng() % 30); i >= 0; --i) s += char('a' + rng() % 26);
        if (rng() % 50 == 0) s += "\x1b[2J";
    }
    return s;
}

std::string unicode(std::mt19937& rng) {
    // Mixes double-width characters, emoji, base letters with one or two combining marks, and
    // single-width symbols, in UTF-8 of two to four bytes a code point.
    static const char* pieces[] = {"中", "文", "字", "😀", "🎉", "e\xcc\x81", "a\xcc\x88\xcc\x81", "ñ", "→", "│", "日本語"};
    std::string s;
    while (s.size() < kPayload) {
        s += pieces[rng() % std::size(pieces)];
        if (rng() % 40 == 0) s += "\r\n";
        if (rng() % 5 == 0) s += ' ';
    }
    return s;
}

// Keeps the fastest of three runs, which drops runs slowed by other work. What `feed` builds and
// frees is inside the time, for both sides alike. Megabytes are decimal: 16,777,216 bytes in 0.1 s
// give 167.8 MB/s.
template <class Feed>
double mb_per_s(const std::string& payload, Feed&& feed) {
    double best = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        auto t0 = Clock::now();
        feed(payload, rep);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return double(payload.size()) / best / 1e6;
}

// Cuts by bytes, regardless of content, so an escape sequence or a UTF-8 character may be split
// between two calls. The receiver has to carry its state over; the last piece is whatever remains.
void chunks(const std::string& p, const std::function<void(const char*, std::size_t)>& f) {
    for (std::size_t i = 0; i < p.size(); i += kChunk) f(p.data() + i, std::min(kChunk, p.size() - i));
}

double ours(const std::string& payload) {
    return mb_per_s(payload, [](const std::string& p, int) {
        // Built anew for each run: margins, colours or the alternate screen left by one replay
        // would otherwise change the work of the next.
        term::Emulator e(term::Config{kCols, kRows, 10000});
        chunks(p, [&](const char* d, std::size_t n) { e.feed(std::string_view(d, n)); });
    });
}

int pushline(int, const VTermScreenCell*, void*) { return 1; }

double vterm_screen(const std::string& payload) {
    return mb_per_s(payload, [](const std::string& p, int) {
        // libvterm takes rows before columns, while term::Config is filled columns first. Swapped,
        // the two sides would wrap and scroll at different places and the ratio would mean
        // nothing.
        VTerm* vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        // A scrollback callback, as a real terminal with a history has (it stores nothing here).
        static VTermScreenCallbacks cb{};
        cb.sb_pushline = pushline;
        // libvterm keeps the pointer and does not copy the struct, which is why `cb` is static and
        // outlives the call.
        vterm_screen_set_callbacks(screen, &cb, nullptr);
        vterm_screen_reset(screen, 1);
        chunks(p, [&](const char* d, std::size_t n) { vterm_input_write(vt, d, n); });
        vterm_free(vt);
    });
}

// Stops at libvterm's state layer: no screen is obtained, so no cells are stored. Its figure is
// printed for orientation and takes no part in the ratio or the target.
double vterm_state(const std::string& payload) {
    return mb_per_s(payload, [](const std::string& p, int) {
        VTerm* vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        VTermState* state = vterm_obtain_state(vt);
        vterm_state_reset(state, 1);
        chunks(p, [&](const char* d, std::size_t n) { vterm_input_write(vt, d, n); });
        vterm_free(vt);
    });
}

// Receives the parser's output and only adds to a counter: text by its length, every other action
// by one. What is timed is therefore the parsing plus one virtual call per action.
struct Nothing : term::Actions {
    std::size_t n = 0;
    void print_ascii(std::string_view t) override { n += t.size(); }
    void print(std::u32string_view t) override { n += t.size(); }
    void execute(std::uint8_t) override { ++n; }
    void esc_dispatch(const term::Sequence&, std::uint8_t) override { ++n; }
    void csi_dispatch(const term::Sequence&, std::uint8_t) override { ++n; }
    void osc_dispatch(std::string_view, bool) override { ++n; }
};

double our_parser(const std::string& payload) {
    return mb_per_s(payload, [](const std::string& p, int) {
        term::Parser parser;
        Nothing a;
        chunks(p, [&](const char* d, std::size_t n) { parser.feed(reinterpret_cast<const std::uint8_t*>(d), n, a); });
        // Reads the counter after the run, which gives the parser's calls a visible result that an
        // optimizer cannot discard.
        if (a.n == 0) std::puts("");
    });
}

// The parser hands the text callback the rest of the buffer; it takes the printable stretch, as
// libvterm's state layer does, and leaves the control that ends it to the parser.
int v_text(const char* bytes, size_t len, void*) {
    // For "abc\r\n" this returns 3 and the carriage return goes to v_control. Bytes are compared
    // as unsigned, so those of UTF-8 characters, 0x80 and up, count as text even where char is
    // signed.
    std::size_t i = 0;
    while (i < len && static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] != 0x7F) ++i;
    return int(i);
}
// These answer 1, libvterm's sign that an event was handled, and do nothing more, as the
// counterpart of Nothing.
int v_control(unsigned char, void*) { return 1; }
int v_escape(const char*, size_t, void*) { return 1; }
int v_csi(const char*, const long[], int, const char*, char, void*) { return 1; }
int v_osc(const char*, size_t, void*) { return 1; }
int v_dcs(const char*, size_t, void*) { return 1; }

// Neither the state nor the screen layer is obtained here, so the parser's events go straight to
// the callbacks above and no terminal is kept behind them.
double vterm_parser(const std::string& payload) {
    return mb_per_s(payload, [](const std::string& p, int) {
        VTerm* vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        static VTermParserCallbacks cb{};
        cb.text = v_text;
        cb.control = v_control;
        cb.escape = v_escape;
        cb.csi = v_csi;
        cb.osc = v_osc;
        cb.dcs = v_dcs;
        vterm_parser_set_callbacks(vt, &cb, nullptr);
        chunks(p, [&](const char* d, std::size_t n) { vterm_input_write(vt, d, n); });
        vterm_free(vt);
    });
}

// Bytes in allocated blocks across the program, whatever they belong to, so only the difference
// between two calls says something about one object.
std::size_t heap() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

double history_mb(const std::string& line, std::size_t lines, std::size_t capacity) {
    std::size_t before = heap();
    auto* e = new term::Emulator(term::Config{kCols, kRows, capacity});
    // The extra 60 lines fill the screen, so that the history really receives `lines` rows. With
    // 10,000 lines, 10,060 are fed and the last 59 and an empty row stay on the screen. Each
    // `line` has to fit one row and end in CRLF for this to hold.
    for (std::size_t i = 0; i < lines + kRows; ++i) e->feed(line);
    // Has to be read while the emulator is alive. The figure includes its screen and other fixed
    // parts, not the history alone.
    double mb = double(heap() - before) / 1e6;
    delete e;
    return mb;
}

// Lets the main thread sleep until the Exit event. The flag is set and read under the mutex, so a
// wait that starts after the event returns at once instead of missing the wake-up. Other events
// are dropped.
struct ExitWatch : term::Listener {
    std::mutex m;
    std::condition_variable cv;
    bool exited = false;
    void send(term::Event e) override {
        if (std::holds_alternative<term::Exit>(e)) {
            std::lock_guard g(m);
            exited = true;
            cv.notify_all();
        }
    }
    void wait() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return exited; });
    }
};

// Runs `script` with a fixed environment, so the user's shell settings do not reach the
// measurement. The size takes rows first, unlike term::Config. Scripts that end in `exec cat`
// replace the shell, leaving cat itself as the child.
platform::PtyOptions sh(const std::string& script) {
    return {.command = {.program = "/bin/sh", .args = {"-c", script}, .cwd = "/tmp",
                        .env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}},
            .size = {kRows, kCols, 10, 20}};
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Defined after main, in a second unnamed namespace block; both blocks are the same namespace
// within one source file, so this declares that very function.
void cores_benchmarks();

void pty_benchmarks() {
    const std::string path = "/tmp/nb-bench-term-cat.txt";
    std::string content;
    {
        std::string line(99, 'x');
        line += '\n';
        content.reserve(100u << 20);
        for (int i = 0; i < 1000000; ++i) content += line;
        // The temporary stream is closed at the end of this statement, so all 100,000,000 bytes
        // (1,000,000 lines of 100) are handed over before cat opens the file.
        std::ofstream(path, std::ios::binary) << content;
    }
    // The terminal turns each "\n" into "\r\n" on its way out; the core from memory gets the same.
    std::string as_shown;
    as_shown.reserve(content.size() + 1000000);
    for (char c : content) {
        if (c == '\n') as_shown += '\r';
        as_shown += c;
    }

    // The loop, with a thread taking the lock every 4 ms as the UI does.
    auto watch = std::make_shared<ExitWatch>();
    auto emu = std::make_shared<term::FairLock<term::Emulator>>(term::Config{kCols, kRows, 10000}, watch.get());
    std::vector<double> waits;
    std::atomic<bool> done{false};
    // Starts before the pty is opened, so starting the child counts in the loop's time. The bare
    // reader's time includes it as well; the run from memory has none.
    auto t0 = Clock::now();
    auto pty = term::open_pty(sh("exec cat " + path));
    if (!pty) {
        fmt::print("pty: {}\n", pty.error());
        return;
    }
    auto input = term::EventLoop::start(std::move(*pty), emu, watch);
    std::thread ui([&] {
        while (!done) {
            auto w0 = Clock::now();
            { auto g = emu->lock(); waits.push_back(seconds_since(w0) * 1000); }
            // Sleeps outside the braces that hold the lock. Sleeping with it held would stall the
            // loop for 4 ms at a time and spoil both the throughput and the waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    watch->wait();
    double loop_s = seconds_since(t0);
    done = true;
    // `waits` is filled by this thread without a lock of its own, so it may be sorted and read
    // only after the join. The loop's time is taken earlier, leaving the thread's last sleep out
    // of it.
    ui.join();

    t0 = Clock::now();
    {
        term::Emulator e(term::Config{kCols, kRows, 10000});
        chunks(as_shown, [&](const char* d, std::size_t n) { e.feed(std::string_view(d, n)); });
    }
    double memory_s = seconds_since(t0);

    t0 = Clock::now();
    {
        auto bare = platform::Pty::open(sh("exec cat " + path));
        std::vector<char> buf(kChunk);
        for (;;) {
            pollfd p{bare->master(), POLLIN, 0};
            ::poll(&p, 1, 1000);
            ssize_t n = ::read(bare->master(), buf.data(), buf.size());
            // EAGAIN and EINTR mean try again. End of file or another error ends the loop; on
            // Linux a master whose child side has closed reports EIO, so an error is the normal
            // end here.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        (void)bare->wait();
    }
    double bare_s = seconds_since(t0);
    std::sort(waits.begin(), waits.end());
    // Needs `waits` sorted. The index is rounded down: of 200 waits, p99 takes index 197 (0.99 x
    // 199 = 197.01) and p50 index 99. Without samples it gives 0.
    auto pct = [&](double q) { return waits.empty() ? 0.0 : waits[std::size_t(q * double(waits.size() - 1))]; };
    std::puts("\ncat of a 100 MB file in a real pty");
    fmt::print("through the loop into the core {:.2f} s, the core from memory {:.2f} s: {:.2f}x (target <= 1.3x) {}\n",
               loop_s, memory_s, loop_s / memory_s, loop_s / memory_s <= 1.3 ? "ok" : "MISSED");
    // The pty itself (the line discipline turning every "\n" into "\r\n") sets a floor no reader
    // gets under: the bare reader's time against the core's.
    fmt::print("bare reader that drops the bytes {:.2f} s ({:.2f}x the core from memory); the loop against it {:.2f}x\n", bare_s,
               bare_s / memory_s, loop_s / bare_s);
    fmt::print("lock wait of a thread taking it every 4 ms: p50 {:.3f} ms, p99 {:.3f} ms over {} takes (target p99 < 2 ms) {}\n",
               pct(0.5), pct(0.99), waits.size(), pct(0.99) < 2 ? "ok" : "MISSED");
    std::remove(path.c_str());

    // Input: 10 MB to cat in raw mode, through the loop and straight to the master.
    std::string paste(10u << 20, 'p');
    auto w2 = std::make_shared<ExitWatch>();
    auto emu2 = std::make_shared<term::FairLock<term::Emulator>>(term::Config{kCols, kRows, 100}, w2.get());
    auto stats = std::make_shared<term::EventLoopStats>();
    // The "r" is printed only after stty has finished, so its arrival tells that raw mode is on.
    // Input sent earlier would meet line editing and echo, and the paste has no line feed to
    // complete a line.
    auto pty2 = term::open_pty(sh("stty raw -echo; printf r; exec cat > /dev/null"));
    auto in2 = term::EventLoop::start(std::move(*pty2), emu2, w2, {}, stats);
    while (stats->bytes_read.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clock starts once the child is ready and stops when the loop has counted 10,485,760
    // bytes as written, checked every 200 µs. It does not wait for cat to read them all.
    t0 = Clock::now();
    in2->write(paste);
    while (stats->bytes_written.load() < paste.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    double loop_in = seconds_since(t0);
    in2->shutdown();

    auto direct = platform::Pty::open(sh("stty raw -echo; printf r; exec cat > /dev/null"));
    char c;
    for (;;) {
        pollfd p{direct->master(), POLLIN, 0};
        ::poll(&p, 1, 1000);
        if (::read(direct->master(), &c, 1) == 1) break;
    }
    t0 = Clock::now();
    std::size_t off = 0;
    while (off < paste.size()) {
        // The terminal's buffer is far smaller than the paste, so a write may take only a part;
        // `off` advances by what was taken, and the else branch waits for room.
        ssize_t n = ::write(direct->master(), paste.data() + off, paste.size() - off);
        if (n > 0) {
            off += std::size_t(n);
        } else {
            pollfd p{direct->master(), POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
    }
    double direct_in = seconds_since(t0);
    direct->hang_up(std::chrono::milliseconds(0));
    fmt::print("10 MB of input to cat: through the loop {:.3f} s, straight to the master {:.3f} s: {:.2f}x (target <= 1.2x) {}\n",
               loop_in, direct_in, loop_in / direct_in, loop_in / direct_in <= 1.2 ? "ok" : "MISSED");
}

void search_benchmarks() {
    std::puts("\nsearch and selection over a 200-column history");
    for (std::size_t lines : {std::size_t(10000), std::size_t(100000)}) {
        std::mt19937 rng(3);
        // 10,000 lines give 1, a match in every line; 100,000 give 10, a match in every tenth.
        // Both sizes thus report the same number of matches and differ in the text between them.
        // Fewer than 10,000 lines would give 0 and a division by zero below.
        std::size_t every = lines / 10000;  // 10,000 matches in all
        std::vector<std::string> text;
        text.reserve(lines + kRows);
        // Feeding lines + 60 rows with a CRLF each pushes lines + 1 of them off the 60-row screen,
        // so this capacity is just enough to drop none.
        term::Emulator e(term::Config{kCols, kRows, lines + 1});
        for (std::size_t i = 0; i < lines + kRows; ++i) {
            std::string line(kCols, ' ');
            for (auto& c : line) c = char('a' + rng() % 26);
            // The start is 0 to 193, so the six letters always end within the 200 columns and no
            // match straddles two rows. The last 60 lines get none.
            if (i % every == 0 && i < lines) line.replace(rng() % (kCols - 6), 6, "needle");
            e.feed(line);  // exactly one row: the next write wraps
            e.feed("\r\n");
            text.push_back(std::move(line));
        }
        text.pop_back();  // the last line is still on the screen after the final CRLF
        std::string buffer;
        for (auto& l : text) {
            buffer += l;
            buffer += '\n';
        }
        auto search = term::RegexSearch::build("needle");
        double best_scan = 1e30, best_re2 = 1e30;
        std::size_t found = 0, found_re2 = 0;
        for (int rep = 0; rep < 3; ++rep) {
            auto t0 = Clock::now();
            found = 0;
            // Line numbers run from minus the history size, the oldest line, through 0, the top of
            // the screen, to the bottom row, so the scan covers everything held.
            term::Point first{-int(e.history_size()), 0}, last{e.screen_lines() - 1, kCols - 1};
            for (auto it = search->matches(e, first, last); it.next();) ++found;
            best_scan = std::min(best_scan, seconds_since(t0));
            // Compiled before the clock starts, as the emulator's search is, so both times cover
            // matching only.
            RE2 re("needle");
            t0 = Clock::now();
            found_re2 = 0;
            // A fresh view for each run, because FindAndConsume moves it past every match; the
            // text itself is not copied.
            re2::StringPiece in(buffer);
            while (RE2::FindAndConsume(&in, re)) ++found_re2;
            best_re2 = std::min(best_re2, seconds_since(t0));
        }
        fmt::print("{:>7} lines: scan {:.2f} ms ({} matches; the fair lock is held this long), RE2 on one buffer {:.2f} ms "
                   "({}): {:.2f}x (target <= 2x) {}\n",
                   lines, best_scan * 1e3, found, best_re2 * 1e3, found_re2, best_scan / best_re2,
                   best_scan / best_re2 <= 2 ? "ok" : "MISSED");
        // The text of a selection of everything against joining the lines directly.
        e.set_selection(term::SelectionKind::Simple, term::Anchor{{-int(e.history_size()), 0}, term::Side::Left},
                        term::Anchor{{e.screen_lines() - 1, kCols - 1}, term::Side::Right});
        double best_sel = 1e30, best_join = 1e30;
        std::size_t sel_size = 0, join_size = 0;
        for (int rep = 0; rep < 3; ++rep) {
            auto t0 = Clock::now();
            sel_size = e.selection_text().size();
            best_sel = std::min(best_sel, seconds_since(t0));
            t0 = Clock::now();
            std::string joined;
            for (int l = -int(e.history_size()); l < e.screen_lines(); ++l) {
                const term::Row& row = e.line(l);
                std::size_t end = row.size();
                while (end > 0 && row[end - 1].ch() == U' ') --end;
                // The narrowing to char loses nothing because the rows hold only ASCII letters and
                // spaces. A full row adds 201 bytes with its line feed, a row trimmed to nothing
                // just the line feed.
                for (std::size_t c = 0; c < end; ++c) joined += char(row[c].ch());
                joined += '\n';
            }
            join_size = joined.size();
            best_join = std::min(best_join, seconds_since(t0));
        }
        fmt::print("{:>7} lines: text of a whole-buffer selection {:.2f} ms ({} bytes), joining the lines {:.2f} ms ({}): "
                   "{:.2f}x (target <= 1.5x) {}\n",
                   lines, best_sel * 1e3, sel_size, best_join * 1e3, join_size, best_sel / best_join,
                   best_sel / best_join <= 1.5 ? "ok" : "MISSED");
    }
}

}  // namespace

// The parts to run may be named: cores, pty, search (all by default).
int main(int argc, char** argv) {
    // With arguments, a part runs only if one of them equals its name exactly; an unknown name
    // selects nothing. The parts run in the order below, whatever the order of the arguments.
    auto wanted = [&](std::string_view name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (name == argv[i]) return true;
        return false;
    };
    if (wanted("cores")) cores_benchmarks();
    if (wanted("pty")) pty_benchmarks();
    if (wanted("search")) search_benchmarks();
}

namespace {

void cores_benchmarks() {
    // One generator feeds all six payloads, and a braced list is evaluated from first to last.
    // Inserting or moving an entry therefore changes the data of those after it, and their figures
    // no longer compare with earlier runs.
    std::mt19937 rng(1);
    struct Payload {
        const char* name;
        std::string data;
        double target;  // our core against libvterm's screen layer
    } payloads[] = {
        {"dense cells", dense(rng), 1},
        {"full-screen scrolling", scrolling(rng), 2},
        {"region scrolling", region_scrolling(rng), 2},
        {"random cursor moves", cursor_moves(rng), 1},
        {"alternate-screen writes", alt_screen(rng), 1},
        {"unicode", unicode(rng), 1},
    };
    std::puts("payload                    ours MB/s  vterm screen  vterm state  ratio (target)");
    for (auto& p : payloads) {
        double a = ours(p.data), b = vterm_screen(p.data), c = vterm_state(p.data);
        fmt::print("{:<24} {:>10.1f} {:>13.1f} {:>12.1f}  {:.2f}x (>= {}x) {}\n", p.name, a, b, c, a / b, p.target,
                   a / b >= p.target ? "ok" : "MISSED");
    }
    std::puts("\nparser alone, no-op actions  ours MB/s  vterm parser  ratio (target >= 1x)");
    for (auto& p : payloads) {
        double a = our_parser(p.data), b = vterm_parser(p.data);
        fmt::print("{:<28} {:>9.1f} {:>13.1f}  {:.2f}x {}\n", p.name, a, b, a / b, a >= b ? "ok" : "MISSED");
    }
    std::string plain(80, 'x');
    plain += "\r\n";
    std::string colored;
    // One row of 200 cells, each with its own foreground and background, so neighbours share no
    // style. Cell 199 gets foreground 199, background 199;56;99 and the letter 'r'.
    for (int i = 0; i < kCols; ++i) colored += fmt::format("\x1b[38;5;{};48;2;{};{};{}m{}", i % 256, i, 255 - i, i / 2, char('a' + i % 26));
    colored += "\x1b[m\r\n";
    double plain_mb = history_mb(plain, 10000, 10000);
    double colored_mb = history_mb(colored, 10000, 10000);
    double at_100k = history_mb(plain, 100000, 100000);
    // Feeds half as many lines again as the history may hold. The result counts as flat up to 2 %
    // above the 100,000-line figure, so 50.0 MB there allows 51.0 MB here; more means that lines
    // past the limit still cost memory.
    double at_150k = history_mb(plain, 150000, 100000);
    std::puts("\nheap per 10,000 history lines");
    fmt::print("80-character plain lines, 200 columns   {:6.1f} MB (target <= 12) {}\n", plain_mb, plain_mb <= 12 ? "ok" : "MISSED");
    fmt::print("200 coloured columns                     {:6.1f} MB (target <= 28) {}\n", colored_mb, colored_mb <= 28 ? "ok" : "MISSED");
    fmt::print("100,000-line history: 100,000 lines {:.1f} MB, 150,000 lines {:.1f} MB {}\n", at_100k, at_150k,
               at_150k <= at_100k * 1.02 ? "flat" : "GREW");
}

}  // namespace
