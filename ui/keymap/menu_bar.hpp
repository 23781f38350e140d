#pragma once
// The application menus drawn by the toolkit: a bar of titles, each opening its items below it
// with their keystroke labels from the keymap; choosing an item dispatches its action to the
// focused element. Embed it with `ui::view(bar)`.
#include <functional>
#include <string>
#include <vector>

#include "ui/element/element.hpp"
#include "ui/keymap/keymap.hpp"

namespace ui {

struct MenuBarColors {
    Hsla bar = rgb(0xfffdfb), line = rgb(0xded6c9), text = rgb(0x1e1d1a), muted = rgb(0x8e867b), hover = rgb(0xf1e6cf);
};

// What the application decides for every menu bar, asked at each render: the keystroke text of
// an item's action (empty for none) and the colours of the current theme. Without it the bar
// shows the keymap's first keystroke and its own colours.
struct MenuBarLook {
    std::function<std::string(const Action&)> keystroke_text;
    std::function<MenuBarColors()> colors;
};
void set_menu_bar_look(App& app, MenuBarLook look);

class MenuBar : public View<MenuBar> {
public:
    explicit MenuBar(std::vector<Menu> menus, MenuBarColors colors = {}) : menus_(std::move(menus)), colors_(colors) {}
    AnyElement render(Window& window, Context<MenuBar>& cx);
    int open_menu() const { return open_; }
    const std::vector<Menu>& menus() const { return menus_; }

private:
    std::vector<Menu> menus_;
    MenuBarColors colors_;
    int open_ = -1;
};

}  // namespace ui
