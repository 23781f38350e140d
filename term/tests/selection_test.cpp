// Selections on small prepared screens: ranges by kind and side, their text, and what output
// does to them.
#include <gtest/gtest.h>

#include "support/screen.hpp"
#include "term/search.hpp"

namespace term {
namespace {

Anchor L(int line, int col) { return {Point{line, std::uint16_t(col)}, Side::Left}; }
Anchor R(int line, int col) { return {Point{line, std::uint16_t(col)}, Side::Right}; }

// 12 x 5: a line wrapped over rows 0 and 1, then separators, wide characters and a mark.
Emulator prepared() {
    Emulator e(Config{12, 5, 10});
    e.feed("hello world foo\r\n(a|b) x:y\r\n中文 e\xcc\x81z   \r\nlast");
    return e;
}

TEST(Selection, Ranges) {
    struct Case {
        const char* name;
        SelectionKind kind;
        Anchor a, b;
        std::optional<SelectionRange> range;
        std::string text;
    } cases[] = {
        {"same point and side is empty", SelectionKind::Simple, L(0, 3), L(0, 3), std::nullopt, ""},
        {"left to right side of one cell", SelectionKind::Simple, L(0, 1), R(0, 1), SelectionRange{{0, 1}, {0, 1}}, "e"},
        {"start on a right side begins after", SelectionKind::Simple, R(0, 0), R(0, 4), SelectionRange{{0, 1}, {0, 4}}, "ello"},
        {"end on a left side stops before", SelectionKind::Simple, L(0, 0), L(0, 5), SelectionRange{{0, 0}, {0, 4}}, "hello"},
        {"anchors in either order", SelectionKind::Simple, R(0, 4), L(0, 0), SelectionRange{{0, 0}, {0, 4}}, "hello"},
        {"across a wrapped row", SelectionKind::Simple, L(0, 6), R(1, 2), SelectionRange{{0, 6}, {1, 2}}, "world foo"},
        {"across rows without wrap", SelectionKind::Simple, L(2, 0), R(3, 1), SelectionRange{{2, 0}, {3, 1}}, "(a|b) x:y\n中"},
        {"wide never cut at the start", SelectionKind::Simple, L(3, 1), R(3, 2), SelectionRange{{3, 0}, {3, 3}}, "中文"},
        {"wide never cut at the end", SelectionKind::Simple, L(3, 2), R(3, 2), SelectionRange{{3, 2}, {3, 3}}, "文"},
        {"mark kept with its cell", SelectionKind::Simple, L(3, 5), R(3, 6), SelectionRange{{3, 5}, {3, 6}}, "e\xcc\x81z"},
        {"trailing blanks dropped", SelectionKind::Simple, L(3, 5), R(4, 1), SelectionRange{{3, 5}, {4, 1}}, "e\xcc\x81z\nla"},
        {"semantic word", SelectionKind::Semantic, L(0, 2), L(0, 2), SelectionRange{{0, 0}, {0, 4}}, "hello"},
        {"semantic at separators", SelectionKind::Semantic, R(2, 1), R(2, 3), SelectionRange{{2, 1}, {2, 3}}, "a|b"},
        {"semantic on a separator", SelectionKind::Semantic, L(2, 2), L(2, 2), SelectionRange{{2, 2}, {2, 2}}, "|"},
        {"semantic colon splits", SelectionKind::Semantic, L(2, 8), L(2, 8), SelectionRange{{2, 8}, {2, 8}}, "y"},
        {"semantic wide", SelectionKind::Semantic, L(3, 3), L(3, 3), SelectionRange{{3, 0}, {3, 3}}, "中文"},
        {"lines widen to the logical line", SelectionKind::Lines, L(1, 0), L(0, 3), SelectionRange{{0, 0}, {1, 11}}, "hello world foo"},
        {"lines", SelectionKind::Lines, L(4, 2), L(4, 2), SelectionRange{{4, 0}, {4, 11}}, "last"},
        {"block", SelectionKind::Block, L(0, 2), R(3, 0), SelectionRange{{0, 0}, {3, 2}, true}, "hel\nfoo\n(a|\n中文"},
    };
    for (auto& c : cases) {
        Emulator e = prepared();
        e.set_selection(c.kind, c.a, c.b);
        EXPECT_EQ(e.selection_range(), c.range) << c.name;
        EXPECT_EQ(e.selection_text(), c.text) << c.name;
    }
    // A word across a wrap mark is one word.
    Emulator e(Config{8, 3});
    e.feed("ab longword x");
    e.set_selection(SelectionKind::Semantic, L(1, 1));
    EXPECT_EQ(e.selection_range(), (SelectionRange{{0, 3}, {1, 2}}));
    EXPECT_EQ(e.selection_text(), "longword");
    // Blanks on a wrapped row are text: the row is joined without a newline.
    Emulator w(Config{6, 3});
    w.feed("abc   def");
    w.set_selection(SelectionKind::Lines, L(0, 0));
    EXPECT_EQ(w.selection_text(), "abc   def");
    // ... and stay text once the rows have scrolled into the history.
    Emulator h(Config{6, 2, 10});
    h.feed("abc   def\r\nx\r\ny");
    ASSERT_EQ(h.history_size(), 2u);
    h.set_selection(SelectionKind::Lines, L(-2, 0));
    EXPECT_EQ(h.selection_text(), "abc   def");
}

TEST(Selection, AnchorsStayOnTheGridAndUpdate) {
    Emulator e = prepared();
    e.set_selection(SelectionKind::Simple, L(-50, 99), R(99, 99));
    auto sel = e.selection();
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->start.point, (Point{0, 11}));
    EXPECT_EQ(sel->end.point, (Point{4, 11}));
    e.update_selection(R(0, 4));
    EXPECT_EQ(e.selection()->start.point, (Point{0, 11}));  // kept in the order set
    EXPECT_EQ(e.selection_range(), (SelectionRange{{0, 5}, {0, 10}}));
    e.clear_selection();
    EXPECT_FALSE(e.selection());
    EXPECT_EQ(e.selection_text(), "");
    e.update_selection(R(0, 4));
    EXPECT_FALSE(e.selection());
}

TEST(Selection, FollowsOutput) {
    // Scrolling carries the anchors with their text into the history.
    Emulator e(Config{10, 3, 4});
    e.feed("one\r\ntwo\r\nthree");
    e.set_selection(SelectionKind::Simple, L(0, 0), R(1, 2));
    EXPECT_EQ(e.selection_text(), "one\ntwo");
    e.feed("\r\nfour\r\nfive");
    EXPECT_EQ(e.selection()->start.point.line, -2);
    EXPECT_EQ(e.selection_text(), "one\ntwo");
    // A full history drops the oldest lines: an anchor that falls off moves to the oldest line.
    e.feed("\r\n6\r\n7\r\n8");  // the history holds 4: two three four five
    ASSERT_TRUE(e.selection());
    EXPECT_EQ(e.selection()->start.point, (Point{-4, 0}));
    EXPECT_EQ(e.selection_text(), "two");  // "one" is gone; what is left stays selected
    // ... and a selection left with nothing is cleared.
    e.set_selection(SelectionKind::Simple, L(-4, 0), R(-4, 3));
    e.feed("\r\n9");
    EXPECT_FALSE(e.selection());

    struct Case {
        const char* name;
        std::string output;
        bool kept;
    } cases[] = {
        {"write into the line", "\x1b[2;1Hx", false},
        {"erase the line", "\x1b[2;1H\x1b[K", false},
        {"write elsewhere", "\x1b[3;1Hx", true},
        {"region scroll over it", "\x1b[1;2r\x1b[2;1H\n", false},
        {"resize", "", false},
        {"alternate screen", "\x1b[?1049h", false},
        {"ed 3 with it in the history", "\r\n\r\n\r\n\x1b[3J", false},
    };
    for (auto& c : cases) {
        Emulator t(Config{10, 3, 10});
        t.feed("a\r\nbb\r\nc");
        t.set_selection(SelectionKind::Simple, L(1, 0), R(1, 1));
        t.feed(c.output);
        if (std::string_view(c.name) == "resize") t.resize(11, 3);
        EXPECT_EQ(t.selection().has_value(), c.kept) << c.name;
    }
}

// A wrapped line half in the history, half on the screen, once both have turned past their
// first place: selected and found as one line.
TEST(Selection, WrappedLineAcrossTheHistorySeam) {
    Emulator e(Config{6, 3, 4});
    e.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\nneedle-in-hay\r\nx\r\nz");
    // needle / -in-ha / y, then x and z: the first two rows went into the history.
    ASSERT_EQ(testing::history_text(e), (std::vector<std::string>{"e", "f", "needle", "-in-ha"}));
    EXPECT_TRUE(e.line(-1).wrapped());
    e.set_selection(SelectionKind::Lines, L(0, 0));
    EXPECT_EQ(e.selection_text(), "needle-in-hay");
    auto search = RegexSearch::build("in-hay");
    ASSERT_TRUE(search);
    auto it = search->matches(e, Point{-4, 0}, Point{2, 5});
    EXPECT_EQ(it.next(), (Match{{-1, 1}, {0, 0}}));
    EXPECT_FALSE(it.next());
}

}  // namespace
}  // namespace term
