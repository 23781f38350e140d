// The pty event loop with real programs in real pseudo-terminals.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/screen.hpp"
#include "term/event_loop.hpp"
#include "term/search.hpp"

namespace term {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records events from any thread; told to hold, it reports them as undelivered until taken.
struct Events : Listener {
    // Mutable because the const readers lock it too, while events come in from the loop's thread.
    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<Event> all;
    bool hold = false;
    std::size_t taken = 0;

    void send(Event e) override {
        std::lock_guard g(m);
        all.push_back(std::move(e));
        cv.notify_all();
    }
    std::size_t undelivered() const override {
        std::lock_guard g(m);
        return hold ? all.size() - taken : 0;
    }
    // Both switches take the current count as the new base. Held with 5 events recorded, 3 more
    // give 3 undelivered; letting go brings the answer to 0 at once.
    void set_hold(bool h) {
        std::lock_guard g(m);
        hold = h;
        taken = all.size();
    }
    template <class Pred>
    bool wait(Pred pred, std::chrono::seconds timeout = 60s) {
        // The predicate runs with the mutex held, so it must not call count or copy on the same
        // object. It is evaluated again when an event arrives or the time runs out, not when other
        // state changes.
        std::unique_lock l(m);
        return cv.wait_for(l, timeout, [&] { return pred(all); });
    }
    // Exit has to be the newest event, so a stray event sent after it would make this wait fail.
    bool wait_exit(std::chrono::seconds timeout = 60s) {
        return wait([](auto& v) { return !v.empty() && std::holds_alternative<Exit>(v.back()); }, timeout);
    }
    template <class T>
    std::size_t count() const {
        std::lock_guard g(m);
        std::size_t n = 0;
        for (auto& e : all) n += std::holds_alternative<T>(e);
        return n;
    }
    std::vector<Event> copy() const {
        std::lock_guard g(m);
        return all;
    }
};

struct Term {
    SharedEmulator emu;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<EventLoopStats> stats = std::make_shared<EventLoopStats>();
    PtyInput input;
    pid_t pid = 0;

    std::string screen() {
        // The lock is held across both halves, so no line can move from the screen to the history
        // between them and be missed or seen twice.
        auto e = emu->lock();
        std::string out;
        for (auto& l : testing::history_text(*e)) out += l + "\n";
        for (auto& l : testing::screen_text(*e)) out += l + "\n";
        return out;
    }
    bool wait_text(const std::string& text, std::chrono::seconds timeout = 30s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The loop has ended once its channel refuses messages.
    bool wait_ended(std::chrono::seconds timeout = 30s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // An empty write gives the program no bytes to read, which makes it a harmless probe
            // of the channel.
            if (!input.write("")) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/nb-term-XXXXXX";
        // mkdtemp writes the final name into its argument, hence the writable array and not a
        // string literal.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    Term start(const std::string& script, EventLoopOptions opts = {}, Config config = {}) {
        Term t;
        t.emu = std::make_shared<FairLock<Emulator>>(config, t.events.get());
        auto pty = open_pty({.command = {.program = "/bin/sh", .args = {"-c", script}, .cwd = dir_,
                                         .env = {"PATH=/usr/bin:/bin", "HOME=" + dir_.string(), "LANG=C.UTF-8",
                                                 "TERM=xterm-256color"}},
                             .size = {24, 80, 10, 20}});
        // start returns a value, and the ASSERT macros work only in functions returning void, so
        // failures here are recorded with EXPECT.
        EXPECT_TRUE(pty) << pty.error().to_string();
        // The pid is read before the pty is moved into the loop; afterwards this handle no longer
        // owns it.
        t.pid = pty->pid();
        auto input = EventLoop::start(std::move(*pty), t.emu, t.events, opts, t.stats);
        EXPECT_TRUE(input);
        t.input = *input;
        return t;
    }

    std::string read_file(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool wait_file(const std::string& name, std::size_t size, std::chrono::seconds timeout = 60s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            std::error_code ec;
            if (fs::exists(dir_ / name, ec) && fs::file_size(dir_ / name, ec) >= size) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    fs::path dir_;
};

// The descriptor that lists the folder is counted as well. It is there in every call, so two
// counts can still be compared for leaks.
int open_fds() {
    int n = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) n += e.exists() || true;
    return n;
}

TEST_F(EventLoopTest, OutputReachesTheGrid) {
    Term t = start("printf '\\033[31mred\\033[0m plain'");
    ASSERT_TRUE(t.events->wait_exit());
    auto e = t.emu->lock();
    EXPECT_EQ(testing::line_text(*e, 0), "red plain");
    // "red" takes columns 0 to 2 and the space column 3, so column 4 is the "p", written after the
    // colour was reset.
    EXPECT_EQ(e->line(0)[0].fg(), Color::named(1));
    EXPECT_EQ(e->line(0)[4].fg(), Color::named(kForeground));
}

TEST_F(EventLoopTest, InputArrivesByteForByte) {
    // Raw mode keeps the terminal from acting on Ctrl+C, Ctrl+D and Ctrl+Z or turning the carriage
    // return into a newline. "ready" is printed after stty, so nothing is sent before the mode
    // holds.
    Term t = start("stty raw -echo; printf ready; exec cat > out.bin");
    ASSERT_TRUE(t.wait_text("ready"));
    // The length is given because the text holds a NUL, which would end it after one byte. The
    // literal is split after \x03 since the hex escape would otherwise swallow the "c".
    std::string small("a\0b\x03" "c\x1b[Ad\x04\x1a\r\n\x7f", 14);
    EXPECT_TRUE(t.input.write(small));
    ASSERT_TRUE(wait_file("out.bin", small.size()));
    EXPECT_EQ(read_file("out.bin"), small);
    // A large paste: send returns before the program has it, and it all arrives in order.
    std::string big(10u << 20, '\0');
    // The i * 7 part repeats every 256 bytes, so alone it would make all 4096-byte blocks alike.
    // Adding i / 4096 makes block 0 start with 0 and block 1 with 1, so neighbouring blocks that
    // are swapped or lost show up.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7 + i / 4096) & 0xFF);
    EXPECT_TRUE(t.input.write(big));
    std::error_code ec;
    EXPECT_LT(fs::file_size(dir_ / "out.bin", ec), small.size() + big.size());
    ASSERT_TRUE(wait_file("out.bin", small.size() + big.size(), 120s));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 10 MiB.
    EXPECT_TRUE(read_file("out.bin") == small + big);
    EXPECT_TRUE(t.input.shutdown());
    EXPECT_TRUE(t.wait_ended());
}

TEST_F(EventLoopTest, Resize) {
    // A shell runs a trap only once the current foreground command has ended, so the short sleeps
    // bound how long the signal waits.
    Term t = start("trap 'stty size > size.txt' WINCH; printf ready; while :; do sleep 0.02; done");
    ASSERT_TRUE(t.wait_text("ready"));
    EXPECT_TRUE(t.input.resize(WindowSize{40, 100, 9, 18}));
    ASSERT_TRUE(wait_file("size.txt", 6));
    EXPECT_EQ(read_file("size.txt"), "40 100\n");
    t.input.shutdown();
    EXPECT_TRUE(t.wait_ended());
}

TEST_F(EventLoopTest, DrainOnExit) {
    // The history holds 200000 lines, more than the 100000 printed, so the very first one must
    // still be there at the end.
    Term t = start("seq 1 100000; exit 7", {}, Config{80, 24, 200000});
    ASSERT_TRUE(t.events->wait_exit());
    {
        auto e = t.emu->lock();
        // The last line written is on the grid before the exit is reported.
        int last = int(e->cursor_point().line) - 1;
        // seq ends its output with a newline, which leaves the cursor one row below the last
        // number.
        EXPECT_EQ(testing::line_text(*e, last), "100000");
        EXPECT_EQ(testing::line_text(*e, -int(e->history_size())), "1");
    }
    auto ev = t.events->copy();
    ASSERT_GE(ev.size(), 2u);
    // The exit status comes right before the closing Exit event, hence the second from the end.
    EXPECT_EQ(std::get<ChildExit>(ev[ev.size() - 2]).status, 7);
    EXPECT_EQ(t.events->count<ChildExit>(), 1u);
    EXPECT_EQ(t.events->count<Exit>(), 1u);
    EXPECT_FALSE(t.input.write("x"));
}

TEST_F(EventLoopTest, ExitStatuses) {
    struct Case {
        const char* script;
        int status;
    } cases[] = {
        {"sleep 30 & exit 0", 0},  // the background job keeps the pty open; the exit is still seen
        {"kill -TERM $$", 128 + SIGTERM},
        {"yes | head -1; exit 4", 4},  // SIGPIPE is at its default in the child
    };
    for (auto& c : cases) {
        Term t = start(c.script);
        // The limit of 20 s is shorter than the background sleep of 30 s, so a loop that waited
        // for the pty to close would fail the first case. For the second, a death by SIGTERM reads
        // as 128 + 15 = 143.
        ASSERT_TRUE(t.events->wait_exit(20s)) << c.script;
        auto ev = t.events->copy();
        EXPECT_EQ(std::get<ChildExit>(ev[ev.size() - 2]).status, c.status) << c.script;
    }
}

TEST_F(EventLoopTest, ShutdownHangsUp) {
    // Counted before the terminals exist and compared after both scopes have closed, when their
    // handles are gone.
    int before = open_fds();
    {
        Term t = start("trap 'echo hup > hup.txt; exit 0' HUP; printf ready; while :; do sleep 0.02; done");
        ASSERT_TRUE(t.wait_text("ready"));
        EXPECT_TRUE(t.input.shutdown());
        ASSERT_TRUE(t.wait_ended());
        EXPECT_EQ(read_file("hup.txt"), "hup\n");
        // Signal 0 only asks whether the process exists. An unreaped zombie would still answer
        // with 0, so -1 shows that the child was collected as well.
        EXPECT_EQ(::kill(t.pid, 0), -1);
    }
    {
        // A shell that ignores SIGHUP is killed after 3 s.
        Term t = start("trap '' HUP; printf ready; while :; do sleep 0.02; done");
        ASSERT_TRUE(t.wait_text("ready"));
        EXPECT_TRUE(t.input.shutdown());
        ASSERT_TRUE(t.wait_ended(20s));
        EXPECT_EQ(::kill(t.pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        // A shutdown asked for by the user side ends the loop without an Exit event, unlike a
        // program that ends by itself.
        EXPECT_EQ(t.events->count<Exit>(), 0u);
    }
    // With WNOHANG, -1 means there is no child at all, while 0 would mean one is still running.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(open_fds(), before);
}

TEST_F(EventLoopTest, StartFailures) {
    struct Case {
        const char* name;
        std::string program;
        fs::path cwd;
    } cases[] = {
        {"missing program", "/nonexistent/prog", "/"},
        {"missing folder", "/bin/sh", "/nonexistent/folder"},
    };
    int before = open_fds();
    for (auto& c : cases) {
        auto pty = open_pty({.command = {.program = c.program, .cwd = c.cwd, .env = {"PATH=/bin"}}});
        ASSERT_FALSE(pty) << c.name;
        EXPECT_TRUE(pty.error().to_string().starts_with("cannot open a pseudo terminal: ")) << pty.error().to_string();
        EXPECT_NE(pty.error().to_string().find("No such file or directory"), std::string::npos);
        // A start that fails in the child must leave no process behind either, so each case checks
        // that there is nothing to wait for.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.name;
    }
    EXPECT_EQ(open_fds(), before);
}

TEST_F(EventLoopTest, ChildHasOnlyItsStandardDescriptors) {
    Term t = start("for i in 3 4 5 6 7 8 9 10 11 12 20 50 100; do [ -e /proc/$$/fd/$i ] && echo open $i; done; echo end");
    ASSERT_TRUE(t.events->wait_exit());
    std::string s = t.screen();
    // "end" proves that the shell ran the whole loop; without it, the missing "open" would prove
    // nothing.
    EXPECT_NE(s.find("end"), std::string::npos);
    EXPECT_EQ(s.find("open"), std::string::npos) << s;
}

TEST_F(EventLoopTest, AWaitingLockGetsInAfterOneRead) {
    {
        std::ofstream out(dir_ / "big.txt", std::ios::binary);
        std::string line(99, 'x');
        line += '\n';
        for (int i = 0; i < 1000000; ++i) out << line;  // 100 MB
    }
    Term t = start("stty raw -echo; exec cat big.txt");
    std::uint64_t worst = 0, takes = 0;
    while (t.events->count<Exit>() == 0) {
        std::uint64_t queued = 0;
        // The callable passed to lock notes the read count, and the count is taken again once the
        // lock is held. The difference is the number of reads that went by in between, and its
        // worst case must not pass 1.
        auto guard = t.emu->lock([&] { queued = t.stats->reads.load(); });
        worst = std::max(worst, t.stats->reads.load() - queued);
        ++takes;
    }
    EXPECT_GE(t.stats->bytes_read.load(), 100'000'000u);
    // Guards against an empty result: had the lock been taken only a few times, the worst case
    // would say little. The file is 1000000 lines of 100 bytes, which gives the byte count checked
    // above.
    EXPECT_GT(takes, 10u);
    EXPECT_LE(worst, 1u);
}

TEST_F(EventLoopTest, BackPressureOnAFloodOfTitles) {
    Term t0;
    auto events = std::make_shared<Events>();
    // The hold is set before the loop starts, so every title counts as undelivered from the first
    // one on.
    events->set_hold(true);
    const int kTitles = 40000;
    Term t = [&] {
        Term x;
        x.events = events;
        x.emu = std::make_shared<FairLock<Emulator>>(Config{}, x.events.get());
        auto pty = open_pty({.command = {.program = "/bin/sh",
                                         .args = {"-c", fmt::format("i=0; while [ $i -lt {} ]; do printf '\\033]2;t%d\\007' $i; "
                                                                    "i=$((i+1)); done",
                                                                    kTitles)},
                                         .cwd = dir_, .env = {"PATH=/usr/bin:/bin"}},
                             .size = {24, 80, 10, 20}});
        EXPECT_TRUE(pty);
        x.input = *EventLoop::start(std::move(*pty), x.emu, x.events, {}, x.stats);
        return x;
    }();
    // The predicate looks at a flag and not at the events, yet it is tried again only when one
    // arrives. A paused loop sends none, so the flag may be set after the last wake-up; the
    // polling below covers that.
    ASSERT_TRUE(events->wait([&](auto&) { return t.stats->paused.load(); }, 60s) || t.stats->paused.load());
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!t.stats->paused.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(t.stats->paused.load());
    std::size_t held = events->count<TitleSet>();
    std::this_thread::sleep_for(200ms);
    // Stopped at the limit: at most one more read's worth of titles beyond it.
    EXPECT_EQ(events->count<TitleSet>(), held);
    // The bound is 10000 + 8192 = 18192 events, well below the 40000 titles, so a loop that never
    // paused would go past it.
    EXPECT_LE(events->copy().size(), 10000u + 65536u / 8u);
    EXPECT_EQ(events->count<Exit>(), 0u);
    events->set_hold(false);
    ASSERT_TRUE(events->wait_exit());
    std::vector<std::string> titles;
    for (auto& e : events->copy())
        if (auto* ts = std::get_if<TitleSet>(&e)) titles.push_back(ts->title);
    ASSERT_EQ(titles.size(), std::size_t(kTitles));
    // Each title carries its number, so t0 to t39999 in sequence shows that the pause neither
    // lost, repeated nor reordered output.
    for (int i = 0; i < kTitles; ++i) ASSERT_EQ(titles[std::size_t(i)], fmt::format("t{}", i));
}

// Forwards the core's replies to the program, as the view does, and keeps nothing else.
struct Answering : Listener {
    // Replies are forwarded from whichever thread feeds the emulator, while attach runs on the
    // test's thread.
    std::mutex m;
    PtyInput input;
    void send(Event e) override {
        if (auto* w = std::get_if<PtyWrite>(&e)) {
            std::lock_guard g(m);
            input.reply(std::move(w->bytes));
        }
    }
    void attach(PtyInput in) {
        std::lock_guard g(m);
        input = std::move(in);
    }
};

// A program that asks for the device attributes without end and never reads the answers: the
// replies queued stay under the cap (the rest dropped and counted), Ctrl+C reaches it past the
// full pty, and the shell after it reads what the user types, none of the replies.
TEST_F(EventLoopTest, RepliesToAProgramThatNeverReadsAreBoundedAndCtrlCGetsThrough) {
    auto answering = std::make_shared<Answering>();
    Term t;
    t.emu = std::make_shared<FairLock<Emulator>>(Config{}, answering.get());
    // The outer shell traps INT and lives on, while the inner one gets the default action and
    // dies. "%.0s" prints none of its argument, so the printf yields 20000 copies of the 3-byte
    // request, 60000 bytes a round. `stty sane` brings back line input for the read that follows.
    const std::string script = R"(trap 'echo interrupted' INT
sh -c 'stty -icanon -echo; s=$(printf "\033[c%.0s" $(seq 20000)); echo flooding; while :; do printf "%s" "$s"; done'
echo flood ended
stty sane
IFS= read -r line
echo "typed:$line:")";
    auto pty = open_pty({.command = {.program = "/bin/sh", .args = {"-c", script}, .cwd = dir_,
                                     .env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm-256color"}},
                         .size = {24, 80, 10, 20}});
    ASSERT_TRUE(pty);
    auto input = EventLoop::start(std::move(*pty), t.emu, answering, {}, t.stats);
    ASSERT_TRUE(input);
    t.input = *input;
    // The input exists only once the loop has started, and the emulator needs its listener before
    // that, so the two are joined here.
    answering->attach(*input);
    ASSERT_TRUE(t.wait_text("flooding"));
    // Far more replies than the cap asked for; the pty took only what its buffer holds.
    auto end = std::chrono::steady_clock::now() + 120s;
    while (t.stats->replies_dropped.load() < (4u << 20) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(t.stats->replies_dropped.load(), 4u << 20);
    EXPECT_LT(t.stats->bytes_written.load(), 1u << 20);
    EXPECT_TRUE(t.input.write("\x03"));
    ASSERT_TRUE(t.wait_text("flood ended"));
    // The flood ended through a signal that the loop sent and counted, once, while the program was
    // still not reading its input.
    EXPECT_EQ(t.stats->signals_sent.load(), 1u);
    EXPECT_TRUE(t.input.write("ok\n"));
    ASSERT_TRUE(t.wait_text("typed:"));
    // The colon right after "ok" and the one before it show that no reply bytes were mixed into
    // the typed line.
    EXPECT_NE(t.screen().find("typed:ok:"), std::string::npos) << t.screen();
}

// Keys reach the program when they are sent, even while the reader waits for the lock behind a
// slow frame with output pending: typed apart, they arrive in separate reads (else a program
// such as tmux takes them for a paste).
TEST_F(EventLoopTest, TheUsersBytesGoOutWhenSentNotWhenTheReaderTurns) {
    // Each dd makes one read and the echo after it closes the record with a newline, so keys sent
    // apart log as "a" and "b" on separate lines, and merged ones as "ab".
    Term t = start("stty raw -echo; (while :; do printf '%0500d\\r\\n' 0; done) & "
                   "while :; do dd bs=4096 count=1 2>/dev/null >> reads.log; echo >> reads.log; done");
    ASSERT_TRUE(t.wait_text("0000"));
    for (const char* key : {"a", "b", "c"}) {
        SCOPED_TRACE(key);
        const std::string want = read_file("reads.log") + key + "\n";
        {
            // While this guard lives the test must watch the file and not call screen(), which
            // would take the same lock again.
            auto held = t.emu->lock();  // a frame that takes its time
            auto end = std::chrono::steady_clock::now() + 30s;
            EXPECT_TRUE(t.input.write(key));
            while (read_file("reads.log") != want && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(5ms);
            EXPECT_EQ(read_file("reads.log"), want);
        }
    }
    EXPECT_TRUE(t.input.shutdown());
    EXPECT_TRUE(t.wait_ended());
}

// A program that dies or stalls inside a synchronized frame does not freeze the screen: the loop
// draws the frame as it is once it has stayed open too long, and reads on unheld.
TEST_F(EventLoopTest, ASynchronizedFrameLeftOpenIsDrawnAfterTheTimeout) {
    Term t = start("stty -echo; printf 'old\\033[?2026h\\033[Hhalf'; read x; printf ' after'; sleep 600");
    // The program never closes its frame and is blocked in read, so "half" can show up only
    // because the loop gave up waiting.
    ASSERT_TRUE(t.wait_text("half"));
    EXPECT_FALSE(t.emu->lock()->open_frame());
    EXPECT_TRUE(t.input.write("\r"));
    // Echo is off, so the Enter that ends the read leaves no trace and " after" lands directly
    // behind "half".
    ASSERT_TRUE(t.wait_text("half after"));
    t.input.shutdown();
    EXPECT_TRUE(t.wait_ended());
}

TEST_F(EventLoopTest, SearchAndSelectOnRealOutput) {
    Term t = start("seq 1 300; printf '中文 '; i=0; while [ $i -lt 200 ]; do printf x; i=$((i+1)); done; printf '\\nend\\n'",
                   {}, Config{80, 24, 1000});
    ASSERT_TRUE(t.events->wait_exit());
    auto e = t.emu->lock();
    auto search = RegexSearch::build("x{200}");
    ASSERT_TRUE(search);
    Point first{-int(e->history_size()), 0}, last{e->screen_lines() - 1, 79};
    auto it = search->matches(*e, first, last);
    auto m = it.next();
    ASSERT_TRUE(m);
    // Two wide characters take 4 columns and the space 1. The first row then holds 75 of the x's,
    // the second 80 and the third 45, which puts the end two lines down.
    EXPECT_EQ(m->start.column, 5);  // after the two wide characters and the space
    EXPECT_EQ(m->end.line, m->start.line + 2);
    EXPECT_FALSE(it.next());
    auto numbers = RegexSearch::build("^29[0-9]$");
    std::size_t n = 0;
    for (auto i2 = numbers->matches(*e, first, last); i2.next();) ++n;
    // The numbers 290 to 299; ^ and $ hold at the ends of each line, so no other line counts.
    EXPECT_EQ(n, 10u);
    // The wrapped line is one line for a line selection.
    e->set_selection(SelectionKind::Lines, Anchor{Point{m->start.line + 1, 3}, Side::Left});
    // The anchor sits on the middle of the three rows, so the range has to grow both ways, and the
    // rows are joined without newlines.
    EXPECT_EQ(e->selection_text(), "中文 " + std::string(200, 'x'));
}

TEST_F(EventLoopTest, ForegroundGroupWhileRunningAndNothingOnceEnded) {
    // sh -c runs the sleep in its own group only with job control; the shell's group is the
    // terminal's foreground either way.
    Term t = start("exec sleep 600");
    auto end = std::chrono::steady_clock::now() + 20s;
    // Until exec has replaced the shell the name read is not yet "sleep", so the checks below must
    // wait for it.
    while (std::chrono::steady_clock::now() < end) {
        auto fg = t.input.foreground();
        if (fg && fg->comm == "sleep") break;
        std::this_thread::sleep_for(5ms);
    }
    // Read from another thread while the loop runs: the master is shared under the channel's lock.
    std::atomic<int> seen{0};
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i)
            if (auto fg = t.input.foreground(); fg && fg->pgid == t.pid) seen.fetch_add(1);
    });
    auto fg = t.input.foreground();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->pgid, t.pid);
    EXPECT_EQ(fg->comm, "sleep");
    // Joined before the shutdown starts, since all 200 reads are expected to find the program
    // running.
    reader.join();
    EXPECT_EQ(seen.load(), 200);
    std::thread closer([&] { t.input.shutdown(); });
    // These calls race with the shutdown on purpose. Either answer is right, so the results are
    // dropped; the point is that the descriptor is not used while it is being closed.
    for (int i = 0; i < 100; ++i) (void)t.input.foreground();
    closer.join();
    ASSERT_TRUE(t.wait_ended());
    EXPECT_FALSE(t.input.foreground());
    // An input that was never connected answers like one whose loop has ended: with nothing.
    EXPECT_FALSE(PtyInput().foreground());
}

}  // namespace
}  // namespace term
