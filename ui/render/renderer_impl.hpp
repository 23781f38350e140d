#pragma once
// The renderer's state and the frame's flow (internal to it): what each frame is built into, the
// parts that own GL objects (atlases, masks, meshes, blurs, shadow shapes, layers), the damage
// tracker, and the passes that draw the damage. Building the frame is in frame_build.cpp,
// drawing it in renderer.cpp.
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
#include "ui/render/layers.hpp"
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

struct Renderer::Impl : InstanceLists {
    GlApi gl;
    Options options;
    SpriteSource* source = nullptr;
    std::uint64_t tiles_from = 0;  // the serial of the source the atlases' tiles came from
    RenderStats stats;
    std::uint64_t frame = 0;

    Program quad, shadow, underline, mono, poly, mesh, crisp_mesh, particle, blur, kept_blur, layer, cached_shadow;
    // The quad shader's cheaper variants, by QuadVariant.
    Program quad_solid_border, quad_solid, quad_plain;
    // The shadow shader's, by ShadowVariant.
    Program shadow_sharp, shadow_square, shadow_band;
    GLuint vao_quad = 0, vao_shadow = 0, vao_underline = 0, vao_sprite = 0, vao_empty = 0;
    GLuint vbo_quad = 0, vbo_shadow = 0, vbo_underline = 0, vbo_mono = 0, vbo_poly = 0, vbo_cache_shadow = 0;
    std::unique_ptr<Atlas> mono_atlas, poly_atlas;

    // The frame is drawn into our own framebuffer, kept between frames, then copied to the
    // target. Edges are smoothed by the shaders, so one sample a pixel is enough.
    GLuint fbo = 0, color_rb = 0;
    int fbo_w = 0, fbo_h = 0;
    std::unique_ptr<detail::Layers> layers;
    // A framebuffer being drawn into: a layer holds the window's pixels from (x, y) on, and
    // everything drawn keeps window coordinates, moved onto it by the viewport and the scissor.
    struct Target {
        GLuint fbo = 0;
        int x = 0, y = 0, h = 0;
        Box area;  // a layer's: what it was cleared to and holds
    };
    std::vector<Target> fbo_stack;  // innermost last
    std::vector<float> group_opacity;  // per GroupBegin/GroupEnd command: the group's opacity
    Target current() const { return fbo_stack.empty() ? Target{fbo, 0, 0, height, {}} : fbo_stack.back(); }
    void bind(const Target& t) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        gl.Viewport(-t.x, t.h + t.y - height, width, height);
    }


    // Per-frame lists: the instanced ones (commands, quads, ...) are the base's.
    std::vector<MeshItem> mesh_items;
    std::vector<ParticleItem> particle_items;
    std::vector<BlurItem> blur_items;
    std::vector<CachedShadowItem> cached_shadows;
    // Per kind, per entry of its list above: the device box its primitive covers.
    std::array<std::vector<Box>, kKinds> item_boxes;
    std::vector<Box>& boxes_of(Kind k) { return item_boxes[static_cast<std::size_t>(k)]; }
    // Works out the coverage of every cached shadow the frame draws that is not kept yet.
    void prepare_shadows();
    void draw_cached_shadow(const CachedShadowItem& item);
    void draw_cached_shadow_quad(const CachedShadowItem& item, const detail::ShadowTexture& t);
    // One quad of a program over its u_area, reading `texture` through `sampler`.
    void draw_area(Program& p, const char* sampler, GLuint texture);
    // One pass's share of the lists: the entries whose boxes meet the pass's box, in order.
    InstanceLists pass;
    void swap_pass() { std::swap(static_cast<InstanceLists&>(*this), pass); }
    // Software GL sets up every triangle sent, scissored away or not: a pass over a small box
    // sends only what meets it.
    void cull_to(const Box& box);

    int width = 0, height = 0;
    float scale = 1;

    // ---- damage ---------------------------------------------------------------------------
    detail::DamageTracker tracker;
    detail::GroupRuns group_runs;
    std::unique_ptr<detail::Blurs> blurs;
    Box cur_box, cur_mask;                  // the primitive being built: what it covers, its clip
    // What the kept frame was drawn for; anything else means a full redraw.
    bool kept = false;
    int kept_w = 0, kept_h = 0;
    float kept_scale = 0;
    Rgba kept_clear{};
    bool atlas_reset = false;
    // The box the pass being submitted is limited to (none in a full redraw).
    std::optional<Box> clip;
    std::unique_ptr<detail::GpuMeshes> gpu_meshes;
    std::unique_ptr<detail::ShadowCache> shadow_cache;

    ~Impl();


    // A layer is cleared, drawn and composited only within its run's box (and the pass's).
    std::vector<std::optional<Box>> clip_stack;
    std::vector<Box> group_boxes;
    std::vector<char> group_skipped;
    void begin_group(const Box& run);

    void end_group(float opacity);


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
    static constexpr std::uint32_t kBigMaskPage = 1u << 20;
    std::unique_ptr<detail::BigMasks> big_masks;
    GLuint sprite_texture(bool is_mono, std::uint32_t page) const {
        if (is_mono && page >= kBigMaskPage) return big_masks->texture(page - kBigMaskPage);
        return (is_mono ? mono_atlas : poly_atlas)->texture(static_cast<std::uint16_t>(page));
    }



    void clear_lists() {
        InstanceLists::clear();
        mesh_items.clear(), particle_items.clear(), blur_items.clear();
        cached_shadows.clear(), shadow_cache->begin_frame();
        group_opacity.clear();
        for (auto& b : item_boxes) b.clear();
    }

    void build(const Scene& scene);

    // Closes the layers primitive i is not in and opens the ones it is; the opacity of the
    // groups of one member it is in, which scale it instead.
    std::vector<std::uint32_t> open_runs;  // layered runs currently open, outermost first
    float enter_runs(std::size_t i, const std::vector<OpacityGroup>& groups);
    void close_runs(std::size_t depth, const std::vector<OpacityGroup>& groups);



    std::vector<Box> run_box;  // per run: the device box its members cover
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

    // ---- submitting ---------------------------------------------------------------------

    template <class T>
    void upload(GLuint vbo, const std::vector<T>& v) {
        if (v.empty()) return;
        gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(T)), v.data(), GL_STREAM_DRAW);
    }

    void point_instances(GLuint vao, GLuint vbo, std::size_t stride, int attribs, std::size_t first) {
        gl.BindVertexArray(vao);
        gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        for (int i = 0; i < attribs; ++i) {
            gl.EnableVertexAttribArray(static_cast<GLuint>(i));
            gl.VertexAttribPointer(static_cast<GLuint>(i), 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                   reinterpret_cast<const void*>(first * stride + static_cast<std::size_t>(i) * 16));
        }
    }

    // One instanced quad per box of a run: quads, shadows and underlines.
    void draw_boxes(Program& p, GLuint vao, GLuint vbo, std::size_t stride, int attribs, const Command& c) {
        scissor_clip();
        use(p);
        point_instances(vao, vbo, stride, attribs, c.first);
        gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(c.count));
    }

    // A run of instances, each stretch of one variant in one draw, in order; `programs` by variant.
    template <class Variant, class Instance>
    void draw_variants(const Command& c, const std::vector<Variant>& variants, const std::array<Program*, 4>& programs, GLuint vao,
                       GLuint vbo, int attribs) {
        scissor_clip();
        for (std::uint32_t i = c.first, end = c.first + c.count; i < end;) {
            const Variant v = variants[i];
            std::uint32_t j = i + 1;
            while (j < end && variants[j] == v) ++j;
            use(*programs[static_cast<std::size_t>(v)]);
            point_instances(vao, vbo, sizeof(Instance), attribs, i);
            gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(j - i));
            i = j;
        }
    }

    void use(Program& p) {
        gl.UseProgram(p.id);
        gl.Uniform2f(p.viewport, static_cast<float>(width), static_cast<float>(height));
        gl.Uniform1f(p.scale, scale);
    }

    void set_mask(Program& p, const Vec4& b, const Vec4& r) {
        gl.Uniform4f(p.u(gl, "u_mask_bounds"), b[0] * scale, b[1] * scale, b[2] * scale, b[3] * scale);
        gl.Uniform4f(p.u(gl, "u_mask_radii"), r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
    }

    void scissor_box(const Box& b) {
        const Target t = current();
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(b.x0 - t.x, t.h - (b.y1 - t.y), std::max(0, b.x1 - b.x0), std::max(0, b.y1 - b.y0));
    }
    // Limits fragments to the box of the pass (nothing in a full redraw).
    void scissor_clip() {
        if (clip) scissor_box(*clip);
        else gl.Disable(GL_SCISSOR_TEST);
    }
    // Limits fragments to the mask's box within the pass's; masks are applied per pixel as well.
    void scissor_to(const Vec4& mask) {
        if (is_unbounded(mask)) {
            scissor_clip();
            return;
        }
        scissor_box(scissor_limit(mask));
    }
    // The device pixels a primitive under `mask` may touch in this pass.
    Box scissor_limit(const Vec4& mask) const {
        Box box{0, 0, width, height};
        if (!is_unbounded(mask)) {
            const float l = std::clamp(mask[0] * scale, 0.0f, static_cast<float>(width));
            const float t = std::clamp(mask[1] * scale, 0.0f, static_cast<float>(height));
            const float r = std::clamp(mask[2] * scale, 0.0f, static_cast<float>(width));
            const float b = std::clamp(mask[3] * scale, 0.0f, static_cast<float>(height));
            box = {static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)), static_cast<int>(std::ceil(r)),
                   static_cast<int>(std::ceil(b))};
        }
        return clip ? box.intersect(*clip) : box;
    }

    void set_xform(Program& p, const Transform2D& m) {
        gl.Uniform4f(p.u(gl, "u_xform"), m.a, m.b, m.c, m.d);
        gl.Uniform2f(p.u(gl, "u_xlate"), m.tx, m.ty);
    }



    void draw_blur(std::uint32_t index);

    // Blurs the pixels of `read` (the region and what it reaches) into what `k` keeps of `rbox`:
    // a copy, a horizontal pass into scratch, a vertical one into the kept texture.
    void work_out_blur(detail::KeptBlur& k, const Box& rbox, const Box& read, float sigma);

    // The kept result laid over the frame under the blur's strength and the masks.
    void lay_blur(const BlurItem& item, const Bounds& region, const Box& rbox, const detail::KeptBlur& k);

    void upload_lists() {
        upload(vbo_quad, quads);
        upload(vbo_shadow, shadows);
        upload(vbo_underline, underlines);
        upload(vbo_mono, monos);
        upload(vbo_poly, polys);
    }

    void draw_sprites(const Command& c);

    void draw_mesh(const MeshItem& m);

    void draw_particles(const ParticleItem& p);

    // The boxes this frame redraws: all of it when what the kept frame was drawn for changed,
    // else what the tracker finds; the blurs take what they kept, and this frame is kept.
    const detail::Damage& find_damage(Rgba clear);

    // One pass per damage box over the kept frame, each cleared first.
    void draw_damage(Rgba clear);

    // One pass over the frame's commands, limited to `clip` when there is one.
    void submit();
};

}  // namespace ui
