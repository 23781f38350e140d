#include "app/switcher/card_frame.hpp"

#include <algorithm>
#include <cmath>

namespace workspace {

std::shared_ptr<const ui::Path> rounded_rect_path(ui::Bounds b, float radius) {
    const float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        return nullptr;
    const float r = std::isfinite(radius) ? std::clamp(radius, 0.f, std::min(w, h) / 2) : 0.f;
    // The usual cubic approximation of a quarter circle.
    const float k = r * 0.5522847498f;
    auto path = std::make_shared<ui::Path>();
    path->move_to({x + r, y});
    path->line_to({x + w - r, y});
    path->cubic_to({x + w - r + k, y}, {x + w, y + r - k}, {x + w, y + r});
    path->line_to({x + w, y + h - r});
    path->cubic_to({x + w, y + h - r + k}, {x + w - r + k, y + h}, {x + w - r, y + h});
    path->line_to({x + r, y + h});
    path->cubic_to({x + r - k, y + h}, {x, y + h - r + k}, {x, y + h - r});
    path->line_to({x, y + r});
    path->cubic_to({x, y + r - k}, {x + r - k, y}, {x + r, y});
    path->close();
    return path;
}

void paint_card_frame(ui::Bounds bounds, const CardFrame& frame, ui::PaintContext& paint) {
    if (frame.fill)
        if (auto fill = rounded_rect_path(bounds, frame.corner_radius)) paint.path(std::move(fill), frame.fill_color);
    if (frame.border) {
        const float half = frame.border_width / 2;
        const ui::Bounds inset{{bounds.origin.x + half, bounds.origin.y + half},
                               {bounds.size.width - frame.border_width, bounds.size.height - frame.border_width}};
        if (auto border = rounded_rect_path(inset, frame.corner_radius))
            paint.path(std::move(border), frame.border_color, true, frame.border_width);
    }
}

}  // namespace workspace
