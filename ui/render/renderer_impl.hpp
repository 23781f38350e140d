#pragma once
// The renderer's state and the frame's flow (internal to it): what each frame is built into, the
// parts that own GL objects (programs, atlases, masks, meshes, blurs, shadow shapes), the damage
// tracker, and the passes that draw the damage. Building the frame is in frame_build.cpp, its
// flow in renderer.cpp, the passes in passes.cpp.
#include "ui/render/renderer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "ui/render/atlas.hpp"
#include "ui/render/blurs.hpp"
#include "ui/render/box.hpp"
#include "ui/render/coverage.hpp"
#include "ui/render/damage.hpp"
#include "ui/render/frame_lists.hpp"
#include "ui/render/group_runs.hpp"
#include "ui/render/gpu_meshes.hpp"
#include "ui/render/hasher.hpp"
#include "ui/render/passes.hpp"
#include "ui/render/path_masks.hpp"
#include "ui/render/programs.hpp"
#include "ui/render/shadow_cache.hpp"

namespace ui {
namespace detail {

// A glyph sprite is placed from its pen position when the scene gives one; otherwise its
// bounds are taken as the raster box.
template <class S>
std::optional<Point> pen_of(const S& s) {
    if constexpr (requires { s.origin; }) {
        if (s.key.kind == AtlasKey::Kind::Glyph) return s.origin;
    }
    return std::nullopt;
}

inline Bounds glyph_box(Point pen, const Tile& t, float scale) {
    const float x = std::floor(pen.x * scale) + t.left * t.scale, y = std::round(pen.y * scale) - t.top * t.scale;
    return {{x / scale, y / scale}, {t.w * t.scale / scale, t.h * t.scale / scale}};
}

}  // namespace detail

// Only the renderer's own files include this.
using namespace detail;

struct Renderer::Impl : FrameLists {
    GlApi gl;
    Options options;
    SpriteSource* source = nullptr;
    std::uint64_t tiles_from = 0;  // the serial of the source the atlases' tiles came from
    RenderStats stats;
    std::optional<base::Error> frame_error;
    std::vector<DeviceRect> changed;
    std::uint64_t frame = 0;

    Pipeline pipe;
    std::unique_ptr<Atlas> mono_atlas, poly_atlas;

    // The frame is drawn into our own framebuffer, kept between frames, then copied to the
    // target. Edges are smoothed by the shaders, so one sample a pixel is enough.
    GLuint fbo = 0, color_rb = 0;
    int fbo_w = 0, fbo_h = 0;
    // Where the kept frame is: in fbo, or in the target that keeps it (its name).
    bool kept_in_target = false;
    GLuint kept_target = 0;
    std::unique_ptr<detail::Passes> passes;

    int width = 0, height = 0;
    float scale = 1;

    // ---- damage ---------------------------------------------------------------------------
    detail::DamageTracker tracker;
    detail::GroupRuns group_runs;
    std::unique_ptr<detail::Blurs> blurs;
    Box cur_box, cur_mask;                  // the primitive being built: what it covers, its clip
    Solid cur_opaque;                       // and where it hides whatever lies beneath
    // What the kept frame was drawn for; anything else means a full redraw.
    bool kept = false;
    int kept_w = 0, kept_h = 0;
    float kept_scale = 0;
    Rgba kept_clear{};
    bool atlas_reset = false;
    std::unique_ptr<detail::GpuMeshes> gpu_meshes;
    std::unique_ptr<detail::ShadowCache> shadow_cache;

    ~Impl();
    base::Result<void> init();

    base::Result<void> ensure_framebuffer(int w, int h);

    void push(Kind kind, std::uint32_t index, std::uint32_t page = 0) { push_to(commands, kind, index, page); }

    // ---- building the frame -------------------------------------------------------------

    // Runs of glyphs share a colour, and runs of boxes a fill and a border colour: the last
    // two conversions are kept.
    struct Converted {
        Hsla color{-1, -1, -1, -1};
        float opacity = -1;
        Vec4 premul{};
    };
    Converted recent[2];
    std::uint8_t next_recent = 0;
    Vec4 color_of(Hsla c, float opacity);

    // Box edges land on device pixels, as browsers place them, so boxes that touch share an
    // edge without a seam; a box or border thinner than a pixel keeps one pixel.
    float snap(float v) const { return std::round(v * scale) / scale; }
    Bounds snapped(const Bounds& b) const {
        float l = snap(b.left()), t = snap(b.top()), r = snap(b.right()), bo = snap(b.bottom());
        if (r <= l && b.size.width > 0) r = l + 1 / scale;
        if (bo <= t && b.size.height > 0) bo = t + 1 / scale;
        return Bounds::from_ltrb(l, t, r, bo);
    }
    float snap_width(float w) const { return w > 0 ? std::max(1.0f, std::floor(w * scale + 0.001f)) / scale : 0.0f; }

    void add(const Quad& q, const Primitive& p);

    void add(const Shadow& s, const Primitive& p);

    // The device pixels of an outer shadow that its own box, painted next in one opaque colour
    // (only more of the box's outer shadows between), covers wholly, so drawing the shadow there
    // changes nothing: within the box's corners and border and the clip's, a pixel inside.
    Box hidden_under_box(const Shadow& s, const Primitive& p) const;
    // A cached shadow drawn right after one of the same box in the same colour and clip joins it
    // into one texture of both; false when it cannot.
    bool stack_shadow(const CachedShadowItem& next, const ContentMask& mask);
    // Places a stack's texture: the box all its shadows cover and the middle they all repeat.
    bool shape_stack(CachedShadowItem& item);
    std::size_t last_cached_prim = static_cast<std::size_t>(-1);  // the primitive of the last cached shadow
    std::span<const Primitive> scene_prims;  // the frame's primitives, and the one being built
    std::size_t prim_index = 0;

    void add(const Underline& u, const Primitive& p);

    void add(const MonochromeSprite& m, const Primitive& p);

    void add(const PolychromeSprite& s, const Primitive& p);

    // A path is drawn as its coverage, worked out exactly on the CPU from its outline (a fill,
    // even-odd) or from its stroke's pieces (each turned the same way, so where they overlap
    // they add up), kept by its shape against the pixel grid and drawn as an alpha sprite.
    void add(const PathPrimitive& pp, const Primitive& p);

    // The coverage of path_edges over w x h device pixels from (ox, oy), drawn as alpha sprites
    // of `in`.
    void add_path_mask(SpriteInstance& in, bool stroked, float ox, float oy, int w, int h);
    std::vector<Point> path_edges;  // device-space edges, pairs of ends

    // Masks too large for the atlas: one texture each, kept while they are drawn. A sprite
    // command's page past kBigMaskPage names one of them.
    static constexpr int kAtlasMask = 192;
    std::unique_ptr<detail::BigMasks> big_masks;

    void clear_lists() {
        clear_all();
        shadow_cache->begin_frame();
    }

    void build(const Scene& scene);

    // Closes the layers primitive i is not in and opens the ones it is; the opacity of the
    // groups of one member it is in, which scale it instead.
    std::vector<std::uint32_t> open_runs;  // layered runs currently open, outermost first
    // A layer laid back at under half a step of an 8-bit channel adds nothing anywhere: each
    // channel it would add rounds to 0, so what lies beneath stays as it was. A page fading out
    // spends its last frames there, and its members (blurs, meshes) are left out.
    static constexpr float kUnseenOpacity = 1.0f / 512;
    bool in_unseen_layer(std::size_t i, const std::vector<OpacityGroup>& groups) const;
    float enter_runs(std::size_t i, const std::vector<OpacityGroup>& groups);
    void close_runs(std::size_t depth, const std::vector<OpacityGroup>& groups);

    std::uint32_t cur_blur_item = 0;  // the primitive being built: its blur item + 1, or 0

    void add(const MeshPrimitive& d, const Primitive& p);

    void add(const ParticlesPrimitive& d, const Primitive& p);

    void add(const BackdropBlur& d, const Primitive& p);

    // Device pixels from l, t to r, b and one around them, within the target.
    Box device_box(float l, float t, float r, float b) const {
        const float w = static_cast<float>(width) + 2, hh = static_cast<float>(height) + 2;
        auto in = [](float v, float hi) { return std::clamp(v, -2.0f, hi); };
        const Box box{static_cast<int>(std::floor(in(l, w))) - 1, static_cast<int>(std::floor(in(t, hh))) - 1,
                      static_cast<int>(std::ceil(in(r, w))) + 1, static_cast<int>(std::ceil(in(b, hh))) + 1};
        return box.intersect({0, 0, width, height});
    }
    // The primitive being built draws within this device rectangle (and its clip).
    void cover(float l, float t, float r, float b) { cur_box = cur_box.unite(device_box(l, t, r, b).intersect(cur_mask)); }
    // The device pixels a solid box covers wholly within its clip.
    Solid inside_of(const Quad& q, const ContentMask& mask) const;
    bool clipped_by_scissor(const ContentMask& mask, const Box& box) const;
    void cover_points(const std::vector<Point>& points, const Transform2D& m, float outset);
    // A backdrop blur draws its region and reads the pixels beneath it out to its reach.
    void cover_blur(const BackdropBlur& bb);

    // Primitives with coordinates that are not finite numbers are skipped rather than handed
    // to the GPU (where NaN coverage is undefined) or to path flattening.
    static bool finite(float v) { return std::isfinite(v); }
    static bool finite(Point p) { return finite(p.x) && finite(p.y); }
    static bool finite(const Bounds& b) { return finite(b.origin) && finite(b.size.width) && finite(b.size.height); }
    static bool finite(const Transform2D& m) {
        return finite(m.a) && finite(m.b) && finite(m.c) && finite(m.d) && finite(m.tx) && finite(m.ty);
    }
    static bool finite(const Corners& c) {
        return finite(c.top_left) && finite(c.top_right) && finite(c.bottom_right) && finite(c.bottom_left);
    }
    static bool finite(const Edges& e) { return finite(e.top) && finite(e.right) && finite(e.bottom) && finite(e.left); }
    static bool finite_data(const Quad& d) { return finite(d.bounds) && finite(d.radii) && finite(d.border_widths); }
    static bool finite_data(const Shadow& d) {
        return finite(d.bounds) && finite(d.radii) && finite(d.offset) && finite(d.blur) && finite(d.spread) && d.blur < 1e5f;
    }
    static bool finite_data(const Underline& d) { return finite(d.bounds); }
    static bool finite_data(const MonochromeSprite& d) { return finite(d.bounds) && finite(d.transform) && finite(d.origin); }
    static bool finite_data(const PolychromeSprite& d) { return finite(d.bounds) && finite(d.radii) && finite(d.origin); }
    static bool finite_data(const PathPrimitive& d) {
        if (!d.path || !finite(d.transform) || !finite(d.stroke_width)) return false;
        for (Point q : d.path->points())
            if (!finite(q)) return false;
        return true;
    }
    static bool finite_data(const MeshPrimitive& d) { return finite(d.transform) && finite(d.opacity); }
    static bool finite_data(const ParticlesPrimitive& d) { return finite(d.transform) && finite(d.elapsed) && finite(d.opacity); }
    static bool finite_data(const BackdropBlur& d) {
        return finite(d.bounds) && finite(d.radii) && finite(d.radius) && finite(d.mask.full) && finite(d.mask.none);
    }

    float op = 1;  // the opacity the primitive is drawn with, groups drawn apart left out

    // The boxes this frame redraws: all of it when what the kept frame was drawn for changed,
    // else what the tracker finds; the blurs take what they kept, and this frame is kept.
    const detail::Damage& find_damage(Rgba clear);
    // The damage copied to the target (all of it unless it takes changes only).
    void present(const RenderTarget& target, const detail::Damage& damage);

};

}  // namespace ui
