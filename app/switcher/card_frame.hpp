#pragma once
// The terminal card's frame: a rounded fill and a border stroked on its inside, painted by the
// floor's canvas.
#include <memory>
#include <vector>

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
// A rounded rectangle's outline in pieces: each corner's curve with the straight run up to the
// next whole device pixel at `scale`, then the four runs between them. Each device pixel lies
// in one piece, so stroked they draw what the whole outline does; and a corner's mask is the
// same at every size, where the whole outline is a new mask the size of the box at each. The
// whole outline alone when the runs would meet.
std::vector<std::shared_ptr<const ui::Path>> rounded_rect_outline(ui::Bounds bounds, float radius, float scale);
// The four pieces a rounded rectangle leaves of its bounds (outside its corners), one path each.
std::vector<std::shared_ptr<const ui::Path>> rounded_rect_corners(ui::Bounds bounds, float radius);
// The fill first, then the border inset by half its width, so the stroke stays inside the bounds.
void paint_card_frame(ui::Bounds bounds, const CardFrame& frame, float scale, ui::PaintContext& paint);

}  // namespace workspace
