#pragma once
// The gallery's interactive page: buttons, a text field with input methods, a list of 100,000
// rows, a popover, rows reordered by dragging, a menu bar whose items dispatch actions, a tooltip.
#include <memory>
#include <string>
#include <vector>

#include "ui/focus/focus.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/keymap/menu_bar.hpp"
#include "ui/list/list.hpp"
#include "ui/window/window.hpp"

namespace gallery {

struct Increment : ui::ActionOf<Increment> {
    static constexpr std::string_view kName = "gallery::Increment";
};
struct ResetCount : ui::ActionOf<ResetCount> {
    static constexpr std::string_view kName = "gallery::ResetCount";
};
struct JumpToMiddle : ui::ActionOf<JumpToMiddle> {
    static constexpr std::string_view kName = "gallery::JumpToMiddle";
};

// Registers the page's actions, binds their keys and gives the menus.
std::vector<ui::Menu> install_interactive_actions(ui::App& app);

struct FieldEditor;

struct Interactive : ui::View<Interactive> {
    Interactive();
    int count = 0;
    std::string last_action;
    std::optional<ui::Entity<ui::MenuBar>> menu_bar;
    bool popover = false;
    std::vector<std::string> rows{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    std::optional<std::size_t> drop_target;
    ui::UniformListScrollHandle list_scroll;
    ui::FocusHandle root_focus, field_focus;
    std::shared_ptr<FieldEditor> editor;
    ui::AnyElement render(ui::Window& window, ui::Context<Interactive>& cx);
};

}  // namespace gallery
