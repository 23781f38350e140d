// The capabilities of the xterm-256color terminfo entry, sent by the real `tput` in a real pty:
// each leaves the screen, attributes or modes it stands for.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/screen.hpp"
#include "term/event_loop.hpp"

namespace term {
namespace {

using namespace std::chrono_literals;

// Listener that a test can block on. The mutex guards the list because events may be sent from
// another thread while the test waits.
struct Events : Listener {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> all;
    void send(Event e) override {
        std::lock_guard g(m);
        all.push_back(std::move(e));
        cv.notify_all();
    }
    bool wait_exit() {
        std::unique_lock l(m);
        // The predicate is checked before sleeping, so an Exit that arrived earlier is not missed.
        // It looks at the last event only, which means an event sent after Exit would hide it.
        // Returns false after 30 seconds without one.
        return cv.wait_for(l, 30s, [&] { return !all.empty() && std::holds_alternative<Exit>(all.back()); });
    }
};

// What is left of a finished run. The emulator is given a raw pointer to the listener, so the two
// are kept together for as long as a test reads the screen.
struct PtyRun {
    std::shared_ptr<FairLock<Emulator>> emu;
    std::shared_ptr<Events> events;
};

// Runs the script in a 20 x 6 pty with TERM=xterm-256color and the output post-processing off,
// so "\n" from tput reaches the core as it is.
PtyRun run(const std::string& script) {
    PtyRun r{nullptr, std::make_shared<Events>()};
    r.emu = std::make_shared<FairLock<Emulator>>(Config{20, 6, 100}, r.events.get());
    // stty runs in the same shell ahead of the script, so the setting is in place before the first
    // capability is sent. The size lists 6 rows before 20 columns, the reverse of Config above,
    // and both must describe the same grid.
    auto pty = open_pty({.command = {.program = "/bin/sh", .args = {"-c", "stty -opost; " + script},
                                     .cwd = "/", .env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8"}},
                         .size = {6, 20, 10, 20}});
    EXPECT_TRUE(pty) << pty.error().to_string();
    auto in = EventLoop::start(std::move(*pty), r.emu, r.events);
    EXPECT_TRUE(in);
    // Results are read only after the exit event, when the script has finished its output. A
    // timeout is recorded as a failure but the run is still returned.
    EXPECT_TRUE(r.events->wait_exit()) << script;
    return r;
}

TEST(Tput, Capabilities) {
    // The entries come from the installed tput, so without it there is nothing to test and the
    // case is skipped instead of failing.
    if (std::system("command -v tput >/dev/null 2>&1") != 0) GTEST_SKIP() << "tput is not installed";
    // Expected screens follow from 20 columns. With rmam, 22 digits keep overwriting column 19, so
    // the row ends in the last digit sent, 1; after smam the same digits wrap and leave "01" on
    // the next row. In the el1 case the cursor stands at column 5 and the erase includes its cell,
    // so six blanks come before "6789".
    struct Case {
        const char* caps;  // the capabilities used
        std::string script;
        std::vector<std::string> screen;
        // Zero-based line and column after the script; it catches capabilities that draw correctly
        // but leave the cursor in the wrong place.
        Point cursor;
    } cases[] = {
        {"clear home", "printf abc; tput clear; printf x", {"x", "", "", "", "", ""}, {0, 1}},
        {"cup", "tput cup 2 3; printf x", {"", "", "   x", "", "", ""}, {2, 4}},
        {"cub cuf cuu cud", "tput cup 3 5; tput cub 2; printf a; tput cuu 2; printf b; tput cud 1; tput cuf 3; printf c",
         {"", "    b", "        c", "   a", "", ""}, {2, 9}},
        {"cub1 cuf1 cuu1 cud1", "tput cup 2 2; tput cub1; tput cuu1; printf a; tput cud1; tput cuf1; printf b",
         {"", " a", "   b", "", "", ""}, {2, 4}},
        {"hpa vpa", "tput hpa 7; tput vpa 4; printf x", {"", "", "", "", "       x", ""}, {4, 8}},
        {"el el1", "printf 0123456789; tput cub 5; tput el; printf '\\r\\n0123456789'; tput cub 5; tput el1",
         {"01234", "      6789", "", "", "", ""}, {1, 5}},
        {"ed", "printf 'aaa\\r\\nbbb\\r\\nccc'; tput cup 1 1; tput ed", {"aaa", "b", "", "", "", ""}, {1, 1}},
        {"ech", "printf 0123456789; tput cr; tput ech 3", {"   3456789", "", "", "", "", ""}, {0, 0}},
        {"dch dch1", "printf 0123456789; tput cr; tput dch 3; tput dch1", {"456789", "", "", "", "", ""}, {0, 0}},
        {"ich", "printf 0123; tput cr; tput ich 2", {"  0123", "", "", "", "", ""}, {0, 0}},
        {"smir rmir", "printf abc; tput cr; tput smir; printf XY; tput rmir; printf z", {"XYzbc", "", "", "", "", ""}, {0, 3}},
        {"il il1 dl dl1", "printf 'a\\r\\nb\\r\\nc\\r\\nd'; tput cup 1 0; tput il 2; tput il1; tput cup 0 0; tput dl1; tput dl 1",
         {"", "", "b", "c", "", ""}, {0, 0}},
        {"csr ind ri", "printf 1; tput csr 1 3; tput cup 3 0; printf 2; tput ind; printf 3; tput cup 1 0; tput ri; printf 4",
         {"1", "4", "", "2", "", ""}, {1, 1}},
        {"indn rin", "printf 'a\\r\\nb\\r\\nc'; tput indn 1; tput rin 3", {"", "", "", "b", "c", ""}, {2, 1}},
        {"nel cr", "printf ab; tput nel; printf c; tput cr; printf d", {"ab", "d", "", "", "", ""}, {1, 1}},
        {"rmam smam", "tput rmam; printf 0123456789012345678901; tput smam; printf '\\r\\n'0123456789012345678901",
         {"01234567890123456781", "01234567890123456789", "01", "", "", ""}, {2, 2}},
        {"ht hts tbc cbt", "tput tbc; tput hpa 4; tput hts; tput cr; tput ht; printf a; tput ht; printf b; tput cbt; printf c",
         {"    c              b", "", "", "", "", ""}, {0, 5}},
        {"sc rc", "tput cup 2 2; tput sc; tput cup 4 4; tput rc; printf x", {"", "", "  x", "", "", ""}, {2, 3}},
        {"smacs rmacs", "tput smacs; printf lqk; tput rmacs; printf q", {"┌─┐q", "", "", "", "", ""}, {0, 4}},
        {"rep", "tput rep 120 5", {"xxxxx", "", "", "", "", ""}, {0, 5}},
        {"smcup rmcup", "printf main; tput smcup; printf alt; tput rmcup", {"main", "", "", "", "", ""}, {0, 4}},
        {"flash", "tput flash; printf x", {"x", "", "", "", "", ""}, {0, 1}},
        {"is2 rs1 rs2", "printf x; tput is2; tput rs2; tput rs1; printf y", {"y", "", "", "", "", ""}, {0, 1}},
        {"mc0 mc4 mc5 meml memu smm rmm", "tput mc0; tput mc4; tput mc5; tput meml; tput memu; tput smm; tput rmm; printf ok",
         {"ok", "", "", "", "", ""}, {0, 2}},
    };
    for (auto& c : cases) {
        // Each case gets a new shell, pty and emulator, so tab stops, margins or modes set by one
        // script cannot leak into the next.
        PtyRun r = run(c.script);
        // The lock is held while both the screen and the cursor are read.
        auto e = r.emu->lock();
        EXPECT_EQ(testing::screen_text(*e), c.screen) << c.caps;
        EXPECT_EQ(e->cursor_point(), c.cursor) << c.caps << ": " << e->cursor_point().line << "," << e->cursor_point().column;
    }
}

TEST(Tput, AttributesColoursAndModes) {
    if (std::system("command -v tput >/dev/null 2>&1") != 0) GTEST_SKIP() << "tput is not installed";
    // One letter is printed per attribute or colour, so the letter gives the column to check: a is
    // column 0, j is 9, p is 15. The sgr0 and matching off capabilities between them keep one
    // attribute from reaching the next letter.
    PtyRun r = run("tput bold; printf a; tput sgr0; tput dim; printf b; tput sgr0; tput smul; printf c; tput rmul;"
                "tput rev; printf d; tput sgr0; tput blink; printf e; tput sgr0; tput invis; printf f; tput sgr0;"
                "tput sitm; printf g; tput ritm; tput smso; printf h; tput rmso; tput smxx; printf i; tput rmxx;"
                "tput setaf 1; printf j; tput setaf 9; printf k; tput setaf 200; printf l; tput setab 4; printf m; tput op; printf n;"
                "tput sgr 1 0 0 0 0 1 0 0 0; printf o; tput sgr0; printf p;"
                "tput civis; tput smkx; tput BE; tput Ss 6; tput initc 1 1000 0 0; tput Ms c aGk=");
    auto e = r.emu->lock();
    EXPECT_EQ(testing::line_text(*e, 0), "abcdefghijklmnop");
    // Standout (smso) shows as inverse, hence the second "v" at h. The sgr call turns on standout
    // and bold together, giving "[bv]" at o. The last five dots are p and the four untouched cells
    // up to column 20.
    EXPECT_EQ(testing::attr_line(*e, 0), "bduvkhivs.....[bv].....");
    const Row& row = e->line(0);
    EXPECT_EQ(row[9].fg(), Color::named(1));
    EXPECT_EQ(row[10].fg(), Color::named(9));
    EXPECT_EQ(row[11].fg(), Color::indexed(200));
    EXPECT_EQ(row[12].bg(), Color::named(4));
    // The op capability restores both default colours at once, so n loses the foreground of l and
    // the background of m.
    EXPECT_EQ(row[13].fg(), Color::named(kForeground));
    EXPECT_EQ(row[13].bg(), Color::named(kBackground));
    EXPECT_FALSE(e->modes().show_cursor);
    // A single smkx switches both the cursor keys and the keypad to application mode.
    EXPECT_TRUE(e->modes().app_cursor);
    EXPECT_TRUE(e->modes().app_keypad);
    EXPECT_TRUE(e->modes().bracketed_paste);
    // Ss picks a cursor shape after civis, yet the reported shape stays Hidden while the cursor is
    // off.
    EXPECT_EQ(e->cursor().shape, CursorShape::Hidden);
    // initc takes components from 0 to 1000, so 1000 must arrive as 255.
    EXPECT_EQ(e->colors()[1], (Rgb{255, 0, 0}));
    bool stored = false;
    // The last clipboard event decides the result, and its text must already be decoded.
    for (auto& ev : r.events->all)
        if (auto* s = std::get_if<ClipboardStore>(&ev)) stored = s->text == "hi";
    EXPECT_TRUE(stored);
}

}  // namespace
}  // namespace term
