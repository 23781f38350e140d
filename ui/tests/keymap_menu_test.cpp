#include <gtest/gtest.h>

#include "ui/keymap/menu_bar.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Open : ActionOf<Open> {
    static constexpr std::string_view kName = "workspace::OpenProject";
};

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
    shell.update(app, [&](Shell& s, Context<Shell>&) { focus = s.focus; });
    focus.focus(w);
    w.draw();
    w.click({15, 10});
    w.draw();
    const Quad* dropdown = nullptr;
    for (const Quad* q : w.scene().all<Quad>())
        if (q->bounds.size.width >= 200 && !q->border_widths.is_zero()) dropdown = q;
    ASSERT_NE(dropdown, nullptr);
    EXPECT_GT(dropdown->bounds.top(), 10);  // below the title
    bar.update(app, [&](MenuBar& b, Context<MenuBar>&) { EXPECT_EQ(b.open_menu(), 0); });
    EXPECT_EQ(keystroke_menu_label(*keymap(app).keystroke_for(Open{})), "Ctrl+O");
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
