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

struct RowDrag {
    std::size_t index;
    std::string label;
};

// The page's render only builds elements; what a click, key or drop changes lives in the named
// methods below, which the elements reach through `cx.listener`.
struct Interactive : ui::View<Interactive> {
    explicit Interactive(ui::Context<Interactive>& cx);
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

private:
    using Cx = ui::Context<Interactive>;
    void increment(const ui::ClickEvent&, ui::Window&, Cx& cx);
    void ask(const ui::ClickEvent&, ui::Window& window, Cx& cx);
    void answered(std::size_t button, ui::Window&, Cx& cx);
    void toggle_popover(const ui::ClickEvent&, ui::Window&, Cx& cx);
    void close_popover(const ui::MouseDownEvent&, ui::Window&, Cx& cx);
    void field_key(const ui::KeyDownEvent& event, ui::Window& window, Cx& cx);
    void scroll_list(ui::ScrollStrategy strategy, const ui::ClickEvent&, ui::Window&, Cx& cx);
    void drag_over(std::size_t row, const ui::DragMoveEvent<RowDrag>& event, ui::Window&, Cx& cx);
    void drop_row(std::size_t row, const RowDrag& drag, ui::Window&, Cx& cx);
    void increment_action(const Increment&, ui::Window&, Cx& cx);
    void reset_action(const ResetCount&, ui::Window&, Cx& cx);
    void jump_action(const JumpToMiddle&, ui::Window&, Cx& cx);

    ui::Div menu_row();
    ui::Div buttons_card(Cx& cx);
    ui::Div text_card(ui::Window& window, Cx& cx);
    ui::Div list_card(Cx& cx);
    ui::Div reorder_card(Cx& cx);
};

}  // namespace gallery
