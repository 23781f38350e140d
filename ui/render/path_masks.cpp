/*
 * Turns flattened paths into device-pixel geometry and keeps large coverage masks as GL textures.
 * A fill gives its closed polygons' edges; a stroke is first cut into triangles by
 * stroke_triangles, whose sides path_outline then returns as edges. BigMasks::make takes finished
 * coverage bytes, evicts older masks to fit the budget, finds the covered rectangles and uploads
 * one texture. The slot vector, the key map and the texel total must change together, which make
 * and release see to.
 */
#include "ui/render/path_masks.hpp"

#include <algorithm>
#include <cmath>

namespace ui::detail {
namespace {
constexpr int kMaskPart = 16;
}  // namespace

bool path_outline(const std::vector<Path::Polyline>& lines, const Transform2D& m, float scale, std::optional<float> stroke_width,
                  std::vector<Point>& edges, float& alpha) {
    edges.clear();
    alpha = 1;
    auto dev = [&](Point q) { return m.apply(q) * scale; };
    if (!stroke_width) {
        for (const auto& line : lines) {
            if (line.points.size() < 3) continue;
            // Starting from the last point closes the polygon whatever line.closed says, so points
            // A, B, C give the edges CA, AB, BC.
            Point prev = dev(line.points.back());
            for (Point q : line.points) {
                const Point cur = dev(q);
                edges.push_back(prev), edges.push_back(cur);
                prev = cur;
            }
        }
        return true;
    }
    // The root of the determinant is the transform's mean scale: stretching by 4 in x and 1 in y
    // widens a stroke by 2 all round.
    const float linear = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    float width = *stroke_width * linear * scale;
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(width > 0)) return false;
    // Hairlines are drawn one pixel wide at the coverage their width would give.
    if (width < 1) alpha = width, width = 1;
    std::vector<Point> tri;
    stroke_triangles(lines, m, scale, width * 0.5f, tri);
    for (std::size_t i = 0; i + 2 < tri.size(); i += 3) {
        Point a = tri[i], b = tri[i + 1], c = tri[i + 2];
        // A negative cross product means the opposite winding. Swapping two corners gives every
        // piece the same sign, without which overlapping segments and joins would cancel out.
        if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0) std::swap(b, c);
        for (auto [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) edges.push_back(u), edges.push_back(v);
    }
    return true;
}

void stroke_triangles(const std::vector<Path::Polyline>& lines, const Transform2D& m, float scale, float hw, std::vector<Point>& out) {
    auto emit = [&](Point q) { out.push_back(q); };
    for (const auto& line : lines) {
        std::vector<Point> pts;
        pts.reserve(line.points.size() + 1);
        for (Point q : line.points) {
            const Point d = m.apply(q) * scale;
            // Near-coincident points are dropped because normal() divides by the segment's length.
            if (pts.empty() || std::abs(d.x - pts.back().x) + std::abs(d.y - pts.back().y) > 1e-4f) pts.push_back(d);
        }
        // A closed line may repeat its first point at the end; kept, it would make the wrap-around
        // segment zero-length.
        if (line.closed && pts.size() > 2 &&
            std::abs(pts.front().x - pts.back().x) + std::abs(pts.front().y - pts.back().y) <= 1e-4f)
            pts.pop_back();
        const std::size_t n = pts.size();
        if (n < 2) continue;
        const bool closed = line.closed && n > 2;
        const std::size_t segs = closed ? n : n - 1;
        auto normal = [&](std::size_t i) {
            const Point a = pts[i], b = pts[(i + 1) % n];
            const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
            return Point{-dy / len, dx / len};
        };
        for (std::size_t i = 0; i < segs; ++i) {
            const Point a = pts[i], b = pts[(i + 1) % n], nn = normal(i) * hw;
            emit(a + nn), emit(b + nn), emit(b - nn);
            emit(a + nn), emit(b - nn), emit(a - nn);
        }
        // An open line joins only at inner points, leaving its ends butt; a closed one joins at
        // every point, and with 4 points the join at 0 takes segment 3 in and 0 out.
        const std::size_t joins_from = closed ? 0 : 1, joins_to = closed ? n : n - 1;
        for (std::size_t j = joins_from; j < joins_to; ++j) {
            const std::size_t in = (j + segs - 1) % segs, out = j % segs;
            const Point n0 = normal(in), n1 = normal(out), pj = pts[j];
            const float cross = n0.x * n1.y - n0.y * n1.x;
            if (std::abs(cross) < 1e-6f && n0.x * n1.x + n0.y * n1.y > 0) continue;
            // Picks the outer side of the turn, where the two segment quads leave a wedge open; on
            // the inner side they already overlap.
            const float side = cross > 0 ? -1.0f : 1.0f;
            const Point e0 = pj + n0 * (hw * side), e1 = pj + n1 * (hw * side);
            Point mid{n0.x + n1.x, n0.y + n1.y};
            const float ml = std::sqrt(mid.x * mid.x + mid.y * mid.y);
            const float cos_half = ml * 0.5f;  // cosine of half the angle between the normals
            if (ml > 1e-6f && 1.0f / std::max(cos_half, 1e-6f) <= Path::kMiterLimit) {
                // The tip lies hw / cos_half from the point along the bisector. For a right angle
                // ml is 1.414 and cos_half 0.707, so it is 1.414 hw away.
                const Point tip = pj + mid * (hw * side / (ml * cos_half));
                emit(pj), emit(e0), emit(tip);
                emit(pj), emit(tip), emit(e1);
            } else {
                emit(pj), emit(e0), emit(e1);
            }
        }
    }
}

std::vector<Box> covered_parts(const std::vector<std::uint8_t>& pixels, int w, int h) {
    auto covered = [&](int x0, int y0, int y1) {
        const auto n = static_cast<std::size_t>(std::min(kMaskPart, w - x0));
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* at = &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x0)];
            if (std::any_of(at, at + n, [](std::uint8_t v) { return v != 0; })) return true;
        }
        return false;
    };
    std::vector<Box> parts;
    std::vector<std::size_t> open, next_open;  // the parts that end at this row's top, then at its bottom
    const int cells = (w + kMaskPart - 1) / kMaskPart;
    for (int y0 = 0; y0 < h; y0 += kMaskPart) {
        const int y1 = std::min(y0 + kMaskPart, h);
        next_open.clear();
        int run = -1;
        // One column past the last cell counts as uncovered, which closes a run reaching the right
        // edge. With w = 40 there are 3 cells, and the run ends at min(48, 40) = 40.
        for (int c = 0; c <= cells; ++c) {
            const int x0 = c * kMaskPart;
            const bool any = c < cells && covered(x0, y0, y1);
            if (any && run < 0) run = x0;
            if (any || run < 0) continue;
            const Box b{run, y0, std::min(x0, w), y1};
            run = -1;
            // Only an exact match in both x ends extends a part, so parts stay rectangles and
            // never overlap.
            auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) { return parts[i].x0 == b.x0 && parts[i].x1 == b.x1; });
            if (above != open.end()) {
                parts[*above].y1 = y1;
                next_open.push_back(*above);
            } else {
                next_open.push_back(parts.size());
                parts.push_back(b);
            }
        }
        std::swap(open, next_open);
    }
    return parts;
}

BigMasks::~BigMasks() {
    for (Mask& m : masks_) release(m);
}

std::size_t BigMasks::make(std::uint64_t key, int w, int h, std::uint64_t frame, const std::vector<std::uint8_t>& pixels) {
    // Room is made before the upload. get() has refused anything over kTexels, so the amount to
    // keep is never negative: a 4096 x 1024 mask leaves 12582912 texels for the others.
    drop(kTexels - static_cast<std::int64_t>(w) * h, frame);
    std::size_t slot = 0;
    while (slot < masks_.size() && masks_[slot].texture) ++slot;
    if (slot == masks_.size()) masks_.emplace_back();
    // Taken only after emplace_back, which may move the vector's elements.
    Mask& bm = masks_[slot];
    bm = {key, 0, w, h, frame, covered_parts(pixels, w, h)};
    gl_.GenTextures(1, &bm.texture);
    gl_.BindTexture(GL_TEXTURE_2D, bm.texture);
    // Rows are packed bytes; GL's default alignment of 4 would misread any width not divisible by
    // 4.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    texels_ += static_cast<std::int64_t>(w) * h;
    slots_[key] = slot;
    return slot;
}

void BigMasks::drop(std::int64_t keep, std::uint64_t frame) {
    while (texels_ > keep) {
        std::size_t oldest = kNone;
        for (std::size_t i = 0; i < masks_.size(); ++i)
            if (masks_[i].texture && masks_[i].last_frame < frame && (oldest == kNone || masks_[i].last_frame < masks_[oldest].last_frame))
                oldest = i;
        // Masks drawn in this frame are spared, since their slots may already be in use by its
        // commands, so the total can stay above `keep`.
        if (oldest == kNone) return;
        release(masks_[oldest]);
    }
}

void BigMasks::release(Mask& bm) {
    if (!bm.texture) return;
    gl_.DeleteTextures(1, &bm.texture);
    texels_ -= static_cast<std::int64_t>(bm.w) * bm.h;
    slots_.erase(bm.key);
    // The slot is emptied, not erased, so the indices of other masks stay valid and make() can
    // reuse it. This comes last because the steps above still need the texture, size and key.
    bm = {};
}

}  // namespace ui::detail
