/*
 * Draws the menu titles in a row and, under the open one, a floating list of its items. The index
 * `open_` is the only state: the listeners change it and call notify, and the next render builds
 * or omits the list accordingly. Choosing an item closes the list and then dispatches a clone of
 * its action through the window. Colours and keystroke texts come from the app-wide look if one is
 * set, else from the bar and the keymap.
 */
#include "ui/keymap/menu_bar.hpp"

#include "ui/overlay/overlay.hpp"
#include "ui/window/window.hpp"

namespace ui {

void set_menu_bar_look(App& app, MenuBarLook look) { app.set_global(std::move(look)); }

AnyElement MenuBar::render(Window&, Context<MenuBar>& cx) {
    // The look may be absent, and either of its functions may be empty, so each has its own
    // fallback.
    const MenuBarLook* look = cx.app().try_global<MenuBarLook>();
    const MenuBarColors c = look && look->colors ? look->colors() : colors_;
    auto keystroke_text = [&](const Action& action) -> std::string {
        if (look && look->keystroke_text) return look->keystroke_text(action);
        const auto ks = keymap(cx.app()).keystroke_for(action);
        return ks ? keystroke_menu_label(*ks) : std::string();
    };
    auto bar = div().id("menu-bar").flex_row().gap(2).px(6).py(3).bg(c.bar).border(1, c.line).text_color(c.text);
    for (std::size_t m = 0; m < menus_.size(); ++m) {
        // No index equals -1, so in that state no title is highlighted and no list is built.
        const bool open = open_ == static_cast<int>(m);
        auto title = div()
                         .id(ElementId("menu", m))
                         .px(10)
                         .py(4)
                         .rounded(4)
                         .bg(open ? c.hover : c.bar)
                         .hover([c](auto s) { s.bg(c.hover); })
                         .on_click(cx.listener([m](MenuBar& self, const ClickEvent&, Window&, Context<MenuBar>& cx) {
                             self.open_ = self.open_ == static_cast<int>(m) ? -1 : static_cast<int>(m);
                             cx.notify();
                         }))
                         .child(menus_[m].title);
        auto holder = div().flex_col().child(std::move(title));
        if (open) {
            auto items = div()
                             .id("menu-items")
                             .flex_col()
                             .py(4)
                             .min_w(200)
                             .bg(c.bar)
                             .border(1, c.line)
                             .rounded(6)
                             .on_mouse_down_out(cx.listener([](MenuBar& self, const MouseDownEvent&, Window&, Context<MenuBar>& cx) {
                                 self.open_ = -1;
                                 cx.notify();
                             }));
            for (std::size_t i = 0; i < menus_[m].items.size(); ++i) {
                const MenuItem& item = menus_[m].items[i];
                if (item.kind == MenuItem::Kind::Separator) {
                    items.child(div().h(1).my(4).bg(c.line));
                    continue;
                }
                // The rows below dereference the action, so an item without one must not get past
                // this point.
                if (item.kind != MenuItem::Kind::Action || !item.action) continue;
                // The listener holds its own clone, so it does not depend on `menus_` staying
                // unchanged. A shared pointer keeps the lambda copyable, which a unique pointer
                // would not.
                std::shared_ptr<const Action> action(item.action->boxed_clone());
                items.child(div()
                                .id(ElementId("menu-item", i))
                                .flex_row()
                                .justify_between()
                                .gap(24)
                                .px(12)
                                .py(4)
                                .hover([c](auto s) { s.bg(c.hover); })
                                .on_click(cx.listener([action](MenuBar& self, const ClickEvent&, Window& w, Context<MenuBar>& cx) {
                                    // The menu is marked closed before the dispatch, so a handler
                                    // of the action that asks `open_menu()` already gets -1.
                                    self.open_ = -1;
                                    cx.notify();
                                    w.dispatch_action(*action);
                                }))
                                .child(item.label)
                                .child(div().text_color(c.muted).child(keystroke_text(*item.action))));
            }
            holder.child(deferred(AnyElement(anchored().offset({0, 3}).child(std::move(items)))).with_priority(100));
            // Escape closes the open menu wherever the keyboard focus is.
            auto close = cx.listener([](MenuBar& self, const KeyDownEvent& e, Window& w, Context<MenuBar>& cx) {
                // Escape with a modifier, and any other key, returns before `stop_propagation` and
                // so goes on to other listeners.
                if (e.keystroke.key != "escape" || e.keystroke.modifiers.any()) return;
                self.open_ = -1;
                cx.notify();
                w.stop_propagation();
            });
            // The canvas paints nothing; it exists for its first callback, which registers the key
            // listener. Window key listeners are rebuilt every frame, so the registration has to
            // be repeated while the menu is open, and it lapses once a frame is built without this
            // child.
            holder.child(canvas([close](Bounds, Window& w, App&) { w.on_window_key_down(close); }, [](Bounds, Window&, PaintContext&) {}));
        }
        bar.child(std::move(holder));
    }
    return bar;
}

}  // namespace ui
