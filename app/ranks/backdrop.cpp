/*
 * Builds the stage scenery and its lights as lists of coloured rectangles. Shapes are laid out in
 * art pixels and go through StageTransform::quad as they are appended, so the lists already hold
 * window pixels. Nothing is sorted: later quads cover earlier ones, which makes the order of calls
 * the depth order. Randomness comes from hashes of fixed seeds and positions, so a layout gives
 * the same picture each time. build_backdrop's list is meant for backdrop_mesh, while the light
 * functions append to a list the caller owns and depend on t.
 */
#include "app/ranks/backdrop.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/ranks/stage.hpp"
#include "app/shell/theme.hpp"
#include "ui/scene/scene.hpp"
#include "ui/window/window.hpp"
#include "world/hash.hpp"

namespace ranks {
namespace {

// Entries by use: 0-5 sky bands, 6 stars, 7-8 skylines, 9-11 lit windows, 12 ground, 13-17 dais
// and blocks, 18-19 metalwork, 20 speaker bodies, 21-22 screen, 23 the top of blocks[0], 24-26
// lights. kDark has to keep the same order, because callers pass only the index.
constexpr std::array<std::uint32_t, kStagePaletteSize> kLight = {
    0x2b285a, 0x3f3570, 0x574283, 0x744e91, 0x955b95, 0xb76c91, 0xf3e9ff, 0x5a4a84, 0x302851,
    0xffe3a0, 0xa6e4f2, 0xf3a6d0, 0x231e3b, 0x3d3658, 0x4b4369, 0x29233f, 0xffd27a, 0x8fe9ff,
    0x4a4466, 0x6c6590, 0x110e1c, 0x10213d, 0x1f3c68, 0xe8b04a, 0xfff0c8, 0xb0eeff, 0xffc0e4};
constexpr std::array<std::uint32_t, kStagePaletteSize> kDark = {
    0x0c0a1d, 0x120f2b, 0x191439, 0x211a47, 0x2a2054, 0x35275f, 0xd9d4f5, 0x2b2550, 0x16132b,
    0xf4d48c, 0x8fd3e8, 0xe58ac0, 0x0e0c1a, 0x2a2640, 0x37314f, 0x18152a, 0xffd27a, 0x7fe3ff,
    0x3a3550, 0x5a5476, 0x07060c, 0x0b1830, 0x16305a, 0xe8b04a, 0xffe2a0, 0x8fe6ff, 0xff9ad5};

constexpr std::uint32_t kSpot = 0xffd27a;

// The SplitMix64 finaliser's low half.
std::uint32_t z32(std::uint64_t z) {
    const std::uint64_t m = world::mix64(z);
    return static_cast<std::uint32_t>(m ^ (m >> 31));
}

// Snaps to a whole art pixel; std::round takes halves away from zero, so -0.5 becomes -1.
float r(float v) { return std::round(v); }

// Holds references to the caller's list and transform, so it must not outlive either.
struct Builder {
    std::vector<StageQuad>& out;
    const StageTransform& tf;
    bool dark;
    void add(float x, float y, float w, float h, int entry) { out.push_back(tf.quad(x, y, w, h, stage_color(entry, dark))); }
    void add_rgb(float x, float y, float w, float h, std::uint32_t rgb) {
        out.push_back(tf.quad(x, y, w, h, shell::hsla_of_rgb(rgb, 1)));
    }
};

// A disc as rows, only when it is at least one art pixel across.
void disc(Builder& bd, float cx, float cy, float radius, int entry) {
    if (!(radius >= 1)) return;
    // Each row is sampled at its middle. Radius 2 gives q = -0.75, -0.25, 0.25, 0.75 and rows 2,
    // 4, 4 and 2 wide. With a fractional radius the last q can pass 1, hence the clamp before the
    // square root.
    for (float v = -radius; v < radius; v += 1) {
        const float q = (v + 0.5f) / radius;
        const float hw = r(std::sqrt(std::max(1 - q * q, 0.0f)) * radius);
        if (hw > 0) bd.add(r(cx - hw), r(cy + v), r(2 * hw), 1, entry);
    }
}

void skyline(Builder& bd, const StageLayout& l, int entry, float base, float factor, std::uint32_t seed, int layer) {
    const std::uint64_t start = world::mix64(seed);
    // Starts 0 to 7 art pixels left of the edge, so the first building may be cut off.
    float x = -static_cast<float>((start ^ (start >> 31)) & 7);
    for (std::uint64_t b = 0; x < l.gw; ++b) {
        // One hash per building supplies all its traits from different parts of z: height, width
        // of 6 to 18, the mast on one in five, and the gap to the next.
        const std::uint32_t z = z32(((b << 32) + seed) ^ 0x9E3779B9ull);
        // With gh 200, factor 0.30 and a draw of 500 this is 0.5 * 200 * 0.3 + 12 = 42. The 6
        // percent share of gh keeps even a draw of 0 from giving a flat building.
        const float height = r(static_cast<float>((z >> 8) % 1000) / 1000 * l.gh * factor + 0.06f * l.gh);
        const float top = base - height;
        const float width = static_cast<float>(z % 13 + 6);
        bd.add(r(x), r(top), width, height, entry);
        if (z % 5 == 0) bd.add(r(std::floor(width / 2) + x), r(top - 4), 1, 4, entry);
        for (float y = top + 2; y < base - 2; y += 3) {
            // `layer` moves the window columns one pixel to the right in the nearer skyline.
            for (float wx = x + 1 + static_cast<float>(layer); wx < x + width - 1; wx += 2) {
                const std::uint32_t zw = static_cast<std::uint32_t>(
                    world::cell_bits(seed + 31, world::saturate<std::int32_t>(wx), world::saturate<std::int32_t>(y)));
                // About 26 in 100 windows are lit, and the remaining digits pick the colour: 1425
                // has remainder 25, so it is lit, and 14 % 3 = 2 gives entry 11.
                if (zw % 100 < 26) bd.add(r(wx), r(y), 1, 1, 9 + static_cast<int>((zw / 100) % 3));
            }
        }
        x = x + width + static_cast<float>((z >> 20) & 1);
    }
}

void speaker(Builder& bd, const Rect4& rect) {
    const float x = r(rect.x), y = r(rect.y), w = r(rect.w), h = r(rect.h);
    bd.add(x, y, w, h, 20);
    bd.add(x, y, w, 1, 19);
    bd.add(x, y, 1, h, 18);
    bd.add(r(x + w - 1), y, 1, h, 18);
    // Radius of the lower cone, leaving two pixels on each side: w = 14 gives 5, and 3.5 for the
    // upper one. Below w = 6 neither cone is drawn.
    const float rd = std::floor((w - 4) / 2);
    const float column = x + w / 2;
    const float upper = 0.7f * rd, lower = rd;
    for (const auto& [radius, centre] : {std::pair{upper, y + 2 + rd}, std::pair{lower, y + h - 2 - rd}}) {
        if (!(radius >= 1)) continue;
        disc(bd, column, centre, radius, 18);
        disc(bd, column, centre, 0.55f * radius, 20);
    }
}

void block(Builder& bd, const Rect4& rect, int top_entry) {
    const float x = r(rect.x), y = r(rect.y), w = r(rect.w), h = r(rect.h);
    bd.add(x, y, w, h, 15);
    bd.add(x, y, w, 2, top_entry);
    bd.add(x, r(y + h - 1), w, 1, 17);
}

}  // namespace

std::uint32_t stage_rgb(int entry, bool dark) {
    // Verified first, since operator[] on std::array is not required to check the index.
    NB_VERIFY(entry >= 0 && entry < kStagePaletteSize, "ranks: stage palette entry {}", entry);
    return dark ? kDark[static_cast<std::size_t>(entry)] : kLight[static_cast<std::size_t>(entry)];
}

ui::Hsla stage_color(int entry, bool dark, float alpha) { return shell::hsla_of_rgb(stage_rgb(entry, dark), alpha); }

StageTransform StageTransform::of(const StageLayout& l) { return {l.origin.x, l.origin.y, l.u, l.scale}; }

StageQuad StageTransform::quad(float x, float y, float w, float h, ui::Hsla color) const {
    // backdrop_mesh multiplies by scale again, so one art pixel comes to u device pixels there.
    // With u = 6 and scale 2 it spans 3 window pixels.
    const float k = u / scale;
    return {ox + x * k, oy + y * k, w * k, h * k, color};
}

void fill_pixel_ellipse(std::vector<StageQuad>& out, const StageTransform& tf, float cx, float cy, float rx, float ry,
                        std::uint32_t rgb) {
    if (!(ry > 0) || !(rx >= 1) || !(ry >= 1)) return;
    const ui::Hsla color = shell::hsla_of_rgb(rgb, 1);
    // Same row sampling as disc, with the width scaled by rx: rx 10 and ry 2 give rows 14, 20, 20
    // and 14 wide.
    for (float v = -ry; v < ry; v += 1) {
        const float q = (v + 0.5f) / ry;
        const float w = r(std::sqrt(std::max(1 - q * q, 0.0f)) * rx);
        if (w > 0) out.push_back(tf.quad(r(cx - w), r(cy + v), r(2 * w), 1, color));
    }
}

void light_beam_quads(std::vector<StageQuad>& out, const StageTransform& tf, const LightBeam& beam) {
    if (!(beam.length > 0)) return;
    // Sideways shift per pixel of depth, so the angle has to stay well short of a quarter turn.
    const float lean = std::tan(beam.angle);
    for (float d = 0; d < beam.length; d += 2) {
        const float centre = r(beam.x + lean * d);
        const float hw = r(beam.spread * d + 1);
        // Fades linearly from full alpha at the apex towards 40 percent at the far end; halfway
        // down it is 70 percent.
        const float a = beam.alpha * (1 - 0.6f * d / beam.length);
        out.push_back(tf.quad(r(centre - hw), r(beam.y + d), r(2 * hw), 2, shell::hsla_of_rgb(beam.rgb, a)));
        // The core lies over the band and blends with it. It first appears where hw reaches 2, as
        // 0.35 * 2 rounds to 1.
        const float c = r(0.35f * hw);
        if (c >= 1) out.push_back(tf.quad(r(centre - c), r(beam.y + d), r(2 * c), 2, shell::hsla_of_rgb(beam.rgb, 0.8f * a)));
    }
}

void paint_light_beam(const StageTransform& tf, const LightBeam& beam, ui::Window& window) {
    std::vector<StageQuad> quads;
    light_beam_quads(quads, tf, beam);
    paint_stage_quads(quads, window);
}

std::vector<StageQuad> build_backdrop(const StageLayout& l, bool dark) {
    std::vector<StageQuad> out;
    out.reserve(2048);
    const StageTransform tf = StageTransform::of(l);
    Builder bd{out, tf, dark};
    const float sky_h = l.stage_y - l.a;

    // Sky bands, each seam dithered into the next band.
    const float band_h = std::max(std::ceil(sky_h / 6), 0.0f);
    // band_h is rounded up so that six bands leave no gap above the horizon. For sky_h 100 they
    // are 17 high and reach 102; the ground, drawn afterwards, covers the surplus.
    for (int i = 0; i < 6; ++i) {
        bd.add(0, r(static_cast<float>(i) * band_h), r(l.gw), band_h, i);
        if (i == 5) break;
        // The last row of band i gets every second pixel in the next band's colour, starting at
        // column i % 2 so neighbouring seams are staggered.
        const float y = r(static_cast<float>(i + 1) * band_h - 1);
        for (float x = static_cast<float>(i % 2); x < l.gw; x += 2) bd.add(x, y, 1, 1, i + 1);
    }
    bd.add(0, r(sky_h), r(l.gw), r(l.gh - sky_h), 12);

    // Stars in the upper part of the sky; no stars on a stage narrower than six art pixels.
    const auto gw = world::saturate<std::int64_t>(std::trunc(l.gw));
    // At least 1, because it is a divisor below. The other divisor, gw, is at least 6 whenever the
    // loop runs.
    const auto star_rows = std::max<std::int64_t>(world::saturate<std::int64_t>(std::trunc(0.55f * sky_h)), 1);
    const std::int64_t stars = std::max<std::int64_t>(gw, 0) / 6;
    for (std::int64_t i = 0; i < stars; ++i) {
        const std::uint32_t z = z32((static_cast<std::uint64_t>(i) << 32) ^ 0x1DAA66D3Aull);
        bd.add(static_cast<float>(z % static_cast<std::uint64_t>(gw)),
               static_cast<float>((z >> 12) % static_cast<std::uint64_t>(star_rows)), 1, 1, 6);
    }

    // The farther skyline goes first and may rise higher; the nearer one stands two pixels lower,
    // over the top of the ground.
    skyline(bd, l, 7, sky_h, 0.30f, 5, 0);
    skyline(bd, l, 8, sky_h + 2, 0.22f, 9, 1);

    // The truss: two bars, the lattice between them, two posts down to the dais.
    bd.add(r(l.cx - l.half), 2, r(2 * l.half), 1, 19);
    bd.add(r(l.cx - l.half), 6, r(2 * l.half), 1, 18);
    // Each six-pixel cell holds a V in rows 3 to 5: columns 0 and 5, then 1 and 4, then 2 and 3.
    for (float x = l.cx - l.half; x < l.cx + l.half; x += 6) {
        for (int j = 0; j < 3; ++j) {
            const auto fj = static_cast<float>(j);
            bd.add(r(x + fj), fj + 3, 1, 1, 18);
            bd.add(r(x + 5 - fj), fj + 3, 1, 1, 18);
        }
    }
    bd.add(r(l.cx - l.half), 2, 2, r(l.stage_y - 2), 18);
    bd.add(r(l.cx + l.half - 2), 2, 2, r(l.stage_y - 2), 18);

    speaker(bd, l.left_speaker);
    speaker(bd, l.right_speaker);

    // A frame two pixels wide with a lighter top edge, then the face with one bright line just
    // inside it.
    const Rect4& s = l.screen;
    bd.add(r(s.x - 2), r(s.y - 2), r(s.w + 4), r(s.h + 4), 18);
    bd.add(r(s.x - 2), r(s.y - 2), r(s.w + 4), 1, 19);
    bd.add(r(s.x), r(s.y), r(s.w), r(s.h), 21);
    bd.add(r(s.x + 1), r(s.y + 1), r(s.w - 2), 1, 22);

    // The dais: side, rim, top and highlight, then the rim lights along its front.
    fill_pixel_ellipse(out, tf, l.cx, l.stage_y + l.b, l.half, l.a, stage_rgb(15, dark));
    // The rim shows because the top drawn next is 2 narrower on each side and 1 shallower. The
    // side, already in place, is the same ellipse moved down by b.
    fill_pixel_ellipse(out, tf, l.cx, l.stage_y, l.half, l.a, stage_rgb(16, dark));
    fill_pixel_ellipse(out, tf, l.cx, l.stage_y, l.half - 2, l.a - 1, stage_rgb(13, dark));
    fill_pixel_ellipse(out, tf, l.cx, l.stage_y - 1, 0.7f * l.half, 0.6f * l.a, stage_rgb(14, dark));
    for (float x = l.cx - l.half + 4; x < l.cx + l.half - 4; x += 4) {
        const float q = (x - l.cx) / l.half;
        // Follows the front edge of the lowered side ellipse, one pixel up: at the centre q is 0
        // and y is stage_y + b + a - 1.
        bd.add(r(x), r(std::sqrt(std::max(1 - q * q, 0.0f)) * l.a + l.stage_y + l.b - 1), 1, 1, 17);
    }

    const Rect4& rs = l.riser;
    bd.add(r(rs.x), r(rs.y), r(rs.w), r(rs.h), 15);
    bd.add(r(rs.x), r(rs.y), r(rs.w), 1, 14);
    // Only blocks[0] gets the accent top; it is also the one the spot in stage_lights falls on.
    block(bd, l.blocks[0], 23);
    block(bd, l.blocks[1], 14);
    block(bd, l.blocks[2], 14);
    return out;
}

void stage_lights(std::vector<StageQuad>& out, const StageLayout& l, float t, bool dark, bool spot) {
    const StageTransform tf = StageTransform::of(l);
    const std::array<float, 4> at = {l.cx - 0.8f * l.half, l.cx - 0.3f * l.half, l.cx + 0.3f * l.half, l.cx + 0.8f * l.half};
    for (int i = 0; i < 4; ++i) {
        // Tilts the two left beams right and the two right ones left, towards the centre. With the
        // swing of 0.42 a left beam moves between -0.30 and 0.54 radians.
        const float base = i < 2 ? 0.12f : -0.12f;
        const std::uint32_t rgb = stage_rgb(24 + i % 3, dark);
        const float x = at[static_cast<std::size_t>(i)];
        light_beam_quads(out, tf,
                         {x, 7, 0.42f * std::sin(1.7f * static_cast<float>(i) + 0.55f * t) + base, l.stage_y - 8, 0.16f, rgb, 0.07f});
        out.push_back(tf.quad(r(x - 2), 6, 4, 2, shell::hsla_of_rgb(rgb, 1)));
    }

    // Level bars; a screen narrower than seven art pixels has none.
    const Rect4& s = l.screen;
    // Bars are 2 wide at a pitch of 3 with a margin of 2: a screen 40 wide has 12. A zero or
    // negative count skips the loop.
    const auto bars = world::saturate<std::int32_t>(std::trunc(std::floor((s.w - 4) / 3)));
    for (std::int32_t j = 0; j < bars; ++j) {
        const auto fj = static_cast<float>(j);
        // Two waves of different speed are multiplied, so the bars do not move as one block. The
        // height peaks at 32 percent of the screen and never falls below one pixel; the foot stays
        // put.
        const float h = std::max(
            r((0.65f + 0.35f * std::cos(0.31f * fj + 1.3f * t)) * (0.5f + 0.5f * std::sin(0.7f * fj + 3.1f * t)) * s.h * 0.32f), 1.0f);
        out.push_back(tf.quad(r(3 * fj + s.x + 2), r(s.y + s.h - 2 - h), 2, h, stage_color(24 + (j / 3) % 3, dark, 0.85f)));
    }

    if (!spot) return;
    const float y1 = l.blocks[0].y;
    // Swings between 0.11 and 0.21, and drives both the beam and the pool so they brighten
    // together.
    const float pulse = 0.16f + 0.05f * std::sin(4 * t);
    light_beam_quads(out, tf, {l.cx, 7, 0, y1 - 7, 0.075f, kSpot, 0.8f * pulse});
    const ui::Hsla pool = shell::hsla_of_rgb(kSpot, pulse);
    // Rows of the pool of light as x offset, y offset and width, centred on cx. They are fixed art
    // pixels and do not grow with the block.
    constexpr std::array<std::array<float, 3>, 6> rows = {
        {{-12, -3, 24}, {-19, -2, 38}, {-22, -1, 44}, {-22, 0, 44}, {-19, 1, 38}, {-12, 2, 24}}};
    for (const auto& row : rows) out.push_back(tf.quad(r(l.cx + row[0]), r(y1 + row[1]), row[2], 1, pool));
}

void stage_searchlights(std::vector<StageQuad>& out, const StageLayout& l, float t, bool dark) {
    const StageTransform tf = StageTransform::of(l);
    // Leans 0.25 to 0.85 radians to the right; the one from the right corner mirrors that range
    // with a shifted phase, so the two do not swing in step.
    light_beam_quads(out, tf, {2, 6, 0.3f * std::sin(0.4f * t) + 0.55f, l.gh - 6, 0.11f, stage_rgb(25, dark), 0.045f});
    light_beam_quads(out, tf,
                     {l.gw - 2, 6, 0.3f * std::sin(0.4f * t + 2.3f) - 0.55f, l.gh - 6, 0.11f, stage_rgb(26, dark), 0.045f});
}

void paint_stage_quads(std::span<const StageQuad> quads, ui::Window& window) {
    for (const StageQuad& q : quads) window.paint().quad({{q.x, q.y}, {q.w, q.h}}, q.color);
}

std::shared_ptr<const ui::Mesh> backdrop_mesh(std::span<const StageQuad> quads, float scale) {
    std::vector<ui::Point> positions;
    std::vector<ui::Mesh::Color> colors;
    std::vector<std::uint32_t> indices;
    positions.reserve(quads.size() * 4);
    colors.reserve(quads.size() * 4);
    indices.reserve(quads.size() * 6);
    auto device = [scale](float v) { return std::round(v * scale); };
    for (const StageQuad& q : quads) {
        if (!(q.w > 0) || !(q.h > 0)) continue;
        // As the renderer places a quad: edges on whole device pixels, a quad thinner than a
        // pixel one pixel thick at the coverage it would have.
        const float l = device(q.x), t = device(q.y);
        // Both edges are rounded, not the width, so quads sharing an edge meet without a gap. The
        // maximum keeps thin quads at least one pixel wide and high.
        const float r = std::max(device(q.x + q.w), l + 1), b = std::max(device(q.y + q.h), t + 1);
        const ui::Rgba c = q.color.to_rgba();
        // A quad 0.25 wide at scale 2 covers half a device pixel, so it is drawn one pixel wide at
        // half its alpha.
        const float a = std::clamp(c.a * std::min(1.0f, q.w * scale) * std::min(1.0f, q.h * scale), 0.0f, 1.0f);
        if (!(a > 0)) continue;
        // Colour channels are premultiplied by the final alpha, coverage included.
        const ui::Mesh::Color pm{std::clamp(c.r, 0.0f, 1.0f) * a, std::clamp(c.g, 0.0f, 1.0f) * a, std::clamp(c.b, 0.0f, 1.0f) * a, a};
        const auto first = static_cast<std::uint32_t>(positions.size());
        positions.insert(positions.end(), {{l, t}, {r, t}, {r, b}, {l, b}});
        colors.insert(colors.end(), 4, pm);
        // Two triangles sharing the diagonal from the first to the third corner. Indices follow
        // the order of the quads, which keeps their overlap.
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    // Kept as a picture: a frame redraws the moving lights over one textured quad, not over
    // thousands of overlapping rectangles.
    auto mesh = ui::Mesh::create(std::move(positions), std::move(colors), std::move(indices), true);
    NB_VERIFY(mesh.has_value(), "ranks: the backdrop mesh was malformed");
    return *mesh;
}

ui::Transform2D backdrop_transform(float scale) { return ui::Transform2D::scaling(1 / scale, 1 / scale); }

}  // namespace ranks
