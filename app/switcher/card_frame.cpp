#include "app/switcher/card_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace workspace {

namespace {

bool drawable(ui::Bounds b) {
    return std::isfinite(b.origin.x) && std::isfinite(b.origin.y) && std::isfinite(b.size.width) && std::isfinite(b.size.height) &&
           b.size.width > 0 && b.size.height > 0;
}

float radius_for(ui::Bounds b, float radius) {
    return std::isfinite(radius) ? std::clamp(radius, 0.f, std::min(b.size.width, b.size.height) / 2) : 0.f;
}

// Each corner's curve, clockwise from the top left's: the whole outline runs a side between one
// curve's end and the next one's start.
struct Curve {
    ui::Point start, c1, c2, end;
};
std::array<Curve, 4> curves_of(ui::Bounds b, float r) {
    // The usual cubic approximation of a quarter circle.
    const float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height, k = r * 0.5522847498f;
    return {{{{x, y + r}, {x, y + r - k}, {x + r - k, y}, {x + r, y}},
             {{x + w - r, y}, {x + w - r + k, y}, {x + w, y + r - k}, {x + w, y + r}},
             {{x + w, y + h - r}, {x + w, y + h - r + k}, {x + w - r + k, y + h}, {x + w - r, y + h}},
             {{x + r, y + h}, {x + r - k, y + h}, {x, y + h - r + k}, {x, y + h - r}}}};
}

// A whole device pixel at least half a pixel past `v`, moving away from `toward`: far enough
// that the join at `v` stays inside its piece.
float whole_pixel(float v, float toward, float scale) {
    return (v > toward ? std::ceil(v * scale + 0.5f) : std::floor(v * scale - 0.5f)) / scale;
}

}  // namespace

std::shared_ptr<const ui::Path> rounded_rect_path(ui::Bounds b, float radius) {
    if (!drawable(b)) return nullptr;
    const auto cs = curves_of(b, radius_for(b, radius));
    auto path = std::make_shared<ui::Path>();
    path->move_to(cs[0].end);
    for (std::size_t i : {1, 2, 3, 0}) path->line_to(cs[i].start).cubic_to(cs[i].c1, cs[i].c2, cs[i].end);
    path->close();
    return path;
}

std::vector<std::shared_ptr<const ui::Path>> rounded_rect_outline(ui::Bounds b, float radius, float scale) {
    auto whole = rounded_rect_path(b, radius);
    if (!whole || !(scale > 0) || !std::isfinite(scale)) return whole ? std::vector{whole} : std::vector<std::shared_ptr<const ui::Path>>{};
    const float r = radius_for(b, radius);
    if (!(r > 0)) return {whole};
    const auto cs = curves_of(b, r);
    // Each curve's piece takes its sides on to a whole pixel: the point before its start and
    // after its end, moved along their side away from the corner.
    std::array<ui::Point, 4> before{}, after{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Curve& c = cs[i];
        const bool vertical_start = c.start.x == c.c1.x;
        before[i] = vertical_start ? ui::Point{c.start.x, whole_pixel(c.start.y, c.c1.y, scale)}
                                   : ui::Point{whole_pixel(c.start.x, c.c1.x, scale), c.start.y};
        after[i] = vertical_start ? ui::Point{whole_pixel(c.end.x, c.c2.x, scale), c.end.y}
                                  : ui::Point{c.end.x, whole_pixel(c.end.y, c.c2.y, scale)};
    }
    // Each run, from one curve's end to the next one's start, needs length left.
    for (std::size_t i = 0; i < 4; ++i) {
        const ui::Point from = after[i], to = before[(i + 1) % 4];
        const float along = i == 0 ? to.x - from.x : i == 1 ? to.y - from.y : i == 2 ? from.x - to.x : from.y - to.y;
        if (!(along > 0)) return {whole};
    }
    std::vector<std::shared_ptr<const ui::Path>> pieces;
    for (std::size_t i = 0; i < 4; ++i) {
        const Curve& c = cs[i];
        auto p = std::make_shared<ui::Path>();
        p->move_to(before[i]).line_to(c.start).cubic_to(c.c1, c.c2, c.end).line_to(after[i]);
        pieces.push_back(std::move(p));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        auto p = std::make_shared<ui::Path>();
        p->move_to(after[i]).line_to(before[(i + 1) % 4]);
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::vector<std::shared_ptr<const ui::Path>> rounded_rect_corners(ui::Bounds b, float radius) {
    std::vector<std::shared_ptr<const ui::Path>> pieces;
    const float r = radius_for(b, radius);
    if (!drawable(b) || !(r > 0)) return pieces;
    const ui::Point corners[] = {b.origin, {b.right(), b.top()}, {b.right(), b.bottom()}, {b.left(), b.bottom()}};
    const auto cs = curves_of(b, r);
    for (std::size_t i = 0; i < 4; ++i) {
        const Curve& c = cs[i];
        auto p = std::make_shared<ui::Path>();
        p->move_to(corners[i]).line_to(c.start).cubic_to(c.c1, c.c2, c.end).close();
        pieces.push_back(std::move(p));
    }
    return pieces;
}

void paint_card_frame(ui::Bounds bounds, const CardFrame& frame, float scale, ui::PaintContext& paint) {
    if (frame.fill)
        if (auto fill = rounded_rect_path(bounds, frame.corner_radius)) paint.path(std::move(fill), frame.fill_color);
    if (frame.border) {
        const float half = frame.border_width / 2;
        const ui::Bounds inset{{bounds.origin.x + half, bounds.origin.y + half},
                               {bounds.size.width - frame.border_width, bounds.size.height - frame.border_width}};
        for (auto& piece : rounded_rect_outline(inset, frame.corner_radius, scale))
            paint.path(std::move(piece), frame.border_color, true, frame.border_width);
    }
}

}  // namespace workspace
