// The frame's passes: one per damage box, its share of the lists uploaded and submitted in
// order; opacity groups drawn into layers and laid back; the GL state every draw sets up.
#include "ui/render/passes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ui::detail {

namespace {

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Passes::Passes(PassParts parts) : p_(parts), layers_(parts.gl), pictures_(parts.gl) {
    // "1" and "blurs" sum the costs over 30 frames, "each" reports frame by frame, and "frame"
    // times whole frames without the waits charge() makes between steps. With another value
    // nothing is measured.
    if (const char* v = std::getenv("NB_RENDER_PROFILE")) {
        const std::string_view way(v);
        blur_profile_ = way == "blurs";
        profile_ = way == "1" || way == "each" || blur_profile_;
        whole_frame_ = way == "frame";
        every_ = way == "each" ? 1 : 30;
    }
}

// The time since the last charge goes to c and the mark moves on, so successive charges divide the
// frame without gaps. Finish waits for the GPU, so its work is counted too; a step must be charged
// right after its draws, or their time falls to the next one.
void Passes::charge(Cost c) {
    if (!profile_) return;
    p_.gl.Finish();
    const std::uint64_t t = now_ns();
    cost_ns_[static_cast<std::size_t>(c)] += t - mark_ns_;
    mark_ns_ = t;
}

void Passes::report_costs() {
    mesh_vertices_ += p_.stats.mesh_vertices;
    if (whole_frame_) {
        p_.gl.Finish();
        frame_ns_ += now_ns() - frame_start_ns_;
        if (++profiled_frames_ % 30) return;
        // Nanoseconds summed over 30 frames, so dividing by 30e6 gives milliseconds a frame:
        // 480,000,000 prints as 16.000.
        std::fprintf(stderr, "render profile, ms a frame: total=%.3f\n", static_cast<double>(frame_ns_) / 30e6);
        frame_ns_ = 0;
        return;
    }
    if (!profile_ || ++profiled_frames_ % every_) return;
    // Indexed by Cost, as cost_ns_ is, so the names must keep that enum's order and number.
    static constexpr const char* names[] = {"clear",  "quads",  "shadows",  "cached-shadows", "shadow-shapes", "text",  "images",
                                            "underlines", "meshes", "particles", "blur-work-out", "blur-copy", "blur-across", "blur-down", "blur-lay", "layer-clear",
                                            "layer-composite"};
    std::string line = "render profile, ms a frame:";
    const RenderStats& st = p_.stats;
    // A frame of its own also says what it had to make: the first frame of a view makes most.
    if (every_ == 1)
        line = "render profile, frame " + std::to_string(f_.number) + " pixels=" + std::to_string(st.pixels_drawn) +
               " build=" + std::to_string(static_cast<double>(st.build_ns) / 1e6).substr(0, 6) + " tiles=" + std::to_string(st.tiles_added) +
               " meshes=" + std::to_string(st.mesh_uploads) + " pictures=" + std::to_string(st.pictures_made) + " shadow-shapes=" +
               std::to_string(st.shadow_shapes) + " blurs=" + std::to_string(st.blurs_worked_out) + "+" +
               std::to_string(st.blur_parts_worked_out) + " ms:";
    double total = 0;
    for (std::size_t i = 0; i < cost_ns_.size(); ++i) {
        const double ms = static_cast<double>(cost_ns_[i]) / (every_ * 1e6);
        total += ms;
        // Smaller costs are left out of the line but still count in its total.
        if (ms >= 0.005) line += std::string(" ") + names[i] + "=" + std::to_string(ms).substr(0, 6);
    }
    line += " total=" + std::to_string(total).substr(0, 7);
    std::fprintf(stderr, "%s\n", line.c_str());
    cost_ns_ = {};
    if (blur_profile_) report_blur_costs();
}

void Passes::report_blur_costs() {
    const double frames = static_cast<double>(every_);
    for (std::size_t b = 0; b < blur_costs_.size(); ++b) {
        const BlurCost& c = blur_costs_[b];
        if (!c.drawn) continue;
        auto ms = [&](std::size_t i) { return static_cast<double>(c.ns[i]) / (frames * 1e6); };
        std::fprintf(stderr,
                     "  blur %zu: region %dx%d at %d,%d read %dx%d step %d taps %d/%d worked %d/%d (parts %d) drawn %d/%d ms: out %.2f copy %.2f "
                     "across %.2f down %.2f lay %.2f\n",
                     b, c.region.x1 - c.region.x0, c.region.y1 - c.region.y0, c.region.x0, c.region.y0, c.read.x1 - c.read.x0,
                     c.read.y1 - c.read.y0, c.step, c.taps_x, c.taps_y, c.worked, static_cast<int>(every_), c.parts, c.drawn,
                     static_cast<int>(every_), ms(0), ms(1), ms(2), ms(3), ms(4));
    }
    blur_costs_.clear();
    std::fprintf(stderr, "  meshes a frame: %.1f drawn (%.0f vertices), %.1f from pictures\n", static_cast<double>(mesh_draws_) / frames,
                 static_cast<double>(mesh_vertices_) / frames, static_cast<double>(picture_draws_) / frames);
    mesh_draws_ = mesh_vertices_ = picture_draws_ = 0;
}

// The lists are held by pointer, so they must outlive the call. Shadow textures are made before
// the first pass because draw_cached_shadow() leaves out a shadow that is not in the cache. The
// boxes share the vertex buffers, so a box's lists are submitted before the next one's replace
// them.
void Passes::draw(const PassFrame& frame, const Damage& damage, Rgba clear) {
    f_ = frame;
    lists_ = frame.lists;
    GlApi& gl = p_.gl;
    const Box window{0, 0, f_.width, f_.height};
    gl.BindFramebuffer(GL_FRAMEBUFFER, f_.fbo);
    viewport(0, 0, f_.width, f_.height);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_STENCIL_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float a = clamp01(clear.a);
    if (profile_ || whole_frame_) gl.Finish(), mark_ns_ = frame_start_ns_ = now_ns();
    prepare_shadows();
    charge(Cost::ShadowShapes);
    const bool whole = damage.boxes().size() == 1 && damage.boxes().front() == window;
    if (whole) upload_lists(*lists_);
    for (const Box& box : damage.boxes()) {
        // The reference draws the way a frame always was drawn, with no scissor.
        if (f_.full_redraw) clip_.reset();
        else clip_ = box;
        bool hidden = false;
        if (!whole) {
            hidden = cull_to(box);
            upload_lists(pass_);
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, f_.fbo);
        scissor_clip();
        if (!hidden) {
            // Premultiplied, as the blend function below expects: a red of 1 at alpha 0.5 clears
            // to 0.5. The scissor confines the clear to the damage box.
            gl.ClearColor(clamp01(clear.r) * a, clamp01(clear.g) * a, clamp01(clear.b) * a, a);
            gl.Clear(GL_COLOR_BUFFER_BIT);
        }
        charge(Cost::Clear);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        targets_.clear();
        clip_stack_.clear(), group_boxes_.clear(), group_skipped_.clear();
        submit(whole ? static_cast<const InstanceLists&>(*lists_) : pass_);
    }
    clip_.reset();
    gl.Disable(GL_SCISSOR_TEST);
    report_costs();
}

// Fills pass_ with the items that touch the box, in the frame's order, starting at the last one
// that covers it. True means there is such a cover, so the caller can leave out the clear.
bool Passes::cull_to(const Box& box) {
    pass_.clear();
    // The last opaque box or picture that hides the whole pass: nothing before it shows, nor the
    // clear. It is drawn outside every layer, so each group before it has ended before it.
    const std::vector<Command>& commands = lists_->commands;
    std::size_t from = 0;
    std::uint32_t first = 0;
    bool hidden = false;
    // Searched from the top down, so the first hit is the last cover drawn. The inner loop steps
    // before its body: with first 4 and count 3 it visits 6, 5, 4, and with count 0 nothing.
    for (std::size_t ci = commands.size(); ci-- > 0 && !hidden;) {
        const Command& c = commands[ci];
        if (c.kind != Kind::Quads && c.kind != Kind::Mesh) continue;
        for (std::uint32_t i = c.first + c.count; i-- > c.first;)
            if (c.kind == Kind::Quads ? lists_->quad_opaque[i].contains(box)
                                      : hides(lists_->mesh_items[i], lists_->boxes_of(Kind::Mesh)[i], box)) {
                from = ci, first = i, hidden = true;
                break;
            }
    }
    for (std::size_t ci = from; ci < commands.size(); ++ci) {
        const Command& c = commands[ci];
        if (c.kind == Kind::GroupBegin || c.kind == Kind::GroupEnd) {
            // Kept wherever the group lies, so begins and ends stay paired; begin_group() handles
            // one that falls outside the pass.
            pass_.commands.push_back(c);
            continue;
        }
        const std::vector<Box>& item_box = lists_->boxes_of(c.kind);
        // With a cover at 12 in a command of items 10 to 14, only 12, 13 and 14 are tested; later
        // commands start at their own first.
        for (std::uint32_t i = ci == from && hidden ? first : c.first; i < c.first + c.count; ++i)
            if (item_box[i].intersects(box)) pass_.take(*lists_, c, i);
    }
    return hidden;
}

namespace {

template <class T>
void upload(GlApi& gl, GLuint vbo, const std::vector<T>& v) {
    if (v.empty()) return;
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(T)), v.data(), GL_STREAM_DRAW);
}

}  // namespace

void Passes::upload_lists(const InstanceLists& l) {
    const Pipeline& pp = p_.pipe;
    upload(p_.gl, pp.vbo_quad, l.quads);
    upload(p_.gl, pp.vbo_shadow, l.shadows);
    upload(p_.gl, pp.vbo_underline, l.underlines);
    upload(p_.gl, pp.vbo_mono, l.monos);
    upload(p_.gl, pp.vbo_poly, l.polys);
}

// Instanced kinds draw from the buffers, so l must be the list upload_lists() was last given.
// Meshes, particles, blurs, cached shadows and groups are looked up in the frame's own lists_ even
// when l is a culled pass, so their commands must carry the frame's indices.
void Passes::submit(const InstanceLists& l) {
    Pipeline& pp = p_.pipe;
    for (const Command& c : l.commands) {
        switch (c.kind) {
            case Kind::Quads:
                // By QuadVariant.
                draw_variants<QuadVariant, QuadInstance>(c, l.quad_variants,
                                                         {&pp.quad, &pp.quad_solid_border, &pp.quad_solid, &pp.quad_plain},
                                                         pp.vao_quad, pp.vbo_quad, 12);
                charge(Cost::Quads);
                break;
            case Kind::Shadows:
                // By ShadowVariant.
                draw_variants<ShadowVariant, ShadowInstance>(c, l.shadow_variants,
                                                             {&pp.shadow, &pp.shadow_sharp, &pp.shadow_square, &pp.shadow_band},
                                                             pp.vao_shadow, pp.vbo_shadow, 9);
                charge(Cost::Shadows);
                break;
            case Kind::Underlines:
                draw_boxes(pp.underline, pp.vao_underline, pp.vbo_underline, sizeof(UnderlineInstance), 5, c);
                charge(Cost::Underlines);
                break;
            case Kind::Mono:
            case Kind::Poly:
                draw_sprites(c);
                charge(c.kind == Kind::Mono ? Cost::Text : Cost::Images);
                break;
            case Kind::Mesh:
                for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_mesh(lists_->mesh_items[i], lists_->boxes_of(Kind::Mesh)[i]);
                charge(Cost::Meshes);
                // Skips the count at the end of the loop, as the cases below do: what these draw
                // is added to draw_calls where it is drawn.
                continue;
            case Kind::Particles:
                for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_particles(lists_->particle_items[i]);
                charge(Cost::Particles);
                continue;
            case Kind::Blur:
                for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_blur(i);
                continue;
            case Kind::CachedShadow:
                for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_cached_shadow(lists_->cached_shadows[i]);
                charge(Cost::CachedShadows);
                continue;
            case Kind::GroupBegin:
                begin_group(lists_->run_box[c.first]);
                charge(Cost::LayerClear);
                continue;
            case Kind::GroupEnd:
                end_group(lists_->group_opacity[c.first]);
                charge(Cost::LayerComposite);
                continue;
        }
        ++p_.stats.draw_calls;
    }
    p_.gl.Disable(GL_SCISSOR_TEST);
    p_.gl.BindVertexArray(0);
}

void Passes::begin_group(const Box& run) {
    // A begin pushes one entry on each of the clip, box, skip and target stacks, even for a
    // skipped group, and end_group() pops one from each. Leaving one out would give the outer
    // groups the wrong clip or target.
    clip_stack_.push_back(clip_);
    group_boxes_.push_back(run);
    // Two pixels wider than the run, while end_group() lays the layer back one pixel wider: a run
    // from 10 to 50 is cleared from 8 to 52 and laid from 9 to 51, so what a reused layer held
    // before stays out of sight.
    if (clip_) clip_ = clip_->intersect(Box{run.x0 - 2, run.y0 - 2, run.x1 + 2, run.y1 + 2});
    // What the layer holds: the run within the pass and the window.
    const Box area = (clip_ ? *clip_ : Box{run.x0 - 2, run.y0 - 2, run.x1 + 2, run.y1 + 2}).intersect(Box{0, 0, f_.width, f_.height});
    // A group wholly outside the pass draws nothing: no layer is touched.
    group_skipped_.push_back(area.empty());
    if (group_skipped_.back()) {
        targets_.push_back(current());
        return;
    }
    // The depth is taken before the push: the outermost group gets layer 0, one nested in it layer
    // 1. end_group() looks the layer up again at size - 1, because a deeper group may grow the
    // vector and move its elements.
    Layer& l = layers_.at(targets_.size(), area.x1 - area.x0, area.y1 - area.y0, f_.width, f_.height);
    targets_.push_back(Target{l.fbo, area.x0, area.y0, l.h, area});
    bind(targets_.back());
    scissor_box(area);
    p_.gl.ClearColor(0, 0, 0, 0);
    p_.gl.Clear(GL_COLOR_BUFFER_BIT);
}

void Passes::end_group(float opacity) {
    if (targets_.empty()) return;
    const bool skipped = !group_skipped_.empty() && group_skipped_.back();
    if (!group_skipped_.empty()) group_skipped_.pop_back();
    if (skipped) {
        targets_.pop_back();
        if (!group_boxes_.empty()) group_boxes_.pop_back();
        if (!clip_stack_.empty()) clip_ = clip_stack_.back(), clip_stack_.pop_back();
        return;
    }
    Layer& l = layers_[targets_.size() - 1];
    const Target drawn = targets_.back();
    targets_.pop_back();
    const Box area = drawn.area;
    // Composited within what was cleared.
    const Box run = group_boxes_.empty() ? Box{} : group_boxes_.back();
    if (!group_boxes_.empty()) group_boxes_.pop_back();
    bind(current());
    // clip_ is still the group's narrowed clip here; the surrounding one comes back only once the
    // layer is laid.
    if (clip_) scissor_box(clip_->intersect(Box{run.x0 - 1, run.y0 - 1, run.x1 + 1, run.y1 + 1}));
    else scissor_clip();
    Program& layer = p_.pipe.layer;
    use(layer);
    p_.gl.Uniform4f(layer.u(p_.gl, "u_area"), static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                    static_cast<float>(area.y1));
    // The whole texture's size, which may exceed the group's: a 300 x 200 area in a 384 x 256
    // layer passes 384 x 256.
    p_.gl.Uniform4f(layer.u(p_.gl, "u_source_area"), static_cast<float>(drawn.x), static_cast<float>(drawn.y), static_cast<float>(l.w),
                    static_cast<float>(l.h));
    p_.gl.Uniform1f(layer.u(p_.gl, "u_opacity"), opacity);
    draw_area(layer, "u_source", l.texture);
    if (!clip_stack_.empty()) clip_ = clip_stack_.back(), clip_stack_.pop_back();
}

Passes::Target Passes::current() const { return targets_.empty() ? Target{f_.fbo, 0, 0, f_.height, {}} : targets_.back(); }

// Drawing stays in window pixels whatever the target: the window-sized viewport is shifted so that
// window pixel (t.x, t.y) lands on the target's top left. For an 800 high window and a 256 high
// layer placed at y 100, the viewport starts at 256 + 100 - 800 = -444, and window row 100, 700
// above the window's bottom, lands at 256, the layer's top.
void Passes::bind(const Target& t) {
    p_.gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    viewport(-t.x, t.h + t.y - f_.height, f_.width, f_.height);
}

// With a limit of 16384, a 1920 x 1080 target gets (16384 - 1920) / 2 = 7232, cut to 1024; under a
// limit of 4096, a 3840 x 2160 one gets 128. A target as large as the limit gets 0. The limit is
// asked for once and kept.
int Passes::margin_for(int w, int h) {
    if (max_viewport_ == 0) {
        GLint dims[2] = {0, 0};
        p_.gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        max_viewport_ = std::max(1, std::min(dims[0], dims[1]));
    }
    // Wide enough for what runs a little out of the window; not so wide that a vertex's place
    // loses precision on the way through the viewport.
    return std::clamp((max_viewport_ - std::max(w, h)) / 2, 0, 1024);
}

void Passes::viewport(int x, int y, int w, int h) {
    const int m = margin_for(w, h);
    p_.gl.Viewport(x - m, y - m, w + 2 * m, h + 2 * m);
}

// Tells the program the margin viewport() added, so both must be given the same w and h or the
// drawing lands in the wrong place.
void Passes::target_size(Program& p, int w, int h) {
    p_.gl.Uniform2f(p.viewport, static_cast<float>(w), static_cast<float>(h));
    p_.gl.Uniform1f(p.margin, static_cast<float>(margin_for(w, h)));
}

void Passes::draw_boxes(Program& p, GLuint vao, GLuint vbo, std::size_t stride, int attribs, const Command& c) {
    scissor_clip();
    use(p);
    point_instances(vao, vbo, stride, attribs, c.first);
    p_.gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(c.count));
}

// Draws runs of equal neighbours instead of sorting by variant, because later instances must lie
// over earlier ones: variants 2, 2, 0, 2 make three draws, of 2, 1 and 1 instances. A variant's
// value picks its program, so the array must follow the enum's order.
template <class Variant, class Instance>
void Passes::draw_variants(const Command& c, const std::vector<Variant>& variants, const std::array<Program*, 4>& programs, GLuint vao,
                   GLuint vbo, int attribs) {
    scissor_clip();
    for (std::uint32_t i = c.first, end = c.first + c.count; i < end;) {
        const Variant v = variants[i];
        std::uint32_t j = i + 1;
        while (j < end && variants[j] == v) ++j;
        use(*programs[static_cast<std::size_t>(v)]);
        point_instances(vao, vbo, sizeof(Instance), attribs, i);
        p_.gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(j - i));
        i = j;
    }
}

// Starts at instance first by offsetting the attribute pointers, so the draw call itself counts
// from 0. Attributes are four floats, 16 bytes, packed from the start of the instance: with stride
// 80 and first 3, attribute 2 begins at 3 * 80 + 32 = 272. The buffer must be bound first, as each
// pointer records the one bound at the time.
void Passes::point_instances(GLuint vao, GLuint vbo, std::size_t stride, int attribs, std::size_t first) {
    p_.gl.BindVertexArray(vao);
    p_.gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    for (int i = 0; i < attribs; ++i) {
        p_.gl.EnableVertexAttribArray(static_cast<GLuint>(i));
        p_.gl.VertexAttribPointer(static_cast<GLuint>(i), 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                               reinterpret_cast<const void*>(first * stride + static_cast<std::size_t>(i) * 16));
    }
}

void Passes::use(Program& p) {
    p_.gl.UseProgram(p.id);
    // The window's size even when a layer is bound, since bind() only shifts a window-sized
    // viewport.
    target_size(p, f_.width, f_.height);
    p_.gl.Uniform1f(p.scale, f_.scale);
}

// Takes unscaled units and passes pixels: at scale 1.5 an edge at 20 becomes 30. Uniforms go to
// the program in use, so use() must come first.
void Passes::set_mask(Program& p, const Vec4& b, const Vec4& r) {
    p_.gl.Uniform4f(p.u(p_.gl, "u_mask_bounds"), b[0] * f_.scale, b[1] * f_.scale, b[2] * f_.scale, b[3] * f_.scale);
    p_.gl.Uniform4f(p.u(p_.gl, "u_mask_radii"), r[0] * f_.scale, r[1] * f_.scale, r[2] * f_.scale, r[3] * f_.scale);
}

void Passes::set_xform(Program& p, const Transform2D& m) {
    p_.gl.Uniform4f(p.u(p_.gl, "u_xform"), m.a, m.b, m.c, m.d);
    p_.gl.Uniform2f(p.u(p_.gl, "u_xlate"), m.tx, m.ty);
}

// Turns a top-down window box into GL's bottom-up scissor within the current target. In a layer
// 256 high placed at y 100, rows 120 to 150 start at 256 - (150 - 100) = 206 and are 30 high. An
// inverted box becomes an empty one, as GL rejects negative sizes.
void Passes::scissor_box(const Box& b) {
    const Target t = current();
    p_.gl.Enable(GL_SCISSOR_TEST);
    p_.gl.Scissor(b.x0 - t.x, t.h - (b.y1 - t.y), std::max(0, b.x1 - b.x0), std::max(0, b.y1 - b.y0));
}

void Passes::scissor_clip() {
    if (clip_) scissor_box(*clip_);
    else p_.gl.Disable(GL_SCISSOR_TEST);
}

void Passes::scissor_to(const Vec4& mask) {
    if (is_unbounded(mask)) {
        scissor_clip();
        return;
    }
    scissor_box(scissor_limit(mask));
}

// Clamped while still a float, since converting one out of int's range is undefined. Edges round
// outwards to keep partly covered pixels: at scale 1.5, 10.3 to 20.3 is 15.45 to 30.45 and becomes
// 15 to 31.
Box Passes::scissor_limit(const Vec4& mask) const {
    Box box{0, 0, f_.width, f_.height};
    if (!is_unbounded(mask)) {
        const float l = std::clamp(mask[0] * f_.scale, 0.0f, static_cast<float>(f_.width));
        const float t = std::clamp(mask[1] * f_.scale, 0.0f, static_cast<float>(f_.height));
        const float r = std::clamp(mask[2] * f_.scale, 0.0f, static_cast<float>(f_.width));
        const float b = std::clamp(mask[3] * f_.scale, 0.0f, static_cast<float>(f_.height));
        box = {static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)), static_cast<int>(std::ceil(r)),
               static_cast<int>(std::ceil(b))};
    }
    return clip_ ? box.intersect(*clip_) : box;
}

// Draws four vertices with no vertex buffer, so the caller must already have put p in use and set
// its "u_area" and other uniforms. The sampler reads texture unit 0, where the texture is bound.
void Passes::draw_area(Program& p, const char* sampler, GLuint texture) {
    p_.gl.Uniform1i(p.u(p_.gl, sampler), 0);
    p_.gl.ActiveTexture(GL_TEXTURE0);
    p_.gl.BindTexture(GL_TEXTURE_2D, texture);
    p_.gl.BindVertexArray(p_.pipe.vao_empty);
    p_.gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++p_.stats.draw_calls;
}

// Mono pages from kBigMaskPage up are counted from there among the big masks: kBigMaskPage + 2 is
// number 2. They are picked out before the cast to 16 bits, which could drop part of a larger
// number.
GLuint Passes::sprite_texture(bool is_mono, std::uint32_t page) const {
    if (is_mono && page >= kBigMaskPage) return p_.big_masks.texture(page - kBigMaskPage);
    return (is_mono ? p_.mono_atlas : p_.poly_atlas).texture(static_cast<std::uint16_t>(page));
}

}  // namespace ui::detail
