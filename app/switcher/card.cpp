/*
 * Places and draws the terminal card that hangs from the floor's upper right corner. place_card is
 * pure arithmetic: it turns the stored fractions and two progress values, maximize and shown, into
 * a rectangle and its looks. render_terminal_card gives it the current progress, steps the
 * content's entrance spring and builds the elements from the result. Their handlers change the
 * Workspace, which a later render reads again. Throughout, the terminal's own box keeps the final
 * size while the card around it moves.
 */
#include "app/switcher/card.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/workspace/agent_icon.hpp"
#include "app/switcher/floor.hpp"

namespace workspace {

namespace {

using shell::theme_color;

constexpr int kCloseIcon = 7, kMaximizeIcon = 8, kMinimizeIcon = 9, kMinusIcon = 10;
// Design radii become box radii by this factor (the smoothed corners).
constexpr float kSmoothed = 0.565f;
// The card's border (from card_surface) and the padding around its terminal.
constexpr float kCardBorder = 1, kCardContentPad = 6;

// Compares exactly, so a spring a hair from its target still counts as moving.
bool at_rest(const shell::Spring& s) { return s.velocity == 0 && s.position == s.target; }

}  // namespace

// Works in two stages: first the resting card is blended towards the full floor by `maximize`,
// then the result is blended towards the toggle's rectangle as `shown` falls. The order lets a
// maximized card fold from its full size.
CardPlacement place_card(const CardInput& in) {
    CardPlacement p;
    const float W = in.floor.w, H = in.floor.h;
    const shell::CardRect c = card_fractions(in.card);
    const float fw = std::max(W - 2 * kCardMargin, 0.f), fh = std::max(H - 2 * kCardMargin, 0.f);
    // The minimum is itself capped by the room: with 200 available and a larger minimum, the card
    // takes 200 and does not run off the floor. The outer min also caps fractions that ask for too
    // much.
    const float cw = std::min(std::max(c.w * fw, std::min(fw, kCardMinWidth)), fw);
    const float ch = std::min(std::max(c.h * fh, std::min(fh, kCardMinHeight)), fh);
    const float e = in.maximize;
    // Together with the width this puts the right edge at W - kCardMargin * (1 - e), so while
    // maximizing it moves by the margin alone and the card grows to the left.
    p.x = (W - kCardMargin - cw) * (1 - e);
    p.y = kCardMargin * (1 - e);
    p.width = cw + (W - cw) * e;
    p.height = ch + (H - ch) * e;
    // Follows the flag and not the progress, so the final size switches once, when the state
    // flips, and not with each frame.
    p.final_width = in.maximized ? W : cw;
    p.final_height = in.maximized ? H : ch;

    const float d = in.shown;
    // Without a measured toggle there is nothing to fold into, and reduced motion wants no travel
    // between the two; both cases take the other branch.
    if (in.toggle.size.width > 0 && !in.reduced) {
        // At shown 0.25, k is 0.75: the card is three quarters of the way to the toggle, and its
        // opacity is sqrt(0.25) = 0.5, so it stays visible for longer. The max keeps a spring that
        // swings below 0 from giving sqrt a negative number.
        const float k = 1 - d;
        p.x += (in.toggle.origin.x - p.x) * k;
        p.y += (in.toggle.origin.y - p.y) * k;
        p.width += (in.toggle.size.width - p.width) * k;
        p.height += (in.toggle.size.height - p.height) * k;
        p.morph = k;
        p.opacity = std::sqrt(std::max(d, 0.f));
    } else {
        p.opacity = d;
        // The plain form fades and sinks: at shown 0.5 the card is half opaque and 12 lower.
        p.drop = 24 * (1 - d);
    }
    const float rest = 14 * (1 - e);
    // The resting radius runs from 14 to 0 as the card is maximized, and folding pulls either one
    // to 10. With e and morph both 0.5: rest is 7, and 7 + 3 * 0.5 = 8.5.
    p.radius = rest + (10 - rest) * p.morph;
    // A maximized card has no visible border, but gets it back as it folds.
    p.border_scale = std::max(1 - e, p.morph);
    return p;
}

// The edge is the drag's value, which tells the three handles apart; the caller sets place and
// size.
ui::Div resize_handle(const char* id, CardEdge edge, ui::Cursor cursor) {
    return ui::div().id(id).absolute().cursor(cursor).on_drag(edge);
}

ui::AnyElement render_terminal_card(Workspace& ws, const ui::Entity<terminal::Terminal>& terminal,
                                    const std::optional<std::string>& program, float shown, float maximized,
                                    ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    const Size2 floor = *ws.floor_size;
    // Before the floor has been measured there is no rectangle to compute. Written as a negation,
    // the test also catches NaN.
    if (!(floor.w > 0)) return ui::AnyElement(ui::div());
    const bool reduced = shell::reduced_motion(app);

    // The toggle's rectangle in floor coordinates.
    ui::Bounds toggle = *ws.toggle_anchor;
    toggle.origin = {toggle.origin.x - ws.card_anchor->x, toggle.origin.y - ws.card_anchor->y};
    const CardPlacement p = place_card({floor, ws.card, ws.card_maximized, maximized, shown, toggle, reduced});

    // Another terminal than last frame replays the content's entrance; the first drawing does not.
    const ui::EntityId id = terminal.id();
    if (ws.card_terminal && *ws.card_terminal != id) {
        // Velocity and time are reset with the position; otherwise the new entrance would start
        // with the old speed, or with one long step covering the time since the spring last moved.
        ws.card_entrance.position = ws.card_entrance.velocity = ws.card_entrance.target = 0;
        ws.card_entrance.last = app.now();
    }
    ws.card_terminal = id;
    const float s = shell::spring_step(ws.card_entrance, 1, window, reduced);

    // An idle terminal keeps its last drawing; while anything moves it is drawn every frame.
    const bool resting = at_rest(ws.card_open) && at_rest(ws.card_entrance);
    ui::AnyElement terminal_view(ui::view(terminal).fresh(!resting));

    const shell::Appearance& a = shell::current_appearance();
    const terminal::Terminal& term = terminal.read(app);
    auto label = ui::div()
                     .flex_1()
                     .flex_basis(ui::px(0))
                     .min_w(ui::px(0))
                     .whitespace_nowrap()
                     .overflow_hidden()
                     .text_ellipsis()
                     .font(shell::ui_font())
                     .text_size(0.75f * a.ui_font.size)
                     .text_color(theme_color(13))
                     .child(terminal::running_program_name(term));
    // `op` is copied into the listener, which outlives this call; a reference to it would dangle
    // by the time of a click.
    auto button = [&](const char* name, int icon, auto op) {
        return widgets::icon_button(name, icon, 15, window, app)
            .on_click(cx.listener([op](Workspace& self, const ui::ClickEvent&, ui::Window& w, ui::Context<Workspace>& c) {
                // The header's double click must not see the button's clicks.
                w.stop_propagation();
                op(self, w, c);
            }));
    };
    auto header = ui::div()
                      .id("card-header")
                      .flex_row()
                      .items_center()
                      .h(kCardHeaderHeight)
                      .pl(12)
                      .pr(6)
                      .gap(8)
                      .flex_none()
                      .border_b(1)
                      .border_color(theme_color(22))
                      .on_click(cx.listener([](Workspace& self, const ui::ClickEvent& e, ui::Window&, ui::Context<Workspace>& c) {
                          // Keyboard activation is left out, so a key press on the header does not
                          // resize the card. A click count of 3 passes as well as 2.
                          if (!e.keyboard && e.down.click_count >= 2) toggle_card_maximized(self, c);
                      }))
                      .child(agent_icon(program, 14, app))
                      .child(ui::AnyElement(widgets::pop_in(std::move(label), ui::ElementId(fmt::format("card-program-{}", id)))))
                      .child(button("maximize-terminal", ws.card_maximized ? kMinimizeIcon : kMaximizeIcon,
                                    [](Workspace& self, ui::Window&, ui::Context<Workspace>& c) { toggle_card_maximized(self, c); }))
                      .child(button("fold-terminal", kMinusIcon,
                                    [](Workspace& self, ui::Window&, ui::Context<Workspace>& c) { hide_card(self, c); }))
                      .child(button("close-terminal", kCloseIcon, [](Workspace& self, ui::Window& w, ui::Context<Workspace>& c) {
                          close_active_terminal(self, w, c);
                      }));

    // The terminal's box has the card's final size all along, so its grid changes only when that
    // size does, never with the frames of an animation.
    // The size is set outright rather than as offsets from the content: in the last part of a
    // fold the card is shorter than its header, the content's height stops at 0, and offsets
    // from it would hand the grid a different size (a resize sent to the program) on the way.
    const float box_w = std::max(p.final_width - 2 * kCardBorder - 2 * kCardContentPad, 0.f);
    // The width loses the padding on both sides, the height only at the bottom, because the
    // content has none at the top. A final width of 600 leaves 600 - 2 - 12 = 586. The max stops a
    // very small card from giving a negative size.
    const float box_h = std::max(p.final_height - 2 * kCardBorder - kCardHeaderHeight - kCardContentPad, 0.f);
    auto terminal_box = ui::div()
                            .absolute()
                            .top(ui::px(0))
                            .left(ui::px(0))
                            .w(box_w)
                            .h(box_h)
                            .flex_col()
                            .child(std::move(terminal_view));
    const float rise = 8 * (1 - s);
    auto content = ui::div()
                       .flex_1()
                       .flex_basis(ui::px(0))
                       .min_h(ui::px(0))
                       .pl(kCardContentPad)
                       .pr(kCardContentPad)
                       .pb(kCardContentPad)
                       .opacity(s)
                       .child(ui::div().relative_position().size_full().overflow_hidden().child(std::move(terminal_box)));
    // The negative bottom margin cancels the top one, so the content slides without changing its
    // height: at s = 0.5 it is moved down by 4.
    if (rise != 0) content.mt(rise).mb(-rise);

    // Every release of the left button ends a resize gesture, wherever it happens.
    auto release = ui::canvas(
        [weak = cx.weak_entity()](ui::Bounds, ui::Window& w, ui::App&) {
            // Listens on the window because a drag may end outside the card. The weak handle keeps
            // the listener from holding the workspace alive.
            w.on_window_mouse_up([weak](const ui::MouseUpEvent& e, ui::Window&, ui::App& ap) {
                if (e.button != ui::MouseButton::Left) return;
                weak.update(ap, [&](Workspace& self, ui::Context<Workspace>&) { finish_card_resize(self, ap); });
            });
        },
        [](ui::Bounds, ui::Window&, ui::PaintContext&) {});
    // Absolute and without size, so it takes no room in the card's column and covers nothing.
    release.absolute().w(0).h(0);

    ui::Hsla border = theme_color(23);
    // Only the alpha fades; the border keeps its width, which the terminal's box size counts on.
    border.a *= p.border_scale;
    auto card = widgets::card_surface(ui::div().id("terminal-card"))
                    .absolute()
                    .left(ui::px(p.x))
                    .top(ui::px(p.y + p.drop))
                    .w(p.width)
                    .h(p.height)
                    .flex_col()
                    .block_mouse()
                    .bg(theme_color(2))
                    .border_color(border)
                    .rounded(p.radius / kSmoothed)
                    .shape(2.0f)
                    .opacity(p.opacity)
                    .child(ui::AnyElement(std::move(release)))
                    .child(std::move(header))
                    .child(std::move(content));
    // During a fold the terminal's box is larger than the card and has to be cut. At rest the clip
    // is left off, since it would also cut the outer halves of the resize handles.
    if (p.morph > 0) card.overflow_hidden();
    // The card is pinned at the top right, so only the left and bottom edges resize it, and a
    // maximized one has no free edge. Each handle straddles its edge: 6 wide at -3 gives 3 on
    // either side. The corner is added after both so that it lies over their ends, and the cover
    // comes last to lie over everything.
    if (!ws.card_maximized) {
        card.child(resize_handle("card-left", CardEdge::Left, ui::Cursor::ResizeLeftRight)
                       .top(ui::px(0))
                       .bottom(ui::px(0))
                       .left(ui::px(-3))
                       .w(6));
        card.child(resize_handle("card-bottom", CardEdge::Bottom, ui::Cursor::ResizeUpDown)
                       .left(ui::px(0))
                       .right(ui::px(0))
                       .bottom(ui::px(-3))
                       .h(6));
        card.child(resize_handle("card-corner", CardEdge::Corner, ui::Cursor::ResizeUpRightDownLeft)
                       .left(ui::px(-6))
                       .bottom(ui::px(-6))
                       .w(12)
                       .h(12));
    }
    // Folding away: nothing in it takes the pointer any more.
    if (!ws.card_shown) card.child(ui::div().id("card-cover").absolute().inset(ui::px(0)).block_mouse());
    return ui::AnyElement(std::move(card));
}

}  // namespace workspace
