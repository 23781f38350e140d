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
#include "ui/render/shaders.hpp"

namespace ui {
namespace {

using detail::Atlas;
using detail::Box;
using detail::Tile;
using detail::Hasher;
using namespace detail;
template <class S>
std::optional<Point> pen_of(const S& s) {
    if constexpr (requires { s.origin; }) {
        if (s.key.kind == AtlasKey::Kind::Glyph) return s.origin;
    }
    return std::nullopt;
}

Bounds glyph_box(Point pen, const Tile& t, float scale) {
    const float x = std::floor(pen.x * scale) + t.left * t.scale, y = std::round(pen.y * scale) - t.top * t.scale;
    return {{x / scale, y / scale}, {t.w * t.scale / scale, t.h * t.scale / scale}};
}


}  // namespace

struct Renderer::Impl {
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


    // Per-frame lists.
    std::vector<Command> commands;
    std::vector<QuadInstance> quads;
    std::vector<QuadVariant> quad_variants;  // per quad: the cheapest program that draws it the same
    std::vector<ShadowInstance> shadows;
    std::vector<ShadowVariant> shadow_variants;  // per shadow piece, as quad_variants
    std::vector<UnderlineInstance> underlines;
    std::vector<SpriteInstance> monos, polys;
    std::vector<MeshItem> mesh_items;
    std::vector<ParticleItem> particle_items;
    std::vector<BlurItem> blur_items;
    std::vector<CachedShadowItem> cached_shadows;
    // Per kind, per entry of its list above: the device box its primitive covers.
    std::array<std::vector<Box>, kKinds> item_boxes;
    std::vector<Box>& boxes_of(Kind k) { return item_boxes[static_cast<std::size_t>(k)]; }
    // Works out the coverage of every cached shadow the frame draws that is not kept yet.
    void prepare_shadows() {
        // What this frame draws is marked first, so making room never drops it.
        for (const CachedShadowItem& item : cached_shadows)
            if (detail::ShadowTexture* t = shadow_cache->find(item.key)) t->last_frame = frame;
        bool bound = false;
        for (const CachedShadowItem& item : cached_shadows) {
            if (shadow_cache->find(item.key)) continue;
            const detail::ShadowTexture& t = shadow_cache->add(item.key, item.w, item.h, frame);
            if (!bound) {
                gl.Disable(GL_SCISSOR_TEST);
                gl.Disable(GL_BLEND);
                bound = true;
            }
            gl.Viewport(0, 0, t.w, t.h);
            gl.ClearColor(0, 0, 0, 0);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            // The shadow shader in device units (scale 1), the shape moved onto the texture.
            const detail::ShadowKey& k = item.key;
            ShadowInstance in{};
            in.shape = {k.fx, k.fy, k.w, k.h};
            in.radii = {k.r0, k.r1, k.r2, k.r3};
            in.color = {1, 1, 1, 1};
            in.params = {k.sigma, 0, 0, 0};
            in.mask_bounds = {-1e9f, -1e9f, 1e9f, 1e9f};
            gl.UseProgram(shadow.id);
            gl.Uniform2f(shadow.viewport, static_cast<float>(t.w), static_cast<float>(t.h));
            gl.Uniform1f(shadow.scale, 1.0f);
            gl.BindBuffer(GL_ARRAY_BUFFER, vbo_cache_shadow);
            gl.BufferData(GL_ARRAY_BUFFER, sizeof in, &in, GL_STREAM_DRAW);
            point_instances(vao_shadow, vbo_cache_shadow, sizeof(ShadowInstance), 9, 0);
            gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
            ++stats.shadow_shapes;
        }
        if (bound) {
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            gl.Viewport(0, 0, width, height);
        }
    }
    void draw_cached_shadow(const CachedShadowItem& item) {
        const detail::ShadowTexture* t = shadow_cache->find(item.key);
        if (!t) return;
        if (item.hidden.empty()) {
            scissor_to(item.mask_bounds);
            draw_cached_shadow_quad(item, *t);
            return;
        }
        // Only the ring round what the box will cover: up to four bands.
        const Box area{item.x0, item.y0, item.x0 + item.w, item.y0 + item.h};
        const Box& in = item.hidden;
        const Box limit = area.intersect(scissor_limit(item.mask_bounds));
        for (const Box& band : {Box{area.x0, area.y0, area.x1, in.y0}, Box{area.x0, in.y1, area.x1, area.y1},
                                Box{area.x0, in.y0, in.x0, in.y1}, Box{in.x1, in.y0, area.x1, in.y1}}) {
            const Box part = band.intersect(limit);
            if (part.empty()) continue;
            scissor_box(part);
            draw_cached_shadow_quad(item, *t);
        }
    }
    void draw_cached_shadow_quad(const CachedShadowItem& item, const detail::ShadowTexture& t) {
        use(cached_shadow);
        gl.Uniform4f(cached_shadow.u(gl, "u_area"), item.area[0], item.area[1], item.area[2], item.area[3]);
        gl.Uniform2f(cached_shadow.u(gl, "u_origin"), static_cast<float>(item.x0), static_cast<float>(item.y0));
        gl.Uniform4f(cached_shadow.u(gl, "u_color"), item.color[0], item.color[1], item.color[2], item.color[3]);
        set_mask(cached_shadow, item.mask_bounds, item.mask_radii);
        gl.Uniform1i(cached_shadow.u(gl, "u_coverage"), 0);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, t.texture);
        gl.BindVertexArray(vao_empty);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
    }
    // One pass's share of the lists: the entries whose boxes meet the pass's box, in order.
    struct PassLists {
        std::vector<Command> commands;
        std::vector<QuadInstance> quads;
        std::vector<QuadVariant> quad_variants;
        std::vector<ShadowInstance> shadows;
        std::vector<ShadowVariant> shadow_variants;
        std::vector<UnderlineInstance> underlines;
        std::vector<SpriteInstance> monos, polys;
    } pass;
    void swap_pass() {
        std::swap(commands, pass.commands), std::swap(quads, pass.quads), std::swap(quad_variants, pass.quad_variants);
        std::swap(shadows, pass.shadows), std::swap(shadow_variants, pass.shadow_variants);
        std::swap(underlines, pass.underlines), std::swap(monos, pass.monos), std::swap(polys, pass.polys);
    }
    // Software GL sets up every triangle sent, scissored away or not: a pass over a small box
    // sends only what meets it.
    void cull_to(const Box& box) {
        PassLists& o = pass;
        o.commands.clear(), o.quads.clear(), o.quad_variants.clear(), o.shadows.clear(), o.shadow_variants.clear();
        o.underlines.clear(), o.monos.clear(), o.polys.clear();
        for (const Command& c : commands) {
            if (c.kind == Kind::GroupBegin || c.kind == Kind::GroupEnd) {
                o.commands.push_back(c);
                continue;
            }
            const std::vector<Box>& item_box = boxes_of(c.kind);
            for (std::uint32_t i = c.first; i < c.first + c.count; ++i) {
                if (!item_box[i].intersects(box)) continue;
                std::size_t at = i;  // meshes, particles, blurs and kept shadows are drawn from the frame's items
                switch (c.kind) {
                    case Kind::Quads:
                        at = o.quads.size(), o.quads.push_back(quads[i]), o.quad_variants.push_back(quad_variants[i]);
                        break;
                    case Kind::Shadows:
                        at = o.shadows.size(), o.shadows.push_back(shadows[i]), o.shadow_variants.push_back(shadow_variants[i]);
                        break;
                    case Kind::Underlines: at = o.underlines.size(), o.underlines.push_back(underlines[i]); break;
                    case Kind::Mono: at = o.monos.size(), o.monos.push_back(monos[i]); break;
                    case Kind::Poly: at = o.polys.size(), o.polys.push_back(polys[i]); break;
                    default: break;
                }
                push_to(o.commands, c.kind, at, c.page);
            }
        }
    }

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

    ~Impl() {
        GLuint vaos[] = {vao_quad, vao_shadow, vao_underline, vao_sprite, vao_empty};
        gl.DeleteVertexArrays(5, vaos);
        GLuint vbos[] = {vbo_quad, vbo_shadow, vbo_underline, vbo_mono, vbo_poly};
        gl.DeleteBuffers(5, vbos);
        shadow_cache.reset();
        if (vbo_cache_shadow) gl.DeleteBuffers(1, &vbo_cache_shadow);
        for (Program* p : {&quad, &shadow, &underline, &mono, &poly, &mesh, &crisp_mesh, &particle, &blur, &kept_blur, &layer, &cached_shadow,
                           &quad_solid_border, &quad_solid, &quad_plain, &shadow_sharp, &shadow_square, &shadow_band})
            gl.DeleteProgram(p->id);
        layers.reset();
        if (fbo) gl.DeleteFramebuffers(1, &fbo);
        if (color_rb) gl.DeleteRenderbuffers(1, &color_rb);
        blurs.reset();
        mono_atlas.reset();
        poly_atlas.reset();
        big_masks.reset();
        gpu_meshes.reset();
    }


    // A layer is cleared, drawn and composited only within its run's box (and the pass's).
    std::vector<std::optional<Box>> clip_stack;
    std::vector<Box> group_boxes;
    std::vector<char> group_skipped;
    void begin_group(const Box& run) {
        clip_stack.push_back(clip);
        group_boxes.push_back(run);
        if (clip) clip = clip->intersect(Box{run.x0 - 2, run.y0 - 2, run.x1 + 2, run.y1 + 2});
        // What the layer holds: the run within the pass and the window.
        const Box area = (clip ? *clip : Box{run.x0 - 2, run.y0 - 2, run.x1 + 2, run.y1 + 2}).intersect(Box{0, 0, width, height});
        // A group wholly outside the pass draws nothing: no layer is touched.
        group_skipped.push_back(area.empty());
        if (group_skipped.back()) {
            fbo_stack.push_back(current());
            return;
        }
        Layer& l = layers->at(fbo_stack.size(), area.x1 - area.x0, area.y1 - area.y0, width, height);
        fbo_stack.push_back(Target{l.fbo, area.x0, area.y0, l.h, area});
        bind(fbo_stack.back());
        scissor_box(area);
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }

    void end_group(float opacity) {
        if (fbo_stack.empty()) return;
        const bool skipped = !group_skipped.empty() && group_skipped.back();
        if (!group_skipped.empty()) group_skipped.pop_back();
        if (skipped) {
            fbo_stack.pop_back();
            if (!group_boxes.empty()) group_boxes.pop_back();
            if (!clip_stack.empty()) clip = clip_stack.back(), clip_stack.pop_back();
            return;
        }
        Layer& l = (*layers)[fbo_stack.size() - 1];
        const Target drawn = fbo_stack.back();
        fbo_stack.pop_back();
        const Box area = drawn.area;
        // Composited within what was cleared.
        const Box run = group_boxes.empty() ? Box{} : group_boxes.back();
        if (!group_boxes.empty()) group_boxes.pop_back();
        bind(current());
        if (clip) scissor_box(clip->intersect(Box{run.x0 - 1, run.y0 - 1, run.x1 + 1, run.y1 + 1}));
        else scissor_clip();
        use(layer);
        gl.Uniform4f(layer.u(gl, "u_area"), static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                     static_cast<float>(area.y1));
        gl.Uniform4f(layer.u(gl, "u_source_area"), static_cast<float>(drawn.x), static_cast<float>(drawn.y), static_cast<float>(l.w),
                     static_cast<float>(l.h));
        gl.Uniform1f(layer.u(gl, "u_opacity"), opacity);
        gl.Uniform1i(layer.u(gl, "u_source"), 0);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, l.texture);
        gl.BindVertexArray(vao_empty);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
        if (!clip_stack.empty()) clip = clip_stack.back(), clip_stack.pop_back();
    }


    base::Result<void> init() {
        struct P {
            Program* p;
            const char *vs, *fs;
        };
        for (P e : {P{&quad, shaders::kQuadVertex, shaders::kQuadFragment},
                    P{&shadow, shaders::kShadowVertex, shaders::kShadowFragment},
                    P{&underline, shaders::kUnderlineVertex, shaders::kUnderlineFragment},
                    P{&mono, shaders::kSpriteVertex, shaders::kMonoFragment},
                    P{&poly, shaders::kSpriteVertex, shaders::kPolyFragment},
                    P{&mesh, shaders::kMeshVertex, shaders::kMeshFragment},
                    P{&crisp_mesh, shaders::kCrispMeshVertex, shaders::kCrispMeshFragment},
                    P{&particle, shaders::kParticleVertex, shaders::kParticleFragment},
                    P{&blur, shaders::kBlurVertex, shaders::kBlurFragment},
                    P{&kept_blur, shaders::kBlurVertex, shaders::kKeptBlurFragment},
                    P{&layer, shaders::kBlurVertex, shaders::kLayerFragment},
                    P{&cached_shadow, shaders::kBlurVertex, shaders::kCachedShadowFragment}}) {
            *e.p = NB_TRY(link(gl, e.vs, e.fs));
        }
        quad_solid_border = NB_TRY(link(gl, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_SOLID\n"));
        quad_solid = NB_TRY(link(gl, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_SOLID\n#define QUAD_NO_BORDER\n"));
        quad_plain = NB_TRY(link(gl, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_PLAIN\n"));
        shadow_sharp = NB_TRY(link(gl, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_SHARP\n"));
        shadow_square = NB_TRY(link(gl, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_SQUARE\n"));
        shadow_band = NB_TRY(link(gl, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_BAND\n"));
        GLuint vaos[5];
        gl.GenVertexArrays(5, vaos);
        vao_quad = vaos[0], vao_shadow = vaos[1], vao_underline = vaos[2], vao_sprite = vaos[3], vao_empty = vaos[4];
        GLuint vbos[5];
        gl.GenBuffers(5, vbos);
        vbo_quad = vbos[0], vbo_shadow = vbos[1], vbo_underline = vbos[2], vbo_mono = vbos[3], vbo_poly = vbos[4];
        for (GLuint vao : {vao_quad, vao_shadow, vao_underline, vao_sprite}) {
            gl.BindVertexArray(vao);
            for (GLuint i = 0; i < 12; ++i) gl.VertexAttribDivisor(i, 1);
        }
        gl.BindVertexArray(0);
        gl.GenBuffers(1, &vbo_cache_shadow);
        mono_atlas = std::make_unique<Atlas>(gl, false);
        poly_atlas = std::make_unique<Atlas>(gl, true);
        big_masks = std::make_unique<detail::BigMasks>(gl);
        gpu_meshes = std::make_unique<detail::GpuMeshes>(gl);
        shadow_cache = std::make_unique<detail::ShadowCache>(gl);
        blurs = std::make_unique<detail::Blurs>(gl);
        layers = std::make_unique<detail::Layers>(gl);
        if (GLenum e = gl.GetError(); e != GL_NO_ERROR) return base::fail("OpenGL error {:#x} while setting up", e);
        return {};
    }

    base::Result<void> ensure_framebuffer(int w, int h) {
        if (fbo && w == fbo_w && h == fbo_h) return {};
        if (!fbo) {
            gl.GenFramebuffers(1, &fbo);
            gl.GenRenderbuffers(1, &color_rb);
        }
        gl.BindRenderbuffer(GL_RENDERBUFFER, color_rb);
        while (gl.GetError() != GL_NO_ERROR) {
        }
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        // Past the driver's largest size, or out of memory, the storage is not what was asked.
        if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) {
            fbo_w = fbo_h = 0;
            return base::fail("frame buffer of {}x{} cannot be had (OpenGL error {:#x})", w, h, e);
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb);
        if (GLenum s = gl.CheckFramebufferStatus(GL_FRAMEBUFFER); s != GL_FRAMEBUFFER_COMPLETE) {
            fbo_w = fbo_h = 0;  // allocated again on the next try
            return base::fail("frame buffer of {}x{} is incomplete ({:#x})", w, h, s);
        }
        fbo_w = w, fbo_h = h;
        kept = false;
        return {};
    }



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
    Vec4 color_of(Hsla c, float opacity) {
        for (const Converted& r : recent)
            if (r.color == c && r.opacity == opacity) return r.premul;
        Converted& r = recent[next_recent];
        next_recent ^= 1;
        r = {c, opacity, premultiplied(c, opacity)};
        return r.premul;
    }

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

    void add(const Quad& q, const Primitive& p) {
        QuadInstance in;
        const Bounds b = snapped(q.bounds);
        // A box thinner than a pixel is drawn one pixel thick at the coverage it would have.
        const float thin = std::min(1.0f, q.bounds.size.width * scale) * std::min(1.0f, q.bounds.size.height * scale);
        const float saved_op = op;
        op *= std::max(thin, 0.0f);
        in.bounds = ltwh(b);
        in.radii = radii_of(q.radii.clamped_to(b.size));
        in.border = {snap_width(q.border_widths.top), snap_width(q.border_widths.right), snap_width(q.border_widths.bottom),
                     snap_width(q.border_widths.left)};
        in.border_color = color_of(q.border_color, op);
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
                for (std::size_t i = 0; i < 4; ++i) {
                    const float t = a + (b - a) * static_cast<float>(i) / 3.0f;
                    stops[i] = {g.sample(t), t};
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) stops[i] = {g.stops[i].color.to_rgba(), g.stops[i].position};
            }
            Vec4* cs[4] = {&in.c0, &in.c1, &in.c2, &in.c3};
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
        op = saved_op;
        cover(b.left() * scale - 1, b.top() * scale - 1, b.right() * scale + 1, b.bottom() * scale + 1);
        push(Kind::Quads, static_cast<std::uint32_t>(quads.size()));
        quads.push_back(in), boxes_of(Kind::Quads).push_back(cur_box);
        quad_variants.push_back(variant_of(in, scale));
    }

    void add(const Shadow& s, const Primitive& p) {
        ShadowInstance in;
        const Bounds shape = s.shadow_bounds();
        if (!s.inset && shape.is_empty() && !(s.blur > 0)) return;
        in.shape = ltwh(shape);
        in.radii = radii_of(s.shadow_radii());
        in.color = premultiplied(s.color, op);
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
        if (sigma < 0.04f || (square && sigma >= 0.06f)) {
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), boxes_of(Kind::Shadows).push_back(cur_box);
            shadow_variants.push_back(sigma < 0.04f ? ShadowVariant::Sharp : ShadowVariant::Square);
            return;
        }
        if (!s.inset && options.cache_shadows) {
            // Rounded and blurred, the costliest: its coverage is worked out once per shape.
            const float l = shape.left() * scale, t = shape.top() * scale, r = shape.right() * scale, b = shape.bottom() * scale;
            const Vec4 area{l - 3 * sigma - 1, t - 3 * sigma - 1, r + 3 * sigma + 1, b + 3 * sigma + 1};
            const float fx0 = std::floor(area[0]), fy0 = std::floor(area[1]);
            const float fx1 = std::ceil(area[2]), fy1 = std::ceil(area[3]);
            const detail::ShadowKey key{r - l, b - t, in.radii[0] * scale, in.radii[1] * scale, in.radii[2] * scale, in.radii[3] * scale, sigma,
                                l - fx0, t - fy0};
            if (std::max({std::abs(fx0), std::abs(fy0), std::abs(fx1), std::abs(fy1)}) < 1e6f && fx1 - fx0 <= 4096 && fy1 - fy0 <= 4096 &&
                shadow_cache->fits(key, static_cast<int>(fx1 - fx0), static_cast<int>(fy1 - fy0))) {
                CachedShadowItem item;
                item.key = key;
                item.area = area;
                item.x0 = static_cast<int>(fx0), item.y0 = static_cast<int>(fy0);
                item.w = static_cast<int>(fx1 - fx0), item.h = static_cast<int>(fy1 - fy0);
                item.color = in.color, item.mask_bounds = in.mask_bounds, item.mask_radii = in.mask_radii;
                item.hidden = hidden_under_box(s, p);
                push(Kind::CachedShadow, static_cast<std::uint32_t>(cached_shadows.size()));
                cached_shadows.push_back(item), boxes_of(Kind::CachedShadow).push_back(cur_box);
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
            in.rows = {piece, band->first, band->second, 0};
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), boxes_of(Kind::Shadows).push_back(cur_box);
            shadow_variants.push_back(piece == 2 ? ShadowVariant::Band : ShadowVariant::Full);
        }
    }

    // The device pixels of an outer shadow that its own box, painted next in one opaque colour
    // (only more of the box's outer shadows between), covers wholly, so drawing the shadow there
    // changes nothing: within the box's corners and border and the clip's, a pixel inside.
    Box hidden_under_box(const Shadow& s, const Primitive& p) const {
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
            Box hidden = solid_inside(box->bounds, box->radii, box->border_widths, scale);
            if (!is_unbounded(ltrb(p.mask.bounds))) hidden = hidden.intersect(solid_inside(p.mask.bounds, p.mask.radii, {}, scale));
            return hidden;
        }
        return {};
    }
    std::span<const Primitive> scene_prims;  // the frame's primitives, and the one being built
    std::size_t prim_index = 0;

    void add(const Underline& u, const Primitive& p) {
        UnderlineInstance in;
        in.bounds = ltwh(u.bounds);
        in.color = premultiplied(u.color, op);
        in.params = {u.wavy ? 1.0f : 0.0f, 0, 0, 0};
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        const float thick = std::max(u.bounds.size.height * scale, 1.0f), wave = u.wavy ? 1.5f * thick : 0.0f;
        cover(u.bounds.left() * scale - 1, u.bounds.top() * scale - wave - 1, u.bounds.right() * scale + 1,
              u.bounds.bottom() * scale + wave + 1);
        push(Kind::Underlines, static_cast<std::uint32_t>(underlines.size()));
        underlines.push_back(in), boxes_of(Kind::Underlines).push_back(cur_box);
    }


    void add(const MonochromeSprite& m, const Primitive& p) {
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
            for (Point c : {Point{b.left(), b.top()}, Point{b.right(), b.top()}, Point{b.left(), b.bottom()}, Point{b.right(), b.bottom()}}) {
                const float dx = (x.a * c.x + x.c * c.y + x.tx) * scale, dy = (x.b * c.x + x.d * c.y + x.ty) * scale;
                l = std::min(l, dx), tp = std::min(tp, dy), r = std::max(r, dx), bo = std::max(bo, dy);
            }
            cover(l, tp, r, bo);
        }
        push(Kind::Mono, static_cast<std::uint32_t>(monos.size()), t.page);
        monos.push_back(in), boxes_of(Kind::Mono).push_back(cur_box);
    }

    void add(const PolychromeSprite& s, const Primitive& p) {
        const Tile& t = poly_atlas->get(s.key, source, stats.tiles_added);
        if (!t.valid) return;
        SpriteInstance in;
        const auto pen = pen_of(s);
        const Bounds box = pen ? glyph_box(*pen, t, scale) : s.bounds;
        in.bounds = ltwh(box);
        in.uv = Atlas::uv_of(t);
        in.color = {1, 1, 1, 1};
        in.xform = {1, 0, 0, 1};
        in.xlate = {0, 0, clamp01(s.opacity * op), s.grayscale ? 1.0f : 0.0f};
        in.radii = radii_of(s.radii.clamped_to(box.size));
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        cover(box.left() * scale, box.top() * scale, box.right() * scale, box.bottom() * scale);
        push(Kind::Poly, static_cast<std::uint32_t>(polys.size()), t.page);
        polys.push_back(in), boxes_of(Kind::Poly).push_back(cur_box);
    }

    // A path is drawn as its coverage, worked out exactly on the CPU from its outline (a fill,
    // even-odd) or from its stroke's pieces (each turned the same way, so where they overlap
    // they add up), kept by its shape against the pixel grid and drawn as an alpha sprite.
    void add(const PathPrimitive& pp, const Primitive& p) {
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
        if (!(r > -lim && b > -lim && l < lim && t < lim)) return;
        float ox = std::floor(std::max(l, -lim)) - 1, oy = std::floor(std::max(t, -lim)) - 1;
        int w = static_cast<int>(std::ceil(std::min(r, lim)) - ox) + 1, h = static_cast<int>(std::ceil(std::min(b, lim)) - oy) + 1;
        if (w <= 0 || h <= 0) return;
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
        for (int y = 0; y < h; y += band) add_path_mask(in, pp.stroke, ox, oy + static_cast<float>(y), w, std::min(band, h - y));
    }

    // The coverage of path_edges over w x h device pixels from (ox, oy), drawn as alpha sprites
    // of `in`.
    void add_path_mask(SpriteInstance& in, bool stroked, float ox, float oy, int w, int h) {
        // The mask's key: its outline against the pixel grid, wherever on the target it lies.
        Hasher key;
        key.add(stroked), key.add(static_cast<std::uint64_t>(w) << 32 | static_cast<std::uint32_t>(h));
        for (Point q : path_edges) key.add(Point{q.x - ox, q.y - oy});
        auto make = [&] {
            detail::Coverage cov(w, h);
            for (std::size_t i = 0; i + 1 < path_edges.size(); i += 2)
                cov.line({path_edges[i].x - ox, path_edges[i].y - oy}, {path_edges[i + 1].x - ox, path_edges[i + 1].y - oy});
            return cov.resolve(!stroked);
        };
        std::uint32_t page = 0;
        // The mask's part x0..x1, y0..y1 (its pixels) at uv.
        auto piece = [&](int x0, int y0, int x1, int y1, Vec4 part_uv) {
            const float l = ox + static_cast<float>(x0), t = oy + static_cast<float>(y0);
            const float r = ox + static_cast<float>(x1), b = oy + static_cast<float>(y1);
            in.bounds = {l / scale, t / scale, static_cast<float>(x1 - x0) / scale, static_cast<float>(y1 - y0) / scale};
            in.uv = part_uv;
            cover(l, t, r, b);
            push(Kind::Mono, static_cast<std::uint32_t>(monos.size()), page);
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
        page = static_cast<std::uint32_t>(kBigMaskPage + slot);
        // A big mask is mostly empty (an outline, a frame's corners): only its parts that cover
        // something are drawn.
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        for (const Box& part : big_masks->parts(slot))
            piece(part.x0, part.y0, part.x1, part.y1,
                  {static_cast<float>(part.x0) / fw, static_cast<float>(part.y0) / fh, static_cast<float>(part.x1) / fw,
                   static_cast<float>(part.y1) / fh});
    }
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
        commands.clear(), quads.clear(), quad_variants.clear(), shadows.clear(), shadow_variants.clear();
        underlines.clear(), monos.clear(), polys.clear();
        mesh_items.clear(), particle_items.clear(), blur_items.clear();
        cached_shadows.clear(), shadow_cache->begin_frame();
        group_opacity.clear();
        for (auto& b : item_boxes) b.clear();
    }

    void build(const Scene& scene) {
        clear_lists();
        group_runs.plan(scene);
        const auto& groups = scene.groups();
        open_runs.clear();
        tracker.begin();
        run_box.assign(group_runs.runs.size(), Box{});
        scene_prims = scene.primitives();
        for (std::size_t i = 0; i < scene_prims.size(); ++i) {
            const Primitive& p = scene_prims[i];
            prim_index = i;
            tracker.add_primitive(detail::primitive_hash(p, groups));
            if (!(p.opacity > 0)) continue;
            op = enter_runs(i, groups);
            if (!finite(p.mask.bounds) || !finite(p.mask.radii) || !finite(p.opacity)) continue;
            cur_box = {};
            cur_blur_item = 0;
            cur_mask = is_unbounded(ltrb(p.mask.bounds)) ? Box{0, 0, width, height}
                                                        : device_box(p.mask.bounds.left() * scale, p.mask.bounds.top() * scale,
                                                                     p.mask.bounds.right() * scale, p.mask.bounds.bottom() * scale);
            std::visit([&](const auto& d) {
                if (finite_data(d)) add(d, p);
            }, p.data);
            for (std::uint32_t r : group_runs.of(i)) run_box[r] = run_box[r].unite(cur_box);
            tracker.add_drawn(cur_box, cur_blur_item);
            ++stats.primitives;
        }
        close_runs(0, groups);
        tracker.finish(group_runs, groups);
    }

    // Closes the layers primitive i is not in and opens the ones it is; the opacity of the
    // groups of one member it is in, which scale it instead.
    std::vector<std::uint32_t> open_runs;  // layered runs currently open, outermost first
    float enter_runs(std::size_t i, const std::vector<OpacityGroup>& groups) {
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
        close_runs(depth, groups);
        return own;
    }
    void close_runs(std::size_t depth, const std::vector<OpacityGroup>& groups) {
        while (open_runs.size() > depth) {
            commands.push_back({Kind::GroupEnd, static_cast<std::uint32_t>(group_opacity.size()), 0, 0});
            group_opacity.push_back(groups[group_runs.runs[open_runs.back()].group - 1].opacity);
            open_runs.pop_back();
        }
    }



    std::vector<Box> run_box;  // per run: the device box its members cover
    std::uint32_t cur_blur_item = 0;  // the primitive being built: its blur item + 1, or 0

    void add(const MeshPrimitive& d, const Primitive& p) {
        if (!d.mesh || d.mesh->indices().empty() || !(d.opacity * op > 0)) return;
        cover_points(d.mesh->positions(), d.transform, 2);
        push(Kind::Mesh, static_cast<std::uint32_t>(mesh_items.size()));
        mesh_items.push_back({d.mesh.get(), d.transform, clamp01(d.opacity * op), ltrb(p.mask.bounds), radii_of(p.mask.radii)});
        boxes_of(Kind::Mesh).push_back(cur_box);
    }

    void add(const ParticlesPrimitive& d, const Primitive& p) {
        if (!d.batch || d.batch->particles().empty() || !(d.opacity * op > 0)) return;
        // The batch's bounds hold every particle's whole path; a streak reaches half its width
        // and a pixel beyond it, at least a pixel wide however the transform squeezes it.
        const Bounds pb = d.batch->bounds();
        float widest = 0;
        for (const Particle& q : d.batch->particles()) widest = std::max(widest, q.width);
        const Transform2D& m = d.transform;
        const float w = std::max(widest * std::sqrt(std::abs(m.a * m.d - m.b * m.c)) * scale, 1.0f);
        cover_points({pb.origin, {pb.right(), pb.top()}, {pb.left(), pb.bottom()}, {pb.right(), pb.bottom()}}, d.transform, w * 0.5f + 2);
        push(Kind::Particles, static_cast<std::uint32_t>(particle_items.size()));
        particle_items.push_back({d.batch.get(), d.transform, d.elapsed, clamp01(d.opacity * op), d.light_theme, ltrb(p.mask.bounds),
                                  radii_of(p.mask.radii)});
        boxes_of(Kind::Particles).push_back(cur_box);
    }

    void add(const BackdropBlur& d, const Primitive& p) {
        if (!(d.radius > 0) || d.bounds.is_empty()) return;
        cover_blur(d);
        cur_blur_item = static_cast<std::uint32_t>(blur_items.size()) + 1;
        push(Kind::Blur, static_cast<std::uint32_t>(blur_items.size()));
        blur_items.push_back({d, ltrb(p.mask.bounds), radii_of(p.mask.radii)});
        boxes_of(Kind::Blur).push_back(cur_box);
    }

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
    void cover_points(const std::vector<Point>& points, const Transform2D& m, float outset) {
        float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
        for (Point q : points) {
            const Point d = m.apply(q) * scale;
            l = std::min(l, d.x), t = std::min(t, d.y), r = std::max(r, d.x), b = std::max(b, d.y);
        }
        if (l <= r && t <= b) cover(l - outset, t - outset, r + outset, b + outset);
    }
    // A backdrop blur draws its region and reads the pixels beneath it out to its reach.
    void cover_blur(const BackdropBlur& bb) {
        const float sigma = std::min(bb.radius * scale, 256.0f), reach = std::ceil(3 * sigma) + 1;
        Box region = device_box(bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale, bb.bounds.bottom() * scale);
        region = region.intersect(cur_mask);
        if (region.empty()) {
            tracker.add_blur({});
            return;
        }
        cur_box = cur_box.unite(region);
        const int g = static_cast<int>(reach) + 1;
        tracker.add_blur(Box{region.x0 - g, region.y0 - g, region.x1 + g, region.y1 + g}.intersect(cur_mask));
    }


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



    void draw_blur(std::uint32_t index) {
        const BlurItem& item = blur_items[index];
        const BackdropBlur& bb = item.blur;
        const float sigma = std::min(bb.radius * scale, 256.0f);
        Bounds region = Bounds::from_ltrb(bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale,
                                          bb.bounds.bottom() * scale);
        if (!is_unbounded(item.mask_bounds))
            region = region.intersect(Bounds::from_ltrb(item.mask_bounds[0] * scale, item.mask_bounds[1] * scale,
                                                        item.mask_bounds[2] * scale, item.mask_bounds[3] * scale));
        region = region.intersect(Bounds{{0, 0}, {static_cast<float>(width), static_cast<float>(height)}});
        if (region.is_empty()) return;
        const float reach = std::ceil(3 * sigma) + 1;
        // It reads beneath it within its clip: what the clip hides is not behind it.
        Bounds full{{0, 0}, {static_cast<float>(width), static_cast<float>(height)}};
        if (!is_unbounded(item.mask_bounds))
            full = full.intersect(Bounds::from_ltrb(item.mask_bounds[0] * scale, item.mask_bounds[1] * scale,
                                                    item.mask_bounds[2] * scale, item.mask_bounds[3] * scale));
        const Bounds e = region.outset(reach).intersect(full);
        const int ex = static_cast<int>(std::floor(e.left())), ey = static_cast<int>(std::floor(e.top()));
        const int ew = static_cast<int>(std::ceil(e.right())) - ex, eh = static_cast<int>(std::ceil(e.bottom())) - ey;
        if (ew <= 0 || eh <= 0) return;
        const Box rbox{static_cast<int>(std::floor(region.left())), static_cast<int>(std::floor(region.top())),
                       static_cast<int>(std::ceil(region.right())), static_cast<int>(std::ceil(region.bottom()))};
        if (clip && !clip->intersects(rbox)) return;
        detail::KeptBlur& k = blurs->kept(index);
        const auto& from_last = tracker.blur_from_last();
        const bool fresh = index < from_last.size() && from_last[index] >= 0 && k.box == rbox;
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindVertexArray(vao_empty);
        gl.ActiveTexture(GL_TEXTURE0);
        if (!fresh) work_out_blur(k, rbox, Box{ex, ey, ex + ew, ey + eh}, sigma);
        lay_blur(item, region, rbox, k);
    }

    // Blurs the pixels of `read` (the region and what it reaches) into what `k` keeps of `rbox`:
    // a copy, a horizontal pass into scratch, a vertical one into the kept texture.
    void work_out_blur(detail::KeptBlur& k, const Box& rbox, const Box& read, float sigma) {
        const int ex = read.x0, ey = read.y0, ew = read.x1 - read.x0, eh = read.y1 - read.y0;
        const int kw = rbox.x1 - rbox.x0, kh = rbox.y1 - rbox.y0;
        blurs->ensure_scratch(ew, eh);
        blurs->ready(k, kw, kh);
        k.box = rbox;
        ++stats.blurs_worked_out;
        const std::vector<float> taps = detail::blur_taps(std::max(sigma, 0.01f), std::ceil(3.0f * std::max(sigma, 0.01f)));
        // Copy the region beneath into the first scratch texture.
        const Target src = current();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blurs->scratch.fbo[0]);
        gl.BlitFramebuffer(ex - src.x, src.h - (ey - src.y) - eh, ex - src.x + ew, src.h - (ey - src.y), 0, 0, ew, eh, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
        // Horizontal pass into the second.
        gl.BindFramebuffer(GL_FRAMEBUFFER, blurs->scratch.fbo[1]);
        gl.Viewport(0, 0, ew, eh);
        gl.Disable(GL_BLEND);
        gl.UseProgram(blur.id);
        gl.Uniform2f(blur.viewport, static_cast<float>(ew), static_cast<float>(eh));
        gl.Uniform1f(blur.scale, scale);
        // The scratch textures may be larger than the region: texel coordinates are scaled to fit.
        const float sx = static_cast<float>(ew) / static_cast<float>(blurs->scratch.w), sy = static_cast<float>(eh) / static_cast<float>(blurs->scratch.h);
        gl.Uniform4f(blur.u(gl, "u_area"), 0, 0, static_cast<float>(ew), static_cast<float>(eh));
        gl.Uniform4f(blur.u(gl, "u_source_area"), 0, static_cast<float>(eh) - static_cast<float>(eh) / sy,
                     static_cast<float>(ew) / sx, static_cast<float>(eh) / sy);
        gl.Uniform2f(blur.u(gl, "u_direction"), 1.0f / static_cast<float>(blurs->scratch.w), 0);
        // Both passes read only the copy: past its last texel the edge repeats, as at the frame's.
        gl.Uniform4f(blur.u(gl, "u_source_clamp"), 0.5f / static_cast<float>(blurs->scratch.w), 0.5f / static_cast<float>(blurs->scratch.h),
                     (static_cast<float>(ew) - 0.5f) / static_cast<float>(blurs->scratch.w),
                     (static_cast<float>(eh) - 0.5f) / static_cast<float>(blurs->scratch.h));
        const auto tap_count = static_cast<GLsizei>(std::min<std::size_t>(taps.size() / 2, detail::kMaxBlurTaps));
        gl.Uniform2fv(blur.u(gl, "u_taps"), tap_count, taps.data());
        gl.Uniform1i(blur.u(gl, "u_tap_count"), tap_count);
        gl.Uniform1i(blur.u(gl, "u_source"), 0);
        gl.BindTexture(GL_TEXTURE_2D, blurs->scratch.tex[0]);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
        // Vertical pass into what the blur keeps: its region, unmasked.
        gl.BindFramebuffer(GL_FRAMEBUFFER, k.fbo);
        gl.Viewport(0, 0, kw, kh);
        gl.Uniform2f(blur.viewport, static_cast<float>(kw), static_cast<float>(kh));
        gl.Uniform4f(blur.u(gl, "u_area"), 0, 0, static_cast<float>(kw), static_cast<float>(kh));
        gl.Uniform4f(blur.u(gl, "u_source_area"), static_cast<float>(ex - rbox.x0),
                     static_cast<float>(ey - rbox.y0) + static_cast<float>(eh) - static_cast<float>(eh) / sy,
                     static_cast<float>(ew) / sx, static_cast<float>(eh) / sy);
        gl.Uniform2f(blur.u(gl, "u_direction"), 0, 1.0f / static_cast<float>(blurs->scratch.h));
        gl.BindTexture(GL_TEXTURE_2D, blurs->scratch.tex[1]);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
        gl.Enable(GL_BLEND);
    }

    // The kept result laid over the frame under the blur's strength and the masks.
    void lay_blur(const BlurItem& item, const Bounds& region, const Box& rbox, const detail::KeptBlur& k) {
        const BackdropBlur& bb = item.blur;
        bind(current());
        scissor_clip();
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        use(kept_blur);
        const float kx = static_cast<float>(k.tex_w), ky = static_cast<float>(k.tex_h);
        gl.Uniform4f(kept_blur.u(gl, "u_area"), region.left(), region.top(), region.right(), region.bottom());
        gl.Uniform4f(kept_blur.u(gl, "u_source_area"), static_cast<float>(rbox.x0), static_cast<float>(rbox.y1) - ky, kx, ky);
        gl.Uniform4f(kept_blur.u(gl, "u_bounds"), bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale,
                     bb.bounds.bottom() * scale);
        const Vec4 r = radii_of(bb.radii.clamped_to(bb.bounds.size));
        gl.Uniform4f(kept_blur.u(gl, "u_radii"), r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
        set_mask(kept_blur, item.mask_bounds, item.mask_radii);
        gl.Uniform4f(kept_blur.u(gl, "u_linear"), static_cast<float>(bb.mask.axis), bb.mask.full, bb.mask.none, 0);
        gl.Uniform1i(kept_blur.u(gl, "u_source"), 0);
        gl.BindTexture(GL_TEXTURE_2D, k.texture);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
    }

    void upload_lists() {
        upload(vbo_quad, quads);
        upload(vbo_shadow, shadows);
        upload(vbo_underline, underlines);
        upload(vbo_mono, monos);
        upload(vbo_poly, polys);
    }

    void draw_sprites(const Command& c) {
        scissor_clip();
        const bool is_mono = c.kind == Kind::Mono;
        Program& prog = is_mono ? mono : poly;
        use(prog);
        gl.Uniform1i(prog.u(gl, "u_atlas"), 0);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, sprite_texture(is_mono, c.page));
        point_instances(vao_sprite, is_mono ? vbo_mono : vbo_poly, sizeof(SpriteInstance), 8, c.first);
        gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(c.count));
    }

    void draw_mesh(const MeshItem& m) {
        scissor_to(m.mask_bounds);
        const detail::GpuMesh& g = gpu_meshes->mesh(*m.mesh, frame, stats.mesh_uploads);
        Program& prog = g.crisp ? crisp_mesh : mesh;
        use(prog);
        set_xform(prog, m.transform);
        gl.Uniform1f(prog.u(gl, "u_opacity"), m.opacity);
        set_mask(prog, m.mask_bounds, m.mask_radii);
        gl.BindVertexArray(g.vao);
        if (g.crisp) gl.DrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
        else gl.DrawArrays(GL_TRIANGLES, 0, g.count);
        ++stats.draw_calls;
    }

    void draw_particles(const ParticleItem& p) {
        scissor_to(p.mask_bounds);
        use(particle);
        set_xform(particle, p.transform);
        gl.Uniform1f(particle.u(gl, "u_elapsed"), p.elapsed);
        gl.Uniform1f(particle.u(gl, "u_opacity"), p.opacity);
        set_mask(particle, p.mask_bounds, p.mask_radii);
        const detail::GpuMesh& g = gpu_meshes->batch(*p.batch, frame, stats.particle_uploads);
        gl.BindVertexArray(g.vao);
        // Glowing streaks add up on dark backgrounds; on light ones they are laid over.
        if (!p.light) gl.BlendFunc(GL_ONE, GL_ONE);
        gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, g.count);
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        ++stats.draw_calls;
    }

    // The boxes this frame redraws: all of it when what the kept frame was drawn for changed,
    // else what the tracker finds; the blurs take what they kept, and this frame is kept.
    const detail::Damage& find_damage(Rgba clear) {
        const Box window{0, 0, width, height};
        const bool full = options.full_redraw || !kept || kept_w != width || kept_h != height || kept_scale != scale ||
                          !(kept_clear == clear) || atlas_reset;
        detail::Damage& damage = tracker.damage();
        if (full) {
            tracker.redraw_all(window);
        } else {
            tracker.compare(blurs->holding());
            // Past half the window one pass over the boxes' bounds costs less than several.
            if (damage.area() * 2 > window.area()) damage.collapse();
        }
        blurs->take(tracker.blur_from_last(), blur_items.size());
        tracker.end();
        kept = true, kept_w = width, kept_h = height, kept_scale = scale, kept_clear = clear;
        atlas_reset = false;
        stats.damage_boxes = damage.boxes().size();
        stats.layer_texels = layers->texels();
        stats.pixels_drawn = static_cast<std::uint64_t>(damage.area());
        return damage;
    }

    // One pass per damage box over the kept frame, each cleared first.
    void draw_damage(Rgba clear) {
        const detail::Damage& damage = tracker.damage();
        const Box window{0, 0, width, height};
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.Viewport(0, 0, width, height);
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_STENCIL_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const float a = clamp01(clear.a);
        prepare_shadows();
        const bool whole = damage.boxes().size() == 1 && damage.boxes().front() == window;
        if (whole) upload_lists();
        for (const Box& box : damage.boxes()) {
            // The reference draws the way a frame always was drawn, with no scissor.
            if (options.full_redraw) clip.reset();
            else clip = box;
            if (!whole) {
                cull_to(box);
                swap_pass();
                upload_lists();
            }
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            scissor_clip();
            gl.ClearColor(clamp01(clear.r) * a, clamp01(clear.g) * a, clamp01(clear.b) * a, a);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            fbo_stack.clear();
            clip_stack.clear(), group_boxes.clear(), group_skipped.clear();
            submit();
            if (!whole) swap_pass();
        }
        clip.reset();
        gl.Disable(GL_SCISSOR_TEST);
    }

    // One pass over the frame's commands, limited to `clip` when there is one.
    void submit() {
        for (const Command& c : commands) {
            switch (c.kind) {
                case Kind::Quads:
                    // By QuadVariant.
                    draw_variants<QuadVariant, QuadInstance>(c, quad_variants, {&quad, &quad_solid_border, &quad_solid, &quad_plain}, vao_quad,
                                                             vbo_quad, 12);
                    break;
                case Kind::Shadows:
                    // By ShadowVariant.
                    draw_variants<ShadowVariant, ShadowInstance>(c, shadow_variants, {&shadow, &shadow_sharp, &shadow_square, &shadow_band},
                                                                 vao_shadow, vbo_shadow, 9);
                    break;
                case Kind::Underlines:
                    draw_boxes(underline, vao_underline, vbo_underline, sizeof(UnderlineInstance), 5, c);
                    break;
                case Kind::Mono:
                case Kind::Poly:
                    draw_sprites(c);
                    break;
                case Kind::Mesh:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_mesh(mesh_items[i]);
                    continue;
                case Kind::Particles:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_particles(particle_items[i]);
                    continue;
                case Kind::Blur:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_blur(i);
                    continue;
                case Kind::CachedShadow:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_cached_shadow(cached_shadows[i]);
                    continue;
                case Kind::GroupBegin:
                    begin_group(run_box[c.first]);
                    continue;
                case Kind::GroupEnd:
                    end_group(group_opacity[c.first]);
                    continue;
            }
            ++stats.draw_calls;
        }
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindVertexArray(0);
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

base::Result<std::unique_ptr<Renderer>> Renderer::create(const GlGetProc& get_proc, Options options) {
    auto impl = std::make_unique<Impl>();
    NB_TRY(impl->gl.load(get_proc));
    impl->options = options;
    if (const char* full = std::getenv("NB_FULL_REDRAW"); full && std::string_view(full) == "1") impl->options.full_redraw = true;
    NB_TRY(impl->init());
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

void Renderer::set_sprite_source(SpriteSource* source) {
    Impl& d = *impl_;
    d.source = source;
    if (!source || source->serial() == d.tiles_from) return;
    if (d.tiles_from != 0) {
        if (d.mono_atlas) d.mono_atlas->clear();
        if (d.poly_atlas) d.poly_atlas->clear();
        d.atlas_reset = true;
    }
    d.tiles_from = source->serial();
}

void Renderer::draw(const Scene& scene, const RenderTarget& target, Rgba clear) {
    Impl& d = *impl_;
    GlApi& gl = d.gl;
    d.stats = {};
    ++d.frame;
    if (target.width <= 0 || target.height <= 0) return;
    if (!d.ensure_framebuffer(target.width, target.height)) {
        // Nothing was drawn: a failure the host shows and tries again, never an unchanged frame.
        d.stats.gl_error = GL_INVALID_FRAMEBUFFER_OPERATION;
        d.kept = false;
        return;
    }
    d.width = target.width, d.height = target.height;
    d.scale = target.scale > 0 ? target.scale : 1;
    if (d.mono_atlas->start_frame()) d.atlas_reset = true;
    if (d.poly_atlas->start_frame()) d.atlas_reset = true;
    const auto t0 = std::chrono::steady_clock::now();
    d.build(scene);
    const auto t1 = std::chrono::steady_clock::now();

    const detail::Damage& damage = d.find_damage(clear);
    if (damage.empty()) {
        d.stats.build_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        return;
    }

    d.draw_damage(clear);

    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    gl.BlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.width, d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    d.stats.presented = true;
    const auto t2 = std::chrono::steady_clock::now();
    d.stats.gl_error = gl.GetError();
    while (gl.GetError() != GL_NO_ERROR) {
    }
    // A frame that failed leaves nothing to build on.
    if (d.stats.gl_error != GL_NO_ERROR) d.kept = false;
    d.stats.build_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    d.stats.submit_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
}

void Renderer::invalidate() { impl_->kept = false; }

Pixmap Renderer::read_pixels(const RenderTarget& target) {
    GlApi& gl = impl_->gl;
    Pixmap out;
    out.width = target.width, out.height = target.height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    std::vector<std::uint8_t> rows(out.rgba.size());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const std::size_t stride = static_cast<std::size_t>(out.width) * 4;
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.rgba[static_cast<std::size_t>(y) * stride], &rows[static_cast<std::size_t>(out.height - 1 - y) * stride], stride);
    return out;
}

const RenderStats& Renderer::stats() const { return impl_->stats; }
std::size_t Renderer::atlas_tiles() const { return impl_->mono_atlas->tile_count() + impl_->poly_atlas->tile_count(); }

void Renderer::evict_unused(std::uint64_t frames) {
    Impl& d = *impl_;
    if (d.frame > frames) d.shadow_cache->drop(d.frame - frames);
    d.gpu_meshes->evict(d.frame, frames);
}

}  // namespace ui
