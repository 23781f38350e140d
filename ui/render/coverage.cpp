#include "ui/render/coverage.hpp"

#include <algorithm>
#include <cmath>

namespace ui::detail {

Coverage::Coverage(int width, int height)
    : w_(std::max(width, 0)), h_(std::max(height, 0)), acc_(static_cast<std::size_t>(w_ + 2) * h_, 0.0f) {}

void Coverage::line(Point a, Point b) {
    if (a.y == b.y || !(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) return;
    float dir = 1;
    if (a.y > b.y) std::swap(a, b), dir = -1;
    // Left of the raster an edge still bounds what lies right of it: it is laid on the border.
    const float fw = static_cast<float>(w_);
    a.x = std::clamp(a.x, 0.0f, fw), b.x = std::clamp(b.x, 0.0f, fw);
    const float dxdy = (b.x - a.x) / (b.y - a.y);
    const int y_from = std::max(0, static_cast<int>(std::floor(a.y)));
    const int y_to = std::min(h_, static_cast<int>(std::ceil(b.y)));
    const std::size_t stride = static_cast<std::size_t>(w_ + 2);
    for (int y = y_from; y < y_to; ++y) {
        const float top = std::max(static_cast<float>(y), a.y), bottom = std::min(static_cast<float>(y + 1), b.y);
        const float dy = bottom - top;
        if (!(dy > 0)) continue;
        const float x = std::clamp(a.x + (top - a.y) * dxdy, 0.0f, fw), xnext = std::clamp(a.x + (bottom - a.y) * dxdy, 0.0f, fw);
        const float d = dy * dir;
        float* row = &acc_[static_cast<std::size_t>(y) * stride];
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
        } else {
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
    }
}

std::vector<std::uint8_t> Coverage::resolve(bool even_odd) const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w_) * h_);
    const std::size_t stride = static_cast<std::size_t>(w_ + 2);
    for (int y = 0; y < h_; ++y) {
        const float* row = &acc_[static_cast<std::size_t>(y) * stride];
        float sum = 0;
        for (int x = 0; x < w_; ++x) {
            sum += row[x];
            float c = std::abs(sum);
            if (even_odd) {
                c = std::fmod(c, 2.0f);
                if (c > 1) c = 2 - c;
            }
            out[static_cast<std::size_t>(y) * w_ + x] = static_cast<std::uint8_t>(std::lround(std::min(c, 1.0f) * 255));
        }
    }
    return out;
}

}  // namespace ui::detail
