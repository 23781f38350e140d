#include "ui/render/renderer.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "ui/render/renderer_impl.hpp"
#include "ui/render/shaders.hpp"

namespace ui {

void Renderer::Impl::prepare_shadows() {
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

void Renderer::Impl::draw_cached_shadow(const CachedShadowItem& item) {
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

void Renderer::Impl::draw_cached_shadow_quad(const CachedShadowItem& item, const detail::ShadowTexture& t) {
    use(cached_shadow);
    gl.Uniform4f(cached_shadow.u(gl, "u_area"), item.area[0], item.area[1], item.area[2], item.area[3]);
    gl.Uniform2f(cached_shadow.u(gl, "u_origin"), static_cast<float>(item.x0), static_cast<float>(item.y0));
    gl.Uniform4f(cached_shadow.u(gl, "u_color"), item.color[0], item.color[1], item.color[2], item.color[3]);
    set_mask(cached_shadow, item.mask_bounds, item.mask_radii);
    draw_area(cached_shadow, "u_coverage", t.texture);
}

void Renderer::Impl::draw_area(Program& p, const char* sampler, GLuint texture) {
    gl.Uniform1i(p.u(gl, sampler), 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.BindVertexArray(vao_empty);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++stats.draw_calls;
}

void Renderer::Impl::cull_to(const Box& box) {
    pass.clear();
    for (const Command& c : commands) {
        if (c.kind == Kind::GroupBegin || c.kind == Kind::GroupEnd) {
            pass.commands.push_back(c);
            continue;
        }
        const std::vector<Box>& item_box = boxes_of(c.kind);
        for (std::uint32_t i = c.first; i < c.first + c.count; ++i)
            if (item_box[i].intersects(box)) pass.take(*this, c, i);
    }
}

Renderer::Impl::~Impl() {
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

void Renderer::Impl::begin_group(const Box& run) {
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

void Renderer::Impl::end_group(float opacity) {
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
    draw_area(layer, "u_source", l.texture);
    if (!clip_stack.empty()) clip = clip_stack.back(), clip_stack.pop_back();
}

base::Result<void> Renderer::Impl::init() {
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

base::Result<void> Renderer::Impl::ensure_framebuffer(int w, int h) {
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

void Renderer::Impl::draw_blur(std::uint32_t index) {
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

void Renderer::Impl::work_out_blur(detail::KeptBlur& k, const Box& rbox, const Box& read, float sigma) {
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

void Renderer::Impl::lay_blur(const BlurItem& item, const Bounds& region, const Box& rbox, const detail::KeptBlur& k) {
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
    draw_area(kept_blur, "u_source", k.texture);
}

void Renderer::Impl::draw_sprites(const Command& c) {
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

void Renderer::Impl::draw_mesh(const MeshItem& m) {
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

void Renderer::Impl::draw_particles(const ParticleItem& p) {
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

const detail::Damage& Renderer::Impl::find_damage(Rgba clear) {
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

void Renderer::Impl::draw_damage(Rgba clear) {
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

void Renderer::Impl::submit() {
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
std::size_t Renderer::uploaded_meshes() const { return impl_->gpu_meshes->size(); }

void Renderer::evict_unused(std::uint64_t frames) {
    Impl& d = *impl_;
    if (d.frame > frames) d.shadow_cache->drop(d.frame - frames);
    d.gpu_meshes->evict(d.frame, frames);
}

}  // namespace ui
