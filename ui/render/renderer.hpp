#pragma once
// The OpenGL 3.3 renderer of a Scene: analytic rounded-rect quads and blurred shadows, sprites
// from glyph and icon atlases, paths (their exact coverage worked out on the CPU), meshes uploaded
// once per handle, particle batches on the GPU, content masks and backdrop blur. Every edge is
// smoothed from its own coverage, so frames are drawn one sample a pixel. It draws into a framebuffer of the
// current GL context: a window's, or an offscreen one that tests read back.
//
// The frame is kept between draws: each draw compares the scene's primitives with the last
// one's (their data, order, clip and what they cover) and redraws only the boxes that changed,
// over the kept frame, before copying it (or only those boxes) to the target; a target that
// keeps the frame itself is drawn into directly. A scene that changed nothing draws and copies
// nothing (stats().presented is false, and the target keeps what it held).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "ui/color/color.hpp"
#include "ui/render/gl.hpp"
#include "ui/render/sprites.hpp"
#include "ui/scene/scene.hpp"

namespace ui {

struct RenderTarget {
    GLuint framebuffer = 0;     // GL name; 0 is the surface's own
    int width = 0, height = 0;  // device pixels
    float scale = 1;            // device pixels per logical pixel
    // Only the boxes that changed are copied into the target: the host presents just those
    // (copying them to the window) and the window keeps the rest.
    bool changes_only = false;
    // The target itself keeps the frame between draws (a window's back buffer that is never
    // swapped, only copied from): the damage is drawn straight into it, with no copy at all.
    bool keeps_frame = false;
    // The target lost its pixels (the window was exposed) but the frame kept has them all: it
    // is presented whole, though only what changed is drawn, and though nothing did.
    bool lost = false;
};

// Device pixels from the top left.
struct DeviceRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

struct RenderStats {
    std::size_t draw_calls = 0;
    std::size_t primitives = 0;
    std::size_t mesh_uploads = 0;
    std::uint64_t mesh_vertices = 0;  // sent to be drawn: a mesh's runs that cannot show are not
    std::size_t pictures_made = 0;  // kept meshes drawn into their picture this frame
    std::size_t particle_uploads = 0;
    std::size_t tiles_added = 0;
    std::size_t shadow_shapes = 0;  // blurred shadow shapes worked out (the rest were kept ones)
    std::size_t blurs_worked_out = 0;  // backdrop blurs run again (the rest drew what they kept)
    std::size_t blur_parts_worked_out = 0;  // of the kept ones, those run again over a part alone
    std::uint64_t layer_texels = 0;  // what the opacity layers hold, each sized to the groups drawn in it
    // CPU time of the last frame: turning the scene into GPU lists, and issuing the GL calls.
    std::uint64_t build_ns = 0, submit_ns = 0;
    // The first OpenGL error the frame raised (0 when none).
    unsigned gl_error = 0;
    // Device pixels redrawn (the damage, or the whole target), in how many boxes, and whether
    // the frame was copied to the target at all.
    std::uint64_t pixels_drawn = 0;
    std::size_t damage_boxes = 0;
    bool presented = false;
};

// Premultiplied RGBA8 pixels, top row first.
struct Pixmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

class Renderer {
public:
    struct Options {
        // Every frame drawn whole, as the reference the partial redraw is held against; the
        // environment's NB_FULL_REDRAW=1 turns it on too.
        bool full_redraw = false;
        // Rounded, blurred shadows drawn from their shape's coverage worked out once and kept,
        // rather than summed over their blur on every pixel of every frame.
        bool cache_shadows = true;
    };

    // Needs the GL context current; every call below does too.
    static base::Result<std::unique_ptr<Renderer>> create(const GlGetProc& get_proc, Options options);
    static base::Result<std::unique_ptr<Renderer>> create(const GlGetProc& get_proc) { return create(get_proc, Options{}); }
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Where sprite tiles come from; not owned. Without one, sprites are skipped.
    void set_sprite_source(SpriteSource* source);

    // Clears the target to `clear` (straight alpha) and draws the scene's primitives in order
    // (only where they differ from the last draw's, see above).
    void draw(const Scene& scene, const RenderTarget& target, Rgba clear);
    // The next draw redraws and copies everything (the target's pixels were lost or changed).
    void invalidate();

    // Reads a target back (its framebuffer must be single-sampled).
    Pixmap read_pixels(const RenderTarget& target);

    const RenderStats& stats() const;
    // The rectangles of the target the last draw changed, copied or not (none when it presented
    // nothing; the whole target after a full redraw).
    const std::vector<DeviceRect>& changed() const;
    // Why the last draw failed (stats().gl_error is set then): its frame buffer could not be
    // had, or OpenGL raised an error. Empty after a frame that drew.
    const std::optional<base::Error>& frame_error() const;
    // Tiles held by the glyph/icon atlases, and the meshes and particle batches kept uploaded.
    std::size_t atlas_tiles() const;
    std::size_t uploaded_meshes() const;
    // The pictures of kept meshes held.
    std::size_t kept_pictures() const;
    // Drops the GL objects of meshes and batches that no longer exist or were not drawn in the
    // last `frames` frames.
    void evict_unused(std::uint64_t frames);
    // Does ahead one piece of the work software GL would otherwise do in the middle of a later
    // frame the first time it meets it (compiling the copies beneath backdrop blurs); true while
    // pieces are left. Called between frames, once one was drawn; each piece takes up to ~80 ms.
    bool warm_up();

private:
    struct Impl;
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
