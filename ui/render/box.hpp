#pragma once
// Boxes of device pixels (internal to the renderer): what a primitive covers, what a frame redraws.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>

namespace ui::detail {

// A box of device pixels, top-left origin, right and bottom exclusive.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    std::int64_t area() const { return empty() ? 0 : std::int64_t(x1 - x0) * (y1 - y0); }
    Box unite(const Box& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    Box intersect(const Box& o) const {
        Box r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? Box{} : r;
    }
    Box outset(int d) const { return empty() ? Box{} : Box{x0 - d, y0 - d, x1 + d, y1 + d}; }
    bool intersects(const Box& o) const { return !intersect(o).empty(); }
    bool contains(const Box& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
    friend bool operator==(const Box&, const Box&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Box& b) { return os << '{' << b.x0 << ',' << b.y0 << ',' << b.x1 << ',' << b.y1 << '}'; }
};

// Where a box with rounded corners hides all beneath it: across between its top and bottom
// corners, and down between its left and right ones.
struct Solid {
    Box wide, tall;
    bool contains(const Box& b) const { return wide.contains(b) || tall.contains(b); }
    const Box& larger() const { return wide.area() >= tall.area() ? wide : tall; }
};

// Calls `f` with what of `b` lies outside `hole`: `b` itself, or up to four boxes round it.
template <class F>
void pieces_outside(const Box& b, const Box& hole, F&& f) {
    const Box in = b.intersect(hole);
    if (in.empty()) {
        f(b);
        return;
    }
    for (const Box& piece : {Box{b.x0, b.y0, b.x1, in.y0}, Box{b.x0, in.y1, b.x1, b.y1}, Box{b.x0, in.y0, in.x0, in.y1},
                             Box{in.x1, in.y0, b.x1, in.y1}})
        if (!piece.empty()) f(piece);
}

}  // namespace ui::detail
