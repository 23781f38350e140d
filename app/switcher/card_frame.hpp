#pragma once
// The terminal card's frame: a rounded fill and a border stroked on its inside, painted by the
// floor's canvas.
#include <memory>

#include "ui/window/window.hpp"

namespace workspace {

struct CardFrame {
    bool border = false;
    float border_width = 1;
    ui::Hsla border_color;
    bool fill = false;
    ui::Hsla fill_color;
    float corner_radius = 0;
};

// A rounded rectangle in `bounds` (the radius at most half the shorter side); nothing for an
// empty, inverted or non-finite box.
std::shared_ptr<const ui::Path> rounded_rect_path(ui::Bounds bounds, float radius);
// The fill first, then the border inset by half its width, so the stroke stays inside the bounds.
void paint_card_frame(ui::Bounds bounds, const CardFrame& frame, ui::PaintContext& paint);

}  // namespace workspace
