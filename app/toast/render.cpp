/*
 * Turns the layer's entries into a stack of cards, stepping each card's springs towards targets
 * that depend on its place in the order, on hover and on whether it is leaving. Heights come back
 * by a loop: a canvas in the card's row records the laid-out height in the layer's map, and a real
 * change asks for another render that uses it. Faded entries and their heights are dropped at the
 * end of the pass, after the last use of the indices from display_order.
 */
#include "app/toast/render.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/one_line.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace toast {
namespace {

using shell::theme_color;
using ui::Hsla;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kGap = 12;

struct Colours {
    Hsla page, panel, ink, close_border;
};

Colours colours() {
    const bool d = shell::dark_mode();
    return {d ? ui::rgb(0x1e1d1a) : ui::rgb(0xfffdfb), d ? ui::rgb(0x262420) : ui::rgb(0xf9f6f1),
            d ? ui::rgb(0xf8f5f1) : ui::rgb(0x1a150f), d ? ui::rgb(0x35322e) : ui::rgb(0xede6dc)};
}

ui::Fill gradient(float angle, Hsla from, float at_from, Hsla to, float at_to) {
    return ui::linear_gradient(angle, {from, at_from}, {to, at_to});
}

// The velocity and target checks keep an entry whose opacity merely touches 0 on its way
// elsewhere.
bool at_rest_gone(const shell::Spring& s) { return s.velocity == 0 && s.position <= 0 && s.target == s.position; }

float seconds(ui::Duration d) { return std::chrono::duration<float>(d).count(); }

}  // namespace

// Builds the ring as one closed outline, 3 wide around radius 17 with rounded ends: out along
// radius 18.5, round the end cap, back along 15.5, round the start cap. At progress 0.5 it has 24
// segments and runs from the top to the bottom.
std::shared_ptr<const ui::Path> countdown_ring(ui::Bounds bounds, float progress) {
    // Clamping does not remove a NaN, and converting one to int below would be undefined.
    if (!std::isfinite(progress)) return nullptr;
    const float p = std::clamp(progress, 0.0f, 1.0f);
    const float sweep = p * 2 * kPi;
    // Null means there is nothing to draw, and paint_countdown_ring then skips the paint.
    if (sweep <= 0) return nullptr;
    // Clamped, so a wild progress cannot grow the path.
    const int n = std::max(2, static_cast<int>(std::ceil(48 * p)));
    const ui::Point c{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    auto at = [&](float r, float a) { return ui::Point{c.x + r * std::cos(a), c.y + r * std::sin(a)}; };
    // Angle 0 points right, so a quarter turn is taken off to start at the top.
    auto angle = [&](int k) { return k * sweep / n - kPi / 2; };
    auto path = std::make_shared<ui::Path>();
    path->move_to(at(18.5f, -kPi / 2));
    for (int k = 1; k <= n; ++k) path->line_to(at(18.5f, angle(k)));
    const ui::Point e = at(17, angle(n));
    // Half a circle of radius 1.5 in eight steps. The last step lands on radius 15.5 at the end
    // angle, which is why the way back begins at n - 1.
    for (int j = 1; j <= 8; ++j) path->line_to({e.x + 1.5f * std::cos(angle(n) + j * kPi / 8), e.y + 1.5f * std::sin(angle(n) + j * kPi / 8)});
    for (int k = n - 1; k >= 0; --k) path->line_to(at(15.5f, angle(k)));
    const ui::Point b = at(17, -kPi / 2);
    // Seven steps are enough here, because the eighth would be the starting point that close()
    // joins up to.
    for (int j = 1; j <= 7; ++j) path->line_to({b.x + 1.5f * std::cos(kPi / 2 + j * kPi / 8), b.y + 1.5f * std::sin(kPi / 2 + j * kPi / 8)});
    path->close();
    return path;
}

void paint_countdown_ring(ui::Bounds bounds, Hsla colour, float progress, ui::PaintContext& paint) {
    if (auto path = countdown_ring(bounds, progress)) paint.path(std::move(path), colour);
}

// Runs during layout, so the notify is deferred until the current work is done. The layer is held
// weakly, as it may be gone by then.
void record_height(std::unordered_map<std::uint64_t, float>& heights, std::uint64_t id, ui::WeakEntity<Layer> layer,
                   ui::Bounds bounds, ui::App& app) {
    const float h = bounds.size.height;
    auto it = heights.find(id);
    // Changes of half a pixel or less are stored but ask for no render, which keeps rounding noise
    // from redrawing the stack over and over.
    const bool moved = it == heights.end() || std::abs(it->second - h) > 0.5f;
    heights[id] = h;
    if (!moved) return;
    app.defer([layer, &app] { layer.update(app, [](Layer&, ui::Context<Layer>& cx) { cx.notify(); }); });
}

ui::AnyElement render_toasts(Layer& layer, ui::Window& window, ui::Context<Layer>& cx) {
    ui::App& app = cx.app();
    layer.sync_entries(shell::toast_list(app), app.now());
    layer.schedule_expiry(cx);
    // Taken after sync_entries, which may append to the vector; the indices and the references
    // into entries hold only while it keeps its size.
    const std::vector<std::size_t> order = layer.display_order();
    auto& entries = layer.entries_mut();
    auto& heights = layer.heights();
    std::size_t live = 0;
    const ToastEntry* front = nullptr;
    for (const ToastEntry& e : entries)
        if (!e.leaving) {
            ++live;
            if (!front || e.toast.id > front->toast.id) front = &e;
        }
    const float h_front = front ? slot_height(heights, front->toast.id) : 68;
    const ui::Instant now = app.now();
    const bool reduced = shell::reduced_motion(app);
    const bool hovered = layer.hovered();
    const Colours c = colours();
    float running = 0;
    bool needs_frame = false;
    std::vector<ui::AnyElement> cards;
    for (std::size_t i = 0; i < order.size(); ++i) {
        ToastEntry& e = entries[order[i]];
        const float s = slot_height(heights, e.toast.id);
        // A toast first drawn at the assumed 68 whose row measures 50 jumps straight to 78.
        // Position and target move together and the velocity is zeroed, so the spring has nothing
        // left to play.
        if (heights.contains(e.toast.id) && !e.measured) {
            // The first measurement never animates.
            e.height.position = e.height.target = s;
            e.height.velocity = 0;
            e.height.last = now;
            e.measured = true;
        }
        // Cards past the third aim for opacity 0, also while the stack is hovered.
        float offset_t, height_t, scale_t, content_t, opacity_t = i < 3 ? 1.0f : 0.0f;
        // A leaving card keeps its current height and content opacity while it drops below the
        // stack and fades.
        if (e.leaving) {
            offset_t = -1.5f * e.height.position, height_t = e.height.position, scale_t = 1, opacity_t = 0;
            content_t = e.content_opacity.position;
        } else if (hovered) {
            // Hover spreads the cards out. With heights 68 and 88 the bottoms sit at 0 and 80, and
            // running ends at 180.
            offset_t = running;
            running += s + kGap;
            height_t = s, scale_t = 1, content_t = 1;
        } else {
            // Collapsed, each card back is a tenth smaller and its top edge shows 12 higher. With
            // a front of 68, the second card has k 0.9, offset 18.8 and height 61.2, so its top is
            // at 80.
            const float k = std::max(0.0f, 1 - 0.1f * static_cast<float>(i));
            offset_t = kGap * static_cast<float>(i) + (1 - k) * h_front;
            scale_t = k;
            height_t = i == 0 ? s : h_front * k;
            content_t = i == 0 ? 1.0f : 0.0f;
        }
        const float offset = shell::spring_step(e.offset, offset_t, window, reduced);
        const float height = shell::spring_step(e.height, height_t, window, reduced);
        const float scale = shell::spring_step(e.scale, scale_t, window, reduced);
        const float opacity = std::clamp(shell::spring_step(e.opacity, opacity_t, window, reduced), 0.0f, 1.0f);
        const float content = std::clamp(shell::spring_step(e.content_opacity, content_t, window, reduced), 0.0f, 1.0f);
        // The scale acts on the width alone, since the target height already includes it. A spring
        // may overshoot, so a negative scale is cut to 0.
        const float width = kStackWidth * std::max(scale, 0.0f);

        const bool error = e.toast.kind == shell::ToastKind::Error;
        // The ring needs the full duration; e.lifetime shrinks with every pause and would make the
        // ring jump.
        const float life = error ? 8.0f : 3.0f;
        float progress = 1;
        // Under reduced motion the ring stays full and asks for no frames.
        if (!reduced) {
            const ui::Duration remaining =
                e.timer_start ? std::max(ui::Duration(0), e.lifetime - (now > *e.timer_start ? now - *e.timer_start : ui::Duration(0)))
                              : e.lifetime;
            // An error with 2 s left gives 1 - 2 / 8 = 0.75. While paused, the remaining time is
            // the banked lifetime, so the ring stands still.
            progress = 1 - seconds(remaining) / life;
        }
        // progress * life is the seconds elapsed, so the close icon reaches the full accent after
        // 3.33 s, or when the time is up if that comes first.
        const float tint = progress >= 1 ? 1.0f : shell::ease(std::min(progress * life / 3.33f, 1.0f));
        // The ring moves with the clock and not with a spring, so it needs frames of its own while
        // a visible timer runs.
        if (!reduced && !e.leaving && e.timer_start && opacity > 0 && content > 0) needs_frame = true;
        // Cards behind the front of a collapsed stack are narrower, so their text could wrap
        // differently and give a wrong resting height.
        const bool measure = !e.leaving && (i == 0 || hovered);

        const int token = shell::toast_accent_token(e.toast.kind);
        const Hsla accent = theme_color(token);
        const std::string icon_path = e.toast.icon ? *e.toast.icon : std::string(shell::toast_default_icon(e.toast.kind));
        ui::Div badge = ui::div().w(40).h(40).flex_none().p(2).rounded(9999)
                            .bg(ui::linear_gradient(180, {shell::theme_color_into(token, 0.24f), 0}, {shell::theme_color_into(token, 0.44f), 1}))
                            .shadow(shell::theme_shadows(7))
                            .child(ui::div().size_full().rounded(9999).bg(c.page).child(
                                ui::div().size_full().rounded(9999).flex().items_center().justify_center()
                                    .bg(ui::linear_gradient(180, {shell::theme_color_into(token, 0.04f), 0}, {shell::theme_color_into(token, 0.28f), 1}))
                                    .child(ui::svg(icon_path).flex_none().w(22).h(22).text_color(accent))));
        const float text_size = shell::current_appearance().ui_font.size * 0.875f;
        // The zero minimum width lets the column shrink below its text's natural width, so a long
        // title cannot push the close button out of the card.
        ui::Div texts = ui::div().flex_col().flex_1().min_w(ui::px(0)).gap(2).text_size(text_size)
                            .line_height(ui::px(text_size * 1.4f))
                            .child(ui::div().font_weight(widgets::strong_weight()).text_color(c.ink).child(widgets::one_line(e.toast.title ? *e.toast.title : std::string())));
        if (e.toast.body) texts.child(ui::div().text_color(c.ink.with_alpha(0.68f)).child(*e.toast.body));
        const ui::ElementId close_id("toast-close", e.toast.id);
        const widgets::ControlSnapshot control = widgets::control_state(close_id, false, window, app);
        const std::uint64_t id = e.toast.id;
        const Hsla ring = accent.with_alpha_scaled(0.5f);
        ui::Div close = ui::div().id(close_id).w(40).h(40).flex_none().flex().items_center().justify_center()
                            .cursor(ui::Cursor::PointingHand).rounded(9999).border(1, c.close_border)
                            .bg(c.page.blend(c.panel.with_alpha(control.hover)))
                            .child(ui::svg("icons/close.svg").flex_none().w(16).h(16).text_color(c.ink.blend(accent.with_alpha(tint))))
                            .child(ui::canvas([ring, progress](ui::Bounds b, ui::Window&, ui::PaintContext& p) {
                                       paint_countdown_ring(b, ring, progress, p);
                                   }).absolute().inset(ui::px(0)))
                            .on_click(cx.listener([id](Layer&, const ui::ClickEvent&, ui::Window&, ui::Context<Layer>& lcx) {
                                // Closing by hand takes the same route as expiry: the toast leaves
                                // the shared list and the next sync starts the exit.
                                shell::dismiss_toast(lcx.app(), id);
                            }));
        close = widgets::track_hover(std::move(close), control, window);
        ui::Div row = ui::div().flex_row().items_center().gap(12).flex_none().opacity(content)
                          .child(std::move(badge)).child(std::move(texts)).child(std::move(close));
        if (measure) {
            ui::WeakEntity<Layer> weak = cx.weak_entity();
            // A plain pointer into the layer, so the canvas callback must not run after the layer
            // is gone.
            auto* map = &heights;
            row.child(ui::canvas([map, id, weak](ui::Bounds b, ui::Window&, ui::App& a) { record_height(*map, id, weak, b, a); },
                                 [](ui::Bounds, ui::Window&, ui::PaintContext&) {})
                          .absolute().inset(ui::px(0)));
        }
        // Half the lost width goes to the right edge, which keeps a narrowed card centred in the
        // stack.
        cards.push_back(ui::div()
                            .absolute()
                            .right(ui::px((kStackWidth - width) / 2))
                            .bottom(ui::px(offset))
                            .w(width)
                            .h(height)
                            .flex_col()
                            .justify_center()
                            .pt(12).pr(16).pb(12).pl(16)
                            .border(2, c.panel)
                            .rounded(28 / 1.13f)
                            .shape(2.0f)
                            .bg(gradient(90, c.page, 0, c.panel, 0.5f))
                            .shadow(shell::theme_shadows(6))
                            .opacity(opacity)
                            .child(ui::div().absolute().inset(ui::px(0)).rounded(24 / 1.13f).shape(2.0f)
                                       .bg(gradient(90, c.page.with_alpha(0), 0.5f, c.page.with_alpha(1), 1)))
                            .child(std::move(row)));
    }
    // The order is front first, but later children paint over earlier ones, so the front card has
    // to come last.
    std::reverse(cards.begin(), cards.end());
    // Erasing shifts the indices held in order, so it has to wait until the loop is over.
    std::erase_if(entries, [](const ToastEntry& e) { return e.leaving && at_rest_gone(e.opacity); });
    // Drops heights whose entry is gone, so the map does not grow with every toast ever shown.
    std::erase_if(heights, [&](const auto& kv) {
        return std::none_of(entries.begin(), entries.end(), [&](const ToastEntry& e) { return e.toast.id == kv.first; });
    });
    if (needs_frame) window.request_animation_frame();
    // This height is also the hover area. Three collapsed cards with a front of 68 give 24 + 68 =
    // 92, the top of the third card. Checking for zero first keeps the unsigned live - 1 from
    // wrapping, and the spread stack leaves out the gap after its last card.
    const float stack = live == 0 ? 0 : hovered ? std::max(0.0f, running - kGap) : kGap * static_cast<float>(std::min<std::size_t>(live - 1, 2)) + h_front;
    return ui::div()
        .id("toasts")
        .absolute()
        .right(ui::px(20))
        .bottom(ui::px(20))
        .w(kStackWidth)
        .h(stack)
        .on_hover(cx.listener([](Layer& self, const bool& over, ui::Window&, ui::Context<Layer>& lcx) { self.set_hovered(over, lcx); }))
        .children(std::move(cards));
}

}  // namespace toast
