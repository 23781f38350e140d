// What each kind of item draws in a pass: sprites, meshes, particles, cached shadows (their
// shapes worked out first) and backdrop blurs (worked out again only when what is beneath changed).
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>

#include "ui/render/passes.hpp"

namespace ui::detail {

void Passes::draw_sprites(const Command& c) {
    scissor_clip();
    const bool is_mono = c.kind == Kind::Mono;
    Program& prog = is_mono ? p_.pipe.mono : p_.pipe.poly;
    use(prog);
    p_.gl.Uniform1i(prog.u(p_.gl, "u_atlas"), 0);
    p_.gl.ActiveTexture(GL_TEXTURE0);
    p_.gl.BindTexture(GL_TEXTURE_2D, sprite_texture(is_mono, c.page));
    point_instances(p_.pipe.vao_sprite, is_mono ? p_.pipe.vbo_mono : p_.pipe.vbo_poly, sizeof(SpriteInstance), 8, c.first);
    p_.gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(c.count));
}

void Passes::draw_mesh(const MeshItem& m, const Box& box) {
    if ((*m.mesh)->kept() && draw_picture(m, box)) return;
    scissor_to(m.mask_bounds);
    const Box target = targets_.empty() ? Box{0, 0, f_.width, f_.height} : targets_.back().area;
    draw_mesh_triangles(m, (clip_ ? clip_->intersect(target) : target).intersect(scissor_limit(m.mask_bounds)));
}

void Passes::draw_mesh_triangles(const MeshItem& m, const Box& visible) {
    const GpuMesh& g = p_.meshes.mesh(*m.mesh, f_.number, p_.stats.mesh_uploads);
    Program& prog = g.crisp ? p_.pipe.crisp_mesh : p_.pipe.mesh;
    use(prog);
    set_xform(prog, m.transform);
    p_.gl.Uniform1f(prog.u(p_.gl, "u_opacity"), m.opacity);
    set_mask(prog, m.mask_bounds, m.mask_radii);
    p_.gl.BindVertexArray(g.vao);
    ++mesh_draws_;
    auto draw = [&](GLint first, GLsizei count) {
        p_.stats.mesh_vertices += static_cast<std::uint64_t>(count);
        if (g.crisp) p_.gl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(first * sizeof(std::uint32_t)));
        else p_.gl.DrawArrays(GL_TRIANGLES, first, count);
        ++p_.stats.draw_calls;
    };
    // A smooth mesh's outline is drawn up to 4 px out and faded over 1 more.
    const float reach = g.crisp ? 1.0f : 6.0f, s = f_.scale;
    const Transform2D& t = m.transform;
    auto shows = [&](const GpuMesh::Piece& p) {
        if (f_.full_redraw) return true;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool first = true;
        for (const Point c : {Point{p.x0, p.y0}, Point{p.x1, p.y0}, Point{p.x0, p.y1}, Point{p.x1, p.y1}}) {
            const Point d = t.apply(c);
            const float x = d.x * s, y = d.y * s;
            if (first) x0 = x1 = x, y0 = y1 = y, first = false;
            else x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        // Whatever cannot be compared (a corner that is no number) is drawn.
        return !(x1 + reach < static_cast<float>(visible.x0) || x0 - reach > static_cast<float>(visible.x1) ||
                 y1 + reach < static_cast<float>(visible.y0) || y0 - reach > static_cast<float>(visible.y1));
    };
    // Consecutive runs that show are drawn together; the reference draws every run, as frames
    // always were drawn.
    GLint from = 0;
    GLsizei run = 0;
    for (const GpuMesh::Piece& p : g.pieces) {
        if (!shows(p)) {
            if (run > 0) draw(from, run);
            run = 0;
            continue;
        }
        if (run == 0) from = p.first;
        run = p.first + p.count - from;
    }
    if (run > 0) draw(from, run);
}

Box Passes::picture_area(const MeshItem& m, const Box& box) const {
    // Only what the window shows of the mesh (and its mask lets through) is kept.
    Box area = box.intersect(Box{0, 0, f_.width, f_.height});
    if (!is_unbounded(m.mask_bounds)) {
        // Clamped to the window before it becomes whole pixels, so a far edge cannot overflow.
        auto edge = [&](float v, float most, bool up) {
            const float c = std::clamp(v * f_.scale, 0.0f, most);
            return static_cast<int>(up ? std::ceil(c) : std::floor(c));
        };
        const float w = static_cast<float>(f_.width), h = static_cast<float>(f_.height);
        area = area.intersect(Box{edge(m.mask_bounds[0], w, false), edge(m.mask_bounds[1], h, false), edge(m.mask_bounds[2], w, true),
                                  edge(m.mask_bounds[3], h, true)});
    }
    return area;
}

PictureKey Passes::picture_key(const MeshItem& m, const Box& box) const {
    return PictureKey{(*m.mesh)->id(), m.transform, m.opacity, m.mask_bounds, m.mask_radii, picture_area(m, box)};
}

bool Passes::hides(const MeshItem& m, const Box& box, const Box& pass) {
    if (m.in_layer || !(m.opacity >= 1) || !(*m.mesh)->kept()) return false;
    const Picture* pic = pictures_.find(picture_key(m, box), f_.number);
    return pic && pic->opaque.contains(pass);
}

bool Passes::draw_picture(const MeshItem& m, const Box& box) {
    const PictureKey key = picture_key(m, box);
    const Box& area = key.box;
    if (area.empty()) return true;
    Picture* pic = pictures_.find(key, f_.number);
    if (pic && !pic->examined) {
        // Drawn again: worth knowing where it hides what lies beneath.
        pictures_.examine(*pic);
        bind(current());
    }
    if (!pic) {
        pic = pictures_.add(key, std::weak_ptr<const void>(*m.mesh), f_.number);
        if (!pic) return false;
        // Drawn over nothing, as the frame would draw it, with the mask applied per pixel.
        bind(Target{pic->fbo, area.x0, area.y0, pic->h, area});
        p_.gl.Disable(GL_SCISSOR_TEST);
        p_.gl.ClearColor(0, 0, 0, 0);
        p_.gl.Clear(GL_COLOR_BUFFER_BIT);
        draw_mesh_triangles(m, area);
        ++p_.stats.pictures_made;
        bind(current());
    }
    const Box drawn = scissor_limit(m.mask_bounds).intersect(area);
    scissor_box(drawn);
    // Opaque where it is drawn: it replaces what lies beneath, with nothing to blend.
    const bool opaque = pic->opaque.contains(drawn);
    if (opaque) p_.gl.Disable(GL_BLEND);
    Program& layer = p_.pipe.layer;
    use(layer);
    p_.gl.Uniform4f(layer.u(p_.gl, "u_area"), static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                    static_cast<float>(area.y1));
    p_.gl.Uniform4f(layer.u(p_.gl, "u_source_area"), static_cast<float>(area.x0), static_cast<float>(area.y0),
                    static_cast<float>(pic->w), static_cast<float>(pic->h));
    p_.gl.Uniform1f(layer.u(p_.gl, "u_opacity"), 1.0f);
    draw_area(layer, "u_source", pic->texture);
    if (opaque) p_.gl.Enable(GL_BLEND);
    ++picture_draws_;
    return true;
}

void Passes::draw_particles(const ParticleItem& p) {
    scissor_to(p.mask_bounds);
    use(p_.pipe.particle);
    set_xform(p_.pipe.particle, p.transform);
    p_.gl.Uniform1f(p_.pipe.particle.u(p_.gl, "u_elapsed"), p.elapsed);
    p_.gl.Uniform1f(p_.pipe.particle.u(p_.gl, "u_opacity"), p.opacity);
    set_mask(p_.pipe.particle, p.mask_bounds, p.mask_radii);
    const GpuMesh& g = p_.meshes.batch(*p.batch, f_.number, p_.stats.particle_uploads);
    p_.gl.BindVertexArray(g.vao);
    // Glowing streaks add up on dark backgrounds; on light ones they are laid over.
    if (!p.light) p_.gl.BlendFunc(GL_ONE, GL_ONE);
    p_.gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, g.count);
    p_.gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    ++p_.stats.draw_calls;
}

void Passes::prepare_shadows() {
    GlApi& gl = p_.gl;
    // What this frame draws is marked first, so making room never drops it.
    for (const CachedShadowItem& item : lists_->cached_shadows)
        if (ShadowTexture* t = p_.shadow_cache.find(item.key)) t->last_frame = f_.number;
    bool bound = false;
    for (const CachedShadowItem& item : lists_->cached_shadows) {
        if (p_.shadow_cache.find(item.key)) continue;
        const ShadowTexture& t = p_.shadow_cache.add(item.key, item.tex_w, item.tex_h, f_.number);
        if (!bound) {
            gl.Disable(GL_SCISSOR_TEST);
            gl.Disable(GL_BLEND);
            bound = true;
        }
        viewport(0, 0, t.w, t.h);
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // The shadow shader in device units (scale 1), the shape moved onto the texture.
        const ShadowKey& k = item.key;
        layer_shapes_.clear();
        ShadowInstance in{};
        in.mask_bounds = {-1e9f, -1e9f, 1e9f, 1e9f};
        if (k.stack == 0) {
            in.shape = {k.fx, k.fy, k.w, k.h};
            in.radii = {k.r0, k.r1, k.r2, k.r3};
            in.color = {1, 1, 1, 1};
            in.params = {k.sigma, 0, 0, 0};
            layer_shapes_.push_back(in);
        } else {
            // A stack's coverage blended as its shadows would be over one another: 1 - (1 - a)(1 - b)...
            const float ox = static_cast<float>(item.x0), oy = static_cast<float>(item.y0);
            const float rx = item.stretch[1], ry = item.stretch[3];
            for (const ShadowLayer& s : item.layers) {
                in.shape = {s.l - ox, s.t - oy, s.r - s.l - rx, s.b - s.t - ry};
                in.radii = {s.r0, s.r1, s.r2, s.r3};
                in.color = {s.alpha, s.alpha, s.alpha, s.alpha};
                in.params = {s.sigma, 0, 0, 0};
                layer_shapes_.push_back(in);
            }
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        gl.UseProgram(p_.pipe.shadow.id);
        target_size(p_.pipe.shadow, t.w, t.h);
        gl.Uniform1f(p_.pipe.shadow.scale, 1.0f);
        gl.BindBuffer(GL_ARRAY_BUFFER, p_.pipe.vbo_cache_shadow);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(layer_shapes_.size() * sizeof in), layer_shapes_.data(), GL_STREAM_DRAW);
        point_instances(p_.pipe.vao_shadow, p_.pipe.vbo_cache_shadow, sizeof(ShadowInstance), 9, 0);
        gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(layer_shapes_.size()));
        if (k.stack != 0) gl.Disable(GL_BLEND);
        ++p_.stats.shadow_shapes;
    }
    if (bound) {
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        viewport(0, 0, f_.width, f_.height);
    }
}

void Passes::draw_cached_shadow(const CachedShadowItem& item) {
    const ShadowTexture* t = p_.shadow_cache.find(item.key);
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

void Passes::draw_cached_shadow_quad(const CachedShadowItem& item, const ShadowTexture& t) {
    Program& p = item.masked ? p_.pipe.cached_shadow : p_.pipe.cached_shadow_unmasked;
    use(p);
    p_.gl.Uniform4f(p.u(p_.gl, "u_area"), item.area[0], item.area[1], item.area[2], item.area[3]);
    p_.gl.Uniform2f(p.u(p_.gl, "u_origin"), static_cast<float>(item.x0), static_cast<float>(item.y0));
    p_.gl.Uniform4f(p.u(p_.gl, "u_stretch"), item.stretch[0], item.stretch[1], item.stretch[2], item.stretch[3]);
    p_.gl.Uniform4f(p.u(p_.gl, "u_color"), item.color[0], item.color[1], item.color[2], item.color[3]);
    if (item.masked) set_mask(p, item.mask_bounds, item.mask_radii);
    draw_area(p, "u_coverage", t.texture);
}

void Passes::note_blur(std::uint32_t index, const std::array<std::uint64_t, 5>& before) {
    if (blur_costs_.size() <= index) blur_costs_.resize(index + 1);
    BlurCost& c = blur_costs_[index];
    ++c.drawn;
    for (std::size_t i = 0; i < 5; ++i) c.ns[i] += cost_ns_[static_cast<std::size_t>(Cost::BlurWorkOut) + i] - before[i];
}

void Passes::draw_blur(std::uint32_t index) {
    const float s = f_.scale;
    const BlurItem& item = lists_->blur_items[index];
    const BackdropBlur& bb = item.blur;
    const float sigma = std::min(bb.radius * s, 256.0f);
    Bounds region = Bounds::from_ltrb(bb.bounds.left() * s, bb.bounds.top() * s, bb.bounds.right() * s,
                                      bb.bounds.bottom() * s);
    if (!is_unbounded(item.mask_bounds))
        region = region.intersect(Bounds::from_ltrb(item.mask_bounds[0] * s, item.mask_bounds[1] * s,
                                                    item.mask_bounds[2] * s, item.mask_bounds[3] * s));
    region = region.intersect(Bounds{{0, 0}, {static_cast<float>(f_.width), static_cast<float>(f_.height)}});
    if (region.is_empty()) return;
    const float reach = std::ceil(3 * sigma) + 1;
    // It reads beneath it within its clip: what the clip hides is not behind it.
    Bounds full{{0, 0}, {static_cast<float>(f_.width), static_cast<float>(f_.height)}};
    if (!is_unbounded(item.mask_bounds))
        full = full.intersect(Bounds::from_ltrb(item.mask_bounds[0] * s, item.mask_bounds[1] * s,
                                                item.mask_bounds[2] * s, item.mask_bounds[3] * s));
    const Bounds e = region.outset(reach).intersect(full);
    int ex = static_cast<int>(std::floor(e.left())), ey = static_cast<int>(std::floor(e.top()));
    int ew = static_cast<int>(std::ceil(e.right())) - ex, eh = static_cast<int>(std::ceil(e.bottom())) - ey;
    if (ew <= 0 || eh <= 0) return;
    // Worked out smaller, it reads whole texels (a pixel more, or less, at an edge) so that a part
    // of it can be worked out again alone on the same texels.
    if (const int step = blur_step(sigma); step > 1) {
        auto whole = [step](int& o, int& len, int lo, int hi) {
            if (len % step == 0 || len < step) return;
            if (const int more = step - len % step; o + len + more <= hi) len += more;
            else if (o - more >= lo) o -= more, len += more;
            else len -= len % step;
        };
        whole(ex, ew, static_cast<int>(std::floor(full.left())), static_cast<int>(std::ceil(full.right())));
        whole(ey, eh, static_cast<int>(std::floor(full.top())), static_cast<int>(std::ceil(full.bottom())));
    }
    const Box rbox{static_cast<int>(std::floor(region.left())), static_cast<int>(std::floor(region.top())),
                   static_cast<int>(std::ceil(region.right())), static_cast<int>(std::ceil(region.bottom()))};
    if (clip_ && !clip_->intersects(rbox)) return;
    KeptBlur& k = p_.blurs.kept(index);
    const auto& from_last = f_.blur_from_last;
    const bool fresh = index < from_last.size() && from_last[index] >= 0 && k.box == rbox;
    const Box part = fresh && index < f_.blur_part.size() ? f_.blur_part[index].intersect(rbox) : Box{};
    p_.gl.Disable(GL_SCISSOR_TEST);
    p_.gl.BindVertexArray(p_.pipe.vao_empty);
    p_.gl.ActiveTexture(GL_TEXTURE0);
    std::array<std::uint64_t, 5> before{};
    if (blur_profile_)
        for (std::size_t i = 0; i < 5; ++i) before[i] = cost_ns_[static_cast<std::size_t>(Cost::BlurWorkOut) + i];
    const bool worked = !fresh || !part.empty();
    if (worked) work_out_blur(k, rbox, Box{ex, ey, ex + ew, ey + eh}, sigma, part);
    charge(Cost::BlurWorkOut);
    lay_blur(item, region, rbox, k);
    charge(Cost::BlurLay);
    if (!blur_profile_) return;
    note_blur(index, before);
    BlurCost& c = blur_costs_[index];
    c.region = rbox, c.read = Box{ex, ey, ex + ew, ey + eh}, c.step = blur_step(sigma), c.worked += worked;
    c.parts += worked && !part.empty();
    const float low = reduced_sigma(sigma, c.step) / static_cast<float>(c.step);
    c.taps_x = c.taps_y = static_cast<int>(blur_taps(std::max(low, 0.01f), std::ceil(3.0f * std::max(low, 0.01f))).size() / 2);
}

Passes::BlurWork Passes::plan_blur(KeptBlur& k, const Box& rbox, const Box& read, float sigma, const Box& part_in) {
    BlurWork w;
    const int ex = read.x0, ey = read.y0, ew = read.x1 - read.x0, eh = read.y1 - read.y0;
    w.step = blur_step(sigma);
    const int step = w.step;
    // At full resolution the blur keeps its region; smaller, all it read, so the upsample has
    // the texels either side of the region's edge.
    w.cols = (ew + step - 1) / step, w.rows = (eh + step - 1) / step;
    const int cols = w.cols, rows = w.rows;
    w.kw = step > 1 ? cols : rbox.x1 - rbox.x0, w.kh = step > 1 ? rows : rbox.y1 - rbox.y0;
    // A part is worked out again over the texels it kept, when they are of the same read.
    w.in_part = !part_in.empty() && k.texture && k.box == rbox && k.read == read && k.cols == (step > 1 ? cols : 0) &&
                k.rows == (step > 1 ? rows : 0) && cols * step == ew && rows * step == eh;
    w.low = reduced_sigma(sigma, step);
    w.tx = static_cast<float>(cols) / static_cast<float>(ew), w.ty = static_cast<float>(rows) / static_cast<float>(eh);
    // In texels of the copy, top-down: what the vertical pass writes (the part, or the region: the
    // reach beyond it is read, never laid; a texel more either side for the upsample) and what the
    // passes read to write it (the kernel's reach, and one for its pairs).
    const Box& within = w.in_part ? part_in : rbox;
    w.out = step > 1 ? Box{(within.x0 - ex) / step - 1, (within.y0 - ey) / step - 1, (within.x1 - ex + step - 1) / step + 1,
                           (within.y1 - ey + step - 1) / step + 1}
                     : Box{within.x0 - ex, within.y0 - ey, within.x1 - ex, within.y1 - ey};
    w.out = w.out.intersect({0, 0, cols, rows});
    const int rx = static_cast<int>(std::ceil(3.0f * std::max(w.low * w.tx, 0.01f))) + 1;
    const int ry = static_cast<int>(std::ceil(3.0f * std::max(w.low * w.ty, 0.01f))) + 1;
    w.src = Box{w.out.x0 - rx, w.out.y0 - ry, w.out.x1 + rx, w.out.y1 + ry}.intersect({0, 0, cols, rows});
    if (w.in_part) {
        ++p_.stats.blur_parts_worked_out;
    } else {
        p_.blurs.ensure_scratch(ew, eh);
        p_.blurs.ready(k, w.kw, w.kh);
        k.box = rbox;
        k.read = read;
        k.cols = step > 1 ? cols : 0, k.rows = step > 1 ? rows : 0;
        ++p_.stats.blurs_worked_out;
    }
    return w;
}

void Passes::blur_pass(GLuint fbo, int w, int h, const std::optional<Box>& only, float source_x, float source_y, float dx, float dy,
                       const std::vector<float>& taps, GLuint source) {
    GlApi& gl = p_.gl;
    const auto tap_count = static_cast<GLsizei>(std::min<std::size_t>(taps.size() / 2, kMaxBlurTaps));
    Program& blur = p_.pipe.blur_for(gl, tap_count);
    const Blurs::Scratch& scratch = p_.blurs.scratch;
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    viewport(0, 0, w, h);
    if (only) {
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(only->x0, only->y0, only->x1 - only->x0, only->y1 - only->y0);
    }
    gl.UseProgram(blur.id);
    gl.Uniform1f(blur.scale, f_.scale);
    gl.Uniform1i(blur.u(gl, "u_source"), 0);
    target_size(blur, w, h);
    gl.Uniform4f(blur.u(gl, "u_area"), 0, 0, static_cast<float>(w), static_cast<float>(h));
    // The scratch textures may be larger than the region: texel coordinates are scaled to fit.
    const float sw = static_cast<float>(scratch.w), sh = static_cast<float>(scratch.h);
    gl.Uniform4f(blur.u(gl, "u_source_area"), source_x, source_y - sh, sw, sh);
    // Both passes read only the copy: past its last texel the edge repeats, as at the frame's.
    gl.Uniform4f(blur.u(gl, "u_source_clamp"), 0.5f / sw, 0.5f / sh, (static_cast<float>(copy_cols_) - 0.5f) / sw,
                 (static_cast<float>(copy_rows_) - 0.5f) / sh);
    gl.Uniform2f(blur.u(gl, "u_direction"), dx / sw, dy / sh);
    gl.Uniform2fv(blur.u(gl, "u_taps"), tap_count, taps.data());
    gl.Uniform1i(blur.u(gl, "u_tap_count"), tap_count);
    gl.BindTexture(GL_TEXTURE_2D, source);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++p_.stats.draw_calls;
}

void Passes::work_out_blur(KeptBlur& k, const Box& rbox, const Box& read, float sigma, const Box& part_in) {
    GlApi& gl = p_.gl;
    const Blurs::Scratch& scratch = p_.blurs.scratch;
    const int ex = read.x0, ey = read.y0, ew = read.x1 - read.x0, eh = read.y1 - read.y0;
    const BlurWork w = plan_blur(k, rbox, read, sigma, part_in);
    const int step = w.step, cols = w.cols, rows = w.rows;
    charge(Cost::BlurWorkOut);
    // Copy the region beneath into the first scratch texture (averaged down when smaller).
    const Target from = current();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from.fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch.fbo[0]);
    const int sx = ex - from.x, sy = from.h - (ey - from.y);
    gl.BlitFramebuffer(sx + w.src.x0 * step, sy - std::min(w.src.y1 * step, eh), sx + std::min(w.src.x1 * step, ew), sy - w.src.y0 * step,
                       w.src.x0, rows - w.src.y1, w.src.x1, rows - w.src.y0, GL_COLOR_BUFFER_BIT, step > 1 ? GL_LINEAR : GL_NEAREST);
    charge(Cost::BlurCopy);
    auto taps_for = [](float sg) { return blur_taps(std::max(sg, 0.01f), std::ceil(3.0f * std::max(sg, 0.01f))); };
    const std::vector<float> taps_x = taps_for(w.low * w.tx), taps_y = step > 1 ? taps_for(w.low * w.ty) : taps_x;
    // Only the texels the region (or a part) needs are drawn: a box top-down in texels as a
    // scissor bottom-up in a target `height` high whose texel (0, 0) is the box's (dx, dy).
    auto only = [&](const Box& b, int height, int dx, int dy) -> std::optional<Box> {
        return Box{b.x0 - dx, height - (b.y1 - dy), b.x1 - dx, height - (b.y0 - dy)};
    };
    gl.Disable(GL_BLEND);
    copy_cols_ = cols, copy_rows_ = rows;
    // Horizontal pass into the second scratch texture.
    blur_pass(scratch.fbo[1], cols, rows, only(Box{w.out.x0, w.src.y0, w.out.x1, w.src.y1}, rows, 0, 0), 0, static_cast<float>(rows), 1, 0,
              taps_x, scratch.tex[0]);
    charge(Cost::BlurAcross);
    // Vertical pass into what the blur keeps: its region (or all it read, when smaller), unmasked.
    const int ox = step > 1 ? 0 : ex - rbox.x0, oy = step > 1 ? 0 : ey - rbox.y0;
    blur_pass(k.fbo, w.kw, w.kh, only(w.out, w.kh, -ox, -oy), static_cast<float>(ox), static_cast<float>(oy + rows), 0, 1, taps_y,
              scratch.tex[1]);
    charge(Cost::BlurDown);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Enable(GL_BLEND);
}

void Passes::lay_blur(const BlurItem& item, const Bounds& region, const Box& rbox, const KeptBlur& k) {
    GlApi& gl = p_.gl;
    Program& kept_blur = p_.pipe.kept_blur;
    const float s = f_.scale;
    const BackdropBlur& bb = item.blur;
    bind(current());
    scissor_clip();
    gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    use(kept_blur);
    const float kx = static_cast<float>(k.tex_w), ky = static_cast<float>(k.tex_h);
    gl.Uniform4f(kept_blur.u(gl, "u_area"), region.left(), region.top(), region.right(), region.bottom());
    if (k.cols > 0) {
        // Texels of read's size / cols apart, upsampled linearly.
        const float dx = static_cast<float>(k.read.x1 - k.read.x0) / static_cast<float>(k.cols);
        const float dy = static_cast<float>(k.read.y1 - k.read.y0) / static_cast<float>(k.rows);
        gl.Uniform4f(kept_blur.u(gl, "u_source_area"), static_cast<float>(k.read.x0), static_cast<float>(k.read.y1) - ky * dy, kx * dx,
                     ky * dy);
        gl.Uniform4f(kept_blur.u(gl, "u_source_clamp"), 0.5f / kx, 0.5f / ky, (static_cast<float>(k.cols) - 0.5f) / kx,
                     (static_cast<float>(k.rows) - 0.5f) / ky);
    } else {
        gl.Uniform4f(kept_blur.u(gl, "u_source_area"), static_cast<float>(rbox.x0), static_cast<float>(rbox.y1) - ky, kx, ky);
        gl.Uniform4f(kept_blur.u(gl, "u_source_clamp"), 0, 0, 1, 1);
    }
    gl.Uniform4f(kept_blur.u(gl, "u_bounds"), bb.bounds.left() * s, bb.bounds.top() * s, bb.bounds.right() * s,
                 bb.bounds.bottom() * s);
    const Vec4 r = radii_of(bb.radii.clamped_to(bb.bounds.size));
    gl.Uniform4f(kept_blur.u(gl, "u_radii"), r[0] * s, r[1] * s, r[2] * s, r[3] * s);
    set_mask(kept_blur, item.mask_bounds, item.mask_radii);
    gl.Uniform4f(kept_blur.u(gl, "u_linear"), static_cast<float>(bb.mask.axis), bb.mask.full, bb.mask.none, 0);
    const GLint filter = k.cols > 0 ? GL_LINEAR : GL_NEAREST;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, k.texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    draw_area(kept_blur, "u_source", k.texture);
}

}  // namespace ui::detail
