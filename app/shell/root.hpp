#pragma once
// The window's root view until the workspace takes over: the menu strip over an empty floor.
// It keeps the theme in step with the window's light or dark appearance.
#include "app/toast/layer.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/keymap/menu_bar.hpp"
#include "ui/window/window.hpp"

namespace shell {

class ShellRoot : public ui::View<ShellRoot> {
public:
    explicit ShellRoot(ui::Context<ShellRoot>& cx);
    // Follows the window's appearance from now on.
    void attach(ui::Window& window, ui::Context<ShellRoot>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<ShellRoot>& cx);
    const ui::Entity<ui::MenuBar>& menu_bar() const { return menu_bar_; }
    // The window's toast stack, drawn over everything else.
    const ui::Entity<toast::Layer>& toasts() const { return toasts_; }

private:
    void appearance_changed(ui::Window::Appearance appearance, ui::Window& window, ui::Context<ShellRoot>& cx);

    ui::Entity<ui::MenuBar> menu_bar_;
    ui::Entity<toast::Layer> toasts_;
    ui::Subscription appearance_;
};

}  // namespace shell
