/*
 * Draws the branch glyph from stroked paths and rounded quads, and wraps that painting in a
 * fixed-size canvas element.
 */
#include "app/git/glyph.hpp"

#include <algorithm>
#include <memory>

namespace git_ui {

void paint_branch_glyph(ui::Bounds bounds, ui::Hsla colour, ui::PaintContext& paint) {
    const float u = bounds.size.width / 16.0f;
    // A tenth of the width, but at least 1.2 px so that small glyphs keep their lines: at size
    // 11.9 the scaled stroke would be 1.19, so 1.2 applies.
    const float w = std::max(1.6f * u, 1.2f);
    const auto at = [&](float x, float y) { return ui::Point{bounds.origin.x + x * u, bounds.origin.y + y * u}; };
    auto trunk = std::make_shared<ui::Path>();
    trunk->move_to(at(5, 5.5f)).line_to(at(5, 10.5f));
    paint.path(std::move(trunk), colour, true, w);
    auto branch = std::make_shared<ui::Path>();
    branch->move_to(at(11, 5.5f)).cubic_to(at(11, 8.5f), at(5, 8), at(5, 10.5f));
    paint.path(std::move(branch), colour, true, w);
    for (const ui::Point c : {ui::Point{5, 3.5f}, ui::Point{5, 12.5f}, ui::Point{11, 3.5f}}) {
        // The corner lies 2 units before the centre, and a radius of half the side makes the quad
        // round.
        const ui::Bounds ring{at(c.x - 2, c.y - 2), {4 * u, 4 * u}};
        paint.quad(ring, ui::Fill(), ui::Corners::all(2 * u), ui::Edges::all(w), colour);
    }
}

ui::Canvas branch_glyph(float size, ui::Hsla colour) {
    return ui::canvas([colour](ui::Bounds b, ui::Window&, ui::PaintContext& p) { paint_branch_glyph(b, colour, p); })
        .w(ui::px(size))
        .h(ui::px(size))
        .flex_none();
}

}  // namespace git_ui
