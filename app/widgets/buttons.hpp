#pragma once
// The shared controls every view builds its buttons, tabs, list entries, settings lines and modal
// frames from, so they look and move alike. Builders keep no state and run inside renders; they
// read the theme and the appearance each time. The animated ones keep their hover and active
// springs in a `ControlState` found by element id, and ask for frames only while a spring moves.
//
//     auto tab = tab_button("tab-files", showing_files, window, cx).on_click(cx.listener(&Rail::show_files));
#include <functional>
#include <memory>
#include <string>

#include "app/shell/motion.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace widgets {

// Design radii are drawn 1.13 times smaller.
constexpr float radius(float design) { return design / 1.13f; }
// Interface text sizes and the emphasised weight, from the appearance.
float control_text_size();  // ui font size × 0.875
float small_text_size();    // ui font size × 0.75
std::uint16_t strong_weight();  // ui font weight + 100, at most 900

struct ControlSnapshot {
    std::shared_ptr<shell::ControlState> state;
    float hover = 0;   // [0, 1]
    float active = 0;  // [0, 1]
};

// Steps the control's springs (found by `id` under the current id path, created at `active` the
// first time); call once per control per render, then `track_hover` on its element.
ControlSnapshot control_state(const ui::ElementId& id, bool active, ui::Window& window, ui::App& app);
// Keeps `hovered` of the state up to date; a change notifies the view that drew the control.
ui::Div track_hover(ui::Div element, const ControlSnapshot& control, ui::Window& window);

// The base of the 28-px controls.
ui::Div padded_row(ui::ElementId id);
ui::Div field_box(ui::ElementId id);
// The accent look, or with `quiet` the field look.
ui::Div text_button(const char* name, bool quiet);
// `text_button`'s accent look under any element id.
ui::Div accent_button(ui::ElementId id, bool quiet);
ui::Div secondary_button(const char* name, std::uint64_t index);
ui::Div nav_button(const char* name, std::uint64_t index, bool active, ui::Window& window, ui::App& app);
ui::Div tab_button(const char* name, bool active, ui::Window& window, ui::App& app);
// The tab look under any element id: animated hover and selected levels; callers may override
// its height, padding and label.
ui::Div hover_button(ui::ElementId id, bool selected, ui::Window& window, ui::App& app);
// `icon` indexes the icon table; `icon_token` is the icon's colour token.
ui::Div icon_button(const char* name, int icon, int icon_token, ui::Window& window, ui::App& app);

ui::Div modal_card(ui::Div content, int background_token);
using CloseHandler = std::function<void(const ui::MouseDownEvent&, ui::Window&, ui::App&)>;
// Scrim and card; a left press on the scrim (not on the card) runs `on_close`. While `closing`
// neither takes the pointer: a click during the fade reaches what lies beneath.
ui::AnyElement modal_dialog(const char* scrim_name, float open_amount, bool closing, int background_token, CloseHandler on_close,
                            ui::Div content);

// One settings line: the title (and a description unless it is empty) left, the control right.
ui::AnyElement setting_line(std::string title, std::string description, ui::AnyElement control);
ui::AnyElement dim_setting_line(std::string title, std::string description, ui::AnyElement control);
ui::AnyElement build_setting_line(std::string title, std::optional<std::string> description, ui::AnyElement control,
                                  bool dimmed);
// The control below its texts.
ui::AnyElement stacked_setting(std::string title, std::string description, ui::AnyElement control);
ui::Div small_text(std::string text);
ui::Div value_text(std::string text);

}  // namespace widgets
