// The query keys in their Linux form (Ctrl where the design has the Windows key) and the box's
// children for an empty or filled query, focused or not, with or without a hint.
#include "app/widgets/search.hpp"

#include <gtest/gtest.h>

#include "app/widgets/tests/harness.hpp"
#include "ui/text_input/text_input.hpp"

namespace widgets {
namespace {

using testing::Harness;
using testing::near;
using testing::Theme;

// Keeps the clipboard in a field, so the tests do not touch the desktop's. An empty optional means
// that there is no text to paste, which is not the same as an empty string.
struct MemoryClipboard : ui::Clipboard {
    std::optional<std::string> text;
    std::optional<std::string> read_text() override { return text; }
    void write_text(std::string t) override { text = std::move(t); }
};

// `typed` is the text the key produces and stays empty for keys such as `up`. It is separate from
// the name because Shift changes only the text: key `x` types `X`.
ui::Keystroke key(std::string name, std::string typed = {}, ui::Modifiers m = {}) {
    ui::Keystroke k;
    k.key = std::move(name);
    k.key_char = std::move(typed);
    k.modifiers = m;
    return k;
}

TEST(QueryKey, EveryRule) {
    ui::App app;
    auto clip = std::make_shared<MemoryClipboard>();
    // The test keeps its own pointer to the clipboard, so it can change the text for each case
    // after the app has been given it.
    ui::set_clipboard(app, clip);
    const ui::Modifiers ctrl{.control = true}, alt{.alt = true}, shift{.shift = true};
    // Paste takes the first line, trims it and adds it at the end: `ab` with "  first line "
    // becomes `abfirst line`. The trim covers the wide space U+3000, and an invalid byte turns
    // into U+FFFD. Backspace removes a whole character, but only one byte when the end is a stray
    // continuation byte. Control characters are not typed, even those that take two bytes in
    // UTF-8.
    struct Case {
        std::string before;
        ui::Keystroke k;
        std::optional<std::string> clipboard;
        QueryKey result;
        std::string after;
    } cases[] = {
        {"ab", key("v", "v", ctrl), "  first line \r\nsecond", QueryKey::Handled, "abfirst line"},
        {"ab", key("v", "v", ctrl), std::nullopt, QueryKey::Handled, "ab"},
        {"ab", key("v", "v", ctrl), "\u3000 全角 \t", QueryKey::Handled, "ab全角"},
        {"", key("v", "v", ctrl), "bad \xff byte", QueryKey::Handled, "bad \xEF\xBF\xBD byte"},
        {"ab", key("v", "v", alt), "x", QueryKey::Handled, "abv"},  // Alt types
        {"ab", key("up", "", ctrl), {}, QueryKey::Up, "ab"},
        {"ab", key("down"), {}, QueryKey::Down, "ab"},
        {"ab", key("enter", "\r"), {}, QueryKey::Enter, "ab"},
        {"ab", key("escape", "\x1b", shift), {}, QueryKey::Escape, "ab"},
        {"", key("backspace"), {}, QueryKey::Handled, ""},
        {"a\xF0\x9F\x90\x9D", key("backspace"), {}, QueryKey::Handled, "a"},  // four bytes at once
        {"aé", key("backspace"), {}, QueryKey::Handled, "a"},
        {"a\xff", key("backspace"), {}, QueryKey::Handled, "a"},
        {"a\x80\x80", key("backspace"), {}, QueryKey::Handled, "a\x80"},  // a stray byte, one at a time
        {"\x9D", key("backspace"), {}, QueryKey::Handled, ""},
        {"query", key("backspace", "", ctrl), {}, QueryKey::Handled, ""},
        {"query", key("backspace", "", alt), {}, QueryKey::Handled, ""},
        {"q", key("x", "x"), {}, QueryKey::Handled, "qx"},
        {"q", key("x", "X", shift), {}, QueryKey::Handled, "qX"},
        {"q", key("x", "x", ctrl), {}, QueryKey::Ignored, "q"},
        {"q", key("x", "x", ui::Modifiers{.platform = true}), {}, QueryKey::Ignored, "q"},
        {"q", key("f2"), {}, QueryKey::Ignored, "q"},
        {"q", key("tab", "\t"), {}, QueryKey::Ignored, "q"},
        {"q", key("x", "\xC2\x85"), {}, QueryKey::Ignored, "q"},  // U+0085
        {"q", key("x", "\x7f"), {}, QueryKey::Ignored, "q"},
        {"", key("e", "日本"), {}, QueryKey::Handled, "日本"},
    };
    for (const Case& c : cases) {
        clip->text = c.clipboard;
        // query_key edits the string in place, so each case works on a copy.
        std::string q = c.before;
        EXPECT_EQ(query_key(q, c.k, app), c.result) << c.k.key << " on " << c.before;
        EXPECT_EQ(q, c.after) << c.k.key << " on " << c.before;
    }
}

// Uses the overload that also takes the selection flag and updates it. While the flag is set,
// typing, pasting and Backspace act on the whole query and clear the flag: `old` becomes `n`, not
// `oldn`. Arrow, Escape and ignored keys leave both query and flag alone.
TEST(QueryKey, AWholeQuerySelection) {
    ui::App app;
    auto clip = std::make_shared<MemoryClipboard>();
    ui::set_clipboard(app, clip);
    // The spaces at both ends show that a paste over a selection is trimmed in the same way.
    clip->text = " pasted ";
    const ui::Modifiers ctrl{.control = true};
    struct Case {
        bool selected;
        ui::Keystroke k;
        QueryKey result;
        std::string after;
        bool selected_after;
    } cases[] = {
        {false, key("a", "a", ctrl), QueryKey::Handled, "old", true},
        {true, key("a", "a", ctrl), QueryKey::Handled, "old", true},
        {false, key("a", "a", ui::Modifiers{.platform = true}), QueryKey::Handled, "old", true},
        {true, key("n", "n"), QueryKey::Handled, "n", false},
        {false, key("n", "n"), QueryKey::Handled, "oldn", false},
        {true, key("v", "v", ctrl), QueryKey::Handled, "pasted", false},
        {false, key("v", "v", ctrl), QueryKey::Handled, "oldpasted", false},
        {true, key("backspace"), QueryKey::Handled, "", false},
        {false, key("backspace"), QueryKey::Handled, "ol", false},
        {true, key("up"), QueryKey::Up, "old", true},
        {true, key("escape", "\x1b"), QueryKey::Escape, "old", true},
        {true, key("f2"), QueryKey::Ignored, "old", true},
        {true, key("x", "x", ctrl), QueryKey::Ignored, "old", true},
    };
    for (const Case& c : cases) {
        std::string q = "old";
        // A local copy, because the call may change the flag and `c` is const.
        bool selected = c.selected;
        EXPECT_EQ(query_key(q, selected, c.k, app), c.result) << c.k.key << " selected " << c.selected;
        EXPECT_EQ(q, c.after) << c.k.key << " selected " << c.selected;
        EXPECT_EQ(selected, c.selected_after) << c.k.key << " selected " << c.selected;
    }
}

TEST(SearchBox, ChildrenForQueryFocusAndHint) {
    for (bool dark : {false, true}) {
        // Its destructor goes back to the light theme at the end of each pass, so the dark pass
        // does not leak into later tests.
        Theme theme(dark);
        // No frame is drawn. The harness is here for its setup, such as the temporary home for
        // settings, while the boxes below are built by direct calls.
        Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
        // The text area is the second child of the box. The cast is unchecked, so it holds only
        // while that child is a Div.
        auto text_area = [](const ui::Div& box) { return static_cast<const ui::Div*>(box.child_elements()[1].get()); };
        struct Case {
            std::string query;
            bool focused;
            std::optional<std::string> hint;
            // The box has a third child only when the query is empty, the box is not focused and a
            // hint is given. The text area has a second child, the caret, whenever the box is
            // focused.
            std::size_t box_children, area_children;
        } cases[] = {
            {"", false, "⌘P", 3, 1},   // placeholder and the hint
            {"", true, "⌘P", 2, 2},    // caret then placeholder, no hint
            {"src", false, "⌘P", 2, 1},
            {"src", true, std::nullopt, 2, 2},
            {"", false, std::nullopt, 2, 1},
        };
        for (const Case& c : cases) {
            const ui::Div box = search_box("Search files", c.query, c.hint, c.focused);
            EXPECT_EQ(box.child_elements().size(), c.box_children) << c.query << c.focused;
            EXPECT_EQ(text_area(box)->child_elements().size(), c.area_children) << c.query << c.focused;
            // Compared with a small tolerance, since the colours go from HSL to RGB as floats.
            EXPECT_TRUE(near(box.style().border_color, shell::theme_color(c.focused ? 25 : 20)));
            EXPECT_EQ(box.style().size.height, ui::px(28));
        }
        const ui::Div focused = search_box("Search files", "", std::nullopt, true);
        // With an empty query the caret comes before the placeholder, so it is child 0.
        const auto* caret = static_cast<const ui::Div*>(text_area(focused)->child_elements()[0].get());
        EXPECT_TRUE(near(caret->style().background.color, ui::rgb(dark ? 0xf8ba3f : 0xe2a520)));
        EXPECT_EQ(caret->style().size.width, ui::px(1.5f));
    }
}

}  // namespace
}  // namespace widgets
