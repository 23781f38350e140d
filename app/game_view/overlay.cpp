// The detail overlay: one section of the detail panel at full length, laid over the whole page.
// It rises in while the page darkens, and closes with its button, a press outside it or Escape.
#include "app/game_view/game_view.hpp"
#include "app/game_kit/panel.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"

namespace game_view {

namespace {
constexpr int kIconClose = 7;
}  // namespace

std::optional<ui::Div> GameView::overlay(ui::Window& window, ui::Context<GameView>& cx) {
    const bool reduced = shell::reduced_motion(cx.app());
    const float p = detail_progress(detail_, cx.app().now(), reduced);
    if (!detail_.open && p <= 0) {
        detail_.section = kNoSection;
        return std::nullopt;
    }
    if (!(detail_.open && p >= 1)) window.request_animation_frame();
    if (detail_.section == kNoSection) return std::nullopt;
    const float e = shell::ease(p);

    ui::Div header = ui::div().flex().flex_row().items_center().gap(6);
    header.child(ui::div().size(ui::px(4)).flex_none().bg(shell::theme_color(35)));
    header.child(ui::div()
                     .flex_grow(1)
                     .flex_shrink(1)
                     .flex_basis(ui::px(0))
                     .min_w(ui::px(0))
                     .text_color(shell::theme_color(13))
                     .child(std::string(section_title(detail_.section))));
    header.child(widgets::icon_button("detail-close", kIconClose, 14, window, cx.app())
                     .on_click(cx.listener([](GameView& g, const ui::ClickEvent&, ui::Window&, ui::Context<GameView>& c) { g.close_detail(c); })));

    std::vector<ui::BoxShadow> outer, inset;
    for (const ui::BoxShadow& s : shell::theme_shadows(4)) (s.inset ? inset : outer).push_back(s);
    const float shift = (1 - e) * 4;
    ui::Div panel = ui::div()
                        .id("detail-panel")
                        .flex()
                        .flex_col()
                        .p(20)
                        .gap(12)
                        .w(ui::relative(0.86f))
                        .h(ui::relative(0.8f))
                        .max_w(ui::px(1100))
                        .font(shell::ui_font())
                        .text_size(widgets::small_text_size())
                        .text_color(shell::theme_color(4))
                        .bg(shell::theme_color(2))
                        .border(1, shell::theme_color(23))
                        .rounded(24.778761f)
                        .shape(2.0f)
                        .shadow(std::move(outer))
                        .overflow_hidden()
                        .opacity(e)
                        .key_context("GameDetail")
                        .track_focus(focus_);
    if (shift != 0) panel.mt(shift).mb(-shift);
    panel.on_key_down([view = cx.weak_entity()](const ui::KeyDownEvent& k, ui::Window& w, ui::App& app) {
        bool consumed = false;
        view.update(app, [&](GameView& g, ui::Context<GameView>& c) { consumed = g.detail_key_down(k.keystroke.key, c); });
        if (consumed) w.stop_propagation();
    });
    // A press inside the panel is not a press outside it.
    panel.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); });
    panel.child(std::move(header))
        .child(detail_body(static_cast<DetailSection>(detail_.section), log_, cx.app().clock().now_ms(), window))
        .child(ui::div().absolute().inset(ui::px(0)).rounded(23.00885f).shape(2.0f).shadow(std::move(inset)));

    const ui::Hsla dim = shell::theme_color(26);
    ui::Div backdrop = ui::div()
                           .id("detail-backdrop")
                           .absolute()
                           .inset(ui::px(0))
                           .flex()
                           .items_center()
                           .justify_center()
                           .bg(dim.with_alpha(dim.a * e));
    if (card_cover_ > 0) backdrop.pr(ui::relative(card_cover_));
    // Only an open overlay takes the pointer: a closing one lets clicks through to the page.
    if (detail_.open) {
        backdrop.block_mouse().on_mouse_down(ui::MouseButton::Left, [view = cx.weak_entity()](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
            view.update(app, [](GameView& g, ui::Context<GameView>& c) { g.close_detail(c); });
        });
    }
    return std::move(backdrop).child(std::move(panel));
}

}  // namespace game_view
