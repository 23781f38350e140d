// Recorded byte streams and the screens they must leave: one table per area.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/screen.hpp"

namespace term {
namespace {

using testing::screen_text;

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> screen;  // 10 x 4
    Point cursor;
};

void run(const std::vector<Case>& cases, int cols = 10, int rows = 4) {
    for (const auto& c : cases) {
        Emulator e(Config{std::uint16_t(cols), std::uint16_t(rows)});
        e.feed(c.input);
        EXPECT_EQ(screen_text(e), c.screen) << c.name;
        EXPECT_EQ(e.cursor_point(), c.cursor) << c.name << " cursor " << e.cursor_point().line << ","
                                              << e.cursor_point().column;
    }
}

TEST(Screen, Motion) {
    run({
        {"text", "hello", {"hello", "", "", ""}, {0, 5}},
        {"crlf", "ab\r\ncd", {"ab", "cd", "", ""}, {1, 2}},
        {"lf keeps column", "ab\ncd", {"ab", "  cd", "", ""}, {1, 4}},
        {"cup", "\x1b[3;4Hx", {"", "", "   x", ""}, {2, 4}},
        {"cup clamps", "\x1b[99;99Hx", {"", "", "", "         x"}, {3, 9}},
        {"cuu cud cuf cub", "\x1b[3;3H\x1b[Aa\x1b[2Bb\x1b[3Cc\x1b[9Dd", {"", "  a", "", "d  b   c"}, {3, 1}},
        {"cha hpa vpa", "\x1b[5Ga\x1b[2`b\x1b[3dc", {" b  a", "", "  c", ""}, {2, 3}},
        {"cnl cpl", "ab\x1b[2Ec\x1b[Fd", {"ab", "d", "c", ""}, {1, 1}},
        {"bs at column 0", "\b\bx", {"x", "", "", ""}, {0, 1}},
        {"zero means one", "\x1b[2;2H\x1b[0Aa", {" a", "", "", ""}, {0, 2}},
        {"saturated params", "\x1b[99999999;1Hx", {"", "", "", "x"}, {3, 1}},
        {"nel ind ri", "a\x1b" "Eb\x1b" "Dc\x1bMd", {"a", "b d", " c", ""}, {1, 3}},
        {"ri at top scrolls down", "a\x1bMb", {" b", "a", "", ""}, {0, 2}},
    });
}

TEST(Screen, EraseAndBce) {
    run({
        {"el 0", "abcdef\x1b[3D\x1b[K", {"abc", "", "", ""}, {0, 3}},
        {"el 1", "abcdef\x1b[3D\x1b[1K", {"    ef", "", "", ""}, {0, 3}},
        {"el 2", "abcdef\x1b[2K", {"", "", "", ""}, {0, 6}},
        {"ed 0", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J", {"aaa", "b", "", ""}, {1, 1}},
        {"ed 1", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[1J", {"", "  b", "ccc", ""}, {1, 1}},
        {"ed 2", "aaa\r\nbbb\x1b[2J", {"", "", "", ""}, {1, 3}},
        {"ech", "abcdef\r\x1b[2C\x1b[2X", {"ab  ef", "", "", ""}, {0, 2}},
        {"ech past end", "abcdef\r\x1b[4C\x1b[99X", {"abcd", "", "", ""}, {0, 4}},
    });
    // Erases fill with the pen's background.
    Emulator e(Config{10, 4});
    e.feed("abc\x1b[44m\x1b[2D\x1b[K\x1b[2;1H\x1b[41m\x1b[2J");
    for (int l = 0; l < 4; ++l)
        for (int c = 0; c < 10; ++c) EXPECT_EQ(e.line(l)[c].bg(), Color::named(1)) << l << "," << c;
    e.feed("\x1b[m\x1b[42m\x1b[1;1Habc\x1b[2D\x1b[K");
    EXPECT_EQ(e.line(0)[0].bg(), Color::named(2));
    EXPECT_EQ(e.line(0)[1].bg(), Color::named(2));
    EXPECT_EQ(e.line(0)[9].bg(), Color::named(2));
    EXPECT_EQ(e.line(0)[1].ch(), U' ');
}

TEST(Screen, InsertDelete) {
    run({
        {"ich", "abcdef\r\x1b[2@", {"  abcdef", "", "", ""}, {0, 0}},
        {"ich pushes off", "abcdefghij\r\x1b[3@", {"   abcdefg", "", "", ""}, {0, 0}},
        {"dch", "abcdef\r\x1b[2P", {"cdef", "", "", ""}, {0, 0}},
        {"il", "a\r\nb\r\nc\x1b[2;1H\x1b[L", {"a", "", "b", "c"}, {1, 0}},
        {"dl", "a\r\nb\r\nc\x1b[1;1H\x1b[M", {"b", "c", "", ""}, {0, 0}},
        {"irm", "abc\r\x1b[4hxy\x1b[4lz", {"xyzbc", "", "", ""}, {0, 3}},
        {"rep", "ab\x1b[3b", {"abbbb", "", "", ""}, {0, 5}},
        {"su sd", "a\r\nb\r\nc\x1b[S", {"b", "c", "", ""}, {2, 1}},
        {"sd", "a\r\nb\x1b[2T", {"", "", "a", "b"}, {1, 1}},
    });
}

TEST(Screen, Regions) {
    run({
        {"decstbm scroll", "\x1b[2;3r1\r\n2\r\n3\r\n4\r\n5", {"1", "4", "5", ""}, {2, 1}},
        {"cursor homes", "ab\x1b[2;3rx", {"xb", "", "", ""}, {0, 1}},
        {"decom", "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", {"", "x", "y", ""}, {2, 1}},
        {"cuu stops at margin", "\x1b[2;3r\x1b[3;1H\x1b[9Ax", {"", "x", "", ""}, {1, 1}},
        {"ri in region", "\x1b[2;3r\x1b[1;1Ha\r\nb\r\nc\x1b[2;1H\x1bMx", {"a", "x", "b", ""}, {1, 1}},
        {"il outside region ignored", "\x1b[2;3ra\x1b[4;1H\x1b[L", {"a", "", "", ""}, {3, 0}},
        {"bad region ignored", "\x1b[3;2rab", {"ab", "", "", ""}, {0, 2}},
    });
}

TEST(Screen, WrapAndPendingWrap) {
    run({
        {"wrap", "0123456789ab", {"0123456789", "ab", "", ""}, {1, 2}},
        {"pending wrap holds", "0123456789", {"0123456789", "", "", ""}, {0, 9}},
        {"cr clears pending", "0123456789\rX", {"X123456789", "", "", ""}, {0, 1}},
        {"bs clears pending", "0123456789\bX", {"01234567X9", "", "", ""}, {0, 9}},
        {"no autowrap", "\x1b[?7l0123456789abc", {"012345678c", "", "", ""}, {0, 9}},
        {"scroll on wrap", "\x1b[4;1H0123456789ab", {"", "", "0123456789", "ab"}, {3, 2}},
    });
    Emulator e(Config{10, 4});
    e.feed("0123456789ab\r\nc");
    EXPECT_TRUE(e.line(0).wrapped());
    EXPECT_FALSE(e.line(1).wrapped());
}

TEST(Screen, Tabs) {
    run({
        {"default stops", "\ta\tb", {"        a       b", "", "", ""}, {0, 17}},
        {"hts tbc", "\x1b[3G\x1bH\r\ta\x1b[3g\r\tb", {"  a                b", "", "", ""}, {0, 19}},
        {"cht cbt", "\x1b[2Ia\x1b[Zb", {"                b", "", "", ""}, {0, 17}},
    }, 20, 4);
}

TEST(Screen, Charsets) {
    run({
        {"dec graphics", "\x1b(0lqk\x1b(Bq", {"┌─┐q", "", "", ""}, {0, 4}},
        {"so si", "\x1b)0a\x0eq\x0fq", {"a─q", "", "", ""}, {0, 3}},
        {"uk", "\x1b(A#\x1b(B#", {"£#", "", "", ""}, {0, 2}},
    });
}

TEST(Screen, Sgr) {
    Emulator e(Config{20, 2});
    e.feed("\x1b[1;2;3;4;5;7;8;9ma\x1b[22;23;24;25;27;28;29mb\x1b[4:3mc\x1b[21md\x1b[0m"
           "\x1b[31;42me\x1b[38;5;200;48;2;1;2;3mf\x1b[38:2::10:20:30mg\x1b[38:2:7:8:9mh\x1b[38:5:9mi"
           "\x1b[91;103mj\x1b[39;49mk\x1b[58:5:3;1ml");
    const Row& r = e.line(0);
    EXPECT_EQ(testing::attr_line(e, 0).substr(0, 13), "[bdiuvhsk].uu");
    EXPECT_EQ(r[2].underline(), Underline::Curly);
    EXPECT_EQ(r[3].underline(), Underline::Double);
    EXPECT_EQ(r[4].fg(), Color::named(1));
    EXPECT_EQ(r[4].bg(), Color::named(2));
    EXPECT_EQ(r[5].fg(), Color::indexed(200));
    EXPECT_EQ(r[5].bg(), Color::rgb(1, 2, 3));
    EXPECT_EQ(r[6].fg(), Color::rgb(10, 20, 30));
    EXPECT_EQ(r[7].fg(), Color::rgb(7, 8, 9));
    EXPECT_EQ(r[8].fg(), Color::indexed(9));
    EXPECT_EQ(r[9].fg(), Color::named(9));
    EXPECT_EQ(r[9].bg(), Color::named(11));
    EXPECT_EQ(r[10].fg(), Color::named(kForeground));
    EXPECT_EQ(r[10].bg(), Color::named(kBackground));
    EXPECT_TRUE(r[11].has(kBold));  // the underline colour is skipped, bold still applies
    EXPECT_EQ(r[11].fg(), Color::named(kForeground));
}

// The underline's own colour and the overline are kept per cell; SGR 0 and 59 / 55 end them.
TEST(Screen, UnderlineColourAndOverline) {
    Emulator e(Config{20, 2});
    e.feed("\x1b[4;58:2::1:2:3ma\x1b[58;5;196mb\x1b[59mc\x1b[58;2;1;2;3;53md\x1b[55me\x1b[0mf"
           "\x1b[4:3;58:2::9:9:9mg");
    const Row& r = e.line(0);
    EXPECT_EQ(e.underline_color(r[0]), Color::rgb(1, 2, 3));
    EXPECT_EQ(e.underline_color(r[1]), Color::indexed(196));
    EXPECT_EQ(e.underline_color(r[2]), std::nullopt);
    EXPECT_EQ(e.underline_color(r[3]), Color::rgb(1, 2, 3));  // the same table entry again
    EXPECT_EQ(r[3].underline_color(), r[0].underline_color());
    EXPECT_TRUE(r[3].has(kOverline));
    EXPECT_FALSE(r[4].has(kOverline));
    EXPECT_EQ(e.underline_color(r[5]), std::nullopt);
    EXPECT_EQ(r[5].underline(), Underline::None);
    EXPECT_EQ(e.underline_color(r[6]), Color::rgb(9, 9, 9));
    EXPECT_EQ(r[6].underline(), Underline::Curly);
    // The colour bits leave the colours and the underline kind alone, both ways.
    Cell c;
    c.set_fg(Color::rgb(255, 255, 255));
    c.set_bg(Color::indexed(7));
    c.set_underline(Underline::Dashed);
    c.set_underline_color(kUnderlineColorCodes - 1);
    EXPECT_EQ(c.underline_color(), kUnderlineColorCodes - 1);
    c.set_underline(Underline::Dotted);
    c.set_fg(Color::named(3));
    c.set_bg(Color::rgb(1, 1, 1));
    EXPECT_EQ(c.underline_color(), kUnderlineColorCodes - 1);
    EXPECT_EQ(c.underline(), Underline::Dotted);
    EXPECT_EQ(c.fg(), Color::named(3));
    EXPECT_EQ(c.bg(), Color::rgb(1, 1, 1));
    // Past the RGB table's room new colours fall back to the text colour.
    Emulator many(Config{20, 2});
    for (int i = 0; i < 300; ++i) many.feed(fmt::format("\x1b[58;2;{};{};0mx\r", i % 256, i / 256));
    EXPECT_EQ(many.underline_color(many.line(0)[0]), std::nullopt);
}

// Synchronized output: what a frame writes is held until its end, then applied at once; a frame
// cut anywhere, one ended from outside (the pty loop's timeout) and one grown past the cap.
TEST(Screen, SynchronizedOutput) {
    Emulator e(Config{10, 2});
    e.feed("old");
    e.feed("\x1b[?2026h\x1b[H\x1b[2Jne");
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"old", ""}));
    EXPECT_TRUE(e.open_frame());
    EXPECT_TRUE(e.modes().synchronized);
    e.feed("w\x1b[?20");  // the end cut in two
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"old", ""}));
    e.feed("26l!");
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"new!", ""}));
    EXPECT_FALSE(e.open_frame());
    // Two frames and the start of a third in one write: the first two applied, the third held.
    e.feed("\x1b[?2026h\x1b[Ha\x1b[?2026l\x1b[?2026h\x1b[Hb\x1b[?2026l\x1b[?2026h\x1b[Hc");
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"bew!", ""}));
    const auto frame = e.open_frame();
    ASSERT_TRUE(frame);
    // Ended from outside: drawn as it is, and what comes after is not held.
    e.end_synchronized();
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"cew!", ""}));
    EXPECT_FALSE(e.open_frame());
    e.feed("d");
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"cdw!", ""}));
    // A new frame is a new number.
    e.feed("\x1b[?2026h");
    ASSERT_TRUE(e.open_frame());
    EXPECT_NE(*e.open_frame(), *frame);
    // A frame that never ends is applied once it grows past the cap.
    e.feed("\x1b[H" + std::string((9u << 20) / 10 * 10, 'z'));
    EXPECT_FALSE(e.open_frame());
    EXPECT_EQ(screen_text(e)[1], "zzzzzzzzzz");
}

TEST(Screen, ScreenSwitchAndSaveRestore) {
    run({
        {"1049", "main\x1b[?1049halt\x1b[?1049l", {"main", "", "", ""}, {0, 4}},
        {"1049 clears alt", "\x1b[?1049hx\x1b[?1049l\x1b[?1049h", {"", "", "", ""}, {0, 0}},
        {"47 keeps alt", "\x1b[?47hx\x1b[?47l\x1b[?47h", {"x", "", "", ""}, {0, 1}},
        {"1047 clears on leave", "\x1b[?1047hx\x1b[?1047l\x1b[?1047h", {"", "", "", ""}, {0, 1}},
        {"1048", "ab\x1b[?1048h\x1b[3;3H\x1b[?1048lc", {"abc", "", "", ""}, {0, 3}},
        {"decsc decrc", "\x1b[2;2H\x1b[1m\x1b" "7\x1b[4;4H\x1b[m\x1b" "8x", {"", " x", "", ""}, {1, 2}},
        {"scosc scorc", "\x1b[2;5H\x1b[s\x1b[H\x1b[ux", {"", "    x", "", ""}, {1, 5}},
        {"ris", "abc\x1b[31m\x1b" "cd", {"d", "", "", ""}, {0, 1}},
        {"decstr", "\x1b[2;3r\x1b[?6h\x1b[4h\x1b[!pab\x1b[9;1Hc", {"", "ab", "", "c"}, {3, 1}},
        {"decaln", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, {0, 0}},
    });
    Emulator e(Config{10, 4});
    e.feed("\x1b[1m\x1b" "7\x1b[m\x1b" "8x");
    EXPECT_TRUE(e.line(0)[0].has(kBold));
    e.feed("\x1b" "c");
    EXPECT_FALSE(e.modes().alt_screen);
}

TEST(Screen, WideCharacters) {
    run({
        {"wide", "a中b", {"a中b", "", "", ""}, {0, 4}},
        {"wide at last column wraps", "012345678中", {"012345678", "中", "", ""}, {1, 2}},
        {"overwrite first half", "中\rx", {"x", "", "", ""}, {0, 1}},
        {"overwrite second half", "中\x1b[2Gx", {" x", "", "", ""}, {0, 2}},
        {"wide over wide", "中中\x1b[2G文", {" 文", "", "", ""}, {0, 3}},
        {"dch splits", "a中b\x1b[3G\x1b[P", {"a b", "", "", ""}, {0, 2}},
        {"ich pushes wide off", "01234567中\r\x1b[@", {" 01234567", "", "", ""}, {0, 0}},
        {"emoji", "😀x", {"😀x", "", "", ""}, {0, 3}},
        {"no autowrap wide", "\x1b[?7l012345678中", {"01234567中", "", "", ""}, {0, 9}},
    });
    Emulator e(Config{10, 4});
    e.feed("a中");
    EXPECT_TRUE(e.line(0)[1].has(kWide));
    EXPECT_TRUE(e.line(0)[2].has(kSpacer));
    e.feed("\b");
    EXPECT_EQ(e.cursor_point(), (Point{0, 2}));
    EXPECT_EQ(e.cursor().point, (Point{0, 1}));  // drawn on the wide cell
}

TEST(Screen, MarksAndBadUtf8) {
    run({
        {"combining", "e\xcc\x81x", {"e\xcc\x81x", "", "", ""}, {0, 2}},
        {"mark after wide", "中\xcc\x81", {"中\xcc\x81", "", "", ""}, {0, 2}},
        {"zwj joins", "a\xe2\x80\x8d" "b", {"a\xe2\x80\x8d" "b", "", "", ""}, {0, 2}},
        {"mark at pending wrap", "012345678e\xcc\x81", {"012345678e\xcc\x81", "", "", ""}, {0, 9}},
        {"mark at column 0 dropped", "\xcc\x81x", {"x", "", "", ""}, {0, 1}},
        {"bad bytes", "a\xff" "b\xc3(c", {"a\xef\xbf\xbd" "b\xef\xbf\xbd(c", "", "", ""}, {0, 6}},
        {"raw c1", "a\x9b" "1mb", {"a\xef\xbf\xbd" "1mb", "", "", ""}, {0, 5}},
        {"c1 code point prints nothing", "a\xc2\x85" "b", {"ab", "", "", ""}, {0, 2}},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", {"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "", "", ""}, {0, 3}},
        {"surrogate", "\xed\xa0\x80x", {"\xef\xbf\xbdx", "", "", ""}, {0, 2}},
        {"cut by control", "\xe4\xb8\r" "x", {"x", "", "", ""}, {0, 1}},
        {"c0 inside csi", "\x1b[2\n;3Hx", {"", "  x", "", ""}, {1, 3}},
        {"can aborts", "\x1b[2\x18" "Hx", {"Hx", "", "", ""}, {0, 2}},
        {"esc restarts", "\x1b[2\x1b[3Gx", {"  x", "", "", ""}, {0, 3}},
    });
    // At most 16 zero-width characters per cell.
    Emulator e(Config{10, 4});
    std::string many = "a";
    for (int i = 0; i < 40; ++i) many += "\xcc\x81";
    e.feed(many);
    EXPECT_EQ(e.line(0).marks(0).size(), kMaxMarks);
}

TEST(Screen, Resize) {
    Emulator e(Config{10, 4, 100});
    e.feed("1\r\n2\r\n3\r\n4");
    e.resize(10, 2);
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(e.cursor_point(), (Point{1, 1}));
    e.resize(10, 5);
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"1", "2", "3", "4", ""}));
    EXPECT_EQ(e.history_size(), 0u);
    EXPECT_EQ(e.cursor_point(), (Point{3, 1}));
    // Blank lines below the cursor go first.
    e.feed("\x1b[H");
    e.resize(10, 4);
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(e.history_size(), 0u);
    // Narrowing keeps the cells for a later widening; an erase to the end drops them.
    e.feed("\x1b[Habcdefghij");
    e.resize(4, 4);
    EXPECT_EQ(screen_text(e)[0], "abcd");
    EXPECT_EQ(e.cursor_point(), (Point{0, 3}));
    e.resize(10, 4);
    EXPECT_EQ(screen_text(e)[0], "abcdefghij");
    e.resize(4, 4);
    e.feed("\x1b[1;3H\x1b[K");
    e.resize(10, 4);
    EXPECT_EQ(screen_text(e)[0], "ab");
    EXPECT_TRUE(e.full_damage());
}

// After the screen's rows have turned past their first place: the history keeps the newest lines
// as it drops the oldest, and resizes move lines between it and the screen in order.
TEST(Screen, HistoryAndResizeAfterScrolling) {
    Emulator e(Config{10, 4, 3});
    for (int i = 0; i < 10; ++i) e.feed(fmt::format("{}l{}", i ? "\r\n" : "", i));
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"l6", "l7", "l8", "l9"}));
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l3", "l4", "l5"}));
    EXPECT_EQ(e.history_pushed(), 6u);
    e.resize(10, 6);
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"l4", "l5", "l6", "l7", "l8", "l9"}));
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l3"}));
    EXPECT_EQ(e.cursor_point(), (Point{5, 2}));
    e.resize(10, 3);
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"l7", "l8", "l9"}));
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l4", "l5", "l6"}));
    // The rows that came back from the history and the new ones are whole rows again.
    e.feed("\r\nabcdefghij");
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"l8", "l9", "abcdefghij"}));
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l5", "l6", "l7"}));
    for (int l = -3; l < 3; ++l) EXPECT_GE(e.line(l).size(), l < 0 ? 0u : 10u) << l;
    // A region's scroll on the turned rows, up and down, leaves the history alone.
    e.resize(10, 8);
    e.feed("\x1b[8;1H\r\nh1\r\nh2");
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l5", "l6"}));
    e.feed("\x1b[H\x1b[2J1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\x1b[2;7r\x1b[7;1H\n\n\x1b[2;1H\x1bM\x1b[3S\x1b[2T");
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"1", "", "", "6", "7", "", "", "8"}));
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l5", "l6"}));
}

// A full history takes each line into the block of the line it drops when that fits: the lines,
// their marks and links stay as they were, and a dropped line's links are released either way.
TEST(Screen, FullHistoryKeepsLinesAndReleasesDroppedLinks) {
    Emulator e(Config{12, 2, 3});
    e.feed("l0\r\nl1\r\nl2\r\nl3\r\nl4");
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l0", "l1", "l2"}));
    // A linked line with a mark, two cells like the lines it follows; then one too long for a block.
    e.feed("\r\n\x1b]8;;https://a.example\x1b\\a\x1b]8;;\x1b\\e\xcc\x81\r\nm1\r\nabcdefghijkl\r\nx");
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"l4", "ae\xcc\x81", "m1"}));
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"abcdefghijkl", "x"}));
    EXPECT_NE(e.line(-2).link(0), 0u);
    EXPECT_EQ(e.line(-2).marks(1), std::u32string(U"\u0301"));
    EXPECT_EQ(e.hyperlink_count(), 1u);
    // The linked line goes, and its link with it.
    e.feed("\r\nzz\r\nabcdefgh\r\ny");
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"abcdefghijkl", "x", "zz"}));
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"abcdefgh", "y"}));
    EXPECT_EQ(e.hyperlink_count(), 0u);
    for (int l = -3; l < 0; ++l) EXPECT_EQ(e.line(l).link(0), 0u) << l;
    // A shorter line in a longer line's block; the screen rows that gave their lines are whole rows.
    e.feed("\r\n123456789012");
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"x", "zz", "abcdefgh"}));
    EXPECT_EQ(screen_text(e), (std::vector<std::string>{"y", "123456789012"}));
    for (int l = 0; l < 2; ++l) EXPECT_GE(e.line(l).size(), 12u) << l;
}

}  // namespace
}  // namespace term
