#pragma once
// The box the git bar's popovers (the people list, the branch picker) are built in.
#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"

namespace git_ui {

// A 380-px column with 6 px of padding and `gap` between its children on the popover surface.
// It holds the keyboard through `focus` under its own `key_context`: keys go to `key_down`, and
// a press outside it runs `dismiss`.
template <class V>
ui::Div popover_box(const char* id, const char* key_context, const ui::FocusHandle& focus, float gap,
                    void (*key_down)(V&, const ui::KeyDownEvent&, ui::Window&, ui::Context<V>&),
                    void (*dismiss)(V&, ui::Context<V>&), ui::Context<V>& cx) {
    return widgets::popover_surface(
        ui::div()
            .id(id)
            .key_context(key_context)
            .track_focus(focus)
            .on_key_down(cx.listener(key_down))
            .on_mouse_down_out(cx.listener([dismiss](V& v, const ui::MouseDownEvent&, ui::Window&, ui::Context<V>& c) { dismiss(v, c); }))
            .w(ui::px(380))
            .flex_col()
            .p(6)
            .gap(gap)
            .font(shell::ui_font()));
}

}  // namespace git_ui
