/*
 * Exercises text entry from string offsets up to keys and IME events sent through a window. During
 * paint a canvas passes its editor to handle_input() along with a focus handle, and the window
 * then routes preedit, commit and typed characters to the editor whose handle has focus. Offsets
 * on that interface count UTF-16 units while the editor stores UTF-8, so the conversion functions
 * tested first are what the editor relies on. The last test covers the clipboard on a bare app.
 */
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

TEST(Utf16, OffsetsAndConversions) {
    // The characters take 1, 2, 3, 4 and 1 bytes, 11 in all, and 1, 1, 1, 2 and 1 UTF-16 units, 6
    // in all. The final "b" is a separate literal because a hex escape would otherwise swallow it
    // as another digit.
    const std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x90\x9D" "b";  // a é 中 🐝 b
    EXPECT_EQ(utf16_length(s), 6u);
    struct Case {
        std::size_t units, bytes;
    };
    // An offset inside the surrogate pair, 4, rounds down to the start of the character at byte 6.
    // One past the end, 99, is clamped to the length of 11.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 6} /* inside the pair */, {5, 10}, {6, 11}, {99, 11}};
    for (const Case& c : cases) EXPECT_EQ(utf8_offset_for_utf16(s, c.units), c.bytes) << c.units;
    EXPECT_EQ(utf16_offset_for_utf8(s, 10), 5u);
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(s)), s);
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");  // unpaired half
    EXPECT_EQ(utf16_length("\xFF"), 1u);  // a stray byte counts as one replacement
}

// A minimal editor: text, caret at the end, an optional composition.
struct Editor : InputHandler {
    std::string text;
    std::optional<std::string> composition;
    std::optional<Utf16Selection> selected_text_range() override {
        const auto n = utf16_length(text);
        return Utf16Selection{{n, n}, false};
    }
    // The composition is kept apart from the text and treated as sitting right after it, so its
    // range starts at the text's length.
    std::optional<Utf16Range> marked_text_range() override {
        if (!composition) return std::nullopt;
        const auto n = utf16_length(text);
        return Utf16Range{n, n + utf16_length(*composition)};
    }
    std::optional<std::string> text_for_range(Utf16Range r, Utf16Range* adjusted) override {
        const auto n = utf16_length(text);
        // End is clamped first so that start can be clamped against it, which keeps the range
        // ordered. With two units of text, {1, 50} becomes {1, 2}, and the caller learns of it
        // through adjusted.
        r.end = std::min(r.end, n), r.start = std::min(r.start, r.end);
        if (adjusted) *adjusted = r;
        const auto b = utf8_offset_for_utf16(text, r.start), e = utf8_offset_for_utf16(text, r.end);
        return text.substr(b, e - b);
    }
    // The range is ignored because the caret is always at the end: committed text is appended and
    // takes the place of any composition.
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t) override {
        composition.reset();
        text += t;
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>) override {
        // An empty preedit means the composition was cancelled, so it is cleared and not stored as
        // an empty string.
        if (t.empty()) composition.reset();
        else composition = std::string(t);
    }
    void unmark_text() override { composition.reset(); }
    std::optional<Bounds> bounds_for_range(Utf16Range) override { return Bounds{{10, 10}, {2, 16}}; }
};

// Within this namespace the name Scene means this view and hides the paint scene of the same name.
struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

TEST(TextInput, CompositionThenCommitReachTheFocusedEditorOnly) {
    base::FakeClock clock;
    App app{clock, 1};
    FocusHandle field, other;
    auto editor = std::make_shared<Editor>();
    // The closure captures the handles and the editor by reference, so they are declared before
    // the window and outlive it.
    Window w(app, WindowOptions{{200, 100}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().child(canvas([&](Bounds, Window& cw, PaintContext&) { cw.handle_input(field, editor); })
                                          .w(100)
                                          .h(20))
                              .child(div().id("f").track_focus(field).w(10).h(10))
                              .child(div().id("o").track_focus(other).w(10).h(10)));
    }}));
    w.draw();
    EXPECT_EQ(w.input_handler(), nullptr);  // not focused: not registered
    field.focus(w);
    // The canvas hands over its editor while painting, so a frame has to be drawn after the focus
    // change before the handler is looked up.
    w.draw();
    ASSERT_EQ(w.input_handler(), editor.get());
    w.ime_preedit("ni");
    EXPECT_EQ(editor->composition, "ni");
    EXPECT_EQ(w.input_handler()->marked_text_range(), (Utf16Range{0, 2}));
    w.ime_commit("\xE4\xBD\xA0");  // 你
    EXPECT_EQ(editor->text, "\xE4\xBD\xA0");
    EXPECT_FALSE(editor->composition);
    // Typed characters go in after key bindings and listeners; Ctrl chords do not type.
    w.key_down(Keystroke{{}, "a", "a"});
    // The first modifier flag is Ctrl, so this "b" must not reach the text.
    w.key_down(Keystroke{{true, false, false, false}, "b", "b"});
    EXPECT_EQ(editor->text, "\xE4\xBD\xA0" "a");
    Utf16Range adjusted;
    EXPECT_EQ(w.input_handler()->text_for_range({1, 50}, &adjusted), "a");
    EXPECT_EQ(adjusted, (Utf16Range{1, 2}));
    other.focus(w);
    // Moving the focus away drops the handler at once, with no draw in between, so the commit that
    // follows has nowhere to go.
    EXPECT_EQ(w.input_handler(), nullptr);
    w.ime_commit("x");
    EXPECT_EQ(editor->text, "\xE4\xBD\xA0" "a");
}

// Two editors that register only while focused, like a text field. A click that opens a field and
// the key typed right after it reach the window together, before the frame that shows the field.
TEST(TextInput, KeysBeforeTheFrameThatShowsAFocusMoveReachTheNewlyFocusedEditor) {
    base::FakeClock clock;
    App app{clock, 1};
    FocusHandle first, second;
    auto one = std::make_shared<Editor>(), two = std::make_shared<Editor>();
    int enters = 0;
    // The canvas copies the handle and the editor because it paints after this lambda has returned
    // and its parameters are gone.
    auto field = [&](const FocusHandle& f, std::shared_ptr<Editor> ed, const char* id) {
        return div()
            .id(id)
            .track_focus(f)
            .on_key_down([&](const KeyDownEvent& e, Window&, App&) { enters += e.keystroke.key == "enter"; })
            .w(100)
            .h(20)
            .child(canvas([f, ed](Bounds, Window& cw, PaintContext&) { cw.handle_input(f, ed); }).w(100).h(20));
    };
    Window w(app, WindowOptions{{200, 100}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().child(field(first, one, "one")).child(field(second, two, "two")));
    }}));
    first.focus(w);
    w.draw();
    w.key_down(Keystroke{{}, "a", "a"});
    second.focus(w);
    // No draw separates this key from the focus change, so the window has to bring its handlers up
    // to date before it delivers the key.
    w.key_down(Keystroke{{}, "b", "b"});
    // Enter carries no typed text: it reaches the key listener but adds nothing to the editor.
    w.key_down(Keystroke{{}, "enter", ""});
    EXPECT_EQ(one->text, "a");
    EXPECT_EQ(two->text, "b");
    // Both fields have the listener, so a count of 1 shows that just the focused one received the
    // key.
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(w.needs_frame());  // the frame drawn for the key is not on the screen yet
    first.focus(w);
    // An IME commit right after a focus change has to find the new editor in the same way as a key
    // does.
    w.ime_commit("c");
    EXPECT_EQ(one->text, "ac");
}

TEST(Clipboard, InMemoryUntilThePlatformGivesOne) {
    App app;
    EXPECT_FALSE(clipboard(app).read_text());
    // Each call to clipboard(app) has to reach the same stored clipboard, or the text written here
    // could not be read back.
    clipboard(app).write_text("copied");
    EXPECT_EQ(clipboard(app).read_text(), "copied");
}

}  // namespace
}  // namespace ui
