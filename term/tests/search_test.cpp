// Regular-expression search over prepared screens and real program output.
#include <gtest/gtest.h>

#include <functional>

#include "support/screen.hpp"
#include "term/search.hpp"

namespace term {
namespace {

// Collects the matches between two points by draining the iterator. Without points it spans
// everything the emulator holds, from the oldest history row at line -history_size() to the last
// cell of the screen. A pattern that does not build records a failure and gives an empty list, so
// even a case that expects no matches still fails.
std::vector<Match> find(const Emulator& e, std::string_view pattern, std::optional<Point> from = std::nullopt,
                        std::optional<Point> to = std::nullopt) {
    auto s = RegexSearch::build(pattern);
    EXPECT_TRUE(s) << pattern;
    if (!s) return {};
    Point start = from.value_or(Point{-int(e.history_size()), 0});
    Point end = to.value_or(Point{e.screen_lines() - 1, std::uint16_t(e.columns() - 1)});
    std::vector<Match> out;
    auto it = s->matches(e, start, end);
    while (auto m = it.next()) out.push_back(*m);
    return out;
}

// Both ends are inclusive cells: "foo" at the start of row 0 is M(0, 0, 0, 2).
Match M(int l0, int c0, int l1, int c1) { return {{l0, std::uint16_t(c0)}, {l1, std::uint16_t(c1)}}; }

TEST(Search, Tables) {
    // 10 columns: "foo Foo FOO" wraps after "foo Foo FO".
    Emulator e(Config{10, 8, 10});
    // The two 11-letter lines each spill one letter into the next row, so the text fills rows 0 to
    // 6 of 8 and nothing scrolls. In row 3 the wide characters take columns 0-1 and 2-3, x with
    // its mark shares column 4, and y is at column 5.
    e.feed("foo Foo FOO\r\na.b a+b\r\n中文x\xcc\x81y\r\nend\r\nÉcole école");
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<Match> matches;
    } cases[] = {
        {"lower case ignores case", "foo", {M(0, 0, 0, 2), M(0, 4, 0, 6), M(0, 8, 1, 0)}},
        {"an upper-case letter makes it exact", "Foo", {M(0, 4, 0, 6)}},
        {"a non-ASCII upper-case letter too", "École", {M(5, 0, 5, 4)}},
        {"lower-case accented ignores case", "école", {M(5, 0, 5, 4), M(5, 6, 6, 0)}},
        {"escaped metacharacters are literals", "a\\.b", {M(2, 0, 2, 2)}},
        {"a plus escaped", "a\\+b", {M(2, 4, 2, 6)}},
        {"unescaped dot matches anything", "a.b", {M(2, 0, 2, 2), M(2, 4, 2, 6)}},
        {"wide characters", "文x", {M(3, 2, 3, 4)}},
        {"marks belong to their cell", "x\xcc\x81y", {M(3, 4, 3, 5)}},
        {"match ending on a wide character covers it", "中文", {M(3, 0, 3, 3)}},
        {"empty matches skipped", "z*", {}},
        {"none across rows without a wrap mark", "b\\s*中", {}},
    };
    for (auto& c : cases) EXPECT_EQ(find(e, c.pattern), c.matches) << c.name;
    // The line 0 ends with "FO" and row 1 begins with "O" (wrapped): one match across the mark.
    EXPECT_EQ(find(e, "FOO"), (std::vector<Match>{M(0, 8, 1, 0)}));
}

TEST(Search, StartAndEndPointsAndOrder) {
    Emulator e(Config{10, 3, 10});
    e.feed("ab ab\r\nab\r\nab ab\r\nab");  // one line into the history
    auto all = find(e, "ab");
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), M(-1, 0, -1, 1));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.start < b.start; }));
    // The start point lies inside the first "ab" of line -1, so that one is skipped. The end point
    // limits where a match may begin, not where it ends: the match starting at {1, 0} is reported
    // although it reaches column 1.
    EXPECT_EQ(find(e, "ab", Point{-1, 1}, Point{1, 0}), (std::vector<Match>{M(-1, 3, -1, 4), M(0, 0, 0, 1), M(1, 0, 1, 1)}));
    // A start after the end gives no matches; the range is not swapped.
    EXPECT_EQ(find(e, "ab", Point{1, 4}, Point{0, 0}), (std::vector<Match>{}));
    // The caller stops where it wants.
    auto s = RegexSearch::build("ab");
    auto it = s->matches(e, {-1, 0}, {2, 9});
    EXPECT_TRUE(it.next());
    EXPECT_TRUE(it.next());
}

TEST(Search, PatternPastTheBudgetFailsToBuild) {
    // Nested repeats multiply: 100 * 100 * 100 * 100 is a hundred million copies of "a", far past
    // a budget of 1 << 20. The build must return an error with a message, while a single a{100}
    // fits the default budget.
    auto big = RegexSearch::build("((((a{100}){100}){100}){100})", 1 << 20);
    ASSERT_FALSE(big);
    EXPECT_FALSE(big.error().to_string().empty());
    EXPECT_FALSE(RegexSearch::build("(unclosed"));
    EXPECT_TRUE(RegexSearch::build("a{100}"));
}

// What a scan in slices relies on to follow history rows while output goes on.
TEST(Search, HistoryRowsKeepTheirNumberAcrossPushes) {
    Emulator e(Config{.columns = 10, .rows = 2, .scrollback = 3});
    // Two rows hold r0 and r1, so r2 pushes out r0 and the last newline pushes out r1. That leaves
    // r1 at line -1 with absolute number 2 - 1 = 1.
    e.feed("r0\r\nr1\r\nr2\r\n");
    EXPECT_EQ(e.history_pushed(), 2u);
    const auto renumbered = e.history_renumbered();
    // Absolute row = pushed + line: r1 keeps it while rows go in and fall off the top.
    auto absolute_of = [&](std::string_view text) -> std::int64_t {
        // Only the second character of the text tells the rows apart, so labels must be "r" plus
        // one digit. The size check comes first because a row may be shorter than two cells.
        for (int l = -int(e.history_size()); l < e.screen_lines(); ++l)
            if (const Row& row = e.line(l); row.size() >= 2 && row[0].ch() == U'r' && row[1].ch() == char32_t(text[1]))
                return std::int64_t(e.history_pushed()) + l;
        // No row can have this number, since line is never below -history_size() and no more rows
        // are held than were pushed.
        return -1;
    };
    const auto r1 = absolute_of("r1");
    // Four rows are now pushed and the history holds its limit of three, so r1 is at line -3 and 4
    // - 3 is still 1.
    e.feed("r3\r\nr4\r\n");
    EXPECT_EQ(e.history_pushed(), 4u);
    EXPECT_EQ(absolute_of("r1"), r1);
    e.feed("r5\r\n");
    EXPECT_EQ(absolute_of("r1"), -1);  // fell off the top
    EXPECT_EQ(e.history_renumbered(), renumbered);
    // Everything else that renumbers the history says so.
    struct Step {
        const char* name;
        std::function<void(Emulator&)> act;
    };
    // The steps share one emulator and run in order: "main screen" has an alternate screen to
    // leave only because the step before entered it.
    for (const Step& step : {Step{"ED 3", [](Emulator& x) { x.feed("\x1b[3J"); }},
                             Step{"resize", [](Emulator& x) { x.resize(12, 3); }},
                             Step{"alternate screen", [](Emulator& x) { x.feed("\x1b[?1049h"); }},
                             Step{"main screen", [](Emulator& x) { x.feed("\x1b[?1049l"); }},
                             Step{"cursor line kept", [](Emulator& x) { x.keep_cursor_line(); }}}) {
        const auto before = e.history_renumbered();
        step.act(e);
        EXPECT_GT(e.history_renumbered(), before) << step.name;
    }
}

}  // namespace
}  // namespace term
