#include "app/tip/tip.hpp"

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"

namespace tip {

ui::AnyElement Tip::render(ui::Window&, ui::Context<Tip>&) {
    // The inverse of the page: strong text's colour as the fill, the accent text's as the text.
    return ui::div()
        .px(8)
        .py(4)
        .rounded(8 / 1.13f)  // the design radius 8, as every rounded control draws it
        .shape(2.0f)
        .bg(shell::theme_color(4))
        .text_color(shell::theme_color(8))
        .font(shell::ui_font())
        .text_size(shell::current_appearance().ui_font.size * 0.75f)
        .child(*text_);
}

std::function<ui::AnyElement(ui::Window&, ui::App&)> tip_builder(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    return [shared](ui::Window&, ui::App& app) { return ui::AnyElement(ui::view(app.insert_entity(Tip(shared)))); };
}

}  // namespace tip
