/*
 * Takes a frame from scene to target: `draw` builds the GPU lists, `find_damage` works out which
 * boxes differ from the last frame, the passes redraw those boxes, and `present` copies them out
 * where a copy is needed. The flag `kept` links one draw to the next by saying whether the last
 * frame can be built on. New storage, another place to draw in, an error or `invalidate` clears
 * it, and the next draw that gets as far as `find_damage` then redraws the whole window.
 */
#include "ui/render/renderer.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "ui/render/renderer_impl.hpp"

namespace ui {

// The passes were handed the pipeline, atlases and caches in `init`, so they go before any of
// those. The GL context has to be current still.
Renderer::Impl::~Impl() {
    passes.reset();
    shadow_cache.reset();
    pipe.release(gl);
    if (fbo) gl.DeleteFramebuffers(1, &fbo);
    if (color_rb) gl.DeleteRenderbuffers(1, &color_rb);
    blurs.reset();
    mono_atlas.reset();
    poly_atlas.reset();
    big_masks.reset();
    gpu_meshes.reset();
}

base::Result<void> Renderer::Impl::init() {
    NB_TRY(pipe.init(gl));
    mono_atlas = std::make_unique<Atlas>(gl, false);
    poly_atlas = std::make_unique<Atlas>(gl, true);
    big_masks = std::make_unique<detail::BigMasks>(gl);
    gpu_meshes = std::make_unique<detail::GpuMeshes>(gl);
    shadow_cache = std::make_unique<detail::ShadowCache>(gl);
    blurs = std::make_unique<detail::Blurs>(gl);
    // Made last, because the parts it takes are dereferenced here and have to exist.
    passes = std::make_unique<detail::Passes>(
        detail::PassParts{gl, pipe, *mono_atlas, *poly_atlas, *big_masks, *gpu_meshes, *shadow_cache, *blurs, stats});
    // GL holds an error until it is asked for, so one query here can report a failure from any of
    // the steps above.
    if (GLenum e = gl.GetError(); e != GL_NO_ERROR) return base::fail("OpenGL error {:#x} while setting up", e);
    return {};
}

base::Result<void> Renderer::Impl::ensure_framebuffer(int w, int h) {
    // Sized in steps, so that a window resized by a drag draws into the same storage at every
    // step; a frame takes the storage's lower left corner, where GL's rows begin.
    constexpr int kStep = 128;
    // A width of 1000 allocates 1024. That storage serves widths from 1024 down to 769, where 255
    // are spare; 768 would leave 256 and is allocated anew. The slack keeps a drag back and forth
    // over one step from reallocating each time.
    auto fits = [](int need, int have) { return need <= have && have - need < 2 * kStep; };
    if (fbo && fits(w, fbo_w) && fits(h, fbo_h)) return {};
    const int alloc_w = (w + kStep - 1) / kStep * kStep, alloc_h = (h + kStep - 1) / kStep * kStep;
    if (!fbo) {
        gl.GenFramebuffers(1, &fbo);
        gl.GenRenderbuffers(1, &color_rb);
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, color_rb);
    // Older errors are cleared first, so that the one read after the allocation is the
    // allocation's own.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, alloc_w, alloc_h);
    // Past the driver's largest size, or out of memory, the storage is not what was asked.
    if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) {
        // With a size of zero `fits` fails for any real window, so the next draw allocates again;
        // the GL names are reused.
        fbo_w = fbo_h = 0;
        return base::fail("frame buffer of {}x{} cannot be had (OpenGL error {:#x})", w, h, e);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb);
    if (GLenum s = gl.CheckFramebufferStatus(GL_FRAMEBUFFER); s != GL_FRAMEBUFFER_COMPLETE) {
        fbo_w = fbo_h = 0;  // allocated again on the next try
        return base::fail("frame buffer of {}x{} is incomplete ({:#x})", w, h, s);
    }
    fbo_w = alloc_w, fbo_h = alloc_h;
    // New storage holds no defined pixels, so the next frame must not build on it.
    kept = false;
    return {};
}

// Settles what to redraw and already records this frame as the kept one, before a pixel of it is
// drawn; `draw` takes that back if GL reports an error. The reference returned is to the tracker's
// own damage.
const detail::Damage& Renderer::Impl::find_damage(Rgba clear) {
    const Box window{0, 0, width, height};
    const bool full = options.full_redraw || !kept || kept_w != width || kept_h != height || kept_scale != scale ||
                      !(kept_clear == clear) || atlas_reset;
    detail::Damage& damage = tracker.damage();
    if (full) {
        tracker.redraw_all(window);
    } else {
        // The half is exclusive: in a 1000 x 800 window 400,000 damaged pixels stay in their
        // boxes, and 400,001 become one.
        tracker.compare(blurs->holding());
        // Past half the window one pass over the boxes' bounds costs less than several.
        if (damage.area() * 2 > window.area()) damage.collapse();
        tracker.cut_hidden();
    }
    blurs->take(tracker.blur_from_last(), blur_items.size());
    tracker.end();
    kept = true, kept_w = width, kept_h = height, kept_scale = scale, kept_clear = clear;
    // Cleared only once the full redraw it asks for has been chosen.
    atlas_reset = false;
    stats.damage_boxes = damage.boxes().size();
    stats.layer_texels = passes->layer_texels();
    stats.pixels_drawn = static_cast<std::uint64_t>(damage.area());
    return damage;
}

// Fills `changed` even when nothing is copied, so a host whose target keeps the frame still learns
// which rectangles to show.
void Renderer::Impl::present(const RenderTarget& target, const detail::Damage& damage) {
    const Box window{0, 0, width, height};
    if (target.lost) changed.push_back({0, 0, width, height});
    else
        for (const Box& b : damage.boxes())
            if (const Box c = b.intersect(window); !c.empty()) changed.push_back({c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0});
    stats.presented = true;
    if (target.keeps_frame) return;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    // Software GL copies every pixel asked for: a caret's frame copies the caret, not the window.
    auto copy = [&](const DeviceRect& r) {
        // Rectangles count from the top and GL from the bottom: in a window 600 high, y 10 with
        // height 20 becomes rows 570 to 590. Source and destination are the same because the frame
        // lies in the storage's lower left corner.
        const int y0 = height - r.y - r.height, y1 = height - r.y;
        gl.BlitFramebuffer(r.x, y0, r.x + r.width, y1, r.x, y0, r.x + r.width, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    // For a lost target `changed` is the whole window, so this branch then copies everything too.
    if (target.changes_only) {
        for (const DeviceRect& r : changed) copy(r);
    } else {
        copy({0, 0, width, height});
    }
    // The blit left two different framebuffers bound for reading and drawing; this binds the
    // target for both.
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because deleting Impl needs the complete type, which the header only declares.
Renderer::~Renderer() = default;

base::Result<std::unique_ptr<Renderer>> Renderer::create(const GlGetProc& get_proc, Options options) {
    auto impl = std::make_unique<Impl>();
    NB_TRY(impl->gl.load(get_proc));
    impl->options = options;
    // The variable can only turn full redraws on; any value but "1" leaves the caller's option as
    // it was.
    if (const char* full = std::getenv("NB_FULL_REDRAW"); full && std::string_view(full) == "1") impl->options.full_redraw = true;
    NB_TRY(impl->init());
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

void Renderer::set_sprite_source(SpriteSource* source) {
    Impl& d = *impl_;
    d.source = source;
    // The serial, not the pointer, tells whose tiles the atlases hold. Taking the source away and
    // giving back one with the same serial therefore keeps the tiles.
    if (!source || source->serial() == d.tiles_from) return;
    // With no source before there are no tiles to throw out. Otherwise the old ones go, and
    // `atlas_reset` forces a full redraw, since the kept frame shows them.
    if (d.tiles_from != 0) {
        if (d.mono_atlas) d.mono_atlas->clear();
        if (d.poly_atlas) d.poly_atlas->clear();
        d.atlas_reset = true;
    }
    d.tiles_from = source->serial();
}

// The results of the last draw are wiped before anything can return, so the accessors describe
// this call even when it draws nothing.
void Renderer::draw(const Scene& scene, const RenderTarget& target, Rgba clear) {
    Impl& d = *impl_;
    GlApi& gl = d.gl;
    d.stats = {};
    d.frame_error.reset();
    d.changed.clear();
    ++d.frame;
    if (target.width <= 0 || target.height <= 0) return;
    // A frame kept in one place is not there to build on in another.
    if (target.keeps_frame != d.kept_in_target || (target.keeps_frame && target.framebuffer != d.kept_target)) d.kept = false;
    d.kept_in_target = target.keeps_frame, d.kept_target = target.framebuffer;
    if (target.keeps_frame) {
        // Nothing of its own to keep the frame in.
    } else if (auto fb = d.ensure_framebuffer(target.width, target.height); !fb) {
        // Nothing was drawn: a failure the host shows and tries again, never an unchanged frame.
        d.stats.gl_error = GL_INVALID_FRAMEBUFFER_OPERATION;
        d.frame_error = std::move(fb.error());
        d.kept = false;
        return;
    }
    d.width = target.width, d.height = target.height;
    d.scale = target.scale > 0 ? target.scale : 1;
    // Both atlases have to report before `find_damage` reads `atlas_reset`. The calls stand apart
    // so that a reset in the first does not skip the second.
    if (d.mono_atlas->start_frame()) d.atlas_reset = true;
    if (d.poly_atlas->start_frame()) d.atlas_reset = true;
    const auto t0 = std::chrono::steady_clock::now();
    d.build(scene);
    const auto t1 = std::chrono::steady_clock::now();
    d.stats.build_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());

    const detail::Damage& damage = d.find_damage(clear);
    // An unchanged scene ends here with `presented` still false. A lost target goes on with empty
    // damage: the passes are skipped and only `present` runs.
    if (damage.empty() && !target.lost) return;

    if (!damage.empty()) {
        const GLuint drawn_in = target.keeps_frame ? target.framebuffer : d.fbo;
        detail::PassFrame pass_frame{&d, drawn_in, d.width, d.height, d.scale, d.frame, d.tracker.blur_from_last(),
                                     d.tracker.blur_part(), d.options.full_redraw};
        d.passes->draw(pass_frame, damage, clear);
    }

    d.present(target, damage);
    // Taken after `present`, so `submit_ns` covers the comparison, the passes and the copy. It is
    // CPU time; GL may still be working on what it was given.
    const auto t2 = std::chrono::steady_clock::now();
    // The first error is kept for the report, and the loop drains the others so they are not
    // blamed on the next frame.
    d.stats.gl_error = gl.GetError();
    while (gl.GetError() != GL_NO_ERROR) {
    }
    // A frame that failed leaves nothing to build on.
    if (d.stats.gl_error != GL_NO_ERROR) {
        d.kept = false;
        d.frame_error = base::Error(fmt::format("OpenGL error {:#x} while drawing a frame", d.stats.gl_error));
    }
    d.stats.submit_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
}

// `find_damage` then takes its full branch, whatever the scene holds.
void Renderer::invalidate() { impl_->kept = false; }

// GL returns the bottom row first, so the rows are read into a buffer and copied out in reverse:
// with a height of 3, row 0 of the result is row 2 of the buffer. The target stays bound for
// reading.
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

// These three refer to live state that the next `draw` overwrites; copy what has to last longer.
const RenderStats& Renderer::stats() const { return impl_->stats; }
const std::optional<base::Error>& Renderer::frame_error() const { return impl_->frame_error; }
const std::vector<DeviceRect>& Renderer::changed() const { return impl_->changed; }
std::size_t Renderer::atlas_tiles() const { return impl_->mono_atlas->tile_count() + impl_->poly_atlas->tile_count(); }
std::size_t Renderer::uploaded_meshes() const { return impl_->gpu_meshes->size(); }
std::size_t Renderer::kept_pictures() const { return impl_->passes->pictures(); }

bool Renderer::warm_up() {
    Impl& d = *impl_;
    const GLuint frame = d.kept_in_target ? d.kept_target : d.fbo;
    // For a target that keeps the frame, 0 is a valid name, the surface's own. For the renderer's
    // own framebuffer it means that none was made yet.
    if (d.frame == 0 || (!d.kept_in_target && frame == 0)) return false;
    const bool more = d.blurs->warm_up(frame);
    // Work done ahead is only ever a head start: should GL refuse it, the frame that needs it
    // does it as before, and the error is not the next frame's.
    while (d.gl.GetError() != GL_NO_ERROR) {
    }
    return more;
}

void Renderer::evict_unused(std::uint64_t frames) {
    Impl& d = *impl_;
    // The frame numbers are unsigned: at frame 5 with `frames` 60 the difference would wrap to a
    // huge number and make everything look old. At frame 100 the limit passed on is 40.
    if (d.frame > frames) d.shadow_cache->drop(d.frame - frames);
    d.gpu_meshes->evict(d.frame, frames);
    if (d.frame > frames) d.passes->drop_pictures(d.frame - frames);
}

}  // namespace ui
