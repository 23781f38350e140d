/*
 * Builds the pieces a settings page is stacked from and returns them as element trees, holding
 * nothing between calls. A page makes its controls first, puts them in rows and hands the finished
 * rows to settings_group, which takes them over and draws the card. Clicks leave through the
 * Action a caller passes in, which is moved into the element's click handler. What is selected or
 * disabled is decided by the arguments of the current call.
 */
#include "app/prefs/rows.hpp"

#include <algorithm>

#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "base/utf8.hpp"
#include "hive/shell/unicode.hpp"

namespace prefs {
namespace {

using shell::theme_color;

constexpr int kText = 4, kMuted = 13, kFaint = 15, kCardFill = 1, kHairline = 22;
constexpr int kChipFill = 32;  // #fffdfb / #2e2b27, the raised pill

ui::Hsla hairline() { return theme_color(kHairline); }

}  // namespace

std::string upper_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // next_scalar moves i past the scalar it reads, so the loop has no step of its own. One scalar
    // can give several: "ß" comes out as "SS", so the reserved size is a first guess and the
    // string may still grow.
    for (std::size_t i = 0; i < text.size();)
        for (char32_t c : hive::shell::upper_case(hive::shell::next_scalar(text, i))) base::append_utf8(out, c);
    return out;
}

ui::AnyElement settings_group(std::string_view title, std::vector<ui::AnyElement> rows) {
    ui::Div card = ui::div()
                       .flex_col()
                       .bg(theme_color(kCardFill))
                       .border(1, hairline())
                       .rounded(widgets::radius(28))
                       .shape(2.0f)
                       .overflow_hidden();
    bool first = true;
    for (auto& row : rows) {
        ui::Div block = ui::div().flex_col();
        // The border sits on a block around the row, so the row's own style is left alone. The
        // first block goes without, since the card's border already closes the top.
        if (!first) block.border_t(1).border_color(hairline());
        first = false;
        card.child(std::move(block).child(std::move(row)));
    }
    return ui::div()
        .flex_col()
        .gap(6)
        .child(ui::div()
                   .px(4)
                   .text_size(widgets::small_text_size())
                   .font_weight(widgets::strong_weight())
                   .text_color(theme_color(kFaint))
                   .child(upper_text(title)))
        .child(std::move(card));
}

ui::Div choice_control(const char* name, std::vector<ChoiceOption> options, ui::Window& window, ui::App& app) {
    ui::Div track = widgets::panel().flex_wrap().border(1, hairline());
    for (std::size_t i = 0; i < options.size(); ++i) {
        ChoiceOption& o = options[i];
        const ui::ElementId id(name, i);
        const widgets::ControlSnapshot c = widgets::control_state(id, o.selected, window, app);
        const float s = c.active;
        // Hover and selection share one ramp: kText is laid over kMuted with the larger of the two
        // as its strength. Hover 0.5 with active 0 gives half strength; active 1 gives full
        // strength whatever the hover is.
        const ui::Hsla text =
            shell::composite_over(theme_color(kMuted), theme_color(kText).with_alpha_scaled(std::max(c.hover, s)));
        ui::Div chip = ui::div()
                           .id(id)
                           .flex_row()
                           .items_center()
                           .gap(6)
                           .h(24)
                           .px(10)
                           .rounded(widgets::radius(12))
                           .shape(2.0f)
                           .cursor(ui::Cursor::PointingHand)
                           .text_size(widgets::control_text_size())
                           .bg(theme_color(kChipFill).with_alpha_scaled(s))
                           .text_color(text);
        if (o.selected) chip.font_weight(widgets::strong_weight());
        // Tests the active value, not o.selected, so the shadow has the same strength as the chip
        // fill above.
        if (s > 0) {
            auto shadows = shell::theme_shadows(1);
            for (auto& sh : shadows) sh.color = sh.color.with_alpha_scaled(s);
            chip.shadow(std::move(shadows));
        }
        // An empty std::function throws when called, so such an option gets no handler.
        if (o.on_select)
            chip.on_click([action = std::move(o.on_select)](const ui::ClickEvent&, ui::Window& w, ui::App& a) { action(w, a); });
        track.child(widgets::track_hover(std::move(chip).child(std::move(o.label)), c, window));
    }
    return track;
}

ui::Div pref_control(const char* name, std::uint64_t index, std::string_view label, Action action) {
    ui::Div d = widgets::field_box(ui::ElementId(name, index)).w(30).px(2).child(std::string(label));
    if (action) {
        d.on_click([action = std::move(action)](const ui::ClickEvent&, ui::Window& w, ui::App& a) { action(w, a); });
    } else {
        d.cursor(ui::Cursor::Default).text_color(theme_color(kFaint));
    }
    return d;
}

ui::Div stepper_control(const char* name, std::string value, Action decrement, Action increment) {
    return ui::div()
        .flex_row()
        .items_center()
        .gap(8)
        .child(pref_control(name, 0, "\u2212", std::move(decrement)))
        .child(ui::div().flex_row().justify_center().min_w(ui::px(32)).text_color(theme_color(kText)).child(std::move(value)))
        .child(pref_control(name, 1, "+", std::move(increment)));
}

}  // namespace prefs
