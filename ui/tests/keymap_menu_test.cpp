/*
 * Drives a MenuBar through a real window: a click on a title opens its menu, and a click on an
 * item, a press outside or Escape closes it. The bar sits inside a Shell view whose counters show
 * which actions and keys got past the bar. Later tests cover the texts and colours the application
 * supplies, when cached views pick them up, and the notice sent when a window closes.
 */
#include <gtest/gtest.h>

#include "ui/keymap/menu_bar.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Open : ActionOf<Open> {
    static constexpr std::string_view kName = "workspace::OpenProject";
};

// Holds the focus and counts what reaches it: opened rises when the menu's action is dispatched to
// it, escapes when an Escape key press is not taken by the menu first. The bar must be set before
// the first render, which embeds it.
struct Shell : View<Shell> {
    Entity<MenuBar> bar;
    FocusHandle focus;
    int opened = 0;
    int escapes = 0;
    AnyElement render(Window&, Context<Shell>& cx) {
        return div()
            .track_focus(focus)
            .on_key_down(cx.listener([](Shell& s, const KeyDownEvent& e, Window&, Context<Shell>&) {
                if (e.keystroke.key == "escape") ++s.escapes;
            }))
            .size_full()
            .flex_col()
            .on_action<Open>(cx.listener([](Shell& s, const Open&, Window&, Context<Shell>&) { ++s.opened; }))
            .child(view(bar));
    }
};

TEST(MenuBar, ItemsShowTheirKeystrokesAndDispatchTheirActions) {
    base::FakeClock clock;
    App app{clock, 1};
    keymap(app).add(KeyBinding::of<Open>("secondary-o"));
    std::vector<Menu> menus;
    menus.push_back(Menu{"File", {}});
    menus.back().items.push_back(MenuItem::of("Open Project…", std::make_unique<Open>()));
    auto bar = app.insert_entity(MenuBar(std::move(menus)));
    Shell s0;
    s0.bar = bar;
    auto shell = app.insert_entity(std::move(s0));
    Window w(app, WindowOptions{{400, 300}}, shell);
    FocusHandle focus;
    // The handle is copied out of the entity so that it can be focused from here; the shell tracks
    // this same handle in its render.
    shell.update(app, [&](Shell& s, Context<Shell>&) { focus = s.focus; });
    focus.focus(w);
    w.draw();
    w.click({15, 10});
    w.draw();
    const Quad* dropdown = nullptr;
    // The dropdown has no name in the scene, so it is recognised by its look: at least 200 wide
    // and with a border. The last match wins.
    for (const Quad* q : w.scene().all<Quad>())
        if (q->bounds.size.width >= 200 && !q->border_widths.is_zero()) dropdown = q;
    ASSERT_NE(dropdown, nullptr);
    EXPECT_GT(dropdown->bounds.top(), 10);  // below the title
    bar.update(app, [&](MenuBar& b, Context<MenuBar>&) { EXPECT_EQ(b.open_menu(), 0); });
    EXPECT_EQ(keystroke_menu_label(*keymap(app).keystroke_for(Open{})), "Ctrl+O");
    // The offset of (20, 12) from the dropdown's corner lands on its first and only item. Choosing
    // it runs the action and closes the menu, so open_menu goes from index 0 to -1, which means
    // none is open.
    w.click(dropdown->bounds.origin + Point{20, 12});
    int opened = 0;
    shell.update(app, [&](Shell& s, Context<Shell>&) { opened = s.opened; });
    EXPECT_EQ(opened, 1);
    bar.update(app, [&](MenuBar& b, Context<MenuBar>&) { EXPECT_EQ(b.open_menu(), -1); });
    // Pressing outside an open menu closes it without choosing.
    w.draw();
    w.click({15, 10});
    w.draw();
    w.click({300, 250});
    bar.update(app, [&](MenuBar& b, Context<MenuBar>&) { EXPECT_EQ(b.open_menu(), -1); });
    shell.update(app, [&](Shell& s, Context<Shell>&) { opened = s.opened; });
    EXPECT_EQ(opened, 1);
}

TEST(MenuBar, EscapeClosesTheOpenMenuWhereverTheFocusIs) {
    base::FakeClock clock;
    App app{clock, 1};
    std::vector<Menu> menus;
    menus.push_back(Menu{"File", {}});
    menus.back().items.push_back(MenuItem::of("Open Project…", std::make_unique<Open>()));
    auto bar = app.insert_entity(MenuBar(std::move(menus)));
    Shell s0;
    s0.bar = bar;
    auto shell = app.insert_entity(std::move(s0));
    Window w(app, WindowOptions{{400, 300}}, shell);
    FocusHandle focus;
    shell.update(app, [&](Shell& s, Context<Shell>&) { focus = s.focus; });
    focus.focus(w);
    w.draw();
    w.click({15, 10});
    w.draw();
    bar.update(app, [&](MenuBar& b, Context<MenuBar>&) { EXPECT_EQ(b.open_menu(), 0); });
    const Keystroke escape = *Keystroke::parse("escape");
    // The focus is on the shell, not on the menu, yet the open menu gets the key first and keeps
    // it from the shell's key listener.
    w.key_down(escape);
    bar.update(app, [&](MenuBar& b, Context<MenuBar>&) { EXPECT_EQ(b.open_menu(), -1); });
    int escapes = 0;
    shell.update(app, [&](Shell& s, Context<Shell>&) { escapes = s.escapes; });
    EXPECT_EQ(escapes, 0);  // the menu took it
    // With the menu closed, Escape goes on to the focused element as before.
    w.draw();
    w.key_down(escape);
    shell.update(app, [&](Shell& s, Context<Shell>&) { escapes = s.escapes; });
    EXPECT_EQ(escapes, 1);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The application decides keystroke texts and colours, and a refresh of every view shows a change.
TEST(MenuBar, TakesItsKeystrokeTextsAndColoursFromTheApplicationAtEachRender) {
    base::FakeClock clock;
    App app{clock, 1};
    keymap(app).add(KeyBinding::of<Open>("secondary-o"));
    std::vector<Menu> menus;
    menus.push_back(Menu{"File", {}});
    menus.back().items.push_back(MenuItem::of("Open Project…", std::make_unique<Open>()));
    auto bar = app.insert_entity(MenuBar(std::move(menus)));
    Shell s0;
    s0.bar = bar;
    auto shell = app.insert_entity(std::move(s0));
    Window w(app, WindowOptions{{400, 300}}, shell);
    Hsla bar_color = rgb(0x123456);
    // The look is two callbacks: one turns an action into its keystroke text, the other returns
    // the colours. The second reads bar_color by reference, so a later change is seen the next
    // time it is called.
    set_menu_bar_look(app, {[](const Action& a) { return std::string(a.name()) + " key"; }, [&] {
                               MenuBarColors c;
                               c.bar = bar_color;
                               return c;
                           }});
    w.draw();
    w.click({15, 10});
    w.draw();
    bool found_bar = false;
    for (const Quad* q : w.scene().all<Quad>()) found_bar |= q->fill.color == bar_color;
    EXPECT_TRUE(found_bar);

    // A cached view does not see a new colour until every view is refreshed.
    bar_color = rgb(0x654321);
    // The render count tells the two refreshes apart. w.refresh draws again but reuses the bar's
    // cached output, so the count stands still and the old colour would remain; refresh_windows
    // makes every view render, and the bar then asks for its colours again.
    const auto renders = w.render_count(bar.id());
    w.refresh();
    w.draw();
    EXPECT_EQ(w.render_count(bar.id()), renders);
    app.refresh_windows();
    w.draw();
    EXPECT_GT(w.render_count(bar.id()), renders);
    found_bar = false;
    for (const Quad* q : w.scene().all<Quad>()) found_bar |= q->fill.color == bar_color;
    EXPECT_TRUE(found_bar);
}

struct Nothing : View<Nothing> {
    AnyElement render(Window&, Context<Nothing>&) { return div(); }
};

TEST(App, WindowClosedObserversRunAfterTheWindowLeftTheList) {
    base::FakeClock clock;
    App app{clock, 1};
    auto v = app.insert_entity(Nothing{});
    std::vector<std::size_t> seen;
    // Each entry is the number of windows left at the moment of the notice. Closing the first of
    // two gives 1 and closing the second gives 0; had the observer run before the removal, the
    // entries would be 2 and 1.
    auto sub = app.on_window_closed([&](App& a) { seen.push_back(a.windows().size()); });
    auto a = std::make_unique<Window>(app, WindowOptions{{10, 10}}, v);
    auto b = std::make_unique<Window>(app, WindowOptions{{10, 10}}, v);
    a.reset();
    b.reset();
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0}));
    sub.reset();
    // Opened after the subscription was dropped and closed at the end of the scope, so this window
    // comes and goes with no observer to tell.
    Window c(app, WindowOptions{{10, 10}}, v);
}

}  // namespace
}  // namespace ui
