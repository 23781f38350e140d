// Building the frame: each primitive of the scene turned into the instances and commands that
// draw it, the device box it covers told to the damage tracker.
#include <cmath>

#include "ui/render/coverage.hpp"
#include "ui/render/renderer_impl.hpp"

namespace ui {

// Looks through a two-entry cache before converting. Replacement alternates between the entries
// whatever was hit last, so a run of like quads, each asking for a border colour and a solid fill
// colour, finds both: the first quad fills one entry with each, and later ones match. The match is
// exact on colour and opacity.
Vec4 Renderer::Impl::color_of(Hsla c, float opacity) {
    for (const Converted& r : recent)
        if (r.color == c && r.opacity == opacity) return r.premul;
    Converted& r = recent[next_recent];
    next_recent ^= 1;
    r = {c, opacity, premultiplied(c, opacity)};
    return r.premul;
}

// Snaps the box to the pixel grid, encodes border and fill for the shader, then appends one
// instance. The member `op` is lowered for the length of the work so that both colours take in the
// thin-box coverage, and is put back near the end.
void Renderer::Impl::add(const Quad& q, const Primitive& p) {
    QuadInstance in;
    const Bounds b = snapped(q.bounds);
    // A box thinner than a pixel is drawn one pixel thick at the coverage it would have.
    const float thin = std::min(1.0f, q.bounds.size.width * scale) * std::min(1.0f, q.bounds.size.height * scale);
    const float saved_op = op;
    // A box 10 px wide and 0.25 px high gives thin = 1 * 0.25, so it is drawn a pixel high at a
    // quarter of its opacity. The floor at 0 is for a negative side, which would make the product
    // negative.
    op *= std::max(thin, 0.0f);
    in.bounds = ltwh(b);
    // Clamped to the snapped size rather than the given one, since the snapped box is the one the
    // corners have to fit.
    in.radii = radii_of(q.radii.clamped_to(b.size));
    in.border = {snap_width(q.border_widths.top), snap_width(q.border_widths.right), snap_width(q.border_widths.bottom),
                 snap_width(q.border_widths.left)};
    in.border_color = color_of(q.border_color, op);
    // fill[0] says how the shader fills: 0 nothing, 1 solid, 2 a gradient mixed in RGB, 3 one
    // mixed in Oklab. These defaults stay for a fill of another kind and for a linear gradient
    // without stops, so such a quad still draws its border.
    in.fill = {0, 0, 0, 0};
    in.c0 = in.c1 = in.c2 = in.c3 = {0, 0, 0, 0};
    in.stops = {0, 1, 1, 1};
    const Fill& f = q.fill;
    if (f.kind == Fill::Kind::Solid) {
        in.fill[0] = 1;
        in.c0 = color_of(f.color, op);
    } else if (f.kind == Fill::Kind::Linear && !f.gradient.stops.empty()) {
        const LinearGradient& g = f.gradient;
        const bool oklab = g.space == ColorSpace::Oklab;
        std::array<std::pair<Rgba, float>, 4> stops;
        std::size_t n = std::min<std::size_t>(g.stops.size(), 4);
        if (g.stops.size() > 4) {
            // More stops than the shader takes: four samples of the real gradient.
            const float a = g.stops.front().position, b = g.stops.back().position;
            // Evenly spaced from the first stop's position to the last's: stops running from 0 to
            // 0.9 are sampled at about 0, 0.3, 0.6 and 0.9. `n` is already capped at 4, so all
            // four samples are used.
            for (std::size_t i = 0; i < 4; ++i) {
                const float t = a + (b - a) * static_cast<float>(i) / 3.0f;
                stops[i] = {g.sample(t), t};
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) stops[i] = {g.stops[i].color.to_rgba(), g.stops[i].position};
        }
        Vec4* cs[4] = {&in.c0, &in.c1, &in.c2, &in.c3};
        // Each stop is clamped, converted to Oklab if asked, and only then multiplied by alpha:
        // the conversion is not linear, so it has to see the plain colour. Slots past `n` keep
        // their zero colour and a position of 1.
        for (std::size_t i = 0; i < n; ++i) {
            Rgba c = stops[i].first;
            c.r = clamp01(c.r), c.g = clamp01(c.g), c.b = clamp01(c.b);
            const float a = clamp01(c.a * op);
            if (oklab) {
                const Oklab o = to_oklab(c);
                *cs[i] = {o.l * a, o.a * a, o.b * a, a};
            } else {
                *cs[i] = {c.r * a, c.g * a, c.b * a, a};
            }
            in.stops[i] = stops[i].second;
        }
        in.fill = {oklab ? 3.0f : 2.0f, g.angle, static_cast<float>(n), 0};
    }
    in.mask_bounds = ltrb(p.mask.bounds);
    in.mask_radii = radii_of(p.mask.radii);
    // A solid fill at full strength, not faded through a layer, hides all beneath its inside.
    if (f.kind == Fill::Kind::Solid && f.color.a >= 1 && op >= 1 && open_runs.empty()) cur_opaque = inside_of(q, p.mask);
    // Restored only after the opaque test, which must see the lowered value: a quad thinner than a
    // pixel has op below 1 there and so is not recorded as hiding what lies beneath it.
    op = saved_op;
    cover(b.left() * scale - 1, b.top() * scale - 1, b.right() * scale + 1, b.bottom() * scale + 1);
    // The index is the size before the append, so push comes ahead of push_back. The instance,
    // box, variant and opaque lists run in parallel, one entry per quad, and must grow together.
    push(Kind::Quads, static_cast<std::uint32_t>(quads.size()));
    quads.push_back(in), boxes_of(Kind::Quads).push_back(cur_box);
    quad_variants.push_back(variant_of(in, scale));
    quad_opaque.push_back(cur_opaque);
}

// Takes the cheapest way that can draw the shadow: a sharp or square-cornered formula, then a
// cached coverage texture for rounded outer shadows, and last the full shader, split into row
// bands where band_rows finds some. Each way ends in its own return, so a shadow is drawn by just
// one of them.
void Renderer::Impl::add(const Shadow& s, const Primitive& p) {
    ShadowInstance in;
    const Bounds shape = s.shadow_bounds();
    // An outer shadow with neither area nor blur shows nothing. Returning before cover() leaves
    // cur_box empty, and the tracker then records no drawn entry for it.
    if (!s.inset && shape.is_empty() && !(s.blur > 0)) return;
    in.shape = ltwh(shape);
    in.radii = radii_of(s.shadow_radii());
    in.color = premultiplied(s.color, op);
    // Sigma is half the blur, in logical units here and in device pixels below: a blur of 12 at
    // scale 2 gives params[0] = 6 and sigma = 12, so an outer shadow covers 3 * 12 + 1 = 37 px
    // beyond its shape.
    in.params = {std::max(s.blur, 0.0f) * 0.5f, s.inset ? 1.0f : 0.0f, 0, 0};
    in.box = ltwh(s.bounds);
    in.box_radii = radii_of(s.radii.clamped_to(s.bounds.size));
    in.mask_bounds = ltrb(p.mask.bounds);
    in.mask_radii = radii_of(p.mask.radii);
    const float sigma = in.params[0] * scale;
    const bool square = all_zero(in.radii);
    if (s.inset)
        cover(s.bounds.left() * scale - 1, s.bounds.top() * scale - 1, s.bounds.right() * scale + 1, s.bounds.bottom() * scale + 1);
    else
        cover(shape.left() * scale - 3 * sigma - 1, shape.top() * scale - 3 * sigma - 1, shape.right() * scale + 3 * sigma + 1,
              shape.bottom() * scale + 3 * sigma + 1);
    // Sharp is chosen by sigma alone, so rounded corners may take it too; Square needs all four
    // radii at zero. A square shadow with sigma from 0.04 up to 0.06 meets neither test and goes
    // on to the ways below.
    if (sigma < 0.04f || (square && sigma >= 0.06f)) {
        const ShadowVariant variant = sigma < 0.04f ? ShadowVariant::Sharp : ShadowVariant::Square;
        // An inset shadow shows only near its box's edges: four sigmas inside its shape what is
        // left of it is under a hundredth of an 8-bit step, so only the ring round there is drawn.
        const Box none = s.inset ? solid_bands(shape.outset(-(4 * sigma + 2) / scale), s.shadow_radii(), {}, scale).larger()
                                 : Box{};
        const Box area = cur_box;
        const Box hole = none.intersect(area);
        // Splitting must spare at least 1024 pixels to be worth the extra instances. An outer
        // shadow has an empty hole and so is drawn whole here. If the hole were the whole area,
        // all four pieces would be empty and no instance would be pushed, so that case is drawn
        // whole as well.
        if (hole.area() < 32 * 32 || hole == area) {
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), boxes_of(Kind::Shadows).push_back(cur_box);
            shadow_variants.push_back(variant);
            return;
        }
        const auto y0 = static_cast<float>(hole.y0), y1 = static_cast<float>(hole.y1);
        // Rows above the hole, rows below it, then its left and right sides, numbered 1, 3, 4 and
        // 5 for the shader. For an area of 200 x 100 with a hole from (20, 20) to (180, 80) they
        // hold 4000, 4000, 1200 and 1200 pixels, which is 20000 less the hole's 9600. They do not
        // overlap, so no pixel is blended twice.
        const std::pair<Vec4, Box> pieces[] = {{{1, y0, y1, 0}, {area.x0, area.y0, area.x1, hole.y0}},
                                               {{3, y0, y1, 0}, {area.x0, hole.y1, area.x1, area.y1}},
                                               {{4, y0, y1, static_cast<float>(hole.x0)}, {area.x0, hole.y0, hole.x0, hole.y1}},
                                               {{5, y0, y1, static_cast<float>(hole.x1)}, {hole.x1, hole.y0, area.x1, hole.y1}}};
        for (const auto& [rows, box] : pieces) {
            if (box.empty()) continue;
            in.rows = rows;
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), boxes_of(Kind::Shadows).push_back(box);
            shadow_variants.push_back(variant);
        }
        return;
    }
    if (!s.inset && options.cache_shadows) {
        // Rounded and blurred, the costliest: its coverage is worked out once per shape.
        const float l = shape.left() * scale, t = shape.top() * scale, r = shape.right() * scale, b = shape.bottom() * scale;
        const Vec4 area{l - 3 * sigma - 1, t - 3 * sigma - 1, r + 3 * sigma + 1, b + 3 * sigma + 1};
        // The texture lies on whole device pixels, so the area is widened to them: floor for the
        // near sides, ceil for the far ones. What is left of l - fx0 and t - fy0 is the shape's
        // place within its first pixels and goes into the key.
        const float fx0 = std::floor(area[0]), fy0 = std::floor(area[1]);
        const float fx1 = std::ceil(area[2]), fy1 = std::ceil(area[3]);
        const float r0 = in.radii[0] * scale, r1 = in.radii[1] * scale, r2 = in.radii[2] * scale, r3 = in.radii[3] * scale;
        const float corner = std::max({r0, r1, r2, r3});
        // The stretch along an axis gives a place and the number of pixels there that need not be
        // stored because the coverage repeats. The texture is made that much smaller, and
        // item.stretch carries the numbers needed to draw it at full size.
        const auto sx = detail::shadow_stretch(r - l, l - fx0, corner, sigma);
        const auto sy = detail::shadow_stretch(b - t, t - fy0, corner, sigma);
        // On a 1/256 px grid, so the rounding of logical sizes at a fractional scale makes no new shape.
        const auto q = [](float v) { return std::round(v * 256) / 256; };
        // Sizes enter the key less their repeat, so shadows that differ only in their stretched
        // length share a texture: 300 px with a repeat of 200 and 500 px with a repeat of 400 both
        // give 100. Colour is left out because it is applied when drawing.
        const detail::ShadowKey key{q(r - l - static_cast<float>(sx.repeat)), q(b - t - static_cast<float>(sy.repeat)), q(r0), q(r1), q(r2), q(r3),
                                    q(sigma), q(l - fx0), q(t - fy0)};
        const int tw = static_cast<int>(fx1 - fx0) - sx.repeat, th = static_cast<int>(fy1 - fy0) - sy.repeat;
        // Failing any of these is no error: the shadow falls through to the uncached instances
        // below.
        if (std::max({std::abs(fx0), std::abs(fy0), std::abs(fx1), std::abs(fy1)}) < 1e6f && tw <= 4096 && th <= 4096 &&
            shadow_cache->fits(key, tw, th)) {
            CachedShadowItem item;
            item.key = key;
            item.area = area;
            item.x0 = static_cast<int>(fx0), item.y0 = static_cast<int>(fy0);
            item.w = static_cast<int>(fx1 - fx0), item.h = static_cast<int>(fy1 - fy0);
            item.tex_w = tw, item.tex_h = th;
            item.stretch = {static_cast<float>(sx.at), static_cast<float>(sx.repeat), static_cast<float>(sy.at), static_cast<float>(sy.repeat)};
            item.color = in.color, item.mask_bounds = in.mask_bounds, item.mask_radii = in.mask_radii;
            item.hidden = hidden_under_box(s, p);
            item.masked = !clipped_by_scissor(p.mask, Box{item.x0, item.y0, item.x0 + item.w, item.y0 + item.h});
            item.layers.push_back({l, t, r, b, r0, r1, r2, r3, sigma, in.color[3]});
            const float a = in.color[3];
            // The colour with its alpha divided out, so that shadows of one colour and different
            // strengths can be compared: (0.1, 0.05, 0, 0.5) becomes (0.2, 0.1, 0, 1). Zero alpha
            // gives a zero tint, which stack_shadow() refuses.
            item.tint = a > 0 ? Vec4{in.color[0] / a, in.color[1] / a, in.color[2] / a, 1} : Vec4{0, 0, 0, 0};
            // Must run before last_cached_prim is moved on, since it tests whether the primitive
            // just before this one was a cached shadow. When it succeeds, the item and command
            // already in the lists draw this shadow too, so nothing is pushed.
            const bool stacked = stack_shadow(item, p.mask);
            last_cached_prim = prim_index;
            if (stacked) return;
            push(Kind::CachedShadow, static_cast<std::uint32_t>(cached_shadows.size()));
            cached_shadows.push_back(std::move(item)), boxes_of(Kind::CachedShadow).push_back(cur_box);
            return;
        }
    }
    const auto band = band_rows(in, scale);
    if (!band) {
        push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
        shadows.push_back(in), boxes_of(Kind::Shadows).push_back(cur_box);
        shadow_variants.push_back(ShadowVariant::Full);
        return;
    }
    // The pieces share whole rows, so each pixel is drawn by exactly one of them.
    for (float piece : {1.0f, 2.0f, 3.0f}) {
        // Each piece carries the same two row limits and its own number, and is stored with the
        // whole cur_box. Only the middle one, piece 2, gets the Band variant.
        in.rows = {piece, band->first, band->second, 0};
        push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
        shadows.push_back(in), boxes_of(Kind::Shadows).push_back(cur_box);
        shadow_variants.push_back(piece == 2 ? ShadowVariant::Band : ShadowVariant::Full);
    }
}

// The border widths go in because callers vouch only for the fill's alpha; the border may be
// see-through. The result is two overlapping bands, one wide and one tall, each cut down to what
// the mask shows in full.
Solid Renderer::Impl::inside_of(const Quad& q, const ContentMask& mask) const {
    const Solid inside = solid_bands(q.bounds, q.radii.clamped_to(q.bounds.size), q.border_widths, scale);
    if (is_unbounded(ltrb(mask.bounds))) return inside;
    const Box clip = solid_inside(mask.bounds, mask.radii, {}, scale);
    return {inside.wide.intersect(clip), inside.tall.intersect(clip)};
}

// A clip with square corners on whole pixels, or one the box lies wholly within, is the scissor's.
bool Renderer::Impl::clipped_by_scissor(const ContentMask& mask, const Box& box) const {
    const Vec4 m = ltrb(mask.bounds);
    if (is_unbounded(m)) return true;
    // Tests an edge in device pixels: at scale 1.5 an edge at 10 lands on 15 and passes, one at 11
    // lands on 16.5 and fails. A NaN fails as well, since it compares false.
    auto whole = [&](float v) { return std::abs(v * scale) < 1e6f && std::floor(v * scale) == v * scale; };
    if (all_zero(radii_of(mask.radii)) && whole(m[0]) && whole(m[1]) && whole(m[2]) && whole(m[3])) return true;
    return solid_inside(mask.bounds, mask.radii, {}, scale).contains(box);
}

// Joins a shadow to the cached item before it, so that a stack of them becomes one texture and one
// draw. The work is done on a copy, so a refusal at any step leaves the earlier item as it was and
// the caller adds the new one by itself.
bool Renderer::Impl::stack_shadow(const CachedShadowItem& next, const ContentMask& mask) {
    // last_cached_prim starts at -1, which wraps to 0 when one is added and would match primitive
    // 0; the test for an empty list stands first and settles that case.
    if (cached_shadows.empty() || last_cached_prim + 1 != prim_index || commands.empty()) return false;
    const Command& c = commands.back();
    // The last command must start at the last item, so nothing was drawn between the two shadows.
    // A layer opened or closed in between leaves its own command at the end and stops the join,
    // which would otherwise move a shadow across the layer's border.
    if (c.kind != Kind::CachedShadow || c.first + 1 != cached_shadows.size()) return false;
    const CachedShadowItem& last = cached_shadows.back();
    if (!(last.mask_bounds == next.mask_bounds) || !(last.mask_radii == next.mask_radii) || !(last.hidden == next.hidden)) return false;
    // Written as negated comparisons so that a NaN in either tint refuses the join. A tint alpha
    // of 0 means the new shadow has no colour to compare.
    for (std::size_t i = 0; i < 4; ++i)
        if (!(std::abs(last.tint[i] - next.tint[i]) < 1e-4f) || !(next.tint[3] > 0)) return false;
    CachedShadowItem both = last;
    both.layers.insert(both.layers.end(), next.layers.begin(), next.layers.end());
    if (!shape_stack(both)) return false;
    // Worked out again because the joined box is larger than either shadow's own.
    both.masked = !clipped_by_scissor(mask, Box{both.x0, both.y0, both.x0 + both.w, both.y0 + both.h});
    cached_shadows.back() = std::move(both);
    // Only the item's box grows. cur_box keeps the new shadow's extent, which build() then reports
    // to the tracker as that primitive's own entry.
    boxes_of(Kind::CachedShadow).back() = boxes_of(Kind::CachedShadow).back().unite(cur_box);
    return true;
}

// Finds the texture, stretch and key that hold all layers at once. The item's placement fields are
// written only after the last check has passed.
bool Renderer::Impl::shape_stack(CachedShadowItem& item) {
    float ax0 = 1e30f, ay0 = 1e30f, ax1 = -1e30f, ay1 = -1e30f;
    float lo_x = -1e30f, hi_x = 1e30f, lo_y = -1e30f, hi_y = 1e30f;
    for (const ShadowLayer& s : item.layers) {
        ax0 = std::min(ax0, s.l - 3 * s.sigma - 1), ay0 = std::min(ay0, s.t - 3 * s.sigma - 1);
        ax1 = std::max(ax1, s.r + 3 * s.sigma + 1), ay1 = std::max(ay1, s.b + 3 * s.sigma + 1);
        // Where each is the same all along an axis, as one shadow's stretch finds it.
        const float margin = detail::shadow_margin(std::max({s.r0, s.r1, s.r2, s.r3}), s.sigma);
        // The stretch may only drop pixels where every layer is constant, so the ranges are
        // intersected: 10..90 from one layer and 25..100 from another leave 25..90.
        lo_x = std::max(lo_x, s.l + margin), hi_x = std::min(hi_x, s.r - margin);
        lo_y = std::max(lo_y, s.t + margin), hi_y = std::min(hi_y, s.b - margin);
    }
    const float fx0 = std::floor(ax0), fy0 = std::floor(ay0), fx1 = std::ceil(ax1), fy1 = std::ceil(ay1);
    if (!(std::max({std::abs(fx0), std::abs(fy0), std::abs(fx1), std::abs(fy1)}) < 1e6f)) return false;
    const auto sx = detail::stretch_between(lo_x - fx0, hi_x - fx0), sy = detail::stretch_between(lo_y - fy0, hi_y - fy0);
    const int tw = static_cast<int>(fx1 - fx0) - sx.repeat, th = static_cast<int>(fy1 - fy0) - sy.repeat;
    if (tw > 4096 || th > 4096) return false;
    const auto q = [](float v) { return std::round(v * 256) / 256; };
    detail::Hasher h;
    // Positions are taken from the texture's corner and sizes less the repeat, so the same stack
    // elsewhere or longer hashes alike. Alpha is hashed here, unlike for a single shadow, because
    // the layers' strengths become part of the texture.
    for (const ShadowLayer& s : item.layers)
        for (float v : {s.l - fx0, s.t - fy0, s.r - s.l - static_cast<float>(sx.repeat), s.b - s.t - static_cast<float>(sy.repeat), s.r0, s.r1,
                        s.r2, s.r3, s.sigma, s.alpha})
            h.add(q(v));
    // The size and a hash stand in for the shape's numbers. `| 1` keeps the hash field from being
    // 0: a hash of 0 is stored as 1.
    const detail::ShadowKey key{static_cast<float>(tw), static_cast<float>(th), 0, 0, 0, 0, 0, 0, 0, h.h | 1};
    if (!shadow_cache->fits(key, tw, th)) return false;
    item.key = key;
    item.area = {ax0, ay0, ax1, ay1};
    item.x0 = static_cast<int>(fx0), item.y0 = static_cast<int>(fy0);
    item.w = static_cast<int>(fx1 - fx0), item.h = static_cast<int>(fy1 - fy0);
    item.tex_w = tw, item.tex_h = th;
    item.stretch = {static_cast<float>(sx.at), static_cast<float>(sx.repeat), static_cast<float>(sy.at), static_cast<float>(sy.repeat)};
    // The tint has alpha 1, as each layer's own alpha is already in the coverage; the
    // premultiplied colour of the first shadow would apply its alpha twice.
    item.color = item.tint;
    return true;
}

// Looks ahead in paint order for the solid quad that will cover this shadow, as with a card drawn
// over its stack of shadows. Only outer shadows of the same bounds may come in between; anything
// else, or a change of group, opacity or mask, ends the search with an empty box, meaning nothing
// is known to be hidden.
Box Renderer::Impl::hidden_under_box(const Shadow& s, const Primitive& p) const {
    if (!(op >= 1)) return {};
    for (std::size_t j = prim_index + 1; j < scene_prims.size(); ++j) {
        const Primitive& q = scene_prims[j];
        if (q.group != p.group || q.opacity != p.opacity || !(q.mask == p.mask)) return {};
        if (const auto* other = std::get_if<Shadow>(&q.data)) {
            if (other->inset || !(other->bounds == s.bounds)) return {};
            continue;
        }
        const auto* box = std::get_if<Quad>(&q.data);
        if (!box || !(box->bounds == s.bounds) || box->fill.kind != Fill::Kind::Solid || !(box->fill.color.a >= 1)) return {};
        return inside_of(*box, p.mask).larger();
    }
    return {};
}

void Renderer::Impl::add(const Underline& u, const Primitive& p) {
    UnderlineInstance in;
    in.bounds = ltwh(u.bounds);
    in.color = premultiplied(u.color, op);
    in.params = {u.wavy ? 1.0f : 0.0f, 0, 0, 0};
    in.mask_bounds = ltrb(p.mask.bounds);
    in.mask_radii = radii_of(p.mask.radii);
    // A wavy line swings outside its bounds, so the covered box grows by one and a half
    // thicknesses: a height of 2 px gives a wave of 3 and a box 4 px beyond the bounds above and
    // below.
    const float thick = std::max(u.bounds.size.height * scale, 1.0f), wave = u.wavy ? 1.5f * thick : 0.0f;
    cover(u.bounds.left() * scale - 1, u.bounds.top() * scale - wave - 1, u.bounds.right() * scale + 1,
          u.bounds.bottom() * scale + wave + 1);
    push(Kind::Underlines, static_cast<std::uint32_t>(underlines.size()));
    underlines.push_back(in), boxes_of(Kind::Underlines).push_back(cur_box);
}

// The tile comes first because the glyph box depends on it. Without a valid tile the primitive
// returns before cover(), so it leaves neither an instance nor a drawn entry.
void Renderer::Impl::add(const MonochromeSprite& m, const Primitive& p) {
    const Tile& t = mono_atlas->get(m.key, source, stats.tiles_added);
    if (!t.valid) return;
    SpriteInstance in;
    const auto pen = pen_of(m);
    in.bounds = ltwh(pen ? glyph_box(*pen, t, scale) : m.bounds);
    in.uv = Atlas::uv_of(t);
    in.color = color_of(m.color, op);
    in.xform = {m.transform.a, m.transform.b, m.transform.c, m.transform.d};
    in.xlate = {m.transform.tx, m.transform.ty, 0, 0};
    in.radii = {0, 0, 0, 0};
    in.mask_bounds = ltrb(p.mask.bounds);
    in.mask_radii = radii_of(p.mask.radii);
    {
        const Bounds& b = pen ? glyph_box(*pen, t, scale) : m.bounds;
        const Transform2D& x = m.transform;
        float l = 1e30f, tp = 1e30f, r = -1e30f, bo = -1e30f;
        // All four corners go through the transform, since under a rotation or skew any of them
        // can be the outermost one.
        for (Point c : {Point{b.left(), b.top()}, Point{b.right(), b.top()}, Point{b.left(), b.bottom()}, Point{b.right(), b.bottom()}}) {
            const float dx = (x.a * c.x + x.c * c.y + x.tx) * scale, dy = (x.b * c.x + x.d * c.y + x.ty) * scale;
            l = std::min(l, dx), tp = std::min(tp, dy), r = std::max(r, dx), bo = std::max(bo, dy);
        }
        cover(l, tp, r, bo);
    }
    push(Kind::Mono, static_cast<std::uint32_t>(monos.size()), t.page);
    monos.push_back(in), boxes_of(Kind::Mono).push_back(cur_box);
}

void Renderer::Impl::add(const PolychromeSprite& s, const Primitive& p) {
    const Tile& t = poly_atlas->get(s.key, source, stats.tiles_added);
    if (!t.valid) return;
    SpriteInstance in;
    const auto pen = pen_of(s);
    const Bounds box = pen ? glyph_box(*pen, t, scale) : s.bounds;
    in.bounds = ltwh(box);
    in.uv = Atlas::uv_of(t);
    in.color = {1, 1, 1, 1};
    in.xform = {1, 0, 0, 1};
    // The last two slots of xlate carry opacity and the grayscale switch here. Monochrome sprites
    // leave them at 0 and take their opacity through the colour instead.
    in.xlate = {0, 0, clamp01(s.opacity * op), s.grayscale ? 1.0f : 0.0f};
    in.radii = radii_of(s.radii.clamped_to(box.size));
    in.mask_bounds = ltrb(p.mask.bounds);
    in.mask_radii = radii_of(p.mask.radii);
    cover(box.left() * scale, box.top() * scale, box.right() * scale, box.bottom() * scale);
    push(Kind::Poly, static_cast<std::uint32_t>(polys.size()), t.page);
    polys.push_back(in), boxes_of(Kind::Poly).push_back(cur_box);
}

// Draws a path as a coverage mask through the monochrome sprite list. The outline is flattened in
// path space and turned into device-pixel edges in path_edges, which add_path_mask() then reads,
// so that list must stay untouched until the last band is added.
void Renderer::Impl::add(const PathPrimitive& pp, const Primitive& p) {
    if (!pp.path || pp.path->empty()) return;
    const Transform2D& m = pp.transform;
    // The tolerance holds in device pixels, however far the path is magnified.
    const float magnify = std::max(1.0f, scale * std::sqrt(std::abs(m.a * m.d - m.b * m.c)));
    const auto lines = pp.path->flatten(Path::kTolerance / magnify);
    float alpha_scale = 1;
    if (!detail::path_outline(lines, m, scale, pp.stroke ? std::optional(pp.stroke_width) : std::nullopt, path_edges, alpha_scale))
        return;
    if (path_edges.empty()) return;
    float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
    for (Point q : path_edges) l = std::min(l, q.x), t = std::min(t, q.y), r = std::max(r, q.x), b = std::max(b, q.y);
    // Far off the target nothing of it shows; its mask is only worked out for what could.
    const float lim = static_cast<float>(std::max(width, height)) * 4 + 4096;
    // The limit is four times the target's longer side plus 4096, so 11776 px for a target of 1920
    // x 1080. The negated form also drops an outline whose extent is not a number.
    if (!(r > -lim && b > -lim && l < lim && t < lim)) return;
    // Leaves an empty pixel around the outline: one reaching from 10.3 to 20.6 gets ox = 9 and w =
    // 21 - 9 + 1 = 13, the columns 9 to 21. The origin stays whole, so mask pixels line up with
    // device pixels.
    float ox = std::floor(std::max(l, -lim)) - 1, oy = std::floor(std::max(t, -lim)) - 1;
    int w = static_cast<int>(std::ceil(std::min(r, lim)) - ox) + 1, h = static_cast<int>(std::ceil(std::min(b, lim)) - oy) + 1;
    if (w <= 0 || h <= 0) return;
    // The product is taken in 64 bits, as two large sides could overflow an int.
    if (static_cast<std::int64_t>(w) * h > detail::BigMasks::kTexels || std::max(w, h) > detail::BigMasks::kSide) {
        // Too big to keep whole: only what the target and the clip show is worked out.
        const Box shown = Box{static_cast<int>(ox), static_cast<int>(oy), static_cast<int>(ox) + w, static_cast<int>(oy) + h}.intersect(cur_mask);
        if (shown.empty()) return;
        ox = static_cast<float>(shown.x0), oy = static_cast<float>(shown.y0), w = shown.x1 - shown.x0, h = shown.y1 - shown.y0;
    }
    SpriteInstance in;
    in.color = premultiplied(pp.color, op * alpha_scale);
    in.xform = {1, 0, 0, 1};
    in.xlate = {0, 0, 0, 0};
    in.radii = {0, 0, 0, 0};
    in.mask_bounds = ltrb(p.mask.bounds);
    in.mask_radii = radii_of(p.mask.radii);
    // Still past the budget (a window of many pixels): in bands of rows, each a mask of its own.
    const int band = static_cast<int>(std::max<std::int64_t>(1, detail::BigMasks::kTexels / w));
    // The last band takes what is left: 1000 rows in bands of 400 make 400, 400 and 200. A band is
    // at least one row, so the loop moves on even for a very wide mask.
    for (int y = 0; y < h; y += band) add_path_mask(in, pp.stroke, ox, oy + static_cast<float>(y), w, std::min(band, h - y));
}

void Renderer::Impl::add_path_mask(SpriteInstance& in, bool stroked, float ox, float oy, int w, int h) {
    // The mask's key: its outline against the pixel grid, wherever on the target it lies.
    Hasher key;
    key.add(stroked), key.add(static_cast<std::uint64_t>(w) << 32 | static_cast<std::uint32_t>(h));
    // Measured from the mask's whole-pixel corner, so a path moved by whole pixels finds the same
    // mask: 10.25 against 9 and 15.25 against 14 both give 1.25. A shift by part of a pixel
    // changes the key, as it changes the coverage.
    for (Point q : path_edges) key.add(Point{q.x - ox, q.y - oy});
    auto make = [&] {
        detail::Coverage cov(w, h);
        // path_edges is a flat list in which each two points are one edge, hence the step of 2.
        for (std::size_t i = 0; i + 1 < path_edges.size(); i += 2)
            cov.line({path_edges[i].x - ox, path_edges[i].y - oy}, {path_edges[i + 1].x - ox, path_edges[i + 1].y - oy});
        // Fills use the even-odd rule. Strokes use the winding, since parts of a stroke's outline
        // may overlap and would cancel to holes under even-odd.
        return cov.resolve(!stroked);
    };
    std::uint32_t page = 0;
    // The mask's part x0..x1, y0..y1 (its pixels) at uv.
    auto piece = [&](int x0, int y0, int x1, int y1, Vec4 part_uv) {
        const float l = ox + static_cast<float>(x0), t = oy + static_cast<float>(y0);
        const float r = ox + static_cast<float>(x1), b = oy + static_cast<float>(y1);
        // Back from device pixels to logical units, the units the other sprites give their bounds
        // in.
        in.bounds = {l / scale, t / scale, static_cast<float>(x1 - x0) / scale, static_cast<float>(y1 - y0) / scale};
        in.uv = part_uv;
        cover(l, t, r, b);
        push(Kind::Mono, static_cast<std::uint32_t>(monos.size()), page);
        // Stores the piece's own box, not cur_box, which build() reports for the primitive as a
        // whole.
        monos.push_back(in), boxes_of(Kind::Mono).push_back(device_box(l, t, r, b).intersect(cur_mask));
    };
    if (w <= kAtlasMask && h <= kAtlasMask) {
        const Tile& tile = mono_atlas->get_mask(key.h, w, h, make, stats.tiles_added);
        if (!tile.valid) return;
        page = tile.page;
        piece(0, 0, w, h, Atlas::uv_of(tile));
        return;
    }
    const std::size_t slot = big_masks->get(key.h, w, h, frame, make, stats.tiles_added);
    if (slot == detail::BigMasks::kNone) return;
    // Numbers from kBigMaskPage on stand for big mask slots, so one page field in the command
    // serves both atlas pages and big masks.
    page = static_cast<std::uint32_t>(kBigMaskPage + slot);
    // A big mask is mostly empty (an outline, a frame's corners): only its parts that cover
    // something are drawn.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (const Box& part : big_masks->parts(slot))
        piece(part.x0, part.y0, part.x1, part.y1,
              {static_cast<float>(part.x0) / fw, static_cast<float>(part.y0) / fh, static_cast<float>(part.x1) / fw,
               static_cast<float>(part.y1) / fh});
}

// Walks the scene in paint order and turns each primitive into instances and commands through the
// add() overloads. Group runs are planned first, because the loop asks them which layers to open.
// For each primitive the tracker hears its hash, then any blur, then the box it drew; finish()
// comes last, when all hashes are known.
void Renderer::Impl::build(const Scene& scene) {
    clear_lists();
    last_cached_prim = static_cast<std::size_t>(-1);
    group_runs.plan(scene);
    const auto& groups = scene.groups();
    open_runs.clear();
    tracker.begin();
    run_box.assign(group_runs.runs.size(), Box{});
    scene_prims = scene.primitives();
    for (std::size_t i = 0; i < scene_prims.size(); ++i) {
        const Primitive& p = scene_prims[i];
        prim_index = i;
        // Told before any of the skips below, so that the tracker's hashes keep the scene's
        // indices: finish() looks up group runs by them, and a primitive that draws nothing still
        // counts in its run's hash.
        tracker.add_primitive(detail::primitive_hash(p, groups));
        if (!(p.opacity > 0) || in_unseen_layer(i, groups)) continue;
        op = enter_runs(i, groups);
        if (!finite(p.mask.bounds) || !finite(p.mask.radii) || !finite(p.opacity)) continue;
        // Emptied for each primitive, since the add() overloads fill these only when they draw.
        // What is left empty makes add_drawn() record nothing.
        cur_box = {}, cur_opaque = {};
        cur_blur_item = 0;
        cur_mask = is_unbounded(ltrb(p.mask.bounds)) ? Box{0, 0, width, height}
                                                    : device_box(p.mask.bounds.left() * scale, p.mask.bounds.top() * scale,
                                                                 p.mask.bounds.right() * scale, p.mask.bounds.bottom() * scale);
        std::visit([&](const auto& d) {
            if (finite_data(d)) add(d, p);
        }, p.data);
        for (std::uint32_t r : group_runs.of(i)) run_box[r] = run_box[r].unite(cur_box);
        // Follows add_primitive() for the same primitive, because the entry is tied to the hash
        // added last.
        tracker.add_drawn(cur_box, cur_blur_item, cur_opaque.wide, cur_opaque.tall);
        ++stats.primitives;
    }
    // Ends the layers still open after the last primitive, so that each GroupBegin has its
    // GroupEnd.
    close_runs(0, groups);
    tracker.finish(group_runs, groups);
}

// Only runs with more than one member count, as a lone member gets no layer and is faded directly
// by enter_runs().
bool Renderer::Impl::in_unseen_layer(std::size_t i, const std::vector<OpacityGroup>& groups) const {
    for (std::uint32_t r : group_runs.of(i)) {
        const auto& run = group_runs.runs[r];
        if (run.members > 1 && groups[run.group - 1].opacity < kUnseenOpacity) return true;
    }
    return false;
}

// Brings the open layers in line with the primitive's runs and returns the product of the
// opacities of its one-member runs, which need no layer. With runs 3 and 5 open and a primitive in
// 3 and 7, run 3 matches, 5 is closed, 7 is opened.
float Renderer::Impl::enter_runs(std::size_t i, const std::vector<OpacityGroup>& groups) {
    float own = 1;
    std::size_t depth = 0;
    for (std::uint32_t r : group_runs.of(i)) {
        const auto& run = group_runs.runs[r];
        if (run.members <= 1) {
            own *= groups[run.group - 1].opacity;
            continue;
        }
        if (depth < open_runs.size() && open_runs[depth] == r) {
            ++depth;
            continue;
        }
        close_runs(depth, groups);
        commands.push_back({Kind::GroupBegin, r, 0, 0});
        open_runs.push_back(r);
        ++depth;
    }
    // Closes layers deeper than the primitive's last run: with 3 and 7 open and a primitive only
    // in 3, the loop ends at depth 1 and 7 is closed here.
    close_runs(depth, groups);
    return own;
}

// Ends layers from the innermost outward, so begin and end commands stay nested. GroupEnd carries
// an index into group_opacity, taken before the value is appended, while GroupBegin carries the
// run's index.
void Renderer::Impl::close_runs(std::size_t depth, const std::vector<OpacityGroup>& groups) {
    while (open_runs.size() > depth) {
        commands.push_back({Kind::GroupEnd, static_cast<std::uint32_t>(group_opacity.size()), 0, 0});
        group_opacity.push_back(groups[group_runs.runs[open_runs.back()].group - 1].opacity);
        open_runs.pop_back();
    }
}

void Renderer::Impl::add(const MeshPrimitive& d, const Primitive& p) {
    if (!d.mesh || d.mesh->indices().empty() || !(d.opacity * op > 0)) return;
    cover_points(d.mesh->positions(), d.transform, 2);
    push(Kind::Mesh, static_cast<std::uint32_t>(mesh_items.size()));
    // The item keeps the address of the primitive's own mesh handle, so the primitives must stay
    // in place for as long as the item is used. The last field says whether the mesh is drawn
    // inside a layer.
    mesh_items.push_back({&d.mesh, d.transform, clamp01(d.opacity * op), ltrb(p.mask.bounds), radii_of(p.mask.radii), !open_runs.empty()});
    boxes_of(Kind::Mesh).push_back(cur_box);
}

void Renderer::Impl::add(const ParticlesPrimitive& d, const Primitive& p) {
    if (!d.batch || d.batch->particles().empty() || !(d.opacity * op > 0)) return;
    // The batch's bounds hold every particle's whole path; a streak reaches half its width
    // and a pixel beyond it, at least a pixel wide however the transform squeezes it.
    const Bounds pb = d.batch->bounds();
    float widest = 0;
    for (const Particle& q : d.batch->particles()) widest = std::max(widest, q.width);
    const Transform2D& m = d.transform;
    // The root of the determinant is the transform's mean magnification: a doubling in both
    // directions has determinant 4 and gives 2. A width of 3 at scale 1.5 then makes 9 px, and the
    // box is widened by 4.5 + 2.
    const float w = std::max(widest * std::sqrt(std::abs(m.a * m.d - m.b * m.c)) * scale, 1.0f);
    cover_points({pb.origin, {pb.right(), pb.top()}, {pb.left(), pb.bottom()}, {pb.right(), pb.bottom()}}, d.transform, w * 0.5f + 2);
    push(Kind::Particles, static_cast<std::uint32_t>(particle_items.size()));
    particle_items.push_back({&d.batch, d.transform, d.elapsed, clamp01(d.opacity * op), d.light_theme, ltrb(p.mask.bounds),
                              radii_of(p.mask.radii)});
    boxes_of(Kind::Particles).push_back(cur_box);
}

void Renderer::Impl::add(const BackdropBlur& d, const Primitive& p) {
    if (!(d.radius > 0) || d.bounds.is_empty()) return;
    // Adds exactly one blur to the tracker, even for an empty region, and one blur item follows
    // below. The two lists share their indices, so neither may grow alone.
    cover_blur(d);
    // Counted from 1, because 0 tells the tracker that an entry is no blur. It is taken before the
    // item is appended.
    cur_blur_item = static_cast<std::uint32_t>(blur_items.size()) + 1;
    push(Kind::Blur, static_cast<std::uint32_t>(blur_items.size()));
    blur_items.push_back({d, ltrb(p.mask.bounds), radii_of(p.mask.radii)});
    boxes_of(Kind::Blur).push_back(cur_box);
}

void Renderer::Impl::cover_points(const std::vector<Point>& points, const Transform2D& m, float outset) {
    float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
    for (Point q : points) {
        const Point d = m.apply(q) * scale;
        l = std::min(l, d.x), t = std::min(t, d.y), r = std::max(r, d.x), b = std::max(b, d.y);
    }
    // With no points the limits keep their reversed start values, the test fails and nothing is
    // covered.
    if (l <= r && t <= b) cover(l - outset, t - outset, r + outset, b + outset);
}

void Renderer::Impl::cover_blur(const BackdropBlur& bb) {
    // A radius of 10 at scale 2 gives sigma 20 and reach 61, so g below is 62 and the growth told
    // to the tracker is 68. The cap of 256 px bounds how far a very wide blur reads.
    const float sigma = std::min(bb.radius * scale, 256.0f), reach = std::ceil(3 * sigma) + 1;
    Box region = device_box(bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale, bb.bounds.bottom() * scale);
    region = region.intersect(cur_mask);
    if (region.empty()) {
        // An empty reach keeps this blur's place in the tracker's lists while marking that it
        // draws nothing.
        tracker.add_blur({});
        return;
    }
    cur_box = cur_box.unite(region);
    const int g = static_cast<int>(reach) + 1;
    // A change beneath moves the result out to its reach, and a few pixels more at half resolution.
    tracker.add_blur(Box{region.x0 - g, region.y0 - g, region.x1 + g, region.y1 + g}.intersect(cur_mask), region, g + 6);
}

}  // namespace ui
