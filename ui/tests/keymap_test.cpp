/*
 * Follows a keystroke from its text form to an action or a plain key event. The first tests use
 * the parser, keymap and action registry alone; the later ones draw a small element tree, send it
 * input and compare a log written by the handlers. A press is matched against the keymap along the
 * focus path, and a matching action runs from the focused element outwards. If no handler takes
 * it, the key goes to the key listeners, capture before bubble. Tests that move the focus draw
 * again before pressing keys, so that the path is that of the new frame.
 */
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Copy : ActionOf<Copy> {
    static constexpr std::string_view kName = "terminal::Copy";
};
struct ReaderCopy : ActionOf<ReaderCopy> {
    static constexpr std::string_view kName = "reader::Copy";
};
struct Quit : ActionOf<Quit> {
    static constexpr std::string_view kName = "bees::Quit";
};

TEST(Keystroke, ParsesTheBindingSyntax) {
    struct Case {
        const char* text;
        bool ok;
        Modifiers mods;
        const char* key;
    };
    // The flags stand in the order ctrl, alt, shift and one more that no row sets; "secondary-"
    // sets the same flag as "ctrl-". In "secondary--" the last dash is the key itself, while
    // "ctrl-" has no key left and fails, as do an unknown prefix and an empty text.
    const Case cases[] = {
        {"secondary-,", true, {true, false, false, false}, ","},
        {"alt-shift-tab", true, {false, true, true, false}, "tab"},
        {"secondary-alt-shift-c", true, {true, true, true, false}, "c"},
        {"ctrl-shift-home", true, {true, false, true, false}, "home"},
        {"f3", true, {}, "f3"},
        {"secondary--", true, {true, false, false, false}, "-"},
        {"-", true, {}, "-"},
        {"hyper-x", false, {}, ""},
        {"ctrl-", false, {}, ""},
        {"", false, {}, ""},
    };
    for (const Case& c : cases) {
        auto k = Keystroke::parse(c.text);
        ASSERT_EQ(k.has_value(), c.ok) << c.text;
        if (!k) continue;
        EXPECT_EQ(k->modifiers, c.mods) << c.text;
        EXPECT_EQ(k->key, c.key) << c.text;
    }
    EXPECT_EQ(keystroke_menu_label(*Keystroke::parse("secondary-alt-shift-c")), "Ctrl+Alt+Shift+C");
    EXPECT_FALSE(KeyBinding::make("nonsense-", std::make_unique<Quit>()).has_value());
}

TEST(Keymap, FirstMatchWinsAndContextsMustBeOnThePath) {
    Keymap km;
    km.add(KeyBinding::of<Copy>("ctrl-shift-c", "Terminal"));
    km.add(KeyBinding::of<ReaderCopy>("ctrl-shift-c", "Reader"));
    km.add(KeyBinding::of<Quit>("secondary-q"));
    km.add(KeyBinding::of<Copy>("secondary-q"));  // shadowed by the row before
    const Keystroke cs = *Keystroke::parse("ctrl-shift-c");
    const std::vector<std::string> reader{"Workspace", "Reader"}, terminal{"Workspace", "Terminal"}, none{"Workspace"};
    // match returns a pointer to the winning row, or null. Paths run from the outermost context
    // inwards. Both rows share this keystroke, so the context on the path decides, although the
    // Terminal row was added first.
    EXPECT_EQ(km.match(cs, reader)->action->name(), "reader::Copy");
    EXPECT_EQ(km.match(cs, terminal)->action->name(), "terminal::Copy");
    EXPECT_EQ(km.match(cs, none), nullptr);
    EXPECT_EQ(km.match(*Keystroke::parse("ctrl-q"), none)->action->name(), "bees::Quit");
    EXPECT_EQ(km.match(*Keystroke::parse("ctrl-shift-q"), none), nullptr);  // modifiers must be exact
    // Copy has two rows, ctrl-shift-c and secondary-q; the lookup by action returns the earlier
    // one.
    EXPECT_EQ(km.keystroke_for(Copy{})->unparse(), "ctrl-shift-c");
}

TEST(Keymap, AContextOnThePathBeatsGlobalBindingsAndMayUnbindTheirKeystroke) {
    Keymap km;
    km.add(KeyBinding::of<Quit>("ctrl-w"));
    km.add(KeyBinding::of<Copy>("ctrl-shift-w"));
    km.add(KeyBinding::of<ReaderCopy>("ctrl-shift-w", "Reader"));  // after the global one, still first on its path
    // This row makes match return null for ctrl-w where "Terminal" is on the path, hiding the
    // global Quit; on the other paths Quit still answers.
    km.add(*KeyBinding::unbind("ctrl-w", "Terminal"));
    EXPECT_FALSE(KeyBinding::unbind("ctrl-", "Terminal").has_value());
    const Keystroke w = *Keystroke::parse("ctrl-w"), sw = *Keystroke::parse("ctrl-shift-w");
    const std::vector<std::string> terminal{"Workspace", "Terminal"}, reader{"Workspace", "Reader"}, none{"Workspace"};
    struct Case {
        const Keystroke* key;
        const std::vector<std::string>* path;
        const char* action;  // none: unbound
    } cases[] = {
        {&w, &none, "bees::Quit"},          {&w, &reader, "bees::Quit"},
        {&w, &terminal, nullptr},           {&sw, &none, "terminal::Copy"},
        {&sw, &terminal, "terminal::Copy"}, {&sw, &reader, "reader::Copy"},
    };
    for (const Case& c : cases) {
        const KeyBinding* b = km.match(*c.key, *c.path);
        if (!c.action) {
            EXPECT_EQ(b, nullptr) << c.key->unparse() << " in " << c.path->back();
            continue;
        }
        ASSERT_NE(b, nullptr) << c.key->unparse() << " in " << c.path->back();
        EXPECT_EQ(b->action->name(), c.action) << c.key->unparse() << " in " << c.path->back();
    }
    // Lookups by action skip the unbinding and still take the first row.
    EXPECT_EQ(km.keystroke_for(Quit{})->unparse(), "ctrl-w");
}

TEST(ActionRegistry, BuildsActionsFromTheirNames) {
    ActionRegistry r;
    r.register_action<Copy>();
    r.register_action<Quit>();
    auto a = r.build("bees::Quit");
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE((*a)->partial_eq(Quit{}));
    EXPECT_FALSE((*a)->partial_eq(Copy{}));
    EXPECT_FALSE(r.build("bees::Nope").has_value());
    // Copy was registered first but comes second: the expected order is alphabetical, not that of
    // registration.
    EXPECT_EQ(r.names(), (std::vector<std::string>{"bees::Quit", "terminal::Copy"}));
}

// A view whose content each test supplies as a closure. render calls it afresh, so the closure can
// read state that changed since the last draw, and it must be set before the first one. In
// Scene{{}, ...} the empty braces initialise the View base.
struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

// Members are destroyed in reverse order, so the window goes first, before the app, the focus
// handles and the log that its listeners reach through this.
struct KeyTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    std::vector<std::string> log;
    FocusHandle pane, editor;
    bool editor_declines = false;
    std::unique_ptr<Window> window;

    // Nests a 50 by 50 editor in a 200 by 100 pane in a root that fills the window, each with its
    // own key context. The root tracks no focus handle, so it never holds the focus, and the tests
    // that focus nothing rely on the draw at the end.
    void SetUp() override {
        keymap(app).add(KeyBinding::of<Copy>("ctrl-shift-c", "Terminal"));
        keymap(app).add(KeyBinding::of<ReaderCopy>("ctrl-shift-c", "Reader"));
        keymap(app).add(KeyBinding::of<Quit>("secondary-q"));
        window = std::make_unique<Window>(app, WindowOptions{{400, 300}}, app.insert_entity(Scene{{}, [this](Window&) {
            return AnyElement(div()
                .id("root")
                .key_context("Workspace")
                .size_full()
                .capture_key_down([this](const KeyDownEvent& e, Window&, App&) { log.push_back("root capture " + e.keystroke.key); })
                .on_key_down([this](const KeyDownEvent& e, Window&, App&) { log.push_back("root bubble " + e.keystroke.key); })
                .on_action<Copy>([this](const Copy&, Window&, App&) { log.push_back("root copy"); })
                .child(div()
                           .id("pane")
                           .key_context("Terminal")
                           .track_focus(pane)
                           .w(200)
                           .h(100)
                           .on_key_down([this](const KeyDownEvent& e, Window& w, App&) {
                               log.push_back("pane " + e.keystroke.key);
                               if (e.keystroke.key == "x") w.stop_propagation();
                           })
                           .on_click([this](const ClickEvent& e, Window&, App&) {
                               log.push_back(e.keyboard ? "pane key click" : fmt::format("pane click {}", e.down.click_count));
                           })
                           .child(div()
                                      .id("editor")
                                      .key_context("Editor")
                                      .track_focus(editor)
                                      .w(50)
                                      .h(50)
                                      .on_action<Copy>([this](const Copy&, Window& w, App&) {
                                          log.push_back("editor copy");
                                          // An action handler uses up its action by default;
                                          // propagate hands it on to the next handler outwards,
                                          // here the root's.
                                          if (editor_declines) w.propagate();
                                      }))));
        }}));
        window->draw();
    }
    void press(const char* k) { window->key_down(*Keystroke::parse(k)); }
};

TEST_F(KeyTest, ActionsGoToTheFocusedElementFirstAndMayDecline) {
    editor.focus(*window);
    window->draw();
    EXPECT_EQ(window->context_stack(), (std::vector<std::string>{"Workspace", "Terminal", "Editor"}));
    // The binding asks for "Terminal", which is on the path although the focused element is the
    // "Editor" inside it. The action still starts at the focused editor, not at the pane that gave
    // the context.
    press("ctrl-shift-c");
    EXPECT_EQ(log, (std::vector<std::string>{"editor copy"}));
    log.clear();
    editor_declines = true;
    press("ctrl-shift-c");
    EXPECT_EQ(log, (std::vector<std::string>{"editor copy", "root copy"}));
}

TEST_F(KeyTest, ABoundKeyThatNoOneHandlesGoesToKeyListeners) {
    pane.focus(*window);
    window->draw();
    press("ctrl-q");  // bound to an action without a handler
    EXPECT_EQ(log, (std::vector<std::string>{"root capture q", "pane q", "root bubble q"}));
    bool quit = false;
    // A handler on the app itself is enough to use up the action, so this time the key listeners
    // stay silent.
    app.on_action("bees::Quit", [&](App&) { quit = true; });
    log.clear();
    press("ctrl-q");
    EXPECT_TRUE(quit);
    EXPECT_TRUE(log.empty());
}

TEST_F(KeyTest, StopPropagationEndsKeyDispatch) {
    pane.focus(*window);
    window->draw();
    press("x");
    EXPECT_EQ(log, (std::vector<std::string>{"root capture x", "pane x"}));
}

TEST_F(KeyTest, BindingsOutsideTheirContextDoNotApply) {
    // Nothing focused: only the root's context is on the path, so the Terminal binding is out
    // and the key goes to the root's listeners as a plain key.
    press("ctrl-shift-c");
    EXPECT_EQ(log, (std::vector<std::string>{"root capture c", "root bubble c"}));
}

TEST_F(KeyTest, WithNothingFocusedKeysAndActionsReachTheRoot) {
    // The row is added after the window was drawn and counts at the next press, without another
    // draw.
    keymap(app).add(KeyBinding::of<Copy>("ctrl-k"));
    press("ctrl-k");
    EXPECT_EQ(log, (std::vector<std::string>{"root copy"}));
    log.clear();
    // The root is not focused, so Enter does not click anything.
    press("enter");
    EXPECT_EQ(log, (std::vector<std::string>{"root capture enter", "root bubble enter"}));
}

TEST_F(KeyTest, KeyboardClicksAreNeverDoubleClicks) {
    pane.focus(*window);
    window->draw();
    // Both mouse clicks hit the same point and the test does not advance the fake clock, so only
    // the key press separates them; the second must still count 1. The point lies in the pane,
    // right of the 50 px editor. Enter passes through the key listeners first and clicks the
    // focused pane afterwards.
    window->click({150, 10});
    press("enter");
    window->click({150, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"pane click 1", "root capture enter", "pane enter", "root bubble enter", "pane key click",
                                             "pane click 1"}));
}

// An editor inside a "Tree" context claims ctrl-backspace: the tree's binding must not run
// while the editor has the focus, a global binding still does, unclaimed keys still bind.
struct Trash : ActionOf<Trash> {
    static constexpr std::string_view kName = "tree::Trash";
};
struct Rename : ActionOf<Rename> {
    static constexpr std::string_view kName = "tree::Rename";
};
struct InnerUndo : ActionOf<InnerUndo> {
    static constexpr std::string_view kName = "editor::Undo";
};

TEST(ClaimedKeys, BindingsOutsideTheClaimingElementYieldToItsListeners) {
    base::FakeClock clock;
    App app{clock, 1};
    std::vector<std::string> log;
    FocusHandle tree, editor;
    keymap(app).add(KeyBinding::of<Trash>("secondary-backspace", "Tree"));
    keymap(app).add(KeyBinding::of<Rename>("f2", "Tree"));
    keymap(app).add(KeyBinding::of<InnerUndo>("secondary-z", "Editor"));
    keymap(app).add(KeyBinding::of<Quit>("secondary-q"));
    app.on_action("bees::Quit", [&](App&) { log.push_back("quit"); });
    // Makes a handler that logs a fixed word; the generic first parameter lets it serve different
    // action types. The word is captured by copy because the parameter is gone once record
    // returns, while log outlives the window.
    auto record = [&](const char* what) { return [&log, what](const auto&, Window&, App&) { log.push_back(what); }; };
    Window window(app, WindowOptions{{300, 200}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div()
            .id("tree")
            .key_context("Tree")
            .track_focus(tree)
            .size_full()
            .on_action<Trash>(record("trash"))
            .on_action<Rename>(record("rename"))
            .child(div()
                       .id("editor")
                       .key_context("Editor")
                       .track_focus(editor)
                       .w(100)
                       .h(20)
                       .claim_keys([](const Keystroke& k) { return k.key == "backspace" || k.key == "q" || k.key == "z"; })
                       .on_action<InnerUndo>(record("undo"))
                       .on_key_down([&](const KeyDownEvent& e, Window& w, App&) {
                           log.push_back("editor " + e.keystroke.unparse());
                           w.stop_propagation();
                       })));
    }}));
    window.draw();
    // The editor's claim looks at the key alone, so backspace, q and z are claimed whatever the
    // modifiers, and f2 is not.
    auto press = [&](const char* k) { window.key_down(*Keystroke::parse(k)); };
    editor.focus(window);
    window.draw();
    press("secondary-backspace");  // claimed: the tree's binding is hidden
    press("f2");                   // not claimed: the tree's binding fires
    press("secondary-q");          // global bindings come first
    press("secondary-z");          // a binding of the claiming element's own context fires
    // Only the first press reaches the key listener, which logs ctrl-backspace because unparse
    // writes "secondary" as ctrl.
    EXPECT_EQ(log, (std::vector<std::string>{"editor ctrl-backspace", "rename", "quit", "undo"}));
    log.clear();
    tree.focus(window);
    window.draw();
    press("secondary-backspace");  // the editor is off the focus path
    EXPECT_EQ(log, (std::vector<std::string>{"trash"}));
}

TEST_F(KeyTest, ModifiersChangedReachesListeners) {
    Modifiers seen;
    int calls = 0;
    // Replaces the fixture's window with one whose single element has no focus handle, so the
    // event must reach it without a focus.
    window = std::make_unique<Window>(app, WindowOptions{{100, 100}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().on_modifiers_changed([&](const ModifiersChangedEvent& e, Window&, App&) {
            seen = e.modifiers;
            ++calls;
        }));
    }}));
    window->draw();
    // Going from no modifiers to shift is a change; the second call repeats the same state and
    // must not reach the listener.
    window->modifiers_changed({false, false, true, false});
    window->modifiers_changed({false, false, true, false});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen.shift);
}

}  // namespace
}  // namespace ui
