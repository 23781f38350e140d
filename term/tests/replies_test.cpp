// Requests a program sends and what the core answers or raises.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/screen.hpp"
#include "term/parser.hpp"

namespace term {
namespace {

using testing::Recorder;

// Each case runs on a fresh emulator and recorder, so modes, regions and pens set by one input
// cannot change the reply to the next. The whole input goes in as one chunk, which the write count
// at the end depends on.
TEST(Replies, CoreAnswers) {
    struct Case {
        const char* name;
        std::string input;
        // The exact bytes expected back. An empty string means the input must be swallowed without
        // any answer, as for title reports or a cancelled DCS.
        std::string reply;
    } cases[] = {
        {"da1", "\x1b[c", "\x1b[?62;22c"},
        {"da1 zero", "\x1b[0c", "\x1b[?62;22c"},
        {"da2", "\x1b[>c", "\x1b[>1;10;0c"},
        {"dsr 5", "\x1b[5n", "\x1b[0n"},
        {"cpr", "\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
        {"cpr in origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"decxcpr", "\x1b[2;2H\x1b[?6n", "\x1b[?2;2R"},
        {"decrqm set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"decrqm reset", "\x1b[?1$p", "\x1b[?1;2$y"},
        {"decrqm 1007", "\x1b[?1007h\x1b[?1007$p", "\x1b[?1007;1$y"},
        {"decrqm unknown", "\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"decrqm ansi irm", "\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"size in cells", "\x1b[18t", "\x1b[8;24;80t"},
        {"joined", "\x1b[5n\x1b[6n\x1b[c", "\x1b[0n\x1b[1;1R\x1b[?62;22c"},
        {"no title report", "\x1b]2;rm -rf ~\x07\x1b[21t\x1b[20t", ""},
        {"decrqss sgr default", "\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"decrqss sgr", "\x1b[1;3;4;31;48;5;200;58:2::1:2:3;53m\x1bP$qm\x1b\\",
         "\x1bP1$r0;1;3;53;4;31;48;5;200;58:2::1:2:3m\x1b\\"},
        {"decrqss sgr bright, rgb, curly, indexed underline colour", "\x1b[97;48;2;9;8;7;4:3;58;5;33m\x1bP$qm\x1b\\",
         "\x1bP1$r0;4:3;97;48;2;9;8;7;58:5:33m\x1b\\"},
        {"decrqss decstbm", "\x1b[3;10r\x1bP$qr\x1b\\", "\x1bP1$r3;10r\x1b\\"},
        {"decrqss decstbm default", "\x1bP$qr\x1b\\", "\x1bP1$r1;24r\x1b\\"},
        {"decrqss decscusr", "\x1b[4 q\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\"},
        {"decrqss decscusr blinking beam", "\x1b[5 q\x1bP$q q\x1b\\", "\x1bP1$r5 q\x1b\\"},
        {"decrqss decscusr default", "\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\"},
        {"decrqss decsca", "\x1bP$q\"q\x1b\\", "\x1bP1$r0\"q\x1b\\"},
        {"decrqss unknown", "\x1bP$qz\x1b\\", "\x1bP0$r\x1b\\"},
        {"decrqss empty", "\x1bP$q\x1b\\", "\x1bP0$r\x1b\\"},
        {"other dcs ignored", "\x1bPq#0;2;0;0;0\x1b\\\x1bP+q544e\x1b\\", ""},
        {"dcs cancelled", "\x1bP$qm\x18", ""},
        {"dcs too long dropped", "\x1bP$q" + std::string(2000, 'm') + "\x1b\\", ""},
        {"xtversion", "\x1b[>q", "\x1bP>|NuvrinCode\x1b\\"},
        {"xtversion zero", "\x1b[>0q", "\x1bP>|NuvrinCode\x1b\\"},
        {"decrqm synchronized output", "\x1b[?2026$p", "\x1b[?2026;2$y"},
        {"decrqm synchronized output in a frame", "\x1b[?2026h\x1b[?2026$p\x1b[?2026l\x1b[?2026$p",
         "\x1b[?2026;1$y\x1b[?2026;2$y"},
    };
    // Some replies are not an echo of the input. With origin mode on and the region starting at
    // row 2, the cursor report stays relative to the region, 2;3 and not 3;3. The SGR report
    // starts with 0 and lists attributes in a fixed order, so 53 comes back before 4 though it was
    // sent last.
    for (const auto& c : cases) {
        Recorder rec;
        Emulator e(Config{}, &rec);
        e.feed(c.input);
        EXPECT_EQ(rec.writes(), c.reply) << c.name;
        // Comparing the text alone would not show a reply split over several writes, so the events
        // are counted too. The silent cases give zero, hence at most one.
        std::size_t writes = 0;
        for (auto& ev : rec.events) writes += std::holds_alternative<PtyWrite>(ev);
        EXPECT_LE(writes, 1u) << c.name << ": replies of one chunk go out as one write";
    }
}

// These requests need something from the host, so the core raises an event whose format() turns
// the host's value into the reply bytes. The reply ends the way the request did: BEL after BEL,
// ESC backslash after ESC backslash.
TEST(Replies, Queries) {
    Recorder rec;
    Emulator e(Config{}, &rec);
    e.feed("\x1b]4;1;?\x07\x1b]11;?\x1b\\\x1b]12;?\x07\x1b[14t\x1b]52;c;?\x07\x1b]52;p;?\x1b\\");
    // The assertion stops the test here on a wrong count, before the indexing below could run past
    // the end.
    ASSERT_EQ(rec.events.size(), 6u);
    auto& c1 = std::get<ColorQuery>(rec.events[0]);
    EXPECT_EQ(c1.index, 1);
    // Each 8-bit channel is widened to 16 bits by repeating its byte: 0x12 becomes 1212 and 255
    // becomes ffff.
    EXPECT_EQ(c1.format({255, 0, 0x12}), "\x1b]4;1;rgb:ffff/0000/1212\x07");
    auto& c2 = std::get<ColorQuery>(rec.events[1]);
    EXPECT_EQ(c2.index, kBackground);
    EXPECT_EQ(c2.format({1, 2, 3}), "\x1b]11;rgb:0101/0202/0303\x1b\\");
    EXPECT_EQ(std::get<ColorQuery>(rec.events[2]).index, kCursorColor);
    auto& size = std::get<TextAreaSizeQuery>(rec.events[3]);
    // The reply is in pixels, height first: 24 rows of 18 give 432, and 80 columns of 9 give 720.
    EXPECT_EQ(size.format(WindowSize{24, 80, 9, 18}), "\x1b[4;432;720t");
    auto& load = std::get<ClipboardLoad>(rec.events[4]);
    EXPECT_EQ(load.kind, ClipboardKind::Clipboard);
    EXPECT_EQ(load.format("hi"), "\x1b]52;c;aGk=\x07");
    // An empty clipboard is still answered, with an empty payload.
    EXPECT_EQ(load.format(""), "\x1b]52;c;\x07");
    auto& load2 = std::get<ClipboardLoad>(rec.events[5]);
    EXPECT_EQ(load2.kind, ClipboardKind::Selection);
    EXPECT_EQ(load2.format("abc"), "\x1b]52;p;YWJj\x1b\\");
}

TEST(Replies, Events) {
    Recorder rec;
    Emulator e(Config{}, &rec);
    // Eight sequences give six events: the payload that is not base64 raises nothing, and the
    // second ?12h raises nothing because blinking is already on. An empty payload is a real store
    // of empty text.
    e.feed("\x07\x1b]52;c;aGVsbG8=\x07\x1b]52;c;!!bad!!\x07\x1b]52;s;\x07\x1b[?12h\x1b[?12h\x1b[2 q\x1b[5 q");
    ASSERT_EQ(rec.events.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<Bell>(rec.events[0]));
    EXPECT_EQ(std::get<ClipboardStore>(rec.events[1]).text, "hello");
    EXPECT_EQ(std::get<ClipboardStore>(rec.events[2]).kind, ClipboardKind::Selection);
    EXPECT_EQ(std::get<ClipboardStore>(rec.events[2]).text, "");
    EXPECT_TRUE(std::get<CursorBlinkingChange>(rec.events[3]).blinking);
    EXPECT_FALSE(std::get<CursorBlinkingChange>(rec.events[4]).blinking);
    EXPECT_TRUE(std::get<CursorBlinkingChange>(rec.events[5]).blinking);
    EXPECT_EQ(e.cursor().shape, CursorShape::Beam);
    e.feed("\x1b[4 q");
    EXPECT_EQ(e.cursor().shape, CursorShape::Underline);
    // Hiding the cursor replaces the reported shape, so a reader of cursor() needs no separate
    // visibility check.
    e.feed("\x1b[?25l");
    EXPECT_EQ(e.cursor().shape, CursorShape::Hidden);
}

TEST(Replies, Titles) {
    Recorder rec;
    Emulator e(Config{}, &rec);
    // OSC 1 sets only the icon name and raises no title. The first pop brings back "two", the
    // second finds the stack empty and resets the title. The tab inside the next title is dropped,
    // and ESC c resets once more.
    e.feed("\x1b]0;one\x07\x1b]1;icon\x07\x1b]2;two\x1b\\\x1b[22;0t\x1b]2;three\x07\x1b[23;0t\x1b[23;0t"
           "\x1b]2;a\tb\x1b" "c");
    EXPECT_EQ(rec.titles(), (std::vector<std::string>{"one", "two", "three", "two", "<reset>", "ab", "<reset>"}));
    // The title is cut at 4 KiB on a character boundary; the stack keeps 64 entries.
    rec.events.clear();
    // With the two-byte character after it the title is 4097 bytes. A cut at 4096 would halve that
    // character, so it goes whole and 4095 bytes remain.
    std::string big(4095, 'x');
    e.feed("\x1b]2;" + big + "\xc3\xa9" + "\x07");
    EXPECT_EQ(e.title(), big);
    for (int i = 0; i < 70; ++i) e.feed(fmt::format("\x1b]2;t{}\x07\x1b[22t", i));
    // Forgets the titles set while filling the stack, so that index 0 below is the first pop.
    rec.events.clear();
    for (int i = 0; i < 70; ++i) e.feed("\x1b[23t");
    auto titles = rec.titles();
    ASSERT_EQ(titles.size(), 70u);
    EXPECT_EQ(titles[0], "t69");
    // Of 70 pushes the oldest six, t0 to t5, fell off the bottom, so the 64th pop gives t6 and
    // later ones reset.
    EXPECT_EQ(titles[63], "t6");
    EXPECT_EQ(titles[64], "<reset>");
}

TEST(Replies, ColorTable) {
    Emulator e;
    // One OSC 4 carries several index and colour pairs. In the rgb: form a short channel is
    // scaled, so 8 becomes 0x88; in the # form the digits are the high bits, so f becomes 0xf0 and
    // 1234 becomes 0x12. Five digits in a channel are refused and entry 5 stays unset.
    e.feed("\x1b]4;1;rgb:00/ff/00;2;#f00;3;rgb:f/8/0;4;#123456789abc;5;rgb:fffff/0/0\x07");
    EXPECT_EQ(e.colors()[1], (Rgb{0, 255, 0}));
    EXPECT_EQ(e.colors()[2], (Rgb{0xf0, 0, 0}));
    EXPECT_EQ(e.colors()[3], (Rgb{255, 0x88, 0}));
    EXPECT_EQ(e.colors()[4], (Rgb{0x12, 0x56, 0x9a}));
    EXPECT_FALSE(e.colors()[5].has_value());
    e.reset_damage();
    e.feed("\x1b]104;1\x07");
    EXPECT_TRUE(e.full_damage());
    EXPECT_FALSE(e.colors()[1].has_value());
    EXPECT_TRUE(e.colors()[2].has_value());
    // OSC 104 without an index clears the whole palette. The second colour of OSC 10 goes to the
    // next slot, the background.
    e.feed("\x1b]104\x07\x1b]10;#fff;#000\x07\x1b]12;rgb:1/2/3\x07");
    EXPECT_FALSE(e.colors()[2].has_value());
    EXPECT_EQ(e.colors()[kForeground], (Rgb{0xf0, 0xf0, 0xf0}));
    EXPECT_EQ(e.colors()[kBackground], (Rgb{0, 0, 0}));
    EXPECT_EQ(e.colors()[kCursorColor], (Rgb{0x11, 0x22, 0x33}));
    e.feed("\x1b]110\x07\x1b]111\x07\x1b]112\x07");
    EXPECT_FALSE(e.colors()[kForeground] || e.colors()[kBackground] || e.colors()[kCursorColor]);
}

TEST(Replies, Modes) {
    Emulator e;
    e.feed("\x1b[?1;12;1002;1004;1005;1006;1007;2004h\x1b=");
    Modes m = e.modes();
    EXPECT_TRUE(m.app_cursor && m.cursor_blink && m.focus_events && m.utf8_mouse && m.sgr_mouse &&
                m.alternate_scroll && m.bracketed_paste && m.app_keypad);
    EXPECT_EQ(m.mouse, MouseMode::Drag);
    e.feed("\x1b[?1000l");
    EXPECT_EQ(e.modes().mouse, MouseMode::Drag);  // only its own mode turns it off
    // Mode 1003 takes the place of Drag, and switching it off leaves mouse reporting off; the
    // earlier mode does not come back.
    e.feed("\x1b[?1003h\x1b[?1003l\x1b>");
    EXPECT_EQ(e.modes().mouse, MouseMode::Off);
    EXPECT_FALSE(e.modes().app_keypad);
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // \x1b escape.
    e.feed("\x1b" "c");
    EXPECT_EQ(e.modes(), Modes{});
}

TEST(Replies, Hyperlinks) {
    Emulator e(Config{10, 3});
    e.feed("\x1b]8;;https://a.example/x\x07" "ab\x1b]8;;\x07" "c\x1b]8;id=k;https://b.example\x07" "d\x1b]8;;\x07");
    const Row& r = e.line(0);
    // Link number 0 means no link, so this must hold before the lookups below dereference the
    // result.
    ASSERT_NE(r.link(0), 0u);
    EXPECT_EQ(r.link(0), r.link(1));
    EXPECT_EQ(r.link(2), 0u);
    EXPECT_EQ(e.hyperlink(r.link(0))->uri, "https://a.example/x");
    EXPECT_EQ(e.hyperlink(r.link(3))->id, "k");
    EXPECT_EQ(e.hyperlink(r.link(3))->uri, "https://b.example");
    // Two openings without an id are two links.
    e.feed("\r\n\x1b]8;;u\x07x\x1b]8;;\x07\x1b]8;;u\x07y\x1b]8;;\x07");
    // Both openings name the same URI, so only the ids made up for them keep the two links apart.
    EXPECT_NE(e.hyperlink(e.line(1).link(0))->id, e.hyperlink(e.line(1).link(1))->id);
    // A link goes with its last cell.
    EXPECT_EQ(e.hyperlink_count(), 4u);
    e.feed("\x1b[2J");
    EXPECT_EQ(e.hyperlink_count(), 0u);

    // A URI (or an id) past 8 KiB is not kept: its text shows unlinked, and it ends the link before.
    const std::string at_limit = "https://h/" + std::string(kMaxHyperlinkUri - 10, 'a');
    e.feed("\x1b[H\x1b]8;;" + at_limit + "\x07" "a\x1b]8;;" + at_limit + "b\x07" "b\x1b]8;id=" +
           std::string(kMaxHyperlinkUri, 'i') + ";https://h\x07" "c\x1b]8;;\x07");
    ASSERT_NE(e.line(0).link(0), 0u);
    EXPECT_EQ(e.hyperlink(e.line(0).link(0))->uri, at_limit);
    // Were the refused opening simply ignored, this cell would carry on the link of the cell
    // before it.
    EXPECT_EQ(e.line(0).link(1), 0u);
    EXPECT_EQ(e.line(0).link(2), 0u);
    EXPECT_EQ(testing::line_text(e, 0), "abc");
    EXPECT_EQ(e.hyperlink_count(), 1u);
}

TEST(Replies, OversizedStringsAreDropped) {
    Recorder rec;
    Emulator e(Config{}, &rec);
    std::string big(Parser::kMaxString + 10, 'A');
    e.feed("\x1b]52;c;" + big + "\x07");
    // A short title right after the dropped string shows that the parser is ready for the next
    // sequence.
    e.feed("\x1b]2;" + big.substr(0, 100) + "\x07");
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<TitleSet>(rec.events[0]));
    // A string at the limit still arrives.
    rec.events.clear();
    // Leaves room for the "52;c;" prefix and rounds down to a multiple of four, so the payload is
    // complete base64 and each four characters decode to three bytes.
    std::string fits((Parser::kMaxString - 8) / 4 * 4, 'A');
    e.feed("\x1b]52;c;" + fits + "\x07");
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(std::get<ClipboardStore>(rec.events[0]).text.size(), fits.size() / 4 * 3);
}

TEST(Scrollback, PushesAndOffset) {
    Emulator e(Config{10, 3, 5});
    e.feed("1\r\n2\r\n3\r\n4");
    EXPECT_EQ(testing::history_text(e), (std::vector<std::string>{"1"}));
    // Region scrolls and deleted lines never enter the history.
    e.feed("\x1b[1;2r\x1b[2;1H\n\n\x1b[r\x1b[H\x1b[M");
    // The region scrolled above began at the top row, and still its lines were discarded.
    EXPECT_EQ(e.history_size(), 1u);
    e.feed("\x1b[3;1H");
    // The cursor is on the bottom row, so each of the eight line feeds pushes one line. Nine lines
    // into five places leave 5 to 9, with line -1 the newest.
    for (int i = 5; i <= 12; ++i) e.feed(fmt::format("\r\n{}", i));
    EXPECT_EQ(e.history_size(), 5u);  // capacity
    EXPECT_EQ(testing::line_text(e, -5), "5");
    // The offset stays on its text while output arrives.
    e.scroll_display(Scroll::by(2));
    EXPECT_EQ(e.display_offset(), 2u);
    EXPECT_EQ(testing::line_text(e, -2), "8");
    e.feed("\r\n13");
    // The view was two lines up when one line was pushed, so the offset grows to three and "8"
    // stays in place.
    EXPECT_EQ(e.display_offset(), 3u);
    EXPECT_EQ(testing::line_text(e, -3), "8");
    e.scroll_display(Scroll::by(100));
    EXPECT_EQ(e.display_offset(), 5u);
    e.scroll_display(Scroll::page_down());
    // A page is the screen's three rows: 5 - 3 = 2.
    EXPECT_EQ(e.display_offset(), 2u);
    e.scroll_display(Scroll::top());
    EXPECT_EQ(e.display_offset(), 5u);
    e.scroll_display(Scroll::bottom());
    EXPECT_EQ(e.display_offset(), 0u);
    e.scroll_display(Scroll::by(-3));
    EXPECT_EQ(e.display_offset(), 0u);
    e.scroll_display(Scroll::page_up());
    EXPECT_EQ(e.display_offset(), 3u);
    e.reset_damage();
    // Clearing the history also has to bring the view back to the bottom, as the lines it showed
    // are gone.
    e.feed("\x1b[3J");
    EXPECT_EQ(e.history_size(), 0u);
    EXPECT_EQ(e.display_offset(), 0u);
    EXPECT_TRUE(e.full_damage());
    // The alternate screen has no history of its own.
    e.feed("\x1b[?1049h");
    for (int i = 0; i < 10; ++i) e.feed("x\r\n");
    EXPECT_EQ(e.history_size(), 0u);
    e.feed("\x1b[?1049l");
    EXPECT_EQ(e.history_size(), 0u);
}

TEST(Scrollback, Damage) {
    Emulator e(Config{10, 4});
    EXPECT_TRUE(e.full_damage());
    // A new emulator starts fully damaged, which would hide the effect of a single line's change.
    e.reset_damage();
    e.feed("\x1b[2;1Hx");
    EXPECT_FALSE(e.full_damage());
    // The cursor left this line, yet moving it damages nothing; only the written cell does.
    EXPECT_FALSE(e.line_damaged(0));
    EXPECT_TRUE(e.line_damaged(1));
    EXPECT_FALSE(e.line_damaged(2));
    e.reset_damage();
    e.feed("\x1b[?1049h");
    EXPECT_TRUE(e.full_damage());
    e.reset_damage();
    e.resize(12, 4);
    EXPECT_TRUE(e.full_damage());
}

}  // namespace
}  // namespace term
