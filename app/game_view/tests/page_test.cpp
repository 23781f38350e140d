// The Game View page: the detail panel's figures, bars and rows, the tool stream's rows, the
// expanded detail body, the overlay's three handlers, and the page itself in a headless window
// (mode tabs, state.json, the music mode, the bars kept clear of the workspace's card).
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>

#include "app/game_view/detail.hpp"
#include "app/game_view/game_view.hpp"
#include "app/game_kit/label.hpp"
#include "app/game_view/page.hpp"
#include "app/game_kit/panel.hpp"
#include "app/game_kit/stream.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/hook_trust.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/containers.hpp"
#include "hive/cli/adapter.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/tests/harness.hpp"
#include "base/fs.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace game_view {
namespace {

// The tests' present, in milliseconds. Calls are stamped as kNow minus an age, and the value is
// far larger than any age used, so the unsigned subtraction does not wrap.
constexpr std::uint64_t kNow = 1'800'000'000'000;

// The returned reference belongs to the parent, so the tree has to outlive it: the tests keep a
// panel in a local, or use a temporary within one expression only. The bounds check does not stop
// the test; an index past the end then throws from at(). The child must be a Div, since the result
// of the cast is dereferenced unchecked.
const ui::Div& kid(const ui::Div& d, std::size_t i) {
    const auto& kids = d.child_elements();
    EXPECT_LT(i, kids.size());
    return *dynamic_cast<const ui::Div*>(kids.at(i).get());
}
std::size_t kids(const ui::Div& d) { return d.child_elements().size(); }

// Every text of the subtree, in order, joined by "|".
void collect(const ui::Element& e, std::string& out) {
    // A text is a leaf. An element that is neither a Text nor a Div, such as a canvas, adds
    // nothing, so it does not shift the expected strings.
    if (auto* t = dynamic_cast<const ui::Text*>(&e)) {
        // The separator depends on what has been collected so far: an empty text at the very start
        // leaves no trace, while one further on shows as "a||b".
        if (!out.empty()) out += "|";
        out += t->text();
        return;
    }
    if (auto* d = dynamic_cast<const ui::Div*>(&e))
        for (const auto& k : d->child_elements()) collect(*k.get(), out);
}
std::string texts(const ui::Div& d) {
    std::string out;
    collect(d, out);
    return out;
}

bool same(ui::Hsla a, ui::Hsla b) { return widgets::testing::near(a, b); }
// Scales the token's own alpha instead of replacing it, so a token that is already translucent
// stays in proportion.
ui::Hsla alpha(int token, float a) {
    const ui::Hsla c = shell::theme_color(token);
    return c.with_alpha(c.a * a);
}

// A log filled through the feed's own ingestion, calls stamped with chosen times.
struct Log {
    // Shared because the detail functions take the pointer itself. A copied Log therefore still
    // points at the same mind: calls added through one copy are seen by the other, while the
    // counter n is separate in each.
    std::shared_ptr<world::Mind> mind = std::make_shared<world::Mind>();
    std::uint64_t n = 0;
    // The order of the calls is the order of ingestion; `at` may lie anywhere, even in the future.
    // Without an agent the row later reads "main".
    void call(const std::string& tool, const std::string& path, std::uint64_t at, std::optional<std::string> agent = std::nullopt) {
        hive::Trace t;
        t.at = at;
        t.tool = tool;
        // Each call gets an id of its own within the log, "call-1", "call-2" and so on, so no two
        // are taken for the same call.
        t.id = fmt::format("call-{}", ++n);
        // For Bash the `path` argument is the command line, not a file.
        if (tool == "Bash") t.command = path;
        else t.path = std::filesystem::path("/p") / path;
        t.agent = std::move(agent);
        // A failed ASSERT returns from this function only; the test that called it goes on with a
        // log that lacks the call.
        ASSERT_TRUE(world::ingest_activity(*mind, t, "/p"));
    }
    const world::Mind& operator*() const { return *mind; }
};

std::array<ui::AnyElement, 4> no_buttons() { return {}; }

// The language is state of the whole process, so it is set back after each test as well as before;
// otherwise a test that ends in Chinese or Japanese would change the texts the next one reads.
struct PanelTest : ::testing::Test {
    void SetUp() override { shell::set_language(0); }
    void TearDown() override { shell::set_language(0); }
    // Without session figures the panel is built as for a terminal whose session is not known yet.
    ui::Div panel(const Log& log, std::optional<SessionFigures> session = std::nullopt) {
        return detail_panel(*log, session, "Claude Code", no_buttons(), kNow);
    }
    // The strip holds the sections in two pairs; the header its counters in one row.
    static const ui::Div& section_body(const ui::Div& p, std::size_t s) { return kid(kid(kid(kid(p, 1), s / 2), s % 2), 1); }
    // The sections count 0 stream, 1 rate, 2 files and 3 tools. Section 3 is thus pair 3 / 2 = 1
    // and place 3 % 2 = 1, and child 1 of a section is its body, below the title.
    static const ui::Div& rate_bars(const ui::Div& p) { return kid(section_body(p, 1), 0); }
    // Bin b of grid row r: the row holds the name, then its cells.
    static const ui::Div& grid_cell(const ui::Div& body, std::size_t r, std::size_t b) { return kid(kid(kid(body, r), 1), b); }
    // The header holds the title, the model line and the row of counters. The counters run AGENTS,
    // TOOLS, CALLS, FILES, EDITS, THINK, OUT from 0 to 6, each read as "LABEL|value".
    static std::string counter(const ui::Div& p, std::size_t i) { return texts(kid(kid(kid(p, 0), 2), i)); }
};

// The chart always has its 24 bars. The one call is also the largest bin, so its bar has the full
// 56 px and the full colour, while empty bins stay visible as 1 px stubs in another colour.
TEST_F(PanelTest, OneNewCallFillsTheRightmostBarAndIsRowZero) {
    Log log;
    log.call("Read", "a.txt", kNow);
    const ui::Div p = panel(log);
    const ui::Div& bars = rate_bars(p);
    ASSERT_EQ(kids(bars), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        const ui::Style& s = kid(bars, i).style();
        EXPECT_EQ(s.size.width, ui::px(6));
        if (i == 23) {
            EXPECT_EQ(s.size.height, ui::px(56));
            EXPECT_TRUE(same(s.background.color, shell::theme_color(35)));
        } else {
            EXPECT_EQ(s.size.height, ui::px(1)) << i;
            EXPECT_TRUE(same(s.background.color, shell::theme_color(18))) << i;
        }
    }
    const ui::Div& stream = section_body(p, 0);
    ASSERT_EQ(kids(stream), 1u);
    // A row of the panel's stream reads age, agent, tool and path, in that order.
    EXPECT_EQ(texts(stream), "-0s|main|Read|a.txt");
}

// A bin spans 15 seconds and 24 of them span six minutes, the newest on the right: the bin is 23
// less the age divided by 15,000. An age of 14,999 stays in bin 23, 15,000 moves to 22, 359,999 is
// still in bin 0 and 360,000 has no bin at all.
TEST_F(PanelTest, BinsByAge) {
    const struct {
        std::uint64_t age;
        std::optional<std::size_t> bin;
    } cases[] = {{0, 23}, {14'999, 23}, {15'000, 22}, {345'000, 0}, {359'999, 0}, {360'000, std::nullopt}};
    Log log;
    for (const auto& c : cases) {
        EXPECT_EQ(bin_of(kNow - c.age, kNow), c.bin) << c.age;
        log.call("Read", "a.txt", kNow - c.age);
    }
    EXPECT_EQ(bin_of(kNow + 5'000, kNow), 23u);  // a start in the future is new
    log.call("Read", "a.txt", kNow + 5'000);
    const Bins bins = rate_bins(*log, kNow);
    // The three are the ages 0 and 14,999 and the call stamped five seconds ahead.
    EXPECT_EQ(bins[23], 3u);
    EXPECT_EQ(bins[22], 1u);
    EXPECT_EQ(bins[0], 2u);
    std::uint32_t sum = 0;
    for (auto b : bins) sum += b;
    EXPECT_EQ(sum, 6u);  // the six-minute-old call is left out
    // Scaled by the largest bin: 3 gives 56 high, 1 a third of it.
    const ui::Div p = panel(log);
    EXPECT_EQ(kid(rate_bars(p), 23).style().size.height, ui::px(56));
    EXPECT_NEAR(kid(rate_bars(p), 22).style().size.height.value, 56.0f / 3, 1e-4);
    // The colour goes from 0.35 of its strength towards 1 with the bin's share of the largest one.
    // One call of three gives 0.35 + 0.65 / 3, about 0.57.
    EXPECT_TRUE(same(kid(rate_bars(p), 22).style().background.color, alpha(35, 0.35f + 0.65f / 3)));
}

// What time alone changes next, for the rows and bars shown: an age, a bar, an agent leaving.
TEST_F(PanelTest, TheNextChangeOfWhatIsShown) {
    const auto one_call = [](std::uint64_t age) {
        Log log;
        log.call("Read", "a.txt", kNow - age);
        return log;
    };
    // Each result is the earliest of the changes that apply. At 61,500 ms the bar moves on at
    // 75,000, which is 13,500 away, and the age turns from one minute to two at 120,000, which is
    // 58,500 away. An agent seen 59,990 ms ago still counts at 60,000, so it leaves at 60,001, 11
    // ms from now.
    const struct {
        const char* what;
        std::uint64_t age;
        std::size_t rows;
        bool bins;
        std::optional<std::uint64_t> next;  // after kNow
    } cases[] = {
        {"a bar before the age's minute", 61'500, 4, true, 13'500},
        {"the age's minute without bars", 61'500, 4, false, 58'500},
        {"neither shown, the agent gone", 61'500, 0, false, std::nullopt},
        {"out of the chart and no rows", 420'000, 0, true, std::nullopt},
        {"bars alone", 20'000, 0, true, 10'000},
        {"\"-1m\" before the agent leaves", 59'990, 4, true, 10},
        {"the agent alone", 59'990, 0, false, 11},
        {"a call just made: its first second", 0, 4, false, 1'000},
    };
    for (const auto& c : cases) {
        const Log log = one_call(c.age);
        // The arguments after the time say what is on show: the number of stream rows and whether
        // the bars are there. What is not shown must not ask for a frame.
        const auto next = next_panel_change(*log, kNow, c.rows, c.bins);
        // The function returns a moment, not a delay, so the expected offset is added to kNow. An
        // empty result means that time alone changes nothing more.
        EXPECT_EQ(next, c.next ? std::optional(kNow + *c.next) : std::nullopt) << c.what;
    }
    EXPECT_EQ(next_panel_change(*Log{}, kNow, 4, true), std::nullopt);
    // Only the shown rows' ages count: the fifth newest call's is not on the panel.
    Log five;
    // The oldest call reaches its fourth minute at 240,000, in 19,500 ms, and the other four their
    // second at 120,000, in 20,000 ms. With four rows the sooner change belongs to a row that is
    // off the panel. The agent was last seen over a minute ago, so it adds no change.
    five.call("Read", "a.txt", kNow - 220'500);
    for (int i = 0; i < 4; ++i) five.call("Read", "b.txt", kNow - 100'000);
    EXPECT_EQ(next_panel_change(*five, kNow, 4, false), kNow + 20'000);
    EXPECT_EQ(next_panel_change(*five, kNow, 5, false), kNow + 19'500);
}

TEST_F(PanelTest, HotFilesFourByScoreInListOrderFoldersNeverShown) {
    Log log;
    // Scores 9, 7, 7, 7, 7 in list order (a read 1, an edit 2); the files lie in folders.
    for (int i = 0; i < 9; ++i) log.call("Read", "src/a.txt", kNow);
    for (const char* f : {"src/b.txt", "docs/c.txt", "d.txt", "src/deep/e.txt"}) {
        for (int i = 0; i < 3; ++i) log.call("Edit", f, kNow);
        log.call("Read", f, kNow);
    }
    // hot_files returns every file in order of score; the panel is what stops at four. Files with
    // the same score keep the order in which they entered the log, which is why src/deep/e.txt is
    // the one left out.
    const auto files = hot_files(*log);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0]->path, "src/a.txt");
    EXPECT_EQ(files[4]->path, "src/deep/e.txt");
    const ui::Div p = panel(log);
    const ui::Div& body = section_body(p, 2);
    ASSERT_EQ(kids(body), 4u);
    const char* shown[] = {"src/a.txt", "src/b.txt", "docs/c.txt", "d.txt"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(texts(kid(body, i)), shown[i]);
    // The file with the highest score fills the 64 px track and the others are drawn in proportion
    // to it.
    EXPECT_EQ(kid(kid(kid(body, 0), 0), 0).style().size.width, ui::px(64));
    EXPECT_NEAR(kid(kid(kid(body, 1), 0), 0).style().size.width.value, 7.0f / 9 * 64, 1e-3);  // about 49.78
    // FILES counts files, not the folders src, docs and src/deep; EDITS those with an edit.
    EXPECT_EQ(counter(p, 3), "FILES|5");
    EXPECT_EQ(counter(p, 4), "EDITS|4");
    // Nine reads of the first file, and three edits and a read for each of the other four: 9 + 4 ×
    // 4 = 25.
    EXPECT_EQ(counter(p, 2), "CALLS|25");
    EXPECT_EQ(counter(p, 1), "TOOLS|2");

    // Files nobody has read or edited yet: empty tracks, nothing divided by zero.
    Log idle;
    world::intern_place(*idle.mind, "x/y.txt", false);
    world::intern_place(*idle.mind, "z.txt", false);
    const ui::Div q = panel(idle);
    // Both files are listed although neither was touched. The largest score is 0 here, and the
    // bars must come out as 0 px wide rather than as a NaN.
    ASSERT_EQ(kids(section_body(q, 2)), 2u);
    EXPECT_EQ(kid(kid(kid(section_body(q, 2), 0), 0), 0).style().size.width, ui::px(0));
    const ui::Div empty = panel(Log{});
    EXPECT_EQ(kids(section_body(empty, 2)), 0u);
    EXPECT_EQ(kids(section_body(empty, 3)), 0u);
    EXPECT_EQ(kids(section_body(empty, 0)), 0u);
}

// Rows are ordered by the calls of the whole session, while the cells cover only the last six
// minutes. Read therefore leads with five calls that are all 400,000 ms old, and its 24 cells are
// empty.
TEST_F(PanelTest, ToolsByCallsEachRowByItsOwnScale) {
    Log log;
    for (int i = 0; i < 5; ++i) log.call("Read", "a.txt", kNow - 400'000);  // the most calls, none recent
    log.call("Grep", "b.txt", kNow - 1'000);
    log.call("Grep", "b.txt", kNow - 1'000);
    log.call("Edit", "c.txt", kNow - 16'000);
    const ui::Div p = panel(log);
    const ui::Div& body = section_body(p, 3);
    ASSERT_EQ(kids(body), 3u);
    EXPECT_EQ(texts(kid(body, 0)), "Read");
    ASSERT_EQ(kids(kid(kid(body, 0), 1)), 24u);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_TRUE(same(grid_cell(body, 0, i).style().background.color, shell::theme_color(18)));
    EXPECT_EQ(texts(kid(body, 1)), "Grep");
    EXPECT_TRUE(same(grid_cell(body, 1, 23).style().background.color, shell::theme_color(35)));  // 2 of 2
    // Each row is scaled by its own busiest bin. Edit's single call is full strength just like
    // Grep's two; on a scale shared by the grid it would be half. At 16 seconds old it sits in bin
    // 22.
    EXPECT_TRUE(same(grid_cell(body, 2, 22).style().background.color, shell::theme_color(35)));  // 1 of 1
    EXPECT_EQ(grid_cell(body, 2, 22).style().size.width, ui::px(6));
}

TEST_F(PanelTest, HeaderCountersAndSession) {
    Log log;
    // One millisecond past the minute for which an agent counts as present. The call itself stays
    // in the log, only the agent is no longer counted.
    log.call("Read", "a.txt", kNow - 60'001, "old-agent");
    const ui::Div none = panel(log);
    EXPECT_EQ(texts(kid(kid(none, 0), 1)), "waiting for an agent");
    EXPECT_EQ(counter(none, 0), "AGENTS|0");  // last seen 60001 ms ago
    EXPECT_EQ(counter(none, 5), "THINK|0");
    EXPECT_EQ(counter(none, 6), "OUT|0");
    EXPECT_EQ(texts(kid(kid(none, 0), 0)), "Claude Code");
    log.call("Read", "a.txt", kNow - 60'000, "new-agent");
    // The figures are the model's name, the THINK count and the OUT count. The line feed in the
    // name has to become a space, because the header gives the model a single line.
    const ui::Div with = panel(log, SessionFigures{"claude-opus\nx", 999, 1'500'000});
    EXPECT_EQ(texts(kid(kid(with, 0), 1)), "claude-opus x");  // one line
    EXPECT_EQ(counter(with, 0), "AGENTS|1");  // exactly 60000 ms ago still counts
    EXPECT_EQ(counter(with, 5), "THINK|999");
    EXPECT_EQ(counter(with, 6), "OUT|1.50M");
    // 999 is written out and 1000 is the first value in short form, "1.0k". The missing model does
    // not keep the counts from being shown.
    EXPECT_EQ(counter(panel(log, SessionFigures{std::nullopt, 1000, 0}), 5), "THINK|1.0k");
    // A session without its model yet waits for its agent; a known empty model shows as it is.
    EXPECT_EQ(texts(kid(kid(panel(log, SessionFigures{}), 0), 1)), "waiting for an agent");
    EXPECT_EQ(texts(kid(kid(panel(log, SessionFigures{std::string(), 5, 5}), 0), 1)), "");

    // The texts are chosen while a panel is built, so every change of language is followed by
    // building a new one.
    shell::set_language(1);
    const ui::Div zh = panel(log);
    EXPECT_EQ(texts(kid(kid(zh, 0), 1)), "等待 agent");
    EXPECT_EQ(texts(kid(kid(panel(log, SessionFigures{}), 0), 1)), "等待 agent");
    EXPECT_EQ(counter(zh, 2), "调用|2");
    EXPECT_EQ(texts(kid(kid(kid(kid(zh, 1), 1), 1), 0)), "工具 × 时间");
    shell::set_language(2);
    EXPECT_EQ(counter(panel(log), 6), "出力|0");
    EXPECT_EQ(texts(kid(kid(panel(log, SessionFigures{}), 0), 1)), "エージェントを待機中");
}

// Only the fallback title is translated. A CLI's own name is shown as it is in every language.
TEST_F(PanelTest, TheTitleWithoutACliInThreeLanguages) {
    const char* want[] = {"GAME VIEW", "游戏视图", "ゲームビュー"};
    for (std::uint8_t lang : {0, 1, 2}) {
        shell::set_language(lang);
        EXPECT_EQ(panel_title(std::nullopt), want[lang]);
        EXPECT_EQ(panel_title(std::string("Codex CLI")), "Codex CLI");
    }
}

TEST(StreamRows, TheNewestFourRowZeroInInk) {
    // This test does not use the PanelTest fixture, only its static helpers, so it sets the
    // language itself.
    shell::set_language(0);
    Log log;
    for (int i = 0; i < 4; ++i) log.call("Read", fmt::format("f{}.txt", i), kNow - 3'000 + i * 1000);
    ui::Div p = detail_panel(*log, std::nullopt, "t", no_buttons(), kNow);
    // `rows` points into the tree held by `p`. Assigning a new panel to `p` below ends that tree,
    // so the second half looks its rows up again as `after`.
    const ui::Div& rows = PanelTest::section_body(p, 0);
    ASSERT_EQ(kids(rows), 4u);
    EXPECT_EQ(texts(kid(rows, 0)), "-0s|main|Read|f3.txt");
    EXPECT_EQ(texts(kid(rows, 3)), "-3s|main|Read|f0.txt");
    EXPECT_TRUE(same(kid(rows, 0).style().text.color.value(), shell::theme_color(4)));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(same(kid(rows, i).style().text.color.value(), shell::theme_color(13)));
    // The fifth call pushes out the oldest row. Every remaining age stays as it was, because the
    // panel is built for the same moment; f1, two seconds old, is now the last of the four.
    log.call("Grep", "g.txt", kNow);
    p = detail_panel(*log, std::nullopt, "t", no_buttons(), kNow);
    const ui::Div& after = PanelTest::section_body(p, 0);
    ASSERT_EQ(kids(after), 4u);
    EXPECT_EQ(texts(kid(after, 0)).substr(0, 9), "-0s|main|");
    EXPECT_EQ(texts(kid(after, 3)), "-2s|main|Read|f1.txt");  // f0 is pushed out

    // A kind label of 60 code points: "…" and its last 47.
    const std::string prefix = "[chant] ";
    std::string command;
    while (code_points(prefix) + code_points(command) < 60) command += "é";
    // The command was grown until prefix and command together have 60 code points. The letter é
    // takes two bytes, so a limit counted in bytes would cut at another place than one counted in
    // code points.
    log.call("Bash", command, kNow);
    // A reference into the log's own events: no call may be added to the log while it is in use.
    const world::FeedEvent& e = log.mind->events.back();
    const std::string label = tool_kind_label(e);
    ASSERT_EQ(code_points(label), 60u) << label;
    const ui::Div row = tool_stream_row(e, 0, kNow, *log);
    const std::string kind = texts(kid(row, 3));
    EXPECT_EQ(code_points(kind), 48u);
    EXPECT_EQ(kind, ellipsize_start(label, 48));
    // Three is a number of bytes here: "…" takes three bytes in UTF-8.
    EXPECT_EQ(kind.substr(0, 3), "…");
}

TEST(DetailBody, RateFiguresEmptyAndOneCall) {
    shell::set_language(0);
    // detail_body wants a window, so the harness supplies one around an empty view. The bodies are
    // built and inspected as trees and are not drawn.
    widgets::testing::Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
    auto rate = [&](const Log& log) { return detail_body(DetailSection::Rate, log.mind, kNow, *h.window); };
    const ui::Div empty = rate(Log{});
    EXPECT_EQ(kid(empty, 0).style().flex_grow, 0);  // the column inside the scrolling root
    const ui::Div& column = kid(empty, 0);
    const ui::Div& chart = kid(column, 0);
    // The two texts beside the chart are the ends of its scale. With no calls both are 0 and the
    // bars fall back to their 1 px stubs.
    EXPECT_EQ(texts(kid(chart, 0)), "0|0");
    ASSERT_EQ(kids(kid(chart, 1)), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(kid(kid(chart, 1), i).style().size.height, ui::px(1));
        EXPECT_TRUE(same(kid(kid(chart, 1), i).style().background.color, shell::theme_color(18)));
    }
    EXPECT_EQ(texts(kid(column, 1)), "-6m|now");
    EXPECT_EQ(texts(kid(column, 2)), "PEAK|0 / 15s|AVG|0.0 / 15s|6 MIN|0|SESSION|0");

    Log one;
    one.call("Read", "a.txt", kNow);
    const ui::Div r = rate(one);
    const ui::Div& bars = kid(kid(kid(r, 0), 0), 1);
    // The chart of the expanded body is 220 px high where the panel's has 56, with the same rule:
    // the largest bin takes the full height.
    EXPECT_EQ(kid(bars, 23).style().size.height, ui::px(220));
    EXPECT_TRUE(same(kid(bars, 23).style().background.color, shell::theme_color(35)));
    // The average spreads the six minutes' calls over all 24 bins, also the empty ones: 1 / 24 is
    // 0.04 and reads "0.0".
    EXPECT_EQ(texts(kid(kid(r, 0), 2)), "PEAK|1 / 15s|AVG|0.0 / 15s|6 MIN|1|SESSION|1");
    Log ten;
    // One call a second for ten seconds. All of them are younger than 15 seconds, so they share
    // the last bin and the peak is 10, while the average is 10 / 24, about 0.4.
    for (int i = 0; i < 10; ++i) ten.call("Read", "a.txt", kNow - 1000 * i);
    EXPECT_EQ(texts(kid(kid(rate(ten), 0), 2)), "PEAK|10 / 15s|AVG|0.4 / 15s|6 MIN|10|SESSION|10");
    shell::set_language(1);
    EXPECT_EQ(texts(kid(kid(rate(ten), 0), 1)), "-6 分|现在");
    EXPECT_EQ(texts(kid(kid(rate(ten), 0), 2)), "峰值|10 / 15 秒|均值|0.4 / 15 秒|6 分钟|10|本局|10");
    shell::set_language(0);
}

TEST(DetailBody, RowsOfStreamFilesAndGrid) {
    shell::set_language(0);
    Log log;
    for (int i = 0; i < 405; ++i) log.call("Read", fmt::format("f{}.txt", i % 3), kNow - 405 + i);  // the ring has wrapped
    log.call("Edit", "f2.txt", kNow);
    auto stream = detail_rows(DetailSection::Stream, log.mind, kNow);
    // 406 calls were made but the list holds 400 events, so the count of rows stops there and the
    // oldest calls have no row.
    EXPECT_EQ(stream.count, 400u);
    // The expanded stream puts the agent before the age, the other way round from the panel's
    // rows. The fixed 120 px checked below belongs to that agent column.
    EXPECT_EQ(texts(stream.row(0)), "main|-0s|Edit|f2.txt");
    // The last read was number 404, counted from 0, and 404 % 3 is 2, hence f2.txt. It is one
    // millisecond old, which still reads as "-0s".
    EXPECT_EQ(texts(stream.row(1)), "main|-0s|Read|f2.txt");
    EXPECT_EQ(kid(stream.row(0), 0).style().size.width, ui::px(120));

    Log three;
    for (int i = 0; i < 3; ++i) three.call("Read", fmt::format("n{}.txt", i), kNow - 2000 + i * 1000);
    auto rows = detail_rows(DetailSection::Stream, three.mind, kNow);
    ASSERT_EQ(rows.count, 3u);
    // Row 0 is the newest call, so row i must show file 2 - i.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(texts(rows.row(i)).find(fmt::format("n{}.txt", 2 - i)), std::string::npos);

    // Files: stable by score, counts and the whole path, folders never listed.
    Log files;
    files.call("Read", "src/a.txt", kNow);
    files.call("Read", "src/b.txt", kNow);
    files.call("Edit", "c.txt", kNow);
    auto f = detail_rows(DetailSection::Files, files.mind, kNow);
    // Three rows, though the log also knows the folder src. The edit counts 2 and puts c.txt
    // first; the two reads count 1 each and keep the order of the calls.
    ASSERT_EQ(f.count, 3u);
    EXPECT_EQ(texts(f.row(0)), "R0 · E1|c.txt");
    EXPECT_EQ(texts(f.row(1)), "R1 · E0|src/a.txt");
    EXPECT_EQ(texts(f.row(2)), "R1 · E0|src/b.txt");
    // The track is 96 px here. The best score, 2, fills it and a score of 1 takes half, 48 px.
    EXPECT_EQ(kid(kid(kid(f.row(0), 0), 0), 0).style().size.width, ui::px(96));
    EXPECT_EQ(kid(kid(kid(f.row(1), 0), 0), 0).style().size.width, ui::px(48));
    Log idle;
    world::intern_place(*idle.mind, "q.txt", false);
    EXPECT_EQ(kid(kid(kid(detail_rows(DetailSection::Files, idle.mind, kNow).row(0), 0), 0), 0).style().size.width, ui::px(0));
    EXPECT_EQ(detail_rows(DetailSection::Files, Log{}.mind, kNow).count, 0u);

    // Grid: the session count beside 24 cells; a tool without recent calls keeps its row.
    Log grid;
    // These calls are older than the six minutes of the cells, yet they count for the session: the
    // figure reads "1.5k" beside a row of empty cells, and the tool keeps first place.
    for (int i = 0; i < 1500; ++i) grid.call("Read", "a.txt", kNow - 500'000);
    grid.call("Grep", "b.txt", kNow);
    auto g = detail_rows(DetailSection::Grid, grid.mind, kNow);
    ASSERT_EQ(g.count, 2u);
    EXPECT_EQ(texts(g.row(0)), "Read|1.5k");
    // Kept in a local because `cells` refers into it; the row returned by g.row(0) would otherwise
    // end with the statement.
    const ui::Div read_row = g.row(0);
    const ui::Div& cells = kid(read_row, 2);
    ASSERT_EQ(kids(cells), 24u);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_TRUE(same(kid(cells, i).style().background.color, shell::theme_color(18)));
    EXPECT_TRUE(same(kid(kid(g.row(1), 2), 23).style().background.color, shell::theme_color(35)));
}

TEST(DetailBody, OnlyTheRowsInViewAreBuilt) {
    Log log;
    // Files that were only interned, never read or edited, are listed as well, so this makes
    // 10,000 rows without making a single call.
    for (int i = 0; i < 10'000; ++i) world::intern_place(*log.mind, fmt::format("dir/file-{:05}.txt", i), false);
    widgets::testing::Harness h(
        [&](ui::Window& w, ui::App&) {
            // The body gets a definite height to scroll in. How many rows are in view follows from
            // those 600 px, so the bounds below depend on them.
            return ui::AnyElement(ui::div().flex().flex_col().w(900).h(600).child(detail_body(DetailSection::Files, log.mind, kNow, w)));
        },
        {900, 600});
    h.draw();
    // A row of text is about 20 px: a screen is some 30 of the 10,000.
    std::size_t rows = 0;
    // The track behind a score, 96 by 4 px, is painted once per row whatever the score, so
    // counting quads of that size counts the rows that were built.
    for (const auto* g : h.scene().all<ui::Quad>()) rows += g->bounds.size.width == 96 && g->bounds.size.height == 4;
    // The lower bound rules out an empty list, which would pass the upper one. The upper bound
    // leaves room for some rows beyond the edges of the view but not for the whole list.
    EXPECT_GT(rows, 10u);
    EXPECT_LT(rows, 120u);
}

// The motion holds no clock of its own: every call is given the time and the setting for reduced
// motion. Progress is worked out from where the last change began and how long ago that was, so
// the test can ask for any moment without stepping through frames.
TEST(DetailMotionTest, OpenCloseEscapeAndReducedMotion) {
    using namespace std::chrono_literals;
    const ui::Instant t0{1'000'000'000};
    DetailMotion m;
    EXPECT_EQ(detail_progress(m, t0, false), 0);
    open_detail(m, DetailSection::Files, t0, false);
    EXPECT_EQ(m.section, 2);
    // Opening takes 140 ms and the progress is linear: 70 ms is half of it. Easing is applied by
    // whoever draws the panel.
    EXPECT_NEAR(detail_progress(m, t0 + 70ms, false), 0.5f, 1e-5);
    EXPECT_EQ(detail_progress(m, t0 + 1s, false), 1);
    // Closing while opening goes back from the progress reached.
    EXPECT_TRUE(close_detail(m, t0 + 70ms, false));
    EXPECT_NEAR(m.from, 0.5f, 1e-5);
    // Closing began at 0.5 and runs at the same pace: 35 ms later a quarter of the way is gone,
    // which leaves 0.25.
    EXPECT_NEAR(detail_progress(m, t0 + 105ms, false), 0.25f, 1e-5);
    // The result says whether this call started the closing. A second call must not begin it again
    // from a new moment.
    EXPECT_FALSE(close_detail(m, t0 + 110ms, false));  // already closing
    // Escape is consumed while closing too; other keys pass.
    EXPECT_TRUE(detail_key_down(m, "escape", t0 + 120ms, false));
    // Escape was consumed but left the motion alone; a restart would have changed `from` to the
    // progress at 120 ms.
    EXPECT_NEAR(m.from, 0.5f, 1e-5);
    EXPECT_FALSE(detail_key_down(m, "a", t0 + 120ms, false));
    // A second section switches at once and goes on opening from where it was.
    open_detail(m, DetailSection::Grid, t0 + 105ms, false);
    EXPECT_EQ(m.section, 3);
    // 105 ms is the moment at which closing had come down to 0.25, so the new section starts there
    // and not from 0, which would make the panel jump.
    EXPECT_NEAR(m.from, 0.25f, 1e-5);
    EXPECT_TRUE(detail_key_down(m, "escape", t0 + 105ms, false));
    EXPECT_FALSE(m.open);
    EXPECT_NEAR(detail_progress(m, t0 + 1s, false), 0, 1e-6);
    // Without animations: 0 or 1 only.
    DetailMotion r;
    open_detail(r, DetailSection::Stream, t0, true);
    EXPECT_EQ(detail_progress(r, t0, true), 1);
    close_detail(r, t0, true);
    EXPECT_EQ(detail_progress(r, t0, true), 0);
    // The durations are in seconds; the page test multiplies one by 1e9 to get nanoseconds.
    EXPECT_EQ(detail_duration(1), 0.182);
    EXPECT_EQ(detail_duration(2), 0.322);
}

TEST(TabLook, HoverInksSelectionFillsAndShadows) {
    // The theme is fixed to light while this object lives, because the selected tab's fill is
    // compared with a literal colour.
    widgets::testing::Theme light(false);
    // The arguments are the progress of hovering and of being selected, each from 0 to 1. Hovering
    // changes only the ink of the text; the fill and the shadow come with the selection.
    const TabLook rest = tab_look(0, 0);
    EXPECT_TRUE(same(rest.text, shell::theme_color(13)));
    EXPECT_TRUE(rest.background.is_transparent());
    EXPECT_TRUE(rest.shadows.empty());
    const TabLook hovered = tab_look(1, 0);
    EXPECT_TRUE(same(hovered.text, shell::theme_color(4)));
    EXPECT_TRUE(hovered.background.is_transparent());
    EXPECT_TRUE(hovered.shadows.empty());
    const TabLook selected = tab_look(0, 1);
    EXPECT_TRUE(same(selected.background, ui::rgb(0xfffdfb)));
    EXPECT_EQ(selected.shadows, shell::theme_shadows(1));
    EXPECT_TRUE(same(selected.text, shell::theme_color(4)));
    // Halfway through the selection the look has every shadow of the selected one, each at half
    // its alpha. Keeping their number the same lets them fade instead of appearing one by one.
    const TabLook half = tab_look(0, 0.5f);
    ASSERT_EQ(half.shadows.size(), shell::theme_shadows(1).size());
    EXPECT_NEAR(half.shadows[0].color.a, shell::theme_shadows(1)[0].color.a * 0.5f, 1e-6);
    EXPECT_NEAR(half.background.a, 0.5f, 1e-6);
}

// The page in a headless window over the steady stream.
struct PageTest : ::testing::Test {
    // Built by start() and not in SetUp, so each test can choose its window size and assets. Until
    // then the pointer is null and r() must not be used.
    std::unique_ptr<testing::Replay> replay;
    void SetUp() override { shell::set_language(0); }
    // The chosen game is state of the whole process and outlives the page, so it is put back for
    // the next test.
    void TearDown() override { shell::set_current_game_mode(shell::GameMode::Westworld); }
    testing::Replay& r() { return *replay; }
    void start(ui::Size size = {960, 640}, ui::AssetSource assets = {}) {
        replay = std::make_unique<testing::Replay>("steady", size, std::move(assets));
        settle();
    }
    void settle() {
        // Queued work runs before the check, since it may be what asks for a frame. The clock
        // stands still here, so an animation that is under way would ask for frames without end;
        // ten rounds are the limit.
        for (int i = 0; i < 10; ++i) {
            r().app().foreground().run_until_idle();
            if (!r().window().needs_frame()) return;
            r().window().draw();
        }
    }
    ui::Bounds bounds(const ui::ElementId& id) {
        // A missing element is reported with its name and answered with empty bounds, so the test
        // fails without reading an empty optional.
        auto b = r().window().element_bounds(id);
        EXPECT_TRUE(b) << id.name;
        return b.value_or(ui::Bounds{});
    }
    void click_tab(std::size_t i) {
        const ui::Bounds b = bounds(ui::ElementId("game-mode", i));
        // Clicks go through the window at the tab's middle, so hit testing and layout are part of
        // what is tested. Tab 1 is factory, 3 rhythm and 4 loom.
        r().window().click({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
        settle();
    }
};

TEST_F(PageTest, ChoosingAModeSavesItAndSetsTheMusic) {
    start();
    shell::set_current_game_mode(shell::GameMode::Chips);
    // The mode was changed behind the page's back, so the page is told to render again before a
    // tab is clicked.
    r().window().refresh_all();
    settle();
    const std::filesystem::path state = hive::state_path();
    click_tab(3);  // rhythm
    EXPECT_EQ(shell::current_game_mode(), shell::GameMode::Rhythm);
    // A reference to the recorder's list, so the clicks further down show up in it without asking
    // again.
    const auto& music = r().music_modes();
    // Only the click is recorded. Setting the mode to chips directly sent nothing to the music.
    ASSERT_EQ(music, std::vector<std::uint8_t>{2});
    auto saved = shell::parse_state(base::read_file_opt(state).value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->game_mode, shell::GameMode::Rhythm);
    EXPECT_NE(base::read_file_opt(state)->find("\"rhythm\""), std::string::npos);

    // The current tab again: not a byte written.
    const std::string bytes = *base::read_file_opt(state);
    // The time is compared besides the bytes, because writing the same content again would leave
    // the bytes equal.
    const auto mtime = std::filesystem::last_write_time(state);
    click_tab(3);
    EXPECT_EQ(*base::read_file_opt(state), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(state), mtime);
    EXPECT_EQ(music.size(), 1u);

    click_tab(1);  // factory
    click_tab(4);  // loom
    // Factory and loom share music mode 3, and each change of game reports it, also when the
    // number is the same as before.
    EXPECT_EQ(music, (std::vector<std::uint8_t>{2, 3, 3}));
    EXPECT_EQ(shell::parse_state(*base::read_file_opt(state))->game_mode, shell::GameMode::Loom);
}

// Notes which games paint, in canvas order.
struct PaintOrder final : Minigame {
    // Shared with the test, because the page takes over the games themselves and the test still
    // has to read what they noted.
    std::shared_ptr<std::vector<shell::GameMode>> seen;
    shell::GameMode mode;
    PaintOrder(std::shared_ptr<std::vector<shell::GameMode>> s, shell::GameMode m) : seen(std::move(s)), mode(m) {}
    bool update(float, const world::Mind&, const GameFrame&) override { return false; }
    void paint(ui::Bounds, const world::Mind&, const GameFrame&, EffectList&, ui::Window&, ui::App&) override { seen->push_back(mode); }
};

TEST_F(PageTest, TheSlideShowsBothPagesTheNewOneLast) {
    start();
    auto seen = std::make_shared<std::vector<shell::GameMode>>();
    {
        // The mutable borrow ends with this block, before the next frame uses the games.
        auto games = r().view().games()->borrow_mut();
        games->chips = std::make_unique<PaintOrder>(seen, shell::GameMode::Chips);
        games->rhythm = std::make_unique<PaintOrder>(seen, shell::GameMode::Rhythm);
    }
    // Chips becomes the current page while motion is still reduced, so the slide under test starts
    // from a page at rest. The list is cleared after that, which drops the paints of these earlier
    // frames.
    shell::set_current_game_mode(shell::GameMode::Chips);
    r().window().refresh_all();
    settle();
    shell::set_reduced_motion(r().app(), false);
    seen->clear();
    click_tab(3);
    // The first frame of the slide paints both, rhythm's canvas last.
    ASSERT_GE(seen->size(), 2u);
    EXPECT_EQ((*seen)[0], shell::GameMode::Chips);
    EXPECT_EQ((*seen)[1], shell::GameMode::Rhythm);
    // click_tab draws several frames at the same instant, since nothing advances the clock. The
    // very last paint is rhythm's too, so the order holds for more than the first frame.
    EXPECT_EQ(seen->back(), shell::GameMode::Rhythm);
    shell::set_reduced_motion(r().app(), true);
}

TEST_F(PageTest, AStateFileThatCannotBeReadIsLeftAlone) {
    // This test needs no page, only the state file, so it sets up its own temporary environment
    // and asks for the path while that is in place.
    nbtest::TempEnv env;
    const std::filesystem::path state = hive::state_path();
    std::filesystem::create_directories(state.parent_path());
    nbtest::write_text(state, "{\"projects\": [ half a write");
    // A file that exists but does not parse is an error, not an empty state. Writing the defaults
    // over it would lose the projects it lists, so the save reports failure and keeps every byte.
    EXPECT_FALSE(save_game_mode(shell::GameMode::Loom));
    EXPECT_EQ(*base::read_file_opt(state), "{\"projects\": [ half a write");
    std::filesystem::remove(state);
    EXPECT_TRUE(save_game_mode(shell::GameMode::Loom));  // none yet: the defaults with the mode
    EXPECT_EQ(shell::parse_state(*base::read_file_opt(state))->game_mode, shell::GameMode::Loom);
    // Another field stays as it was.
    auto s = *shell::parse_state(*base::read_file_opt(state));
    // Fields that have nothing to do with the game are given values other than their defaults, so
    // a save that wrote fresh defaults plus the mode would be noticed.
    s.card_folded = true;
    s.projects.push_back({"/gone/for/now", {"t1"}, 1, {}, {}});
    shell::save_state(s);
    EXPECT_TRUE(save_game_mode(shell::GameMode::Chips));
    auto after = *shell::parse_state(*base::read_file_opt(state));
    EXPECT_TRUE(after.card_folded);
    ASSERT_EQ(after.projects.size(), 1u);  // kept, though its folder is gone
    EXPECT_EQ(after.game_mode, shell::GameMode::Chips);
}

TEST_F(PageTest, PanelCountersBarsAndInsetsAfterTheSteadyStream) {
    start();
    r().run(600);
    settle();
    const world::Mind& log = *r().feed().read(r().app()).log;
    ASSERT_GT(log.calls, 0u);
    // The bars: the top one is 12 + the switch + 12, the bottom one the panel.
    const GameView& v = r().view();
    float switch_h = 0;
    // The tallest tab gives the switch its height, so all five are measured.
    for (std::size_t i = 0; i < 5; ++i) switch_h = std::max(switch_h, bounds(ui::ElementId("game-mode", i)).size.height);
    EXPECT_EQ(switch_h, 24);
    // In numbers: a tab of 24, padding of 4, borders of 2 and 12 px above and below make 54.
    EXPECT_NEAR(*v.top_inset(), 12 + 24 + 2 * 2 + 2 + 12, 0.01);  // tabs, padding 2, the 1 px border
    EXPECT_GT(*v.bottom_inset(), 150 + 24);
    const ui::Bounds expand = bounds("detail-grid");
    // The inset is measured from the bottom of the 640 px window, so a button of the panel has to
    // start below 640 less the inset.
    EXPECT_GT(expand.origin.y, 640 - *v.bottom_inset());
    // The bottom backdrop blurs by its own six layers, reaching 12 px above the bar.
    std::vector<const ui::BackdropBlur*> panel_blurs;
    for (const auto* b : r().window().scene().all<ui::BackdropBlur>())
        if (b->bounds.bottom() > 600) panel_blurs.push_back(b);
    // Blurs that end above 600 px belong to the top bar and were left out, which leaves one for
    // each layer of the bottom bar.
    ASSERT_EQ(panel_blurs.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(panel_blurs[i]->radius, kPanelBlurLayers[i].radius);
        // Each layer covers its own share of the bar's height plus 12 px.
        EXPECT_NEAR(panel_blurs[i]->bounds.size.height, (*v.bottom_inset() + 12) * kPanelBlurLayers[i].outer, 0.01);
    }
    // Once the game has settled, the only frames are the ones the ages ask for, one at a time,
    // and neither bar changes.
    for (int i = 0; i < 1200 && r().window().needs_frame(); ++i) {
        // Steps of 16 ms, at most 1200 of them: the game has about 19 seconds to come to rest
        // before the check below fails.
        r().clock().advance_ms(16);
        r().app().foreground().run_until_idle();
        r().window().draw();
    }
    EXPECT_FALSE(r().window().needs_frame());
    const float top = *v.top_inset(), bottom = *v.bottom_inset();
    r().clock().advance_ms(1000);
    // The clock alone wakes nothing; the due timer is run by the foreground queue, and only then
    // is a frame asked for.
    r().app().foreground().run_until_idle();
    EXPECT_TRUE(r().window().needs_frame());  // the newest call is a second older
    r().window().draw();
    r().app().foreground().run_until_idle();
    // One frame per change of an age: after it is drawn, the page is idle until the next one is
    // due.
    EXPECT_FALSE(r().window().needs_frame());
    EXPECT_EQ(*v.top_inset(), top);
    EXPECT_EQ(*v.bottom_inset(), bottom);
}

// The cover is a share of the window's width. 0.25 of 1200 takes 300 px on the right, so the
// switch moves its centre from 600 to 450 and the panel's right edge moves left by 300.
TEST_F(PageTest, TheCardsShareKeepsTheBarsClear) {
    start({1200, 600});
    // The switch's middle, from its first tab's left to its last tab's right.
    auto middle = [&] { return (bounds(ui::ElementId("game-mode", 0)).left() + bounds(ui::ElementId("game-mode", 4)).right()) / 2; };
    EXPECT_NEAR(middle(), 600, 1.0);
    // Taken before the cover is set, so the check below measures the shift and does not depend on
    // the panel's margins.
    const float panel_right_full = bounds("detail-grid").right();
    r().game().update(r().app(), [](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(0.25f, cx); });
    settle();
    EXPECT_NEAR(middle(), 450, 1.0);  // the middle of the left three quarters
    EXPECT_NEAR(panel_right_full - bounds("detail-grid").right(), 300, 1.0);
}

TEST_F(PageTest, TheOverlayOpensOnItsSectionAndClosesThreeWays) {
    start({1200, 700});
    auto press = [&](ui::Point at) {
        r().window().click(at);
        settle();
    };
    auto centre = [](ui::Bounds b) { return ui::Point{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}; };
    EXPECT_FALSE(r().window().element_bounds("detail-panel"));
    press(centre(bounds("detail-files")));
    // The button's section is numbered as in the panel: 0 stream, 1 rate, 2 files, 3 grid.
    EXPECT_EQ(r().view().detail().section, 2);
    ui::Bounds panel = bounds("detail-panel");
    // 86 % of 1200 is 1032 and 80 % of 700 is 560, so the centred panel begins at x 84 and y 70.
    EXPECT_NEAR(panel.size.width, 1200 * 0.86f, 0.5);
    EXPECT_NEAR(panel.size.height, 700 * 0.8f, 0.5);
    EXPECT_NEAR(panel.origin.x + panel.size.width / 2, 600, 0.5);
    // A press inside keeps it; Escape closes it and is not passed on; another key is.
    press({panel.origin.x + 40, panel.origin.y + 200});
    EXPECT_TRUE(r().view().detail().open);
    r().window().key_down(*ui::Keystroke::parse("a"));
    settle();
    EXPECT_TRUE(r().view().detail().open);
    r().window().key_down(*ui::Keystroke::parse("escape"));
    settle();
    EXPECT_FALSE(r().view().detail().open);
    // With reduced motion, closing ends at once: the section is cleared and the panel is gone from
    // the tree. With animation it would stay until the fade is over.
    EXPECT_EQ(r().view().detail().section, kNoSection);
    EXPECT_FALSE(r().window().element_bounds("detail-panel"));
    // A press outside, then the close button.
    press(centre(bounds("detail-rate")));
    EXPECT_EQ(r().view().detail().section, 1);
    // x 5 lies left of the panel, which begins at 84, so this press lands on the backdrop.
    press({5, 300});
    EXPECT_FALSE(r().view().detail().open);
    press(centre(bounds("detail-grid")));
    press(centre(bounds("detail-close")));
    EXPECT_FALSE(r().view().detail().open);
    EXPECT_FALSE(r().window().element_bounds("detail-panel"));
    // Beside the workspace's card: 86 % of the left three quarters, centred in them.
    r().game().update(r().app(), [](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(0.25f, cx); });
    settle();
    press(centre(bounds("detail-stream")));
    panel = bounds("detail-panel");
    // 900 px are left beside the card, and 86 % of them is 774.
    EXPECT_NEAR(panel.size.width, 900 * 0.86f, 0.5);
    EXPECT_NEAR(panel.origin.x + panel.size.width / 2, 450, 0.5);
}

TEST_F(PageTest, AClosingOverlayLetsClicksThroughAndRisesFromBelow) {
    start({1200, 700});
    // From here on frames depend on the clock, so this test draws them one at a time; settle()
    // would repeat the same instant.
    shell::set_reduced_motion(r().app(), false);
    const ui::Bounds button = bounds("detail-files");
    r().window().click({button.origin.x + 7, button.origin.y + 7});
    r().app().foreground().run_until_idle();
    r().window().draw();
    // Part-way open: faded, a little below its place, the page behind dimmed by as much.
    r().clock().advance_ms(30);
    r().window().draw();
    // Worked out from the view's own motion and the app's clock, so the expected position and
    // dimming follow from the progress the frame was drawn with.
    const float p = detail_progress(r().view().detail(), r().app().now(), false);
    ASSERT_GT(p, 0);
    ASSERT_LT(p, 1);
    const float e = shell::ease(p);
    const ui::Bounds low = bounds("detail-panel");
    // The panel starts 4 px below its resting place of 70 and rises as the eased progress goes to
    // 1.
    EXPECT_NEAR(low.origin.y - (700 - 700 * 0.8f) / 2, (1 - e) * 4, 0.05);
    bool dimmed = false;
    for (const auto* q : r().window().scene().all<ui::Quad>())
        if (q->bounds.size.width == 1200 && q->bounds.size.height == 700 && std::abs(q->fill.color.a - shell::theme_color(26).a * e) < 1e-4)
            dimmed = true;
    EXPECT_TRUE(dimmed);
    // Closing from there; a tab under the fading backdrop takes the click.
    r().window().key_down(*ui::Keystroke::parse("escape"));
    r().app().foreground().run_until_idle();
    r().window().draw();
    EXPECT_FALSE(r().view().detail().open);
    // The section outlives `open`: the panel still has to be drawn with its content while it
    // fades. It is cleared when the closing has run its course.
    EXPECT_NE(r().view().detail().section, kNoSection);  // still closing
    const ui::Bounds loom = bounds(ui::ElementId("game-mode", 4));
    // The panel and its backdrop are still painted over the tab at this moment, but they no longer
    // take the pointer.
    r().window().click({loom.origin.x + 5, loom.origin.y + 5});
    r().app().foreground().run_until_idle();
    EXPECT_EQ(shell::current_game_mode(), shell::GameMode::Loom);
    // At most 60 steps of 16 ms, just under a second, for the fade to end.
    for (int i = 0; i < 60 && r().window().needs_frame(); ++i) {
        r().clock().advance_ms(16);
        r().app().foreground().run_until_idle();
        r().window().draw();
    }
    EXPECT_EQ(r().view().detail().section, kNoSection);
    shell::set_reduced_motion(r().app(), true);
}

// The primitives painted inside `b`, with the opacity of their groups.
std::vector<const ui::Primitive*> painted_in(const ui::Scene& scene, ui::Bounds b) {
    std::vector<const ui::Primitive*> out;
    for (const ui::Primitive& p : scene.primitives()) {
        const ui::Bounds* at = nullptr;
        if (auto* q = std::get_if<ui::Quad>(&p.data)) at = &q->bounds;
        else if (auto* m = std::get_if<ui::MonochromeSprite>(&p.data)) at = &m->bounds;
        else if (auto* c = std::get_if<ui::PolychromeSprite>(&p.data)) at = &c->bounds;
        if (at && at->left() >= b.left() - 0.01f && at->right() <= b.right() + 0.01f && at->top() >= b.top() - 0.01f &&
            at->bottom() <= b.bottom() + 0.01f)
            out.push_back(&p);
    }
    return out;
}

TEST_F(PageTest, HalfwayInLightFullyOpenWithoutMargins) {
    // The dimming is compared with literal colours, so the theme must be the light one.
    widgets::testing::Theme light(false);
    start({1200, 700});
    shell::set_reduced_motion(r().app(), false);
    const ui::Bounds button = bounds("detail-stream");
    r().window().click({button.origin.x + 7, button.origin.y + 7});
    r().app().foreground().run_until_idle();
    r().window().draw();
    // The progress at which the eased opening is halfway.
    float lo = 0, hi = 1;
    // A bisection for the progress whose eased value is 0.5: each round puts the midpoint into
    // `lo` or `hi`, depending on the side it falls on. It relies on the easing rising steadily.
    // Forty halvings go beyond the precision of a float, so `lo` ends right at the crossing.
    for (int i = 0; i < 40; ++i) (shell::ease((lo + hi) / 2) < 0.5f ? lo : hi) = (lo + hi) / 2;
    // The progress is linear in time, so its share of the duration is the time to wait, here
    // turned from seconds into nanoseconds.
    r().clock().advance_ns(static_cast<std::uint64_t>(lo * detail_duration(0) * 1e9));
    r().window().draw();
    ASSERT_NEAR(shell::ease(detail_progress(r().view().detail(), r().app().now(), false)), 0.5f, 1e-4);
    // The page behind at (26,21,15) and alpha 0.28 × 0.5.
    bool dimmed = false;
    for (const auto* q : r().window().scene().all<ui::Quad>()) {
        if (q->bounds.size.width != 1200 || q->bounds.size.height != 700) continue;
        const ui::Rgba c = q->fill.color.to_rgba();
        // 0.28 × 0.5 is 0.14. The channels may be off by about half a step of 255, for the way
        // from Hsla back to RGB.
        if (std::abs(c.a - 0.14f) < 1e-3 && std::abs(c.r * 255 - 26) < 0.6 && std::abs(c.g * 255 - 21) < 0.6 && std::abs(c.b * 255 - 15) < 0.6)
            dimmed = true;
    }
    EXPECT_TRUE(dimmed);
    // The panel at half its opacity, 2 px below its place.
    const ui::Bounds half = bounds("detail-panel");
    // Half of the 4 px rise is left, so the panel stands at 72 instead of 70.
    EXPECT_NEAR(half.origin.y, (700 - 700 * 0.8f) / 2 + 2, 0.01);
    // Its fill and everything of its opacity group.
    const ui::Primitive* fill = nullptr;
    for (const ui::Primitive* p : painted_in(r().window().scene(), half)) {
        // The panel is recognised by its exact bounds and its fill colour. Its primitive then
        // names the opacity group that everything inside shares.
        if (auto* q = std::get_if<ui::Quad>(&p->data); q && q->bounds == half && same(q->fill.color, shell::theme_color(2))) fill = p;
    }
    ASSERT_TRUE(fill);
    EXPECT_NEAR(fill->opacity, 0.5f, 1e-3);
    std::size_t grouped = 0;
    for (const ui::Primitive& p : r().window().scene().primitives()) {
        // Comparing by group and not by position leaves out what the page behind has painted in
        // the same area. The count afterwards shows that the group holds the panel's content and
        // not just its fill.
        if (p.group != fill->group) continue;
        EXPECT_NEAR(p.opacity, 0.5f, 1e-3);
        ++grouped;
    }
    EXPECT_GT(grouped, 10u);
    // Open: in place, no margin set, opaque.
    for (int i = 0; i < 60 && r().window().needs_frame(); ++i) {
        r().clock().advance_ms(16);
        r().app().foreground().run_until_idle();
        r().window().draw();
    }
    EXPECT_FALSE(r().window().needs_frame());
    const ui::Bounds open = bounds("detail-panel");
    EXPECT_FLOAT_EQ(open.origin.y, (700 - 700 * 0.8f) / 2);
    for (const ui::Primitive* p : painted_in(r().window().scene(), open)) {
        if (auto* q = std::get_if<ui::Quad>(&p->data); q && q->bounds == open) {
            EXPECT_EQ(p->opacity, 1.0f);
        }
    }
    // The overlay is built once more by hand, because the scene shows only where things ended up,
    // not whether a margin was set to get there.
    r().game().update(r().app(), [&](GameView& g, ui::Context<GameView>& cx) {
        auto overlay = g.overlay(r().window(), cx);
        // Inside the lambda a failed ASSERT leaves only the lambda, which is enough to keep the
        // empty overlay from being read.
        ASSERT_TRUE(overlay);
        const ui::Style& panel = kid(*overlay, 0).style();
        for (ui::Length m : {panel.margin.top, panel.margin.right, panel.margin.bottom, panel.margin.left}) EXPECT_EQ(m, ui::px(0));
        EXPECT_EQ(panel.opacity, 1.0f);
    });
    // Escape while it closes is still the overlay's; other keys are not.
    r().window().key_down(*ui::Keystroke::parse("escape"));
    r().app().foreground().run_until_idle();
    r().game().update(r().app(), [](GameView& g, ui::Context<GameView>& cx) {
        EXPECT_FALSE(g.detail().open);
        EXPECT_TRUE(g.detail_key_down("escape", cx));
        EXPECT_FALSE(g.detail_key_down("a", cx));
        EXPECT_FALSE(g.detail().open);
    });
    shell::set_reduced_motion(r().app(), true);
}

TEST_F(PageTest, ASectionButtonBrightensUnderThePointer) {
    // The program's assets are needed here: the buttons' icons are what the opacities are read
    // from.
    start({1200, 700}, shell::program_assets());
    const ui::Bounds b = bounds("detail-grid");
    auto opacities = [&] {
        std::vector<float> out;
        // Only the sprites count. The button's own quads may change with the pointer for other
        // reasons.
        for (const ui::Primitive* p : painted_in(r().window().scene(), b))
            if (std::holds_alternative<ui::MonochromeSprite>(p->data) || std::holds_alternative<ui::PolychromeSprite>(p->data))
                out.push_back(p->opacity);
        return out;
    };
    const std::vector<float> rest = opacities();
    ASSERT_FALSE(rest.empty());
    for (float o : rest) EXPECT_NEAR(o, 0.7f, 1e-5);
    r().window().mouse_move({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    settle();
    r().window().draw();
    const std::vector<float> hovered = opacities();
    // The same number of sprites as at rest: pointing at the button changes how strong its icon
    // is, not what is painted.
    ASSERT_EQ(hovered.size(), rest.size());
    for (float o : hovered) EXPECT_EQ(o, 1.0f);
    // The pointer gone, it dims again.
    r().window().mouse_move({5, 300});
    settle();
    r().window().draw();
    for (float o : opacities()) EXPECT_NEAR(o, 0.7f, 1e-5);
}

// The connect flow on the real adapters over configuration files in a temporary home.
struct ConnectFlow : ::testing::Test {
    // Declared first, so it is in place before the app is built and is removed only after the app
    // is gone. The tests write settings into this home.
    nbtest::TempEnv env;
    base::FakeClock clock{kNow};
    ui::App app{clock};
    // Holds one entry per CLI. The tests pass it to take_connect_result again and again, as a
    // running program would.
    std::vector<CliConnection> connections;
    void SetUp() override { shell::set_language(0); }
    // The note that a hook awaits trust can be read without an app and so outlives this one; it is
    // cleared for the next test.
    void TearDown() override {
        shell::set_language(0);
        shell::set_hook_awaits_trust(app, "codex", false);
    }
    static const hive::CliAdapter& adapter(std::string_view id) {
        for (const hive::CliAdapter* a : hive::adapters())
            if (a->id() == id) return *a;
        // An unknown id is reported, and the first adapter is returned only because a reference
        // has to be.
        ADD_FAILURE() << id;
        return *hive::adapters()[0];
    }
    // A stand-in for the console program at bin/bees: the hook only has to name it.
    void install_bees() {
        std::filesystem::create_directories(hive::bin_dir());
        nbtest::write_text(hive::bin_dir() / "bees", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(hive::bin_dir() / "bees", std::filesystem::perms::owner_all);
    }
    // Needs at least one toast in the list, since back() of an empty vector is undefined.
    const shell::Toast& last() { return shell::toast_list(app).items.back(); }
    // The two halves of a connect, here on one thread: the file work, then taking it in.
    void connect(const hive::CliAdapter& a, ui::EntityId terminal) {
        // The install runs first, as an argument, and does the file work; its result is then
        // turned into the list's entry and a toast.
        take_connect_result(app, connections, a, terminal, install_cli_hook(a, false));
    }
    // A missing body and an empty one both come out as an empty string.
    std::string body(const shell::Toast& t) { return t.body ? std::string(*t.body) : std::string(); }
    std::string title(const shell::Toast& t) { return t.title ? std::string(*t.title) : std::string(); }
};

// Settings the install must not open, read whole or rewrite: the connect fails at once with the
// path and the reason (the prompt's line), and the file is as it was.
TEST_F(ConnectFlow, SettingsThatMustNotBeReadFailWithTheirPath) {
    // With the console program in place the connect gets as far as the settings, so the error is
    // theirs and not the one about a missing program.
    install_bees();
    const auto settings = env.home() / ".claude" / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    // Each case would do harm if the file were simply read: opening a FIFO waits for a writer,
    // /dev/zero has no end, a huge file would be taken in whole, and text that is not UTF-8 could
    // not be written back as it was.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", settings); }, "not a regular file"},
        {"62 MB",
         [&] {
             nbtest::write_text(settings, "{}");
             // Extends the two bytes with zeros to 62,000,000 bytes, far above the limit of
             // 4,194,304.
             std::filesystem::resize_file(settings, 62'000'000);
         },
         "larger than 4194304 bytes"},
        {"latin-1", [&] { nbtest::write_text(settings, "{\"model\":\"caf\xe9\",\"permissions\":{}}"); }, "not UTF-8 text"},
    };
    for (const auto& c : cases) {
        // Each case starts without the file. For the link this removes the link itself and not its
        // target.
        std::filesystem::remove(settings);
        c.make();
        connections.clear();
        connect(adapter("claude"), 7);
        ASSERT_EQ(connections.size(), 1u) << c.name;
        ASSERT_TRUE(connections[0].error) << c.name;
        // The path is shown from "~", as the user writes it.
        EXPECT_TRUE(connections[0].error->starts_with("~/.claude/settings.json: " + c.says)) << *connections[0].error;
        EXPECT_NE(connect_prompt_text(connections[0]).find("~/.claude/settings.json"), std::string::npos) << c.name;
        EXPECT_EQ(last().kind, shell::ToastKind::Error) << c.name;
        // No backup either: the refusal comes before the first step that writes.
        EXPECT_FALSE(std::filesystem::exists(settings.string() + ".bees-backup")) << c.name;
    }
}

TEST_F(ConnectFlow, WithoutBinBeesNothingIsTouched) {
    const auto settings = env.home() / ".claude" / "settings.json";
    connect(adapter("claude"), 7);
    ASSERT_EQ(connections.size(), 1u);
    ASSERT_TRUE(connections[0].error);
    EXPECT_EQ(*connections[0].error,
              fmt::format("bees is not installed at ~/{}", (hive::bin_dir() / "bees").lexically_relative(env.home()).string()));
    // The missing program is noticed before the settings are touched, so the file is not even
    // created.
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_EQ(last().kind, shell::ToastKind::Error);
    EXPECT_EQ(title(last()), "Couldn't connect Claude Code");
    // The key joins the CLI's id and the terminal's number. That is what lets a later toast
    // replace this one, and keeps the toasts of other terminals apart.
    EXPECT_EQ(last().key ? std::string(*last().key) : "", "cli-claude-7");
}

TEST_F(ConnectFlow, InstallFailRetryAndTrust) {
    install_bees();
    const auto settings = env.home() / ".claude" / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    // A regular file in valid UTF-8 that is not JSON, so it passes the checks on the file and
    // fails in parsing. It must be left for the user to mend, not overwritten.
    nbtest::write_text(settings, "{ not json");
    connect(adapter("claude"), 7);
    ASSERT_EQ(connections.size(), 1u);
    ASSERT_TRUE(connections[0].error);
    EXPECT_EQ(last().kind, shell::ToastKind::Error);
    EXPECT_EQ(body(last()), *connections[0].error);
    EXPECT_EQ(*base::read_file_opt(settings), "{ not json");  // left as it was
    EXPECT_EQ(last().icon, std::string(widgets::icon_path(11)));
    // Fixed, and "Connect" again: the success replaces the error toast under the same key.
    nbtest::write_text(settings, "{}");
    connect(adapter("claude"), 7);
    // The retry took the place of the failed entry. A second entry for the same CLI would leave
    // the old error in the list.
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_FALSE(connections[0].error);
    EXPECT_FALSE(connections[0].needs_trust);
    ASSERT_EQ(shell::toast_list(app).items.size(), 1u);
    EXPECT_EQ(last().kind, shell::ToastKind::Success);
    EXPECT_EQ(title(last()), "Claude Code connected");
    EXPECT_EQ(body(last()), "Game View is now tracking this terminal");
    EXPECT_TRUE(adapter("claude").hook_installed());
    // The command written into the settings names both the program's path and the CLI's id, so the
    // file shows which program the hook will run.
    EXPECT_NE(base::read_file_opt(settings)->find(hive::hook_command(hive::bin_dir() / "bees", "claude")), std::string::npos);
    // Codex CLI: connected, still to be trusted; its own key, the generic icon.
    connect(adapter("codex"), 7);
    ASSERT_EQ(connections.size(), 2u);
    // The install went well, yet the hook does not run until the user has trusted it in that CLI.
    // The entry keeps this apart from an error.
    EXPECT_TRUE(connections[1].needs_trust);
    EXPECT_TRUE(shell::hook_awaits_trust("codex"));  // what Settings shows
    EXPECT_FALSE(shell::hook_awaits_trust("claude"));
    EXPECT_EQ(shell::toast_list(app).items.size(), 2u);
    EXPECT_EQ(title(last()), "Codex CLI connected");
    EXPECT_EQ(body(last()), "Run /hooks in Codex once to trust NuvrinCode");
    EXPECT_EQ(last().icon, std::string(widgets::icon_path(6)));
    // Another terminal: a toast of its own.
    connect(adapter("claude"), 8);
    EXPECT_EQ(shell::toast_list(app).items.size(), 3u);
    shell::set_language(2);
    connect(adapter("codex"), 7);
    // The toast of this CLI in terminal 7 was replaced under its key and is now the last in the
    // list, although terminal 8's toast was added after the first one.
    EXPECT_EQ(title(last()), "Codex CLIを接続しました");
    EXPECT_EQ(body(last()), "Codexで/hooksを一度実行し、NuvrinCodeのフックを信頼してください");
    // The hint about trust uses the first word of the CLI's name. A name without a space stays
    // whole.
    EXPECT_EQ(first_word("Cursor CLI"), "Cursor");
    EXPECT_EQ(first_word("OpenCode"), "OpenCode");
}

TEST_F(ConnectFlow, TheToastsInThreeLanguages) {
    const struct {
        std::uint8_t language;
        const char *detected, *tracking, *connected, *trust, *failed;
    } cases[] = {
        {0, "Claude Code detected", "Game View is tracking this terminal", "Codex CLI connected",
         "Run /hooks in Codex once to trust NuvrinCode", "Couldn't connect Claude Code"},
        {1, "检测到 Claude Code", "游戏视图正在跟随这个终端", "Codex CLI 已接入", "在 Codex 里运行一次 /hooks，信任 NuvrinCode",
         "无法接入 Claude Code"},
        {2, "Claude Codeを検出しました", "ゲームビューがこのターミナルを追跡しています", "Codex CLIを接続しました",
         "Codexで/hooksを一度実行し、NuvrinCodeのフックを信頼してください", "Claude Codeを接続できませんでした"},
    };
    for (const auto& c : cases) {
        shell::set_language(c.language);
        // Removing the program makes the next connect fail in each round, also after the round
        // before has installed it.
        std::filesystem::remove_all(hive::bin_dir());
        connect(adapter("claude"), 9);  // no bin/bees
        EXPECT_EQ(title(last()), c.failed);
        install_bees();
        // Announcing a CLI only shows an Info toast and changes no settings; the connect below is
        // what installs the hook.
        announce_cli(app, adapter("claude"), 9);
        EXPECT_EQ(title(last()), c.detected);
        EXPECT_EQ(body(last()), c.tracking);
        EXPECT_EQ(last().kind, shell::ToastKind::Info);
        connect(adapter("codex"), 9);
        EXPECT_EQ(title(last()), c.connected);
        EXPECT_EQ(body(last()), c.trust);
    }
}

// An entry is prompted for when a terminal is recorded, a CLI was seen in it and that CLI has an
// entry with something left to do. An error always counts. Waiting for trust counts only while the
// shared note says so and the feed is not already following that CLI, since a feed that follows it
// shows the hook works.
TEST_F(ConnectFlow, ThePromptFollowsItsThreeConditions) {
    // Codex CLI's hook awaits trust, as Settings shows it too.
    shell::set_hook_awaits_trust(app, "codex", true);
    const hive::CliAdapter& claude = adapter("claude");
    const hive::CliAdapter& codex = adapter("codex");
    // An entry is an error or none, the adapter it belongs to, and whether the hook still has to
    // be trusted.
    const std::vector<CliConnection> failed{{"Claude settings must be a JSON object", &claude, false}};
    const std::vector<CliConnection> connected{{std::nullopt, &claude, false}};
    const std::vector<CliConnection> trust{{std::nullopt, &codex, true}};
    const std::vector<CliConnection> both{{"Claude settings must be a JSON object", &claude, false}, {std::nullopt, &codex, true}};
    using Id = std::optional<std::string>;
    const struct {
        const char* what;
        const std::vector<CliConnection>& list;
        bool terminal;
        Id seen, followed;
        std::optional<std::size_t> prompt;  // the entry prompted for
    } cases[] = {
        {"no terminal recorded", failed, false, "claude", std::nullopt, std::nullopt},
        {"no CLI seen", failed, true, std::nullopt, std::nullopt, std::nullopt},
        {"no entry for the CLI seen", failed, true, "codex", std::nullopt, std::nullopt},
        {"no entries at all", {}, true, "claude", std::nullopt, std::nullopt},
        {"a failed entry", failed, true, "claude", std::nullopt, 0},
        {"a failed entry, the feed following it", failed, true, "claude", "claude", 0},
        {"connected", connected, true, "claude", std::nullopt, std::nullopt},
        {"to be trusted, the feed following it", trust, true, "codex", "codex", std::nullopt},
        {"to be trusted, the feed following another CLI", trust, true, "codex", "claude", 0},
        {"to be trusted, the feed following none", trust, true, "codex", std::nullopt, 0},
        {"two entries, the one of the CLI seen", both, true, "codex", std::nullopt, 1},
        {"two entries, the failed one seen", both, true, "claude", "codex", 0},
    };
    for (const auto& c : cases) {
        // The result points into the list that was passed in, so it is valid only while that list
        // is unchanged. The check below compares addresses, which tells the right entry from an
        // equal one.
        const CliConnection* got = prompt_entry(c.list, c.terminal, c.seen, c.followed);
        if (!c.prompt) {
            EXPECT_EQ(got, nullptr) << c.what;
        } else {
            EXPECT_EQ(got, &c.list[*c.prompt]) << c.what;
        }
    }
    // Trusted (a call came through its hook in some terminal): no prompt anywhere.
    shell::set_hook_awaits_trust(app, "codex", false);
    // The entry itself still says that trust is needed. The shared note decides, so one call
    // through the hook ends the prompt in every terminal without touching their lists.
    EXPECT_EQ(prompt_entry(trust, true, "codex", std::nullopt), nullptr);
    // Its line, in the three languages; a line feed in the message stays off it.
    const CliConnection broken{"cannot read /tmp/a\nb", &claude, false};
    const char* failed_text[] = {"Claude Code isn't connected: cannot read /tmp/a b", "Claude Code 未接入：cannot read /tmp/a b",
                                 "Claude Codeは接続されていません：cannot read /tmp/a b"};
    const char* trust_text[] = {"Run /hooks in Codex once and trust the NuvrinCode hook", "在 Codex 里运行一次 /hooks，并信任 NuvrinCode 钩子",
                                "Codexで/hooksを一度実行し、NuvrinCodeのフックを信頼してください"};
    for (std::uint8_t lang : {0, 1, 2}) {
        shell::set_language(lang);
        // An error's text is set into the line as it is, apart from the line feed, which becomes a
        // space so the prompt keeps to one line.
        EXPECT_EQ(connect_prompt_text(broken), failed_text[lang]);
        EXPECT_EQ(connect_prompt_text(trust[0]), trust_text[lang]);
    }
}

}  // namespace
}  // namespace game_view
