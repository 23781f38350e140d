/*
 * Lays out the shell's root view: menu bar, a floor filling the space left, and toasts. The
 * constructor makes the child views; attach must follow once a window exists, to keep the theme in
 * step with its appearance.
 */
#include "app/shell/root.hpp"

#include "app/shell/launch.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"

namespace shell {

ShellRoot::ShellRoot(ui::Context<ShellRoot>& cx) {
    std::vector<ui::Menu> menus;
    // Cloned because the bar takes ownership, while the installed list stays whole for later
    // readers.
    for (const ui::Menu& m : installed_menus(cx.app())) menus.push_back(m.clone());
    menu_bar_ = cx.app().insert_entity(ui::MenuBar(std::move(menus)));
    toasts_ = cx.app().new_entity<toast::Layer>([](ui::Context<toast::Layer>& lcx) { return toast::Layer(lcx); });
}

void ShellRoot::attach(ui::Window& window, ui::Context<ShellRoot>& cx) {
    // Settles the current appearance at once; the handler below covers later changes.
    if (resolve_dark_mode(window.appearance())) cx.app().refresh_windows();
    appearance_ = window.on_appearance_changed([weak = cx.weak_entity()](ui::Window::Appearance a, ui::Window& w, ui::App& app) {
        weak.update(app, [&](ShellRoot& self, ui::Context<ShellRoot>& cx) { self.appearance_changed(a, w, cx); });
    });
}

void ShellRoot::appearance_changed(ui::Window::Appearance appearance, ui::Window&, ui::Context<ShellRoot>& cx) {
    if (resolve_dark_mode(appearance)) cx.app().refresh_windows();
}

ui::AnyElement ShellRoot::render(ui::Window&, ui::Context<ShellRoot>&) {
    const Appearance& a = current_appearance();
    auto root = ui::div().id("shell-root").size_full().flex_col().bg(theme_color(0)).text_color(theme_color(4));
    // Replaces the whole text style, so size and colour must be set after it.
    root.style().text = ui_text_style();
    // A 16-unit UI font gives 14.
    root.style().text.size = a.ui_font.size * 0.875f;
    root.style().text.color = theme_color(4);
    return std::move(root).child(ui::view(menu_bar_)).child(ui::div().id("shell-floor").flex_1()).child(ui::view(toasts_));
}

}  // namespace shell
