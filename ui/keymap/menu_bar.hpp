#pragma once
// The application menus drawn by the toolkit: a bar of titles, each opening its items below it
// with their keystroke labels from the keymap; choosing an item dispatches its action to the
// focused element. Embed it with `ui::view(bar)`.
#include <vector>

#include "ui/element/element.hpp"
#include "ui/keymap/keymap.hpp"

namespace ui {

struct MenuBarColors {
    Hsla bar = rgb(0xfffdfb), line = rgb(0xded6c9), text = rgb(0x1e1d1a), muted = rgb(0x8e867b), hover = rgb(0xf1e6cf);
};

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
