#include "ui/render/frame_lists.hpp"

namespace ui::detail {
namespace {
bool whole(float v) { return std::floor(v) == v; }
}  // namespace

QuadVariant variant_of(const QuadInstance& q, float scale) {
    const int kind = static_cast<int>(q.fill[0] + 0.5f);
    if (kind > 1) return QuadVariant::Full;
    if (!all_zero(q.border)) return QuadVariant::SolidBorder;
    const float l = q.bounds[0] * scale, t = q.bounds[1] * scale;
    const float r = (q.bounds[0] + q.bounds[2]) * scale, b = (q.bounds[1] + q.bounds[3]) * scale;
    const Vec4& m = q.mask_bounds;
    const bool square = all_zero(q.radii) && all_zero(q.mask_radii);
    // A mask edge between pixels leaves every pixel of a box wholly inside it whole.
    const bool on_pixels = whole(l) && whole(t) && whole(r) && whole(b) && (whole(m[0] * scale) || l >= m[0] * scale) &&
                           (whole(m[1] * scale) || t >= m[1] * scale) && (whole(m[2] * scale) || r <= m[2] * scale) &&
                           (whole(m[3] * scale) || b <= m[3] * scale);
    // Far out the coverage's sums lose the half pixel it needs; a mask without bounds (edges at
    // a billion) is far from every pixel either way.
    const bool unbounded = m[0] < -1e8f && m[1] < -1e8f && m[2] > 1e8f && m[3] > 1e8f;
    const bool near = std::max({std::abs(l), std::abs(t), std::abs(r), std::abs(b)}) < 1e6f &&
                      (unbounded || std::max({std::abs(m[0]), std::abs(m[1]), std::abs(m[2]), std::abs(m[3])}) * scale < 1e6f);
    return square && on_pixels && near ? QuadVariant::Plain : QuadVariant::Solid;
}

std::optional<std::pair<float, float>> band_rows(const ShadowInstance& in, float scale) {
    const float l = in.shape[0] * scale, t = in.shape[1] * scale;
    const float r = (in.shape[0] + in.shape[2]) * scale, b = (in.shape[1] + in.shape[3]) * scale;
    const float hx = std::max(r - l, 0.0f) * 0.5f, hy = std::max(b - t, 0.0f) * 0.5f;
    const float sigma = in.params[0] * scale;
    // Every corner rounded: a square corner takes the closed form, not the samples.
    const float least = std::min({in.radii[0], in.radii[1], in.radii[2], in.radii[3]}) * scale;
    const float most = std::max({in.radii[0], in.radii[1], in.radii[2], in.radii[3]}) * scale;
    if (!(least > 0) || !(hx > 0) || !(sigma >= 0.06f)) return std::nullopt;
    // A quarter pixel to spare, against the rounding of the GPU's sums.
    const float reach = hy - std::min(most, std::min(hx, hy)) - 3 * sigma - 0.25f, centre = (t + b) * 0.5f;
    if (!(reach > 0)) return std::nullopt;
    float y1 = std::ceil(centre - reach), y2 = std::floor(centre + reach);
    if (in.params[1] > 0.5f) {  // inset: the box is the area drawn
        y1 = std::max(y1, std::ceil(in.box[1] * scale));
        y2 = std::min(y2, std::floor((in.box[1] + in.box[3]) * scale));
    }
    if (y2 - y1 < 8 || std::max(std::abs(y1), std::abs(y2)) > 1e6f) return std::nullopt;
    return std::pair{y1, y2};
}

void push_to(std::vector<Command>& commands, Kind kind, std::size_t at, std::uint32_t page) {
    const auto index = static_cast<std::uint32_t>(at);
    if (!commands.empty()) {
        Command& last = commands.back();
        if (last.kind == kind && last.page == page && kind <= Kind::Poly && last.first + last.count == index) {
            ++last.count;
            return;
        }
    }
    commands.push_back({kind, index, 1, page});
}

namespace {

Box device_inside(float l, float t, float r, float b, float scale) {
    auto up = [scale](float v) { return static_cast<int>(std::ceil(std::clamp(v * scale, -1e7f, 1e7f))) + 1; };
    auto down = [scale](float v) { return static_cast<int>(std::floor(std::clamp(v * scale, -1e7f, 1e7f))) - 1; };
    return Box{up(l), up(t), down(r), down(b)};
}

// The edges of what lies past every corner and border: left, top, right, bottom.
struct Inner {
    float l, t, r, b;
};
Inner past_corners(Bounds b, const Corners& r, const Edges& e) {
    return {b.left() + std::max({r.top_left, r.bottom_left, e.left}), b.top() + std::max({r.top_left, r.top_right, e.top}),
            b.right() - std::max({r.top_right, r.bottom_right, e.right}), b.bottom() - std::max({r.bottom_left, r.bottom_right, e.bottom})};
}

}  // namespace

Box solid_inside(Bounds b, const Corners& r, const Edges& e, float scale) {
    const Inner in = past_corners(b, r, e);
    return device_inside(in.l, in.t, in.r, in.b, scale);
}

Solid solid_bands(Bounds b, const Corners& r, const Edges& e, float scale) {
    // A corner cuts only the rows (columns) within its radius of the edges it joins.
    const Inner in = past_corners(b, r, e);
    return {device_inside(b.left() + e.left, in.t, b.right() - e.right, in.b, scale),
            device_inside(in.l, b.top() + e.top, in.r, b.bottom() - e.bottom, scale)};
}

void InstanceLists::clear() {
    commands.clear(), quads.clear(), quad_variants.clear(), shadows.clear(), shadow_variants.clear();
    underlines.clear(), monos.clear(), polys.clear();
}

void InstanceLists::take(const InstanceLists& from, const Command& c, std::uint32_t i) {
    std::size_t at = i;
    switch (c.kind) {
        case Kind::Quads: at = quads.size(), quads.push_back(from.quads[i]), quad_variants.push_back(from.quad_variants[i]); break;
        case Kind::Shadows: at = shadows.size(), shadows.push_back(from.shadows[i]), shadow_variants.push_back(from.shadow_variants[i]); break;
        case Kind::Underlines: at = underlines.size(), underlines.push_back(from.underlines[i]); break;
        case Kind::Mono: at = monos.size(), monos.push_back(from.monos[i]); break;
        case Kind::Poly: at = polys.size(), polys.push_back(from.polys[i]); break;
        default: break;
    }
    push_to(commands, c.kind, at, c.page);
}

}  // namespace ui::detail
