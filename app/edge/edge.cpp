/*
 * Builds the soft top and bottom edges of scrolling content out of absolutely positioned boxes.
 * scroll_fades picks the edges and strip lengths, edge_fade builds one strip, and edge_blur and
 * fade_ramp supply its two layers. The distances are fixed when the elements are built, so
 * fades_follow compares them with the settled ones at prepaint and asks for a new render when the
 * strips would differ.
 */
#include "app/edge/edge.hpp"

#include <algorithm>

#include "ui/window/window.hpp"

namespace edge {

ui::Div edge_blur(FadeEdge edge, std::span<const BlurLayer> layers) {
    ui::Div stack = ui::div().absolute().inset(ui::px(0));
    for (const BlurLayer& layer : layers) {
        if (!(layer.outer > 0)) continue;  // a band of no height blurs nothing
        // The mask runs over the layer's own height: full strength at the edge, none at its inner end.
        const float split = layer.inner / layer.outer;
        // The mask is measured from the box's top, so the bottom edge mirrors it: inner 0.576 of
        // outer 0.6796 gives 0.848 at the top and 0.152 at the bottom.
        const ui::BlurMask mask = edge == FadeEdge::Top ? ui::BlurMask{ui::BlurMask::Axis::Vertical, split, 1.0f}
                                                        : ui::BlurMask{ui::BlurMask::Axis::Vertical, 1.0f - split, 0.0f};
        // Copied because the canvas paints after this loop, when the caller's table may be gone.
        const float radius = layer.radius;
        ui::Div holder = ui::div().absolute().left(ui::px(0)).right(ui::px(0)).h(ui::relative(layer.outer));
        if (edge == FadeEdge::Top) holder.top(ui::px(0));
        else holder.bottom(ui::px(0));
        stack.child(std::move(holder).child(
            ui::canvas([radius, mask](ui::Bounds b, ui::Window&, ui::PaintContext& p) { p.backdrop_blur(b, {}, radius, mask); })
                .absolute()
                .inset(ui::px(0))));
    }
    return stack;
}

std::vector<ui::Div> fade_ramp(ui::Hsla colour, float angle) {
    std::vector<ui::Div> segments;
    for (std::size_t i = 0; i + 1 < kRamp.size(); ++i) {
        // Neighbouring segments share a stop, so no seam shows between them.
        const ui::ColorStop from{colour.with_alpha(colour.a * kRamp[i]), 0}, to{colour.with_alpha(colour.a * kRamp[i + 1]), 1};
        segments.push_back(ui::div().flex_1().bg(ui::linear_gradient(angle, from, to, ui::ColorSpace::Oklab)));
    }
    return segments;
}

std::vector<ui::Div> fade_ramp_across(ui::Hsla colour) { return fade_ramp(colour, 270); }

ui::Div edge_fade(ui::Hsla colour, float length, FadeEdge edge) {
    const ui::Hsla strip = colour.with_alpha_scaled(0.75f);
    const bool top = edge == FadeEdge::Top;
    ui::Div ramp = ui::div().absolute().inset(ui::px(0)).flex();
    if (top) ramp.flex_col();
    else ramp.flex_col().flex_col_reverse();
    // Segment 0 must touch the edge, so direction and angle flip together.
    for (ui::Div& s : fade_ramp(strip, top ? 180 : 0)) ramp.child(std::move(s));
    ui::Div d = ui::div().absolute().left(ui::px(0)).right(ui::px(0)).h(length);
    if (top) d.top(ui::px(0));
    else d.bottom(ui::px(0));
    // The blur goes in first so that the colour is painted over it.
    return std::move(d).child(edge_blur(edge)).child(std::move(ramp));
}

namespace {
// The strip a distance draws: none at 0, then the distance up to 24 px.
float strip(float distance) { return distance > 0 ? std::min(distance, kFadeStrip) : 0.0f; }
}  // namespace

ui::Canvas fades_follow(float above, float below, std::function<std::pair<float, float>()> settled, std::function<void(ui::App&)> stale) {
    auto prepaint = [above, below, settled = std::move(settled), stale = std::move(stale)](ui::Bounds, ui::Window& window, ui::App&) {
        const auto [a, b] = settled();
        // Strips are compared, not distances: 100 against 300 is 24 px both times and needs no
        // render, while 10 against 12 does.
        if (strip(a) == strip(above) && strip(b) == strip(below)) return;
        // The callback is copied, so it doesn't depend on this element still existing on the next
        // turn.
        window.defer([stale](ui::Window&, ui::App& app) { stale(app); });
    };
    return ui::canvas(std::move(prepaint), [](ui::Bounds, ui::Window&, ui::PaintContext&) {}).absolute().inset(ui::px(0));
}

ui::Div scroll_fades(ui::Hsla colour, float above, float below) {
    ui::Div overlay = ui::div().absolute().inset(ui::px(0));
    if (above > 0) overlay.child(edge_fade(colour, std::min(above, kFadeStrip), FadeEdge::Top));
    if (below > 0) overlay.child(edge_fade(colour, std::min(below, kFadeStrip), FadeEdge::Bottom));
    return overlay;
}

}  // namespace edge
