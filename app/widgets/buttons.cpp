/*
 * Builds the program's buttons, modal dialogs and setting lines as elements styled from the
 * current theme. The 28-px family joins row_base with a look whose hover and pressed fills switch
 * at once. The navigation, tab and icon buttons fade instead: control_state steps springs that the
 * window keeps under the element's id, the builder mixes its colours from the amounts, and
 * track_hover writes pointer changes back and asks for another drawing. An id therefore has to
 * stay the same from frame to frame and be unique in its window.
 */
#include "app/widgets/buttons.hpp"

#include <algorithm>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"

namespace widgets {
namespace {

using shell::theme_color;
using shell::theme_shadows;
using ui::Hsla;

// Indices into the theme's colours, named by use. Some uses share an index, such as kStrongText
// and kAccentFill, so changing one constant does not move the other.
constexpr int kStrongText = 4, kSecondaryText = 7, kMutedText = 13, kFaintText = 14;
constexpr int kFieldFill = 9, kFieldHover = 10, kFieldPressed = 11, kHairline = 23, kScrim = 26;
constexpr int kAccentFill = 4, kAccentText = 8, kAccentHover = 6, kAccentPressed = 7;
constexpr int kListHover = 28, kListActive = 29, kTabActive = 32, kIconHover = 17, kIconPressed = 18;

// Scales the alpha the colour already has: 0.5 at an amount of 0.5 becomes 0.25, and an amount of
// 0 hides it.
Hsla at(Hsla c, float amount) { return c.with_alpha_scaled(amount); }

// Works on its own list and fades only the colours, so a shadow keeps its shape while it appears.
std::vector<ui::BoxShadow> shadows_at(int level, float amount) {
    auto list = theme_shadows(level);
    for (auto& s : list) s.color = at(s.color, amount);
    return list;
}

// The layout, radius, text and cursor of the 28-px family.
ui::Div row_base(ui::Div d) {
    // With grow and shrink both 0, a button keeps its own width in a roomy row as well as in a
    // crowded one.
    return std::move(d)
        .flex_row()
        .flex_grow(0)
        .flex_shrink(0)
        .flex_basis(ui::Length())
        .items_center()
        .justify_center()
        .gap(6)
        .h(28)
        .px(12)
        .rounded(radius(20))
        .shape(2.0f)
        .text_size(control_text_size())
        .font_weight(strong_weight())
        .cursor(ui::Cursor::PointingHand);
}

// The field look: fill, strong text, hairline, level 1, and the static hover and pressed fills.
ui::Div field_look(ui::Div d) {
    return std::move(d)
        .bg(theme_color(kFieldFill))
        .text_color(theme_color(kStrongText))
        .border(1, theme_color(kHairline))
        .shadow(theme_shadows(1))
        .hover([](ui::StyleEdit s) { s.bg(theme_color(kFieldHover)); })
        .active([](ui::StyleEdit s) { s.bg(theme_color(kFieldPressed)); });
}

// Has no hairline, unlike the field look, and takes shadow level 2 instead of 1.
ui::Div accent_look(ui::Div d) {
    return std::move(d)
        .bg(theme_color(kAccentFill))
        .text_color(theme_color(kAccentText))
        .shadow(theme_shadows(2))
        .hover([](ui::StyleEdit s) { s.bg(theme_color(kAccentHover)); })
        .active([](ui::StyleEdit s) { s.bg(theme_color(kAccentPressed)); });
}

bool reduced(ui::App& app) { return shell::reduced_motion(app); }

}  // namespace

// A 16 px interface font gives 14 px here and 12 px for the small text.
float control_text_size() { return shell::current_appearance().ui_font.size * 0.875f; }
float small_text_size() { return shell::current_appearance().ui_font.size * 0.75f; }
std::uint16_t strong_weight() {
    // One step of 100 above the interface font, capped at 900: 400 becomes 500, while 850 becomes
    // 900. The sum is an int, hence the cast back.
    return static_cast<std::uint16_t>(std::min<int>(shell::ui_font().weight + 100, 900));
}

ControlSnapshot control_state(const ui::ElementId& id, bool active, ui::Window& window, ui::App& app) {
    const float a = active ? 1.0f : 0.0f;
    // The factory runs only when the window has no state for this id. The active spring starts at
    // its target, so a button that is active when first shown appears so at once instead of fading
    // in.
    auto& state = window.element_state<std::shared_ptr<shell::ControlState>>(id, [&] {
        auto s = std::make_shared<shell::ControlState>();
        s->hover = shell::Spring::at(0, app.now(), shell::Pace::Short);
        s->active = shell::Spring::at(a, app.now(), shell::Pace::Short);
        return s;
    });
    const shell::ControlAmounts amounts = shell::step_control_state(*state, a, window, reduced(app));
    // Clamped because a spring may overshoot and the amounts go on to scale alphas. The state goes
    // along so that track_hover can write to the same object.
    return {state, std::clamp(amounts.hover, 0.0f, 1.0f), std::clamp(amounts.active, 0.0f, 1.0f)};
}

ui::Div track_hover(ui::Div element, const ControlSnapshot& control, ui::Window& window) {
    // A weak pointer, so that the handler does not keep the state alive once the window has
    // dropped it.
    std::weak_ptr<shell::ControlState> weak = control.state;
    // Taken while the element is built, because the handler runs later, when another view or none
    // may be current.
    const ui::EntityId view = window.current_view();
    return std::move(element).on_hover([weak, view](const bool& hovered, ui::Window& w, ui::App& app) {
        auto s = weak.lock();
        // Only a real change goes on, so repeated reports of the same state cause no drawing.
        if (!s || s->hovered == hovered) return;
        s->hovered = hovered;
        // Renders just the view that built the element, or the whole window if it was built
        // outside a view.
        if (view) app.notify(view);
        else w.refresh();
    });
}

ui::Div padded_row(ui::ElementId id) { return row_base(ui::div().id(std::move(id))); }

ui::Div field_box(ui::ElementId id) { return field_look(padded_row(std::move(id))); }

ui::Div text_button(const char* name, bool quiet) { return accent_button(ui::ElementId(name), quiet); }

// Despite the name, a quiet button gets the field look instead of the accent one.
ui::Div accent_button(ui::ElementId id, bool quiet) {
    ui::Div d = row_base(ui::div().id(std::move(id)));
    return quiet ? field_look(std::move(d)) : accent_look(std::move(d));
}

// The index tells apart buttons that share a name, such as those in a list.
ui::Div secondary_button(const char* name, std::uint64_t index) {
    return field_look(row_base(ui::div().id(ui::ElementId(name, index))));
}

ui::Div nav_button(const char* name, std::uint64_t index, bool active, ui::Window& window, ui::App& app) {
    const ui::ElementId id(name, index);
    const ControlSnapshot c = control_state(id, active, window, app);
    // The active fill lies over the hover fill, each as strong as its spring, so moving from one
    // state to the other blends instead of jumping.
    const Hsla fill = shell::composite_over(at(theme_color(kListHover), c.hover), at(theme_color(kListActive), c.active));
    const Hsla text = shell::composite_over(theme_color(kSecondaryText), at(theme_color(kStrongText), c.active));
    ui::Div d = ui::div()
                    .id(id)
                    .cursor(ui::Cursor::PointingHand)
                    .text_size(control_text_size())
                    .h(28)
                    .px(8)
                    .rounded(radius(12))
                    .shape(2.0f)
                    .flex_row()
                    .items_center()
                    .gap(6)
                    .bg(fill)
                    .text_color(text);
    // Tests the spring and not the flag, so the shadow stays while a button that is no longer
    // active fades out.
    if (c.active > 0) d.shadow(shadows_at(8, c.active));
    return track_hover(std::move(d), c, window);
}

ui::Div tab_button(const char* name, bool active, ui::Window& window, ui::App& app) {
    return hover_button(ui::ElementId(name), active, window, app);
}

ui::Div hover_button(ui::ElementId id, bool active, ui::Window& window, ui::App& app) {
    // Reads the id before it is moved into the element below.
    const ControlSnapshot c = control_state(id, active, window, app);
    // The stronger of the two amounts counts: with hover at 0.3 and active at 1 the text stays at
    // 1, so hovering does not change the text of an active tab.
    const Hsla text =
        shell::composite_over(theme_color(kMutedText), at(theme_color(kStrongText), std::max(c.hover, c.active)));
    ui::Div d = ui::div()
                    .id(std::move(id))
                    .cursor(ui::Cursor::PointingHand)
                    .text_size(control_text_size())
                    .h(24)
                    .px(10)
                    .rounded(radius(12))
                    .shape(2.0f)
                    .flex_row()
                    .items_center()
                    .gap(6)
                    .bg(at(theme_color(kTabActive), c.active))
                    .text_color(text);
    // The weight has no steps in between here, so it follows the flag at once while fill, text and
    // shadow follow the spring.
    if (active) d.font_weight(strong_weight());
    if (c.active > 0) d.shadow(shadows_at(1, c.active));
    return track_hover(std::move(d), c, window);
}

ui::Div icon_button(const char* name, int icon_index, int icon_token, ui::Window& window, ui::App& app) {
    // Such a button has no active state, so only its hover amount moves; the pressed fill below is
    // a plain switch. The state and the element must be given the same name.
    const ControlSnapshot c = control_state(name, false, window, app);
    // A fixed square of 24 px, which leaves 4 px on each side of the 16 px icon.
    ui::Div d = ui::div()
                    .id(name)
                    .cursor(ui::Cursor::PointingHand)
                    .w(24)
                    .h(24)
                    .rounded(radius(12))
                    .shape(2.0f)
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .justify_center()
                    .bg(at(theme_color(kIconHover), c.hover))
                    .active([](ui::StyleEdit s) { s.bg(theme_color(kIconPressed)); })
                    .child(icon(icon_index, 16, theme_color(icon_token)));
    return track_hover(std::move(d), c, window);
}

ui::Div modal_card(ui::Div content, int background_token) {
    std::vector<ui::BoxShadow> outer;
    // The card itself carries only the outer shadows of level 4. The overlay goes in as the last
    // child, after the content the caller has already added, so a child added to the returned card
    // would come after the overlay.
    for (const auto& s : theme_shadows(4))
        if (!s.inset) outer.push_back(s);
    return std::move(content)
        .bg(theme_color(background_token))
        .border(1, theme_color(kHairline))
        .rounded(radius(28))
        .shape(2.0f)
        .overflow_hidden()
        .shadow(std::move(outer))
        .child(inset_overlay());
}

ui::AnyElement modal_dialog(const char* scrim_name, float open_amount, bool closing, int background_token, CloseHandler on_close,
                            ui::Div content) {
    const float p = open_amount;
    // The card lies inside the scrim, so without this a left press on the dialog would go on to
    // the scrim's handler and close it.
    ui::Div card = modal_card(std::move(content).opacity(p).on_mouse_down(
                                  ui::MouseButton::Left,
                                  [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); }),
                              background_token);
    // Drawn d lower without changing the space it takes.
    const float d = (1 - p) * 4;
    // The two margins cancel out: at p = 0.25, d is 3, so the card gets 3 above and -3 below.
    // Fully open, d is 0 and the margins stay as the caller set them.
    if (d != 0) card.mt(d).mb(-d);
    ui::Div scrim = ui::div();
    // The scrim is inert while closing but still drawn, its colour and the card's opacity both
    // following open_amount.
    if (closing) scrim.inert();
    return std::move(scrim)
        .id(scrim_name)
        .absolute()
        .w(ui::relative(1))
        .h(ui::relative(1))
        .flex()
        .items_center()
        .justify_center()
        .bg(at(theme_color(kScrim), p))
        .on_mouse_down(ui::MouseButton::Left,
                       [on_close = std::move(on_close)](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
                           // The handler may be empty; a press on the scrim then closes nothing.
                           if (on_close) on_close(e, w, app);
                       })
        .child(std::move(card));
}

ui::AnyElement build_setting_line(std::string title, std::optional<std::string> description, ui::AnyElement control,
                                  bool dimmed) {
    // Dimming changes only the title, its colour here and its weight below. The description and
    // the control look as they do on other lines, so a caller that wants the control disabled has
    // to pass it that way.
    ui::Div title_box = ui::div()
                            .text_size(control_text_size())
                            .text_color(theme_color(dimmed ? kMutedText : kStrongText))
                            .child(std::move(title));
    if (!dimmed) title_box.font_weight(strong_weight());
    // The zero minimum lets this column become narrower than its text, so a long description wraps
    // instead of pushing the control out of the line.
    ui::Div left = ui::div().flex_col().flex_1().min_w(ui::px(0)).gap(2).child(std::move(title_box));
    // Without a description no child is added, so the gap of 2 px does not appear under the title.
    if (description)
        left.child(ui::div().text_size(small_text_size()).text_color(theme_color(kFaintText)).child(std::move(*description)));
    // The control's column is at least 240 px wide and aligned to its end, so controls line up
    // from one setting to the next. The line grows past its 48 px when the text wraps.
    return ui::div()
        .flex_row()
        .items_center()
        .gap(16)
        .px(12)
        .py(10)
        .min_h(ui::px(48))
        .child(std::move(left))
        .child(ui::div().flex().flex_none().justify_end().min_w(ui::px(240)).child(std::move(control)));
}

ui::AnyElement setting_line(std::string title, std::string description, ui::AnyElement control) {
    std::optional<std::string> d;
    // An empty description becomes none, which keeps an empty text row out of the line.
    if (!description.empty()) d = std::move(description);
    return build_setting_line(std::move(title), std::move(d), std::move(control), false);
}

ui::AnyElement dim_setting_line(std::string title, std::string description, ui::AnyElement control) {
    std::optional<std::string> d;
    if (!description.empty()) d = std::move(description);
    return build_setting_line(std::move(title), std::move(d), std::move(control), true);
}

// For a control that needs the full width: it goes below the texts instead of beside them, with 8
// px between them against 2 px between title and description.
ui::AnyElement stacked_setting(std::string title, std::string description, ui::AnyElement control) {
    ui::Div inner = ui::div().flex_col().gap(2).child(ui::div()
                                                          .text_size(control_text_size())
                                                          .font_weight(strong_weight())
                                                          .text_color(theme_color(kStrongText))
                                                          .child(std::move(title)));
    if (!description.empty())
        inner.child(ui::div().text_size(small_text_size()).text_color(theme_color(kFaintText)).child(std::move(description)));
    return ui::div().flex_col().gap(8).px(12).py(10).child(std::move(inner)).child(std::move(control));
}

ui::Div small_text(std::string text) {
    return ui::div().px(4).text_size(small_text_size()).text_color(theme_color(kFaintText)).child(std::move(text));
}

// Unlike small_text it has no side padding, so it lines up with the edge of whatever holds it.
ui::Div value_text(std::string text) {
    return ui::div().text_size(control_text_size()).text_color(theme_color(kMutedText)).child(std::move(text));
}

}  // namespace widgets
