#include "ui/render/coverage.hpp"

#include <algorithm>
#include <cmath>

namespace ui::detail {
namespace {
// Accumulation cells per row: an edge at the right border spills one cell on.
std::size_t stride_of(int w) { return static_cast<std::size_t>(w + 2); }
float x_at(const Point& a, const Point& b, float y) { return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y); }
}  // namespace

Coverage::Coverage(int width, int height) : w_(std::max(width, 0)), h_(std::max(height, 0)) {}

void Coverage::line(Point a, Point b) {
    if (a.y == b.y || !(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) return;
    float dir = 1;
    if (a.y > b.y) std::swap(a, b), dir = -1;
    if (b.y <= 0 || a.y >= static_cast<float>(h_)) return;
    // Cut where the edge crosses the left and right borders; a piece beyond one still bounds
    // what lies inside of it, so it is laid on that border over the same rows.
    const float fw = static_cast<float>(w_);
    float cuts[4] = {0, 1, 1, 1};
    int n = 1;
    for (const float side : {0.0f, fw})
        if ((a.x < side) != (b.x < side)) {
            const float t = (side - a.x) / (b.x - a.x);
            if (t > 0 && t < 1) cuts[n++] = t;
        }
    if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    cuts[n++] = 1;
    auto at = [&](float t) { return t <= 0 ? a : t >= 1 ? b : Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    for (int i = 0; i + 1 < n; ++i) {
        Point p = at(cuts[i]), q = at(cuts[i + 1]);
        if (!(q.y > p.y)) continue;
        const float mid = 0.5f * (p.x + q.x);
        if (mid <= 0) p.x = q.x = 0;
        else if (mid >= fw) p.x = q.x = fw;
        else p.x = std::clamp(p.x, 0.0f, fw), q.x = std::clamp(q.x, 0.0f, fw);
        edges_.push_back({p, q, dir});
    }
}

void Coverage::span(float* row, float top, float bottom, float x, float xnext, float d) {
    d *= bottom - top;
    const float x0 = std::min(x, xnext), x1 = std::max(x, xnext);
    const float x0floor = std::floor(x0);
    const int x0i = static_cast<int>(x0floor);
    const float x1ceil = std::ceil(x1);
    const int x1i = static_cast<int>(x1ceil);
    if (x1i <= x0i + 1) {
        // Within one column: the part of the cell right of the edge's mean x is covered.
        const float xmf = 0.5f * (x + xnext) - x0floor;
        row[x0i] += d - d * xmf;
        row[x0i + 1] += d * xmf;
        return;
    }
    // Across columns: a triangle in the first, a ramp through the middle, a corner in the last.
    const float s = 1.0f / (x1 - x0);
    const float x0f = x0 - x0floor;
    const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
    const float x1f = x1 - x1ceil + 1;
    const float am = 0.5f * s * x1f * x1f;
    row[x0i] += d * a0;
    if (x1i == x0i + 2) {
        row[x0i + 1] += d * (1 - a0 - am);
    } else {
        const float a1 = s * (1.5f - x0f);
        row[x0i + 1] += d * (a1 - a0);
        for (int xi = x0i + 2; xi < x1i - 1; ++xi) row[xi] += d * s;
        const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
        row[x1i - 1] += d * (1 - a2 - am);
    }
    row[x1i] += d * am;
}

// What lies between x0 and x1 of a row, `weight` high, as the running sum of the row spreads it.
void Coverage::cover_span(float* row, float x0, float x1, float weight) {
    auto step = [&](float x, float sign) {
        const float f = std::floor(x);
        const int i = static_cast<int>(f);
        row[i] += sign * weight * (1 - (x - f));
        row[i + 1] += sign * weight * (x - f);
    };
    step(x0, 1), step(x1, -1);
}

void Coverage::accumulate(std::vector<float>& acc, const Edge& e) const {
    const Point a = e.a, b = e.b;
    const float dxdy = (b.x - a.x) / (b.y - a.y), fw = static_cast<float>(w_);
    const int y_from = std::max(0, static_cast<int>(std::floor(a.y)));
    const int y_to = std::min(h_, static_cast<int>(std::ceil(b.y)));
    for (int y = y_from; y < y_to; ++y) {
        const float top = std::max(static_cast<float>(y), a.y), bottom = std::min(static_cast<float>(y + 1), b.y);
        if (!(bottom > top)) continue;
        const float x = std::clamp(a.x + (top - a.y) * dxdy, 0.0f, fw), xnext = std::clamp(a.x + (bottom - a.y) * dxdy, 0.0f, fw);
        span(&acc[static_cast<std::size_t>(y) * stride_of(w_)], top, bottom, x, xnext, e.dir);
    }
}

// Within a strip no edge starts or ends; when none cross either, the edges keep one order left
// to right, and the parity of the winding changes only at them. Where they cross, the strip is
// halved until they do not (or the halves are too thin to matter).
void Coverage::even_odd_strip(float* row, float y0, float y1, std::vector<const Edge*>& edges, int depth) const {
    if (edges.empty()) return;
    auto mid_x = [&](const Edge* e) { return x_at(e->a, e->b, 0.5f * (y0 + y1)); };
    std::sort(edges.begin(), edges.end(), [&](const Edge* l, const Edge* r) { return mid_x(l) < mid_x(r); });
    constexpr float kSlack = 1e-4f;
    bool crossed = false;
    for (std::size_t i = 0; !crossed && i + 1 < edges.size(); ++i)
        crossed = x_at(edges[i]->a, edges[i]->b, y0) > x_at(edges[i + 1]->a, edges[i + 1]->b, y0) + kSlack ||
                  x_at(edges[i]->a, edges[i]->b, y1) > x_at(edges[i + 1]->a, edges[i + 1]->b, y1) + kSlack;
    if (crossed && edges.size() <= 32 && depth < 12) {
        const float ym = 0.5f * (y0 + y1);
        std::vector<const Edge*> half = edges;
        even_odd_strip(row, y0, ym, half, depth + 1);
        even_odd_strip(row, ym, y1, edges, depth + 1);
        return;
    }
    if (crossed) {
        // Many edges crossing (a scribble): the parity is taken along 16 lines a pixel, exact
        // across each, so the work stays bounded.
        const int lines = std::max(1, static_cast<int>(std::ceil((y1 - y0) * 16)));
        const float weight = (y1 - y0) / static_cast<float>(lines), fw = static_cast<float>(w_);
        std::vector<float> xs(edges.size());
        for (int l = 0; l < lines; ++l) {
            const float y = y0 + (static_cast<float>(l) + 0.5f) * weight;
            for (std::size_t i = 0; i < edges.size(); ++i) xs[i] = std::clamp(x_at(edges[i]->a, edges[i]->b, y), 0.0f, fw);
            std::sort(xs.begin(), xs.end());
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2) cover_span(row, xs[i], xs[i + 1], weight);
        }
        return;
    }
    const float fw = static_cast<float>(w_);
    bool odd = false;
    for (const Edge* e : edges) {
        odd = !odd;
        const float xt = std::clamp(x_at(e->a, e->b, y0), 0.0f, fw), xb = std::clamp(x_at(e->a, e->b, y1), 0.0f, fw);
        span(row, y0, y1, xt, xb, odd ? 1.0f : -1.0f);
    }
}

void Coverage::even_odd_row(std::vector<float>& acc, int y, std::vector<const Edge*>& active) const {
    const float top = static_cast<float>(y), bottom = top + 1;
    std::vector<float> cuts{top, bottom};
    for (const Edge* e : active) {
        if (e->a.y > top && e->a.y < bottom) cuts.push_back(e->a.y);
        if (e->b.y > top && e->b.y < bottom) cuts.push_back(e->b.y);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    float* row = &acc[static_cast<std::size_t>(y) * stride_of(w_)];
    std::vector<const Edge*> strip;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        strip.clear();
        for (const Edge* e : active)
            if (e->a.y <= cuts[i] && e->b.y >= cuts[i + 1]) strip.push_back(e);
        even_odd_strip(row, cuts[i], cuts[i + 1], strip, 0);
    }
}

std::vector<std::uint8_t> Coverage::resolve(bool even_odd) const {
    std::vector<float> acc(stride_of(w_) * static_cast<std::size_t>(h_), 0.0f);
    if (!even_odd) {
        for (const Edge& e : edges_) accumulate(acc, e);
    } else {
        // Rows from top to bottom, each with the edges that reach into it.
        std::vector<const Edge*> by_top(edges_.size()), active;
        for (std::size_t i = 0; i < edges_.size(); ++i) by_top[i] = &edges_[i];
        std::sort(by_top.begin(), by_top.end(), [](const Edge* l, const Edge* r) { return l->a.y < r->a.y; });
        std::size_t next = 0;
        for (int y = 0; y < h_; ++y) {
            const float top = static_cast<float>(y), bottom = top + 1;
            std::erase_if(active, [&](const Edge* e) { return e->b.y <= top; });
            for (; next < by_top.size() && by_top[next]->a.y < bottom; ++next)
                if (by_top[next]->b.y > top) active.push_back(by_top[next]);
            if (!active.empty()) even_odd_row(acc, y, active);
        }
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w_) * h_);
    for (int y = 0; y < h_; ++y) {
        const float* row = &acc[static_cast<std::size_t>(y) * stride_of(w_)];
        float sum = 0;
        for (int x = 0; x < w_; ++x) {
            sum += row[x];
            // Rounded by adding a half: lround is a call per pixel, and the value is never negative.
            out[static_cast<std::size_t>(y) * w_ + x] = static_cast<std::uint8_t>(std::min(std::abs(sum), 1.0f) * 255 + 0.5f);
        }
    }
    return out;
}

}  // namespace ui::detail
