#pragma once
// What a frame is turned into before it is drawn (internal to the renderer): the instances the
// shaders take, per kind, and the commands that draw runs of them in paint order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/render/box.hpp"
#include "ui/render/shadow_cache.hpp"
#include "ui/scene/scene.hpp"

namespace ui::detail {

using Vec4 = std::array<float, 4>;

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline Vec4 premultiplied(Hsla c, float opacity) {
    const Rgba r = c.to_rgba();
    const float a = clamp01(r.a * opacity);
    return {clamp01(r.r) * a, clamp01(r.g) * a, clamp01(r.b) * a, a};
}
inline Vec4 ltwh(const Bounds& b) { return {b.origin.x, b.origin.y, b.size.width, b.size.height}; }
inline Vec4 ltrb(const Bounds& b) { return {b.left(), b.top(), b.right(), b.bottom()}; }
inline Vec4 radii_of(const Corners& c) { return {c.top_left, c.top_right, c.bottom_right, c.bottom_left}; }
inline bool all_zero(const Vec4& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0; }
// A clip without bounds has its edges at a billion.
inline bool is_unbounded(const Vec4& mask_bounds) {
    constexpr float kHuge = 1e8f;
    return mask_bounds[0] < -kHuge && mask_bounds[1] < -kHuge && mask_bounds[2] > kHuge && mask_bounds[3] > kHuge;
}

struct QuadInstance {
    Vec4 bounds, radii, border, border_color, fill, c0, c1, c2, c3, stops, mask_bounds, mask_radii;
};
enum class QuadVariant : std::uint8_t { Full, SolidBorder, Solid, Plain };
// The variant of the quad shader that draws a quad with the least work. Device edges are worked
// out as the vertex shader does, so "on whole pixels" holds there too.
QuadVariant variant_of(const QuadInstance& q, float scale);

struct ShadowInstance {
    Vec4 shape, radii, color, params, box, box_radii, mask_bounds, mask_radii;
    Vec4 rows{};  // the piece drawn (0 all; 1 above the band, 2 the band, 3 below; 4 left of it, 5 right), the band's rows, and the column beside it
};
enum class ShadowVariant : std::uint8_t { Full, Sharp, Square, Band };
// The rows of a rounded, blurred shadow where its cheaper band formula holds, in device pixels
// as the vertex shader works them out: rows whose pixel centres lie farther than the corner
// radius and three sigmas from the shape's top and bottom edges, so that none of the vertical
// samples reaches a corner. Empty when the band would be too thin to be worth a draw.
std::optional<std::pair<float, float>> band_rows(const ShadowInstance& in, float scale);

struct UnderlineInstance {
    Vec4 bounds, color, params, mask_bounds, mask_radii;
};
struct SpriteInstance {
    Vec4 bounds, uv, color, xform, xlate, radii, mask_bounds, mask_radii;
};

enum class Kind : std::uint8_t { Quads, Shadows, Underlines, Mono, Poly, Mesh, Particles, Blur, CachedShadow, GroupBegin, GroupEnd };
constexpr std::size_t kKinds = 11;

struct Command {
    Kind kind;
    std::uint32_t first = 0, count = 0;
    std::uint32_t page = 0;
};
// Adds entry `at` of a list to the commands, joining the run before it when it continues it
// (runs of instanced kinds only).
void push_to(std::vector<Command>& commands, Kind kind, std::size_t at, std::uint32_t page);

// The lists drawn by instanced runs, and the commands of the frame (or of one pass over it).
struct InstanceLists {
    std::vector<Command> commands;
    std::vector<QuadInstance> quads;
    std::vector<QuadVariant> quad_variants;  // per quad: the cheapest program that draws it the same
    std::vector<ShadowInstance> shadows;
    std::vector<ShadowVariant> shadow_variants;  // per shadow piece, as quad_variants
    std::vector<UnderlineInstance> underlines;
    std::vector<SpriteInstance> monos, polys;

    void clear();
    // Entry i of command c's run in `from` joins these lists and their commands (an item of
    // the other kinds is drawn from the frame's own, by its index).
    void take(const InstanceLists& from, const Command& c, std::uint32_t i);
};

struct MeshItem {
    const std::shared_ptr<const Mesh>* mesh;  // the scene's, alive while the frame is drawn
    Transform2D transform;
    float opacity;
    Vec4 mask_bounds, mask_radii;
    bool in_layer = false;  // drawn into a group's layer, to be faded with it
};
struct ParticleItem {
    const std::shared_ptr<const ParticleBatch>* batch;
    Transform2D transform;
    float elapsed, opacity;
    bool light;
    Vec4 mask_bounds, mask_radii;
};
struct BlurItem {
    BackdropBlur blur;
    Vec4 mask_bounds, mask_radii;
};
// One shadow of a stack, in device pixels: its shape, corners, blur and strength.
struct ShadowLayer {
    float l, t, r, b, r0, r1, r2, r3, sigma, alpha;
};

struct CachedShadowItem {
    ShadowKey key;
    std::vector<ShadowLayer> layers;  // the stack's shadows, bottom first; empty for one shadow alone
    Vec4 area;          // device quad the shadow covers
    int x0, y0, w, h;   // the device pixels the shadow covers
    int tex_w, tex_h;   // its texture's, the middle's repeated columns and rows left out
    Vec4 stretch;       // per axis, the texel that stands for the middle and how many more times it repeats
    Vec4 color, mask_bounds, mask_radii;
    Vec4 tint;          // its colour at full strength (premultiplied), which the stack's shadows share
    Box hidden;         // device pixels the opaque box painted over it covers wholly
    bool masked = true; // its clip needs working out per pixel, not by the scissor alone
};

// A frame's lists: the instanced ones, the items drawn one by one, and per kind, per entry, the
// device box its primitive covers; per opacity group drawn apart, its opacity and its box.
struct FrameLists : InstanceLists {
    std::vector<MeshItem> mesh_items;
    std::vector<ParticleItem> particle_items;
    std::vector<BlurItem> blur_items;
    std::vector<CachedShadowItem> cached_shadows;
    std::array<std::vector<Box>, kKinds> item_boxes;
    std::vector<float> group_opacity;  // per GroupEnd command
    std::vector<Box> run_box;          // per run: the device box its members cover
    std::vector<Solid> quad_opaque;    // per quad: the device pixels it hides, whatever lies beneath

    std::vector<Box>& boxes_of(Kind k) { return item_boxes[static_cast<std::size_t>(k)]; }
    const std::vector<Box>& boxes_of(Kind k) const { return item_boxes[static_cast<std::size_t>(k)]; }
    void clear_all() {
        InstanceLists::clear();
        mesh_items.clear(), particle_items.clear(), blur_items.clear(), cached_shadows.clear();
        group_opacity.clear(), quad_opaque.clear();
        for (auto& b : item_boxes) b.clear();
    }
};

// The device pixels wholly inside a rounded, bordered box, short of its corners and border by a
// pixel more.
Box solid_inside(Bounds b, const Corners& r, const Edges& e, float scale);
// The same, as the two bands between its corners.
Solid solid_bands(Bounds b, const Corners& r, const Edges& e, float scale);

}  // namespace ui::detail
