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
    // sum to nothing outside them. What lies left or right of the raster is laid along that
    // border, so the edge keeps its slope inside.
    void line(Point a, Point b);
    // Even-odd covers where the winding number is odd, worked out between the edges of each
    // strip of a row, so coincident or crossing outlines cancel exactly; otherwise the integrated
    // winding counts, up to full coverage.
    std::vector<std::uint8_t> resolve(bool even_odd) const;
    int width() const { return w_; }
    int height() const { return h_; }

private:
    struct Edge {
        Point a, b;  // a above b, x within the raster
        float dir;   // +1 when the edge was given downward
    };
    // A piece of an edge within one pixel row, from top to bottom (x at either end).
    static void span(float* row, float top, float bottom, float x, float xnext, float d);
    static void cover_span(float* row, float x0, float x1, float weight);
    void accumulate(std::vector<float>& acc, const Edge& e) const;
    void even_odd_row(std::vector<float>& acc, int y, std::vector<const Edge*>& active) const;
    void even_odd_strip(float* row, float y0, float y1, std::vector<const Edge*>& edges, int depth) const;
    int w_, h_;
    std::vector<Edge> edges_;
};

}  // namespace ui::detail
