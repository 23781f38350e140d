/*
 * Checks the keyboard shortcuts from three sides: the table of rows, the texts made from it, and
 * what a pressed key really runs. The first tests compare labels, hints, actions and menus with
 * literal values, under several languages. The last two load the shortcuts into an app, draw a
 * small view, move the focus, draw again and send a keystroke; the view's handlers write to a log
 * that the test compares whole. Rows are counted too, so adding one means changing the totals
 * here.
 */
#include <gtest/gtest.h>

#include "app/shell/keys.hpp"
#include "app/shell/texts.hpp"
#include "base/json.hpp"
#include "ui/window/window.hpp"

namespace shell {
namespace {

// Puts the language back to 0 when a test ends. A failed ASSERT returns from the test at once,
// which would skip a plain set_language(0) at the end and leave later tests in another language.
struct LanguageGuard {
    ~LanguageGuard() { set_language(0); }
};

// The last piece is the key, even when it is a dash: "ctrl--" is ctrl and "-", shown as "Ctrl+-".
// A piece that is no known modifier stays as written with no plus, so "cmd-k" gives "cmdK". A key
// with no label of its own goes to upper case, as "left" becomes "LEFT".
TEST(KeystrokeLabel, ShowsModifiersAndKeysAsTheMenusDo) {
    const std::pair<const char*, const char*> cases[] = {
        {"secondary-,", "Ctrl+,"},
        {"alt-shift-tab", "Alt+Shift+Tab"},
        {"secondary-alt-shift-c", "Ctrl+Alt+Shift+C"},
        {"shift-up", "Shift+↑"},
        {"shift-down", "Shift+↓"},
        {"escape", "Esc"},
        {"alt-escape", "Alt+Esc"},
        {"shift-pageup", "Shift+PgUp"},
        {"shift-pagedown", "Shift+PgDn"},
        {"secondary-backspace", "Ctrl+Backspace"},
        {"secondary-delete", "Ctrl+Delete"},
        {"enter", "Return"},
        {"space", "Space"},
        {"ctrl-shift-home", "Ctrl+Shift+Home"},
        {"control-end", "Ctrl+End"},
        {"ctrl--", "Ctrl+-"},
        {"cmd-k", "cmdK"},
        {"left", "LEFT"},
        {"f3", "F3"},
        {"secondary-q", "Ctrl+Q"},
        {"ß", "SS"},  // full Unicode upper case
        {"--x", "X"},  // empty modifier pieces are skipped
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(keystroke_label(in), out) << in;
}

// An action may have several rows and binding_for gives the first, so the order of the table
// decides the answer.
TEST(KeyBindings, TableLookupsFindTheFirstRow) {
    ASSERT_EQ(key_binding_rows().size(), 49u);
    struct Case {
        const char* action;
        const char* keystroke;  // nullptr: no row
    };
    const Case cases[] = {
        {"workspace::FocusSearch", "secondary-f"},  // never the hidden row 17
        {"workspace::NextTerminal", "alt-tab"},     // not the hidden ctrl-tab
        {"workspace::CloseTerminal", "secondary-w"},
        {"workspace::CancelSwitcher", "escape"},
        {"terminal::ScrollToTop", "ctrl-shift-home"},
        {"bees::Quit", "secondary-q"},
        {"workspace::OpenLogin", nullptr},
        {"workspace::OpenProfile", nullptr},
        {"bees::DevToasts", nullptr},
        {"nothing::AtAll", nullptr},
    };
    for (const Case& c : cases) {
        const KeyBindingRow* r = binding_for(c.action);
        if (!c.keystroke) {
            EXPECT_EQ(r, nullptr) << c.action;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.action;
        EXPECT_EQ(r->keystroke, c.keystroke) << c.action;
    }
    // Compares addresses: the settings row must be the first element itself, so key_binding_rows()
    // has to hand out the same storage on each call.
    EXPECT_EQ(settings_binding(), &key_binding_rows()[0]);
    // The hints show the Ctrl+Shift form where there is one: it works in a terminal too.
    EXPECT_EQ(toggle_card_binding()->keystroke, "ctrl-shift-j");
    // keystroke_hint may choose another row than binding_for: CloseTerminal is looked up above as
    // secondary-w, yet its hint is Ctrl+Shift+W. An action without such a form keeps its plain
    // one, like F2, and an unknown action gives an empty text.
    const std::pair<const char*, const char*> hints[] = {
        {"workspace::OpenProject", "Ctrl+Shift+O"}, {"workspace::NewTerminal", "Ctrl+Shift+T"},
        {"workspace::CloseTerminal", "Ctrl+Shift+W"}, {"workspace::ToggleTerminal", "Ctrl+Shift+J"},
        {"workspace::FocusSearch", "Ctrl+Shift+P"}, {"bees::Quit", "Ctrl+Shift+Q"},
        {"workspace::OpenSettings", "Ctrl+,"}, {"workspace::NextTerminal", "Alt+Tab"},
        {"workspace::PrevTerminal", "Alt+Shift+Tab"},
        {"terminal::Copy", "Ctrl+Shift+C"}, {"file_tree::Rename", "F2"}, {"nothing::AtAll", ""},
    };
    for (const auto& [action, shown] : hints) EXPECT_EQ(keystroke_hint(action), shown) << action;
    // Every row's keystroke is one the toolkit reads, and its binding carries its context.
    const auto bindings = default_bindings();
    // Fatal on a mismatch, since the loop uses one index for both lists: binding i must come from
    // row i.
    ASSERT_EQ(bindings.size(), 49u);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const KeyBindingRow& r = key_binding_rows()[i];
        EXPECT_EQ(bindings[i].action->name(), r.action()->name());
        EXPECT_EQ(bindings[i].context.has_value(), r.context.has_value());
        if (r.context) EXPECT_EQ(*bindings[i].context, *r.context);
    }
}

// The registry builds an action from its name and an optional JSON value. There are 49 rows but 39
// names, and each row's name must build, so some actions own more than one row.
TEST(KeyBindings, EveryActionBuildsFromItsNameWhateverValueComesWithIt) {
    ui::ActionRegistry registry;
    register_actions(registry);
    EXPECT_EQ(registry.names().size(), 39u);
    // A number, an object and a JSON null must neither stop the build nor change the action built.
    // The null pointer tried after them is a separate input: no value at all.
    const base::Json values[] = {base::Json(3), base::Json::object({{"a", 1}}), base::Json()};
    for (const KeyBindingRow& r : key_binding_rows()) {
        const std::string name(r.action()->name());
        for (const base::Json& v : values) {
            auto built = registry.build(name, &v);
            ASSERT_TRUE(built.has_value()) << name;
            EXPECT_TRUE((*built)->partial_eq(*r.action()));
        }
        EXPECT_TRUE(registry.build(name, nullptr).has_value());
    }
}

// Language 7 has no texts of its own here and must read as English, like 0. The menus are built
// anew after each language change, because their texts belong to the build.
TEST(Menus, TitlesAndItemsFollowTheLanguageOfTheirBuild) {
    LanguageGuard guard;
    struct Case {
        std::uint8_t language;
        const char* file;
        const char* view;
        const char* quit;
        const char* toggle;
    };
    const Case cases[] = {
        {0, "File", "View", "Quit NuvrinCode", "Toggle Terminal Card"},
        {1, "文件", "视图", "退出 NuvrinCode", "开关终端卡"},
        {2, "ファイル", "表示", "NuvrinCodeを終了", "ターミナルカードを切り替え"},
        {7, "File", "View", "Quit NuvrinCode", "Toggle Terminal Card"},
    };
    for (const Case& c : cases) {
        set_language(c.language);
        const auto menus = build_menus();
        ASSERT_EQ(menus.size(), 3u);
        EXPECT_EQ(menus[0].title, "NuvrinCode");
        EXPECT_EQ(menus[1].title, c.file);
        EXPECT_EQ(menus[2].title, c.view);
        ASSERT_EQ(menus[0].items.size(), 3u);
        EXPECT_EQ(menus[0].items[1].kind, ui::MenuItem::Kind::Separator);
        EXPECT_EQ(menus[0].items[2].label, c.quit);
        ASSERT_EQ(menus[2].items.size(), 8u);
        EXPECT_EQ(menus[2].items[6].kind, ui::MenuItem::Kind::Separator);
        EXPECT_EQ(menus[2].items[7].label, c.toggle);
    }
    set_language(0);
    const auto menus = build_menus();
    std::vector<std::string> file, keys;
    for (const auto& item : menus[1].items) {
        file.push_back(item.label);
        // Reads through the item's action, so a File menu item without one would need a check
        // first.
        keys.push_back(action_keystroke_label(*item.action));
    }
    EXPECT_EQ(file, (std::vector<std::string>{"Open Project…", "New Terminal", "Close Terminal"}));
    EXPECT_EQ(keys, (std::vector<std::string>{"Ctrl+Shift+O", "Ctrl+Shift+T", "Ctrl+Shift+W"}));
    // Menus show the same form as the hints: Quit is secondary-q in the table lookup but
    // Ctrl+Shift+Q here.
    EXPECT_EQ(action_keystroke_label(*menus[0].items[2].action), "Ctrl+Shift+Q");
    EXPECT_EQ(action_keystroke_label(*menus[2].items[7].action), "Ctrl+Shift+J");
    EXPECT_EQ(action_keystroke_label(*menus[0].items[0].action), "Ctrl+,");
}

TEST(KeyBindings, GroupsAndLabelsFollowTheLanguage) {
    LanguageGuard guard;
    set_language(2);
    EXPECT_EQ(key_group_text(4), "ターミナル編集");
    EXPECT_EQ(binding_for("file_tree::RevealInFinder")->label(), "ファイルマネージャーで表示");
    set_language(1);
    EXPECT_EQ(key_group_text(0), "通用");
    set_language(0);
    EXPECT_EQ(key_group_text(5), "Files");
    // FindNext is labelled as the earlier match and FindPrev as the later one; these two lines
    // catch a swap of the labels.
    EXPECT_EQ(binding_for("terminal::FindNext")->label(), "Find Earlier Match");
    EXPECT_EQ(binding_for("terminal::FindPrev")->label(), "Find Later Match");
}

// The same keystroke reaches the copy of whichever view has the focus.
struct Panes : ui::View<Panes> {
    ui::FocusHandle terminal, reader;
    // Owned by the test, and must be set before a key is sent: the handlers write through it
    // unchecked.
    std::vector<std::string>* log;
    ui::AnyElement render(ui::Window&, ui::Context<Panes>&) {
        // The context and the tracked focus sit on the same element, so focusing the handle is
        // what makes the pane's context apply to a key.
        auto pane = [&](const char* id, const char* context, const ui::FocusHandle& focus) {
            return ui::div().id(id).key_context(context).track_focus(focus).w(100).h(50);
        };
        return ui::div()
            .id("root")
            .size_full()
            .child(pane("terminal", "Terminal", terminal)
                       .on_action<actions::terminal::Copy>([this](const auto&, ui::Window&, ui::App&) { log->push_back("terminal copy"); })
                       .on_action<actions::terminal::SelectAll>([this](const auto&, ui::Window&, ui::App&) { log->push_back("terminal all"); }))
            .child(pane("reader", "Reader", reader)
                       .on_action<actions::reader::Copy>([this](const auto&, ui::Window&, ui::App&) { log->push_back("reader copy"); })
                       .on_action<actions::reader::SelectAll>([this](const auto&, ui::Window&, ui::App&) { log->push_back("reader all"); }));
    }
};

// Both panes use ctrl-shift-c and ctrl-shift-a, and the context of the focused pane decides
// between them. With the terminal focused the log must be exactly "terminal copy"; with no focus
// neither context holds and the log stays empty.
TEST(KeyBindings, ContextsDecideWhichCopyAKeystrokeRuns) {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::keymap(app).add(default_bindings());
    std::vector<std::string> log;
    Panes initial;
    initial.log = &log;
    auto panes = app.insert_entity(std::move(initial));
    ui::Window window(app, ui::WindowOptions{{400, 300}}, panes);
    window.draw();
    const auto& p = panes.read(app);
    struct Case {
        const ui::FocusHandle* focus;
        const char* keystroke;
        const char* expected;  // nullptr: nothing runs
    };
    const Case cases[] = {
        {&p.terminal, "ctrl-shift-c", "terminal copy"},
        {&p.terminal, "ctrl-shift-a", "terminal all"},
        {&p.reader, "ctrl-shift-c", "reader copy"},
        {&p.reader, "ctrl-shift-a", "reader all"},
        {nullptr, "ctrl-shift-c", nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        if (c.focus) c.focus->focus(window);
        else window.blur();
        // Drawn after the focus moves and before the key, so the key meets a frame built with the
        // new focus.
        window.draw();
        window.key_down(*ui::Keystroke::parse(c.keystroke));
        if (c.expected) EXPECT_EQ(log, (std::vector<std::string>{c.expected})) << c.keystroke;
        else EXPECT_TRUE(log.empty()) << c.keystroke;
    }
}

// A terminal stand-in that records the keys it gets, under a root that handles the workspace's actions.
struct ShellPane : ui::View<ShellPane> {
    ui::FocusHandle terminal;
    std::vector<std::string>* log;
    ui::AnyElement render(ui::Window&, ui::Context<ShellPane>&) {
        auto note = [this](const char* what) {
            return [this, what](const auto&, ui::Window&, ui::App&) { log->push_back(what); };
        };
        return ui::div()
            .id("root")
            .size_full()
            .on_action<actions::workspace::CloseTerminal>(note("close"))
            .on_action<actions::workspace::NewTerminal>(note("new"))
            .on_action<actions::workspace::FocusSearch>(note("search"))
            .on_action<actions::workspace::NextTerminal>(note("next"))
            .on_action<actions::bees::Quit>(note("quit"))
            .child(ui::div()
                       .id("terminal")
                       .key_context("Terminal")
                       .track_focus(terminal)
                       .w(100)
                       .h(50)
                       .on_key_down([this](const ui::KeyDownEvent& e, ui::Window&, ui::App&) {
                           // The "key " prefix tells a raw key from an action that ran: ctrl-w
                           // logs "key ctrl-w" in the terminal but "close" outside it.
                           log->push_back("key " + e.keystroke.unparse());
                       }));
    }
};

TEST(KeyBindings, InATerminalTheShellKeepsItsCtrlKeysAndTheCtrlShiftFormsWorkEverywhere) {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::keymap(app).add(default_keymap());
    std::vector<std::string> log;
    ShellPane initial;
    initial.log = &log;
    auto pane = app.insert_entity(std::move(initial));
    ui::Window window(app, ui::WindowOptions{{400, 300}}, pane);
    window.draw();
    struct Case {
        bool in_terminal;
        const char* keystroke;
        const char* expected;
    };
    // Plain ctrl-w, t, p, f and q must reach the terminal as keys, though ctrl-w, t, p and q run
    // actions outside it. ctrl-tab is different: it runs "next" in both places.
    const Case cases[] = {
        {true, "ctrl-w", "key ctrl-w"},   {true, "ctrl-t", "key ctrl-t"},   {true, "ctrl-p", "key ctrl-p"},
        {true, "ctrl-f", "key ctrl-f"},   {true, "ctrl-q", "key ctrl-q"},   {true, "ctrl-shift-w", "close"},
        {true, "ctrl-shift-t", "new"},    {true, "ctrl-shift-p", "search"}, {true, "ctrl-shift-q", "quit"},
        {true, "ctrl-tab", "next"},       {true, "alt-tab", "next"},        {false, "ctrl-w", "close"},
        {false, "ctrl-t", "new"},         {false, "ctrl-p", "search"},      {false, "ctrl-tab", "next"},
        {false, "ctrl-q", "quit"},
        // The Ctrl+Shift forms the hints show work outside a terminal too.
        {false, "ctrl-shift-w", "close"}, {false, "ctrl-shift-t", "new"}, {false, "ctrl-shift-p", "search"},
        {false, "ctrl-shift-q", "quit"},
    };
    for (const Case& c : cases) {
        log.clear();
        // Without focus the root's handlers still run, unlike the pane handlers of the test above,
        // whose bindings need a context.
        if (c.in_terminal) pane.read(app).terminal.focus(window);
        else window.blur();
        window.draw();
        window.key_down(*ui::Keystroke::parse(c.keystroke));
        // One entry and no more: a key that ran an action must not also reach the terminal's key
        // handler.
        EXPECT_EQ(log, (std::vector<std::string>{c.expected})) << c.keystroke << (c.in_terminal ? " in the terminal" : "");
    }
}

}  // namespace
}  // namespace shell
