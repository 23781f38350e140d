// The text field in a headless window: keys through the real dispatch and the program's default
// keymap, input-method calls as the host makes them, focus moves, the in-memory clipboard, the
// painted scene, and the settings rows' current edit.
#include <gtest/gtest.h>

#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/field.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace workspace {
namespace {

namespace tree_actions = shell::actions::file_tree;

// A file-tree stand-in: the field sits inside an element of key context "FileTree" whose
// Trash and Delete handlers record, beside another focusable element.
struct Host : ui::View<Host> {
    // Empty until open() sets it. Resetting it lets go of the field and takes it out of the next
    // render.
    std::optional<ui::Entity<Field>> field;
    // Replaced by each open(), together with the field it listens to.
    ui::Subscription sub;
    ui::FocusHandle tree, other;
    // The field's reports in order: a text is a commit, possibly of an empty string, and an absent
    // value is a cancel.
    std::vector<std::optional<std::string>> events;
    // The first list names the tree handlers that ran. The second holds the keystrokes that
    // reached the tree's own listener, which means the field let them pass.
    std::vector<std::string> actions, outer_keys;

    ui::AnyElement render(ui::Window&, ui::Context<Host>& cx) {
        auto record = [&cx](const char* what) {
            // The event parameter is generic so that one helper serves both action types. Keeping
            // the bare pointer is enough because the callers pass string literals, which live as
            // long as the program.
            return cx.listener([what](Host& h, const auto&, ui::Window&, ui::Context<Host>&) { h.actions.push_back(what); });
        };
        return ui::div()
            .id("tree")
            .key_context("FileTree")
            .track_focus(tree)
            .size_full()
            .flex_col()
            .text_size(15)
            .on_action<tree_actions::Trash>(record("trash"))
            .on_action<tree_actions::Delete>(record("delete"))
            .on_key_down(cx.listener([](Host& h, const ui::KeyDownEvent& e, ui::Window&, ui::Context<Host>&) {
                h.outer_keys.push_back(e.keystroke.unparse());
            }))
            .child(ui::div().id("row").flex_row().w(ui::px(600)).h(ui::px(24)).when_some(field, [](ui::Div& d, const ui::Entity<Field>& f) {
                d.child(ui::view(f));
            }))
            .child(ui::div().id("other").track_focus(other).w(ui::px(100)).h(ui::px(40)));
    }
};

// Members are built in the order they are declared and destroyed in reverse. The environment is
// therefore in place before the app exists, the clock outlives the app that was given it, and the
// window goes before its host.
struct FieldTest : ::testing::Test {
    nbtest::TempEnv env;
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<Host> host = app.insert_entity(Host{});
    ui::Window window{app, ui::WindowOptions{{640, 200}}, host};

    void SetUp() override {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        // The actions are registered before the default bindings that name them are added.
        shell::register_actions(ui::action_registry(app));
        ui::keymap(app).add(shell::default_bindings());
        window.draw();
    }
    // The light setting above is still in force here, because members are destroyed after
    // TearDown. A test that switched to dark thus leaves the light mode behind for the next one.
    void TearDown() override { shell::resolve_dark_mode(ui::Window::Appearance::Light); }

    // Creates a field, puts it into the host and subscribes to its reports. The final draw is what
    // brings it into the element tree, so keys can be sent as soon as this returns.
    ui::Entity<Field> open(std::string_view text) {
        auto f = new_field(text, window, app);
        host.update(app, [&](Host& h, ui::Context<Host>& cx) {
            h.field = f;
            h.sub = cx.subscribe<FieldEvent>(f, [](Host& self, const FieldEvent& e, ui::Context<Host>&) { self.events.push_back(e.text); });
            cx.notify();
        });
        window.draw();
        return f;
    }
    // Looks up the current field on each call, since open() puts a new one in its place. A change
    // made through the reference does not notify, so it shows only after something else causes a
    // redraw.
    Field& f() {
        Field* p = nullptr;
        h().field->update(app, [&](Field& x, ui::Context<Field>&) { p = &x; });
        return *p;
    }
    Host& h() {
        Host* p = nullptr;
        host.update(app, [&](Host& x, ui::Context<Host>&) { p = &x; });
        return *p;
    }
    // Writes the state directly, without checks. The cursor is a byte offset and has to lie on a
    // character boundary within the text.
    void set(std::string text, std::size_t cursor, bool all) {
        h().field->update(app, [&](Field& x, ui::Context<Field>& cx) {
            x.text = std::move(text), x.cursor = cursor, x.all_selected = all;
            cx.notify();
        });
        window.draw();
    }
    // Sends a named key with its modifiers through the window's dispatch. The name must be one
    // that parses, as the result is dereferenced at once.
    void press(std::string_view keystroke) {
        window.key_down(*ui::Keystroke::parse(keystroke));
        window.draw();
    }
    // Sends a key that carries text, as a typed letter does. This is how a tab can arrive as a
    // character, while press("tab") sends the Tab key.
    void type(std::string_view ch) {
        window.key_down(ui::Keystroke{{}, std::string(ch), std::string(ch)});
        window.draw();
    }
    // Asks the window for the handler on each call and does not keep it, because redraws and focus
    // moves lie between the calls.
    ui::InputHandler& ime() {
        ui::InputHandler* handler = window.input_handler();
        EXPECT_NE(handler, nullptr);
        return *handler;
    }
};

TEST(FieldRecord, CursorStepAndInsertText) {
    // "a", "é" (2 bytes), "🐝" (4 bytes).
    Field f;
    f.text = "a\u00e9\U0001F41D";
    f.all_selected = false;
    std::vector<std::size_t> left, right;
    f.cursor = 7;
    // Steps go by whole characters though the cursor counts bytes. From 7, the bee's 4 bytes lead
    // to 3, the accented letter's 2 bytes to 1, then 0, where a further step stays put.
    for (int i = 0; i < 4; ++i) left.push_back(f.cursor = f.cursor_step(true));
    f.cursor = 0;
    for (int i = 0; i < 4; ++i) right.push_back(f.cursor = f.cursor_step(false));
    EXPECT_EQ(left, (std::vector<std::size_t>{3, 1, 0, 0}));
    EXPECT_EQ(right, (std::vector<std::size_t>{1, 3, 7, 7}));
    // A base letter and a combining accent are two scalar values: two steps.
    f.text = "e\u0301";
    f.cursor = 3;
    EXPECT_EQ(f.cursor_step(true), 1u);

    struct Case {
        const char* name;
        std::string before;
        std::size_t cursor;
        bool all;
        std::string insert, text;
        // The cursor after the insertion, in bytes of the cleaned text. "a\xff\xc3" ends at 7, as
        // each bad byte grows into a 3-byte U+FFFD: 1 + 3 + 3.
        std::size_t after;
    };
    // Two bytes short of the limit, which is room for one two-byte letter. When two are inserted
    // the second is dropped whole, so the text never ends in half a character.
    const std::string big(kFieldMaxBytes - 2, 'x');
    const Case cases[] = {
        {"controls become spaces", "", 0, false, "a\tb\nc", "a b c", 5},
        {"NEL is a control", "", 0, false, "\u0085", " ", 1},
        {"no-break space stays", "", 0, false, "\u00a0", "\u00a0", 2},
        {"DEL is a control", "", 0, false, "\x7f", " ", 1},
        {"inserted at the caret", "ac", 1, false, "b", "abc", 2},
        {"replaces a whole selection", "hello", 5, true, "x", "x", 1},
        {"an empty insertion empties a selection", "hello", 5, true, "", "", 0},
        {"ill-formed bytes become U+FFFD", "", 0, false, "a\xff\xc3", "a\ufffd\ufffd", 7},
        {"a surrogate in UTF-8 is ill-formed", "", 0, false, "\xed\xa0\x80", "\ufffd\ufffd\ufffd", 9},
        {"cut at the last whole character that fits", big, big.size(), false, "\u00e9\u00e9", big + "\u00e9", big.size() + 2},
        {"nothing fits into a full field", std::string(kFieldMaxBytes, 'y'), 3, false, "z", std::string(kFieldMaxBytes, 'y'), 3},
    };
    for (const Case& c : cases) {
        Field g;
        g.text = c.before, g.cursor = c.cursor, g.all_selected = c.all;
        g.insert_text(c.insert);
        EXPECT_EQ(g.text, c.text) << c.name;
        EXPECT_EQ(g.cursor, c.after) << c.name;
        // The selection is gone after each insertion, also when the inserted text was empty or
        // nothing fitted.
        EXPECT_FALSE(g.all_selected) << c.name;
    }
}

// Both ends lose Unicode white space, including the ideographic space and the no-break space,
// while blanks inside stay. An ill-formed byte is neither trimmed nor replaced here; insert_text
// does the replacing.
TEST(FieldRecord, TrimSpaceTakesUnicodeWhiteSpace) {
    EXPECT_EQ(trim_space(" \t plan.txt \n"), "plan.txt");
    EXPECT_EQ(trim_space("\u3000名前\u00a0"), "名前");
    EXPECT_EQ(trim_space("   "), "");
    EXPECT_EQ(trim_space("a b"), "a b");
    EXPECT_EQ(trim_space("x\xff "), "x\xff");
}

TEST_F(FieldTest, OpensFocusedWithTheWholeTextSelected) {
    auto field = open("Hello");
    EXPECT_EQ(f().text, "Hello");
    EXPECT_EQ(f().cursor, 5u);
    EXPECT_TRUE(f().all_selected);
    EXPECT_TRUE(f().focus.is_focused(window));
    // The contexts run from the outside in. The field's own context comes last, which is what lets
    // it claim keys ahead of the tree's bindings.
    EXPECT_EQ(window.context_stack(), (std::vector<std::string>{"FileTree", "Field"}));
    type("x");  // typing replaces the whole name
    EXPECT_EQ(f().text, "x");
    EXPECT_EQ(f().cursor, 1u);
    EXPECT_FALSE(f().all_selected);
}

// With the whole text selected, Left and Home go to the start and Right and End to the end,
// wherever the stored cursor was. Ctrl+A leaves the cursor in place. The two Ctrl deletions are
// not mirror images: Ctrl+Backspace removes everything before the caret, while Ctrl+Delete removes
// one character after it, as Delete does.
TEST_F(FieldTest, TheKeyTable) {
    open("");
    struct Case {
        const char* key;
        std::string text;
        std::size_t cursor;
        bool all;
        std::string want;
        std::size_t want_cursor;
        bool want_all;
    };
    const std::string t = "ab\u00e9d";  // 5 bytes, é at 2..4
    const Case cases[] = {
        {"ctrl-a", t, 2, false, t, 2, true},
        {"ctrl-a", t, 5, true, t, 5, true},
        {"left", t, 4, false, t, 2, false},
        {"left", t, 0, false, t, 0, false},
        {"left", t, 5, true, t, 0, false},
        {"ctrl-left", t, 4, false, t, 0, false},
        {"shift-left", t, 4, false, t, 2, false},  // Shift is not looked at
        {"right", t, 2, false, t, 4, false},
        {"right", t, 5, false, t, 5, false},
        {"right", t, 5, true, t, 5, false},
        {"right", t, 0, true, t, 5, false},
        {"ctrl-right", t, 1, false, t, 5, false},
        {"home", t, 4, false, t, 0, false},
        {"home", t, 5, true, t, 0, false},
        {"ctrl-home", t, 4, false, t, 0, false},
        {"end", t, 1, false, t, 5, false},
        {"end", t, 5, true, t, 5, false},
        {"ctrl-end", t, 1, false, t, 5, false},
        {"backspace", t, 4, false, "abd", 2, false},
        {"backspace", t, 0, false, t, 0, false},
        {"backspace", t, 5, true, "", 0, false},
        {"ctrl-backspace", t, 4, false, "d", 0, false},
        {"ctrl-backspace", t, 0, false, t, 0, false},
        {"ctrl-backspace", t, 5, true, "", 0, false},
        {"delete", t, 2, false, "abd", 2, false},
        {"delete", t, 5, false, t, 5, false},
        {"delete", t, 5, true, "", 0, false},
        {"ctrl-delete", t, 0, false, "b\u00e9d", 0, false},
        {"ctrl-delete", t, 0, true, "", 0, false},
    };
    // Each row sets its full starting state, so the rows do not depend on one another or on their
    // order.
    for (const Case& c : cases) {
        set(c.text, c.cursor, c.all);
        press(c.key);
        EXPECT_EQ(f().text, c.want) << c.key << " at " << c.cursor << (c.all ? " all" : "");
        EXPECT_EQ(f().cursor, c.want_cursor) << c.key << " at " << c.cursor << (c.all ? " all" : "");
        EXPECT_EQ(f().all_selected, c.want_all) << c.key << " at " << c.cursor << (c.all ? " all" : "");
    }
    // Every key of the table stops there; the tree's bindings of Ctrl+Backspace and Ctrl+Delete never ran.
    EXPECT_TRUE(h().outer_keys.empty());
    EXPECT_TRUE(h().actions.empty());
    EXPECT_TRUE(h().events.empty());
}

TEST_F(FieldTest, KeysOutsideTheTablePropagateAndLettersArriveAsText) {
    open("ab");
    press("f5");
    press("ctrl-x");
    press("tab");
    // The keys are neither handled nor swallowed, and they reach the tree in the order they were
    // pressed.
    EXPECT_EQ(h().outer_keys, (std::vector<std::string>{"f5", "ctrl-x", "tab"}));
    set("ab", 1, false);
    type("z");
    EXPECT_EQ(f().text, "azb");
    EXPECT_EQ(f().cursor, 2u);
    type("\t");  // a typed tab becomes a space
    EXPECT_EQ(f().text, "az b");
}

TEST_F(FieldTest, PasteTrimsTheClipboardAndTurnsLineBreaksIntoSpaces) {
    open("old");
    ui::clipboard(app).write_text("  first\nsecond \n");
    press("ctrl-v");
    // The field opened with "old" selected, so the paste replaces it. The outer blanks and the
    // last line break are trimmed away, and the break in the middle becomes a space.
    EXPECT_EQ(f().text, "first second");
    EXPECT_EQ(f().cursor, f().text.size());
    ui::clipboard(app).write_text("\xff\tz");
    press("ctrl-v");
    // Nothing is selected any more, so the second paste goes in at the caret, which the first one
    // left at the end.
    EXPECT_EQ(f().text, "first second\ufffd z");
    // A clipboard item handed over whole keeps its blanks.
    f().input->insert_clipboard_item(std::string(" x "));
    EXPECT_EQ(f().text, "first second\ufffd z x ");
    // An absent item leaves the text as it was.
    f().input->insert_clipboard_item(std::nullopt);
    EXPECT_EQ(f().text, "first second\ufffd z x ");
}

// The first outcome settles the edit, and whatever follows it is silent. Enter makes the later
// focus loss report nothing, and Escape does the same for a later Enter.
TEST_F(FieldTest, ReportsExactlyOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // keys, or "blur", "click", "next"
        std::vector<std::optional<std::string>> events;
    };
    const Case cases[] = {
        {"enter then a focus loss", {"enter", "blur"}, {"name"}},
        {"a focus loss alone commits", {"blur"}, {"name"}},
        {"a click elsewhere commits", {"click"}, {"name"}},
        {"focus_next commits", {"next"}, {"name"}},
        {"escape cancels", {"escape"}, {std::nullopt}},
        {"escape after enter", {"enter", "escape"}, {"name"}},
        {"enter after escape", {"escape", "enter", "blur"}, {std::nullopt}},
        {"an empty text commits as empty", {"ctrl-a", "backspace", "enter"}, {""}},
    };
    for (const Case& c : cases) {
        // Cleared before open() and not after it, so a report made while the finished field of the
        // previous case is replaced would count as a failure here.
        h().events.clear();
        open("name");
        for (const std::string& s : c.steps) {
            // The click at (50, 45) lands in the "other" box, which lies under the 24 high row,
            // covers y from 24 to 64 and is 100 wide.
            if (s == "blur") window.blur();
            else if (s == "click") window.click({50, 45});
            else if (s == "next") window.focus_next();
            else press(s);
            window.draw();
        }
        EXPECT_EQ(h().events, c.events) << c.name;
    }
}

TEST_F(FieldTest, ADroppedFieldReportsNothing) {
    open("name");
    host.update(app, [](Host& x, ui::Context<Host>& cx) {
        // Gives up the host's handle while the field still has the focus and has reported nothing.
        // The subscription stays in place, so a late report would be recorded.
        x.field.reset();
        cx.notify();
    });
    window.draw();
    // Moving the focus would commit a field that is still open; here there must be none left to do
    // so.
    h().tree.focus(window);
    window.draw();
    EXPECT_TRUE(h().events.empty());
}

TEST_F(FieldTest, InputMethodComposesAtTheCaretInUtf16) {
    open("Terminal 2");
    // A composition over the whole selection empties the text first.
    window.ime_preedit("\u306a\u307e\u3048");
    window.draw();
    // The composition is held in marked, apart from the text. The selected text is removed as soon
    // as composing starts, not when it is committed.
    EXPECT_EQ(f().text, "");
    EXPECT_EQ(f().marked, "\u306a\u307e\u3048");
    EXPECT_FALSE(f().all_selected);
    EXPECT_EQ(ime().marked_text_range(), (ui::Utf16Range{0, 3}));
    window.ime_commit("\u540d\u524d");
    window.draw();
    EXPECT_EQ(f().text, "\u540d\u524d");
    EXPECT_FALSE(f().marked);
    // Ranges count UTF-16 units: the emoji is two.
    type("\U0001F41D");
    // Two characters of one unit each and the emoji's two make 4. In bytes the same cursor would
    // be at 10.
    EXPECT_EQ(ime().selected_text_range()->range, (ui::Utf16Range{4, 4}));
    press("left");
    window.ime_preedit("ka");
    window.draw();
    // Left stepped over the emoji to unit 2, and the two letters being composed cover 2 to 4.
    EXPECT_EQ(ime().marked_text_range(), (ui::Utf16Range{2, 4}));
    EXPECT_EQ(f().text, "\u540d\u524d\U0001F41D");  // not part of the text
    window.ime_preedit("");
    window.draw();
    EXPECT_FALSE(f().marked);
    window.ime_preedit("ka");
    // Dropping the mark discards the composed letters and does not insert them: the selection
    // below still spans 4 units.
    ime().unmark_text();
    EXPECT_FALSE(f().marked);
    // While the whole text is selected the selection is all of it.
    press("ctrl-a");
    EXPECT_EQ(ime().selected_text_range()->range, (ui::Utf16Range{0, 4}));
    EXPECT_FALSE(ime().selected_text_range()->reversed);

    struct Case {
        // The range asked for, and the range the handler says it really answered. Ends beyond the
        // text are pulled back to 4, and a reversed range becomes empty at its start.
        ui::Utf16Range asked, got;
        const char* text;
    };
    const Case cases[] = {
        {{0, 2}, {0, 2}, "\u540d\u524d"},
        {{1, 99}, {1, 4}, "\u524d\U0001F41D"},
        {{9, 12}, {4, 4}, ""},
        {{3, 1}, {3, 3}, ""},        // reversed: the empty range at the start
        {{9, 1}, {4, 4}, ""},        // reversed and past the end
        {{2, 3}, {2, 3}, "\ufffd"},  // half of the emoji
    };
    for (const Case& c : cases) {
        ui::Utf16Range got;
        // A range that cuts the emoji in half, 2 to 3, is not widened to the whole character; the
        // half is returned as U+FFFD.
        EXPECT_EQ(ime().text_for_range(c.asked, &got), c.text) << c.asked.start << ".." << c.asked.end;
        EXPECT_EQ(got, c.got) << c.asked.start << ".." << c.asked.end;
    }
    // The bounds are those of the last painting, so this needs a draw first. The range does not
    // narrow them: the answer is the whole field.
    EXPECT_EQ(ime().bounds_for_range({0, 0}), *f().bounds);
    EXPECT_GT(f().bounds->size.width, 0);
    EXPECT_FALSE(ime().is_sensitive());
    // The field does not map points to characters and answers with nothing.
    EXPECT_FALSE(ime().character_index_for_point({1, 1}));
}

TEST_F(FieldTest, ClaimedKeysEditTheFieldInsideTheFileTree) {
    open("draft.txt");
    press("end");
    // Three steps back from the end put the caret before "txt", so Ctrl+Backspace takes away
    // "draft." and Ctrl+Delete then takes the first "t".
    press("left");
    press("left");
    press("left");
    press("ctrl-backspace");
    EXPECT_EQ(f().text, "txt");
    press("ctrl-delete");
    EXPECT_EQ(f().text, "xt");
    // The tree binds the same two keys to Trash and Delete. If the field let them through, editing
    // a name would set off the file actions.
    EXPECT_TRUE(h().actions.empty());
    // With the focus elsewhere in the tree the bindings fire.
    h().tree.focus(window);
    window.draw();
    press("ctrl-backspace");
    press("ctrl-delete");
    EXPECT_EQ(h().actions, (std::vector<std::string>{"trash", "delete"}));
    EXPECT_EQ(h().events, (std::vector<std::optional<std::string>>{"xt"}));  // the focus left: committed
}

TEST_F(FieldTest, AMaskedFieldShowsDotsAndSaysItIsSensitive) {
    auto field = open("");
    // Set without a notification; the typing that follows causes the redraws that show it.
    f().masked = true;
    const std::string secret = "sk-0123456789abcdefghijklmnopqrstuvwxyzA";  // 40 characters
    ASSERT_EQ(secret.size(), 40u);
    for (char c : secret) type(std::string(1, c));
    for (int i = 0; i < 10; ++i) press("left");
    EXPECT_TRUE(ime().is_sensitive());
    ui::Utf16Range got;
    // The input method gets the dots as well, so the real characters do not leave the field this
    // way.
    EXPECT_EQ(ime().text_for_range({0, 3}, &got), "\u2022\u2022\u2022");
    // 30 dots, the caret, 10 dots: the caret sits between the glyphs at its character position.
    const auto sprites = window.scene().all<ui::MonochromeSprite>();
    ASSERT_EQ(sprites.size(), 40u);
    const ui::Quad* caret = nullptr;
    // The caret is recognised as the quad that is 1 wide.
    for (const ui::Quad* q : window.scene().all<ui::Quad>())
        if (q->bounds.size.width == 1) caret = q;
    ASSERT_NE(caret, nullptr);
    std::size_t left_of = 0;
    // Each comparison adds 0 or 1, which counts the glyphs that start to the left of the caret.
    // Ten steps back from 40 leave 30.
    for (const auto* s : sprites) left_of += s->bounds.origin.x < caret->bounds.origin.x;
    EXPECT_EQ(left_of, 30u);
    // The secret is nowhere but in the field's text.
    for (const auto* s : sprites) EXPECT_EQ(s->bounds.size.width, sprites[0]->bounds.size.width);
}

TEST_F(FieldTest, RenderDrawsTheSelectionBlockTheCaretAndTheUnderlineInTheThemeColours) {
    for (bool dark : {false, true}) {
        // The variable decides the mode, and so it is set before the mode is resolved. The window
        // appearance passed to the next call is Light in both passes.
        nbtest::ScopedEnv mode("BEES_APPEARANCE", dark ? "dark" : "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        // Has the window painted afresh, so that the colours of the previous pass do not linger.
        window.refresh_all();
        open("Name");
        auto quads = window.scene().all<ui::Quad>();
        ASSERT_FALSE(quads.empty());
        const ui::Hsla block = shell::hsla_of_rgb(dark ? 0x45310b : 0xffe8c2, 1);
        EXPECT_TRUE(std::any_of(quads.begin(), quads.end(), [&](const ui::Quad* q) { return q->fill == ui::Fill(block); }));
        // A selected text shows the block in place of a caret. Home then ends the selection, which
        // brings the caret back for the checks below.
        EXPECT_FALSE(std::any_of(quads.begin(), quads.end(), [](const ui::Quad* q) { return q->bounds.size.width == 1; }));  // no caret
        press("home");
        window.ime_preedit("ka");
        window.draw();
        const float size = shell::current_appearance().ui_font.size;
        const ui::Quad* caret = nullptr;
        for (const ui::Quad* q : window.scene().all<ui::Quad>())
            if (q->bounds.size.width == 1) caret = q;
        ASSERT_NE(caret, nullptr) << dark;
        // The caret is 0.875 of the interface font's size and not the full line height.
        EXPECT_FLOAT_EQ(caret->bounds.size.height, size * 0.875f);
        EXPECT_EQ(caret->fill, ui::Fill(shell::hsla_of_rgb(dark ? 0xf8f5f1 : 0x1a150f, 1)));
        const auto lines = window.scene().all<ui::Underline>();
        ASSERT_EQ(lines.size(), 1u) << dark;
        EXPECT_FLOAT_EQ(lines[0]->bounds.size.height, 1);
        EXPECT_FALSE(lines[0]->wavy);
        // The hundredth of a pixel allows for float rounding where the underline ends and the
        // caret begins.
        EXPECT_LE(lines[0]->bounds.right(), caret->bounds.origin.x + 0.01f);  // the composition comes before the caret
    }
}

TEST_F(FieldTest, ASpaceTypedAtTheEndMovesTheCaretPastIt) {
    open("");
    // Finds the caret by its width of 1. When there is none the result is -1, and the comparisons
    // below then fail.
    auto caret_x = [&] {
        for (const ui::Quad* q : window.scene().all<ui::Quad>())
            if (q->bounds.size.width == 1) return q->bounds.origin.x;
        return -1.0f;
    };
    type("a");
    const float after_a = caret_x();
    type(" ");
    const float after_space = caret_x();
    type(" ");
    // Blanks at the end must count towards the caret's position. If the measured width left them
    // out, the caret would stand still while the user types spaces.
    EXPECT_GT(after_space, after_a + 1);
    EXPECT_GT(caret_x(), after_space + 1);
    EXPECT_EQ(f().text, "a  ");
}

// A settings view with its one current edit, as the preferences page keeps it.
struct Prefs : ui::View<Prefs> {
    std::optional<PrefEdit> editing;
    // One entry for each edit that was ended, with its row and its text; a cancelled edit has no
    // text.
    std::vector<std::pair<PrefField, std::optional<std::string>>> applied;
    void commit_pref_field(ui::EntityId field, const FieldEvent& e, ui::Window&, ui::Context<Prefs>& cx) {
        // Gives a result only for the field that is the current edit, and ends that edit. A late
        // commit from a field that has been replaced yields nothing and leaves the newer edit
        // alone.
        if (auto c = end_setting_edit(editing, field, e)) {
            applied.emplace_back(c->address, c->text);
            cx.notify();
        }
    }
    ui::AnyElement render(ui::Window&, ui::Context<Prefs>&) {
        return ui::div().id("prefs").size_full().when_some(editing, [](ui::Div& d, const PrefEdit& e) { d.child(ui::view(e.field)); });
    }
};

TEST_F(FieldTest, SettingRowsKeepOneCurrentEdit) {
    auto prefs = app.insert_entity(Prefs{});
    ui::Window pw{app, ui::WindowOptions{{300, 100}}, prefs};
    pw.draw();
    const PrefField font = PrefField::of(PrefFieldKind::UiFont);
    const PrefField key = PrefField::provider(PrefFieldKind::Key, "openrouter");
    // The flag after the starting text says whether the field is masked: off for the font name, on
    // for the key below.
    prefs.update(app, [&](Prefs& p, ui::Context<Prefs>& cx) { start_field_edit(p, font, "Maple Mono CN", false, pw, cx); });
    pw.draw();
    // Kept to show later that the second edit uses a new field and does not reuse this one.
    const ui::EntityId first = prefs.read(app).editing->field.id();
    EXPECT_FALSE(prefs.read(app).editing->field.read(app).masked);
    // The second edit replaces the first, whose commit on losing the focus is ignored.
    prefs.update(app, [&](Prefs& p, ui::Context<Prefs>& cx) { start_field_edit(p, key, "sk-old", true, pw, cx); });
    pw.draw();
    ASSERT_TRUE(prefs.read(app).editing);
    EXPECT_NE(prefs.read(app).editing->field.id(), first);
    EXPECT_EQ(prefs.read(app).editing->address, key);
    EXPECT_TRUE(prefs.read(app).editing->field.read(app).masked);
    // Starting the second edit took the focus from the first field, yet its text must not be
    // applied to the font row.
    EXPECT_TRUE(prefs.read(app).applied.empty());
    EXPECT_TRUE(pw.input_handler()->is_sensitive());
    // The new field has "sk-old" selected, so the committed text replaces it. Its blanks survive
    // in the field and are removed when the edit ends.
    pw.ime_commit("  sk-new ");
    pw.key_down(*ui::Keystroke::parse("enter"));
    ASSERT_EQ(prefs.read(app).applied.size(), 1u);
    EXPECT_EQ(prefs.read(app).applied[0].first, key);
    EXPECT_EQ(prefs.read(app).applied[0].second, "sk-new");  // trimmed by the owner
    EXPECT_FALSE(prefs.read(app).editing);
    // A cancelled edit applies nothing but ends the edit.
    prefs.update(app, [&](Prefs& p, ui::Context<Prefs>& cx) { start_field_edit(p, font, "x", false, pw, cx); });
    pw.draw();
    pw.key_down(*ui::Keystroke::parse("escape"));
    // The cancel does reach the owner as an entry without a text, so the owner has to tell it from
    // a commit of an empty text.
    ASSERT_EQ(prefs.read(app).applied.size(), 2u);
    EXPECT_FALSE(prefs.read(app).applied[1].second);
    EXPECT_FALSE(prefs.read(app).editing);
}

TEST(PrefFieldTest, DebugTextsNameTheRowAndQuoteTheProvider) {
    struct Case {
        PrefField field;
        std::string_view text;
    };
    const Case cases[] = {
        {PrefField::of(PrefFieldKind::UiFont), "UiFont"},
        {PrefField::of(PrefFieldKind::Shell), "Shell"},
        {PrefField::provider(PrefFieldKind::Model, "custom-1"), "Model(\"custom-1\")"},
        {PrefField::provider(PrefFieldKind::Key, "a\"b"), "Key(\"a\\\"b\")"},
        {PrefField::provider(PrefFieldKind::Name, "a\\b"), "Name(\"a\\\\b\")"},
        {PrefField::provider(PrefFieldKind::BaseUrl, "a\nb"), "BaseUrl(\"a\\nb\")"},
        {PrefField::provider(PrefFieldKind::SmallModel, std::string("a\x01" "b")), "SmallModel(\"a\\u{1}b\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_text(c.field), c.text);
    // Rows of two providers differ; the settings rows have no provider to differ by.
    EXPECT_NE(PrefField::provider(PrefFieldKind::Model, "a"), PrefField::provider(PrefFieldKind::Model, "b"));
    // A provider stored with a settings row is ignored when rows are compared, so both values name
    // the same row.
    EXPECT_EQ(PrefField::of(PrefFieldKind::UiFont), (PrefField{PrefFieldKind::UiFont, "ignored"}));
}

}  // namespace
}  // namespace workspace
