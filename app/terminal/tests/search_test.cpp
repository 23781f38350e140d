// The terminal search: the literal patterns, scans on the real pool over a real core fed with
// text, the single scan in flight, applying, stepping and revealing matches, and the bar's keys
// through the window's dispatch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "app/shell/keys.hpp"
#include "app/terminal/search.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/window/window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SearchQuery, EscapesTheEighteenCharacters) {
    EXPECT_EQ(escape_search_query("a.b(c)"), "a\\.b\\(c\\)");
    for (char c : std::string_view("\\.+*?()|[]{}^$#&-~"))
        EXPECT_EQ(escape_search_query(std::string(1, c)), std::string("\\") + c);
    EXPECT_EQ(escape_search_query("Éé日本"), "Éé日本");
    // Any printable query, escaped, builds and finds itself literally.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string q;
        for (int n = 1 + int(rng() % 8); n > 0; --n) q.push_back(char(0x21 + rng() % 94));
        auto search = term::RegexSearch::build(escape_search_query(q));
        ASSERT_TRUE(search) << q;
        term::Emulator e(term::Config{.columns = 40, .rows = 2});
        e.feed("xx" + q + "yy");
        auto it = search->matches(e, {0, 0}, {1, 39});
        auto m = it.next();
        ASSERT_TRUE(m) << q;
        EXPECT_EQ(m->start, (term::Point{0, 2})) << q;
    }
}

// The scan in slices against one scan under a single lock, with output landing between slices:
// lines scrolling in and falling off the top of a full history, long wrapped lines across slice
// and screen edges, the screen rewritten, the history cleared, the grid resized and the screens
// switched. Every scan must list what a single-lock scan of the grid it ends on lists.
TEST(SearchSlices, OutputBetweenSlicesKeepsTheResultExact) {
    auto whole = [](const term::SharedEmulator& emulator, const std::string& pattern) {
        auto search = term::RegexSearch::build(pattern);
        auto e = emulator->lock();
        std::vector<term::Match> out;
        auto it = search->matches(*e, {-std::int32_t(e->history_size()), 0},
                                  {e->screen_lines() - 1, std::uint16_t(e->columns() - 1)});
        while (out.size() < kMatchLimit)
            if (auto m = it.next()) out.push_back(*m); else break;
        return out;
    };
    std::mt19937 rng(11);
    auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
    auto chunk = [&] {
        static const char* words[] = {"needle", "nee", "dle", "x", "Needle", " ", "日本", "needleneedle", "ab", "a"};
        std::string s;
        for (std::size_t n = 1 + pick(30); n > 0; --n) {
            s += words[pick(std::size(words))];
            if (pick(4) == 0) s += "\r\n";
        }
        switch (pick(40)) {
        case 0: s += "\x1b[3J"; break;                // the history cleared
        case 1: s += "\x1b[H\x1b[2Jneedle"; break;    // the screen rewritten
        case 2: s += "\x1b[?1049hneedle\x1b[?1049l"; break;  // the screens switched
        }
        return s;
    };
    struct Case {
        const char* name;
        std::string query;
        std::size_t scrollback;
        std::int32_t slice;
        int lines;  // history filled first, four matches every third line
    };
    for (const Case& c : {Case{"small slices, history filling", "needle", 400, 7, 150},
                          Case{"full history", "needle", 300, 13, 2000}, Case{"one-row slices", "needle", 200, 1, 400},
                          Case{"past the match limit", "needle", 12000, 500, 12000},
                          // Wrapped lines losing their head off the top shift where "aba" matches.
                          Case{"a query overlapping itself", "aba", 100, 3, 300}}) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 6; ++round) {
            auto emulator = std::make_shared<term::FairLock<term::Emulator>>(
                term::Config{.columns = 30, .rows = 5, .scrollback = c.scrollback});
            {
                std::string fill;
                for (int i = 0; i < c.lines; ++i)
                    fill += i % 3 == 0   ? "needle " + std::to_string(i) + " needle needle needle\r\n"
                            : i % 3 == 1 ? std::string(pick(70), 'y') + "\r\n"
                                         : std::string(1 + pick(2), 'a') + std::string(30 * (1 + pick(3)), 'b') +
                                               (pick(2) ? "a" : "") + "bababababa\r\n";
                emulator->lock()->feed(fill);
            }
            int slices = 0;
            auto sliced = find_matches(escape_search_query(c.query), emulator, c.slice, [&] {
                ++slices;
                auto e = emulator->lock();
                e->feed(chunk());
                if (pick(60) == 0) e->resize(std::uint16_t(20 + pick(20)), std::uint16_t(3 + pick(5)));
            });
            EXPECT_GT(slices, 0);
            EXPECT_EQ(sliced, whole(emulator, c.query)) << "round " << round;
        }
    }
}

// A wrapped line whose first row falls off the top between slices is matched again from its new
// start: "aba" over "…ab|aba" matches across the rows, over "aba" alone at its start.
TEST(SearchSlices, ALineLosingItsHeadIsMatchedAgain) {
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(term::Config{.columns = 30, .rows = 2, .scrollback = 4});
    emulator->lock()->feed(std::string(28, 'x') + "ababa\r\nf1\r\nf2\r\nf3\r\nf4");
    bool fed = false;  // one row in after the first slice: the line's head falls off
    auto found = find_matches("aba", emulator, 1, [&] {
        if (!std::exchange(fed, true)) emulator->lock()->feed("\r\n");
    });
    auto e = emulator->lock();
    ASSERT_EQ(e->history_size(), 4u);
    EXPECT_EQ(found, (std::vector<term::Match>{{{-4, 0}, {-4, 2}}}));
}

class Search : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-search"};
    ui::App app{base::system_clock(), 2};
    std::optional<ui::Entity<Terminal>> term;
    std::unique_ptr<ui::Window> window;

    void SetUp() override {
        ui::keymap(app).add(shell::default_bindings());
        auto t = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = "/bin/sh -c 'stty raw -echo; exec cat > /dev/null'"});
        ASSERT_TRUE(t) << t.error().message();
        term = std::move(*t);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{500, 300}}, *term);
        window->draw();
    }
    void TearDown() override {
        window.reset();
        term.reset();
        app.foreground().run_until_idle();
    }
    const Terminal& t() { return term->read(app); }
    void feed(const std::string& s) { t().emulator()->lock()->feed(s); }
    template <class F>
    void edit(F fn) {
        term->update(app, [&](Terminal& v, ui::Context<Terminal>& cx) { fn(v, cx); });
    }
    void open() {
        edit([&](Terminal& v, auto& cx) { open_search(v, *window, cx); });
        window->draw();
    }
    // Sets the query as typed and waits for the scan to be applied.
    void query(const std::string& q) {
        edit([&](Terminal& v, auto& cx) {
            v.search()->query = q;
            v.search()->query_changed = true;
            v.search()->focused_match.reset();
            run_search(v, cx);
        });
        settle();
    }
    void settle() {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (t().search() && t().search()->task.valid() && std::chrono::steady_clock::now() < deadline) {
            app.foreground().run_ready();
            std::this_thread::sleep_for(1ms);
        }
        app.foreground().run_until_idle();
    }
    std::size_t count() { return t().search() ? t().search()->matches.size() : 0; }
    std::size_t offset() { return t().emulator()->lock()->display_offset(); }
};

TEST_F(Search, LiteralCaseRuleWrappedAndOrdered) {
    feed("a.b a+b aab FOO Foo foo \xc3\x89t\xc3\xa9 \xc3\xa9t\xc3\xa9\r\n");
    open();
    struct Case {
        const char* q;
        std::size_t n;
    } cases[] = {{".", 1}, {"a+b", 1}, {"foo", 3}, {"Foo", 1}, {"\xc3\x89t\xc3\xa9", 1}, {"zzz", 0}};
    for (const auto& c : cases) {
        query(c.q);
        EXPECT_EQ(count(), c.n) << c.q;
    }
    // A match over a wrapped row, and the history first.
    feed(std::string(t().columns() - 3, 'x') + "needle" + "\r\n");
    query("xneedle");
    ASSERT_EQ(count(), 1u);
    EXPECT_NE(t().search()->matches[0].start.line, t().search()->matches[0].end.line);
    feed(std::string(40, '\n') + "\rneedle\r\n");
    query("needle");
    ASSERT_EQ(count(), 2u);
    EXPECT_LT(t().search()->matches[0].start, t().search()->matches[1].start);
    EXPECT_LT(t().search()->matches[0].start.line, 0);
    EXPECT_EQ(search_counter(*t().search()), "2/2");
}

// Typed faster than a scan: only the answer to the query as it stands moves the view, to its
// match; an earlier query's answer (here on the screen already) moves nothing.
TEST_F(Search, TheLatestQuerysAnswerRevealsItsMatch) {
    std::string lines = "needle\r\n";
    for (int i = 0; i < 200; ++i) lines += "n n n\r\n";
    feed(lines);
    open();
    {
        auto held = t().emulator()->lock();  // the scans wait as behind a busy reader
        for (const char* q : {"n", "ne", "nee", "needle"})
            edit([&](Terminal& v, auto& cx) {
                v.search()->query = q;
                v.search()->query_changed = true;
                v.search()->focused_match.reset();
                run_search(v, cx);
            });
    }
    settle();  // the scan of "n", then the one of "needle"
    settle();
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(search_counter(*t().search()), "1/1");
    const term::Match m = t().search()->matches[0];
    const std::int64_t top = -std::int64_t(offset());
    EXPECT_TRUE(m.start.line >= top && m.start.line < top + std::int64_t(t().rows())) << m.start.line << " " << top;
}

TEST_F(Search, TheMatchLimit) {
    std::string lines;
    for (int i = 0; i < 12000; ++i) lines += "foo\r\n";
    feed(lines);
    open();
    query("foo");
    EXPECT_EQ(count(), kMatchLimit);
    EXPECT_EQ(search_counter(*t().search()), "10000/10000");
}

TEST_F(Search, OneScanAtATimeAndAnEmptyQueryDropsIt) {
    feed("alpha beta alphabet\r\n");
    open();
    {
        // Hold the lock: the scan waits for it as it would behind the reader.
        auto held = t().emulator()->lock();
        edit([&](Terminal& v, auto& cx) {
            v.search()->query = "alpha";
            v.search()->query_changed = true;
            run_search(v, cx);
            EXPECT_TRUE(v.search()->task.valid());
            v.search()->query = "alphab";
            run_search(v, cx);  // folded into one more scan
            v.search()->query = "alphabe";
            run_search(v, cx);
            EXPECT_TRUE(v.search()->rerun);
        });
    }
    settle();  // the first scan, then the one for "alphabe"
    settle();
    EXPECT_EQ(count(), 1u);
    EXPECT_FALSE(t().search()->rerun);
    // Emptying the query while a scan waits: its result is never applied.
    {
        auto held = t().emulator()->lock();
        edit([&](Terminal& v, auto& cx) {
            v.search()->query = "beta";
            run_search(v, cx);
            v.search()->query.clear();
            run_search(v, cx);
            EXPECT_FALSE(v.search()->task.valid());
        });
    }
    std::this_thread::sleep_for(50ms);
    app.foreground().run_until_idle();
    EXPECT_EQ(count(), 0u);
    // Closed or dropped while a scan runs: nothing applied, nothing breaks.
    {
        // Closing gives the grid the focus, which reads the modes: the lock is held elsewhere.
        auto emulator = t().emulator();
        std::promise<void> locked;
        std::thread holder([&] {
            auto g = emulator->lock();
            locked.set_value();
            std::this_thread::sleep_for(200ms);
        });
        locked.get_future().wait();
        edit([&](Terminal& v, auto& cx) {
            v.search()->query = "beta";
            run_search(v, cx);
            close_search(v, *window, cx);
        });
        holder.join();
    }
    std::this_thread::sleep_for(50ms);
    app.foreground().run_until_idle();
    EXPECT_FALSE(t().search());
    open();
    {
        auto held = t().emulator()->lock();
        edit([&](Terminal& v, auto& cx) {
            v.search()->query = "beta";
            run_search(v, cx);
        });
        window.reset();
        term.reset();
    }
    std::this_thread::sleep_for(50ms);
    app.foreground().run_until_idle();
}

TEST_F(Search, ApplyStepAndReveal) {
    std::string lines = "needle first\r\n";
    for (int i = 1; i < 12; ++i) lines += std::string(20, '\n') + "\r" + std::string(i, ' ') + "needle\r\n";
    feed(lines);
    open();
    query("needle");
    ASSERT_EQ(count(), 12u);
    EXPECT_EQ(t().search()->focused_match, 11u);  // the last, at the bottom: visible, no scroll
    EXPECT_EQ(offset(), 0u);
    const auto [history, d0] = viewport_metrics(t().emulator());
    // Walking earlier reveals each in the middle row; the first wraps to the last.
    edit([](Terminal& v, auto& cx) { step_match(v, true, cx); });
    EXPECT_EQ(t().search()->focused_match, 10u);
    const std::int32_t line = t().search()->matches[10].start.line;
    const std::int64_t d = std::int64_t(offset());
    EXPECT_EQ(line + d, std::int64_t(t().rows()) / 2);
    edit([](Terminal& v, auto& cx) { v.search()->focused_match = 0; step_match(v, false, cx); });
    EXPECT_EQ(t().search()->focused_match, 1u);
    edit([](Terminal& v, auto& cx) { v.search()->focused_match = 0; step_match(v, true, cx); });
    EXPECT_EQ(t().search()->focused_match, 11u);
    edit([](Terminal& v, auto& cx) { v.search()->focused_match = 11; step_match(v, false, cx); });
    EXPECT_EQ(t().search()->focused_match, 0u);
    EXPECT_EQ(offset(), history);  // the first history line: the view at the top
    // New output keeps the index and does not scroll.
    const std::size_t before = offset();
    edit([](Terminal& v, auto& cx) {
        std::vector<term::Event> batch{term::Wakeup{}};
        v.handle_terminal_events(batch, cx);
    });
    settle();
    EXPECT_EQ(t().search()->focused_match, 0u);
    EXPECT_EQ(offset(), before);
    // None focused: the last, whatever the direction; no matches: nothing.
    edit([](Terminal& v, auto& cx) { v.search()->focused_match.reset(); step_match(v, false, cx); });
    EXPECT_EQ(t().search()->focused_match, 11u);
    query("absent");
    EXPECT_FALSE(t().search()->focused_match);
    edit([](Terminal& v, auto& cx) { step_match(v, true, cx); });
    EXPECT_FALSE(t().search()->focused_match);
}

TEST_F(Search, KeysOfTheBar) {
    feed("one needle two needle\r\n");
    window->focus(t().focus_handle());
    window->draw();
    window->key_down(*ui::Keystroke::parse("ctrl-shift-f"));
    window->draw();
    ASSERT_TRUE(t().search());
    EXPECT_EQ(window->focused(), t().search()->field_focus.id());
    for (char c : std::string("needlex")) {
        ui::Keystroke k{{}, std::string(1, c), std::string(1, c)};
        window->key_down(k);
    }
    settle();
    EXPECT_EQ(t().search()->query, "needlex");
    EXPECT_EQ(count(), 0u);
    window->key_down(*ui::Keystroke::parse("backspace"));
    settle();
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(t().search()->focused_match, 1u);
    window->key_down(*ui::Keystroke::parse("up"));
    EXPECT_EQ(t().search()->focused_match, 0u);
    window->key_down(*ui::Keystroke::parse("down"));
    EXPECT_EQ(t().search()->focused_match, 1u);
    window->key_down(*ui::Keystroke::parse("enter"));
    EXPECT_EQ(t().search()->focused_match, 0u);
    window->key_down(*ui::Keystroke::parse("shift-enter"));
    EXPECT_EQ(t().search()->focused_match, 1u);
    window->key_down(*ui::Keystroke::parse("f3"));
    EXPECT_EQ(t().search()->focused_match, 0u);
    window->key_down(*ui::Keystroke::parse("shift-f3"));
    EXPECT_EQ(t().search()->focused_match, 1u);
    // Find on an open search keeps the query, selected: a letter replaces it, and Ctrl+A
    // selects it again without a new scan.
    window->key_down(*ui::Keystroke::parse("ctrl-shift-f"));
    EXPECT_EQ(t().search()->query, "needle");
    EXPECT_TRUE(t().search()->query_selected);
    window->key_down(ui::Keystroke{{}, "o", "o"});
    settle();
    EXPECT_EQ(t().search()->query, "o");
    EXPECT_EQ(count(), 2u);
    window->key_down(*ui::Keystroke::parse("ctrl-a"));
    EXPECT_TRUE(t().search()->query_selected);
    EXPECT_FALSE(t().search()->task.valid());
    window->key_down(ui::Keystroke{{}, "n", "n"});
    settle();
    EXPECT_EQ(t().search()->query, "n");
    window->key_down(*ui::Keystroke::parse("alt-backspace"));
    settle();
    EXPECT_EQ(t().search()->query, "");
    EXPECT_EQ(count(), 0u);
    window->key_down(*ui::Keystroke::parse("escape"));
    window->draw();
    EXPECT_FALSE(t().search());
    EXPECT_EQ(window->focused(), t().focus_handle().id());
    window->key_down(*ui::Keystroke::parse("ctrl-shift-f"));
    EXPECT_EQ(t().search()->query, "");
}

}  // namespace
}  // namespace terminal
