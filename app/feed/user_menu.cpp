/*
 * Builds one menu row for a feed::Chip: an icon, a label that takes the spare width, and a hint
 * when there is one. A click travels through the chip's listener to activate_menu_item with the
 * row's action code, so the row itself knows nothing of what the action does.
 */
#include "app/feed/user_menu.hpp"

#include "app/feed/chip.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"

namespace account_views {

namespace {
// Indexes into the theme's colours, looked up on each render.
constexpr int kText = 4, kRowHover = 17, kFaint = 15;
}

// The index becomes part of the element id, so rows of one menu need different ones. The action is
// captured by value because the click comes long after this call has returned.
ui::Div render_user_menu(std::uint64_t index, std::uint8_t icon, std::string label, std::optional<std::string> hint,
                         std::uint8_t action, ui::Context<feed::Chip>& cx) {
    ui::Div row = ui::div()
                      .id(ui::ElementId("user-menu", index))
                      .flex()
                      .flex_row()
                      .items_center()
                      .gap(8)
                      .h(28)
                      .px(8)
                      .rounded(widgets::radius(8))
                      .shape(2.0f)
                      .cursor(ui::Cursor::PointingHand)
                      .text_size(widgets::control_text_size())
                      .text_color(shell::theme_color(kText))
                      .hover([](ui::StyleEdit s) { s.bg(shell::theme_color(kRowHover)); })
                      .on_click(cx.listener([action](feed::Chip& chip, const ui::ClickEvent&, ui::Window& w,
                                                     ui::Context<feed::Chip>& cx) { chip.activate_menu_item(action, w, cx); }))
                      .child(widgets::icon(icon, 16, shell::theme_color(kFaint)))
                      .child(ui::div()
                                 .flex_1()
                                 .min_w(ui::px(0))
                                 .overflow_x_hidden()
                                 .whitespace_nowrap()
                                 .text_ellipsis()
                                 .child(std::move(label)));
    // The hint never shrinks, while the label has a minimum width of 0; in a narrow menu the label
    // is therefore cut first and the hint stays whole.
    if (hint)
        row.child(ui::div()
                      .flex_none()
                      .whitespace_nowrap()
                      .text_size(widgets::small_text_size())
                      .text_color(shell::theme_color(kFaint))
                      .child(std::move(*hint)));
    return row;
}

}  // namespace account_views
