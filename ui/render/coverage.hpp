#pragma once
// Exact area coverage of polygons on a pixel grid (internal to the renderer): each edge adds the
// signed area it sweeps to the cells it crosses, and a running sum along each row gives every
// pixel the winding number integrated over its square.
#include <cstdint>
#include <vector>

#include "ui/geometry/geometry.hpp"

namespace ui::detail {

class Coverage {
public:
    Coverage(int width, int height);
    // An edge in raster pixels (0, 0 the top-left corner of the first pixel); closed outlines
    // sum to nothing outside them.
    void line(Point a, Point b);
    // Even-odd folds the integrated winding number (1 inside, 0 outside, 2 inside again);
    // otherwise any winding counts as inside, up to full coverage.
    std::vector<std::uint8_t> resolve(bool even_odd) const;
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    std::vector<float> acc_;  // (w_ + 2) per row: an edge at the right border spills one cell on
};

}  // namespace ui::detail
