#pragma once
// A frame's passes over its damage (internal to the renderer): each damage box cleared and drawn
// over the kept frame with only the entries that meet it; opacity groups drawn apart into layers
// and laid back under their opacity; blurs and cached shadows drawn from what they keep.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/render/atlas.hpp"
#include "ui/render/blurs.hpp"
#include "ui/render/damage.hpp"
#include "ui/render/frame_lists.hpp"
#include "ui/render/gpu_meshes.hpp"
#include "ui/render/layers.hpp"
#include "ui/render/path_masks.hpp"
#include "ui/render/pictures.hpp"
#include "ui/render/programs.hpp"
#include "ui/render/renderer.hpp"
#include "ui/render/shadow_cache.hpp"

namespace ui::detail {

// What the passes draw with, owned by the renderer.
struct PassParts {
    GlApi& gl;
    Pipeline& pipe;
    Atlas& mono_atlas;
    Atlas& poly_atlas;
    BigMasks& big_masks;
    GpuMeshes& meshes;
    ShadowCache& shadow_cache;
    Blurs& blurs;
    RenderStats& stats;
};

// The frame the passes draw: its lists, the framebuffer it is kept in, and its size.
struct PassFrame {
    const FrameLists* lists = nullptr;
    GLuint fbo = 0;
    int width = 0, height = 0;
    float scale = 1;
    std::uint64_t number = 0;
    // Per blur of the frame: the last frame's blur whose kept result it draws, or -1.
    std::span<const std::int32_t> blur_from_last;
    // Per blur drawing from the last frame's: the part of its region to work out again, or empty.
    std::span<const Box> blur_part;
    // The reference: every pass drawn with no scissor, as a whole frame always was.
    bool full_redraw = false;
};

class Passes {
public:
    explicit Passes(PassParts parts);

    // One pass per damage box over the kept frame, each cleared to `clear` (straight alpha) first.
    void draw(const PassFrame& frame, const Damage& damage, Rgba clear);
    std::uint64_t layer_texels() const { return layers_.texels(); }
    // Drops the kept pictures not drawn since frame `older_than` or whose mesh is gone.
    void drop_pictures(std::uint64_t older_than) { pictures_.drop(older_than); }
    std::size_t pictures() const { return pictures_.size(); }

    // NB_RENDER_PROFILE=1: every kind of draw is waited for (glFinish) and timed, and the mean
    // time a frame of each kind goes to stderr every 30 frames. For measuring only: the waits
    // make frames slower. NB_RENDER_PROFILE=each: the same for every frame, with what it made.
    // NB_RENDER_PROFILE=frame: only the whole frame, waited for once.
    enum class Cost { Clear, Quads, Shadows, CachedShadows, ShadowShapes, Text, Images, Underlines, Meshes, Particles,
                      BlurWorkOut, BlurCopy, BlurAcross, BlurDown, BlurLay, LayerClear, LayerComposite, Count };

private:
    // A framebuffer being drawn into: a layer holds the window's pixels from (x, y) on, and
    // everything drawn keeps window coordinates, moved onto it by the viewport and the scissor.
    struct Target {
        GLuint fbo = 0;
        int x = 0, y = 0, h = 0;
        Box area;  // a layer's: what it was cleared to and holds
    };
    Target current() const;
    void bind(const Target& t);
    // The viewport over a target w by h whose pixel (0, 0) is (x, y) in GL's terms, past it by
    // the margin the vertex shaders are told of with `target_size`.
    void viewport(int x, int y, int w, int h);
    void target_size(Program& p, int w, int h);
    int margin_for(int w, int h);

    // Software GL sets up every triangle sent, scissored away or not: a pass over a small box
    // sends only what meets it, and nothing an opaque box over all of it hides. True when such a
    // box hides all of it, so it needs no clearing.
    bool cull_to(const Box& box);
    void upload_lists(const InstanceLists& l);
    // One pass over `l`'s commands, limited to clip_ when there is one.
    void submit(const InstanceLists& l);
    // A layer is cleared, drawn and composited only within its run's box (and the pass's).
    void begin_group(const Box& run);
    void end_group(float opacity);

    // Works out the coverage of every cached shadow the frame draws that is not kept yet.
    void prepare_shadows();
    void draw_cached_shadow(const CachedShadowItem& item);
    void draw_cached_shadow_quad(const CachedShadowItem& item, const ShadowTexture& t);
    void draw_boxes(Program& p, GLuint vao, GLuint vbo, std::size_t stride, int attribs, const Command& c);
    template <class Variant, class Instance>
    void draw_variants(const Command& c, const std::vector<Variant>& variants, const std::array<Program*, 4>& programs, GLuint vao,
                       GLuint vbo, int attribs);
    void draw_sprites(const Command& c);
    // `box`: the device box the mesh covers.
    void draw_mesh(const MeshItem& m, const Box& box);
    // Only the runs of its triangles that can reach `visible` (device pixels) are drawn.
    void draw_mesh_triangles(const MeshItem& m, const Box& visible);
    // A kept mesh from its picture, drawn first when there is none yet; false when it cannot be
    // had and the mesh must be drawn as it is.
    bool draw_picture(const MeshItem& m, const Box& box);
    // What of the window the picture of a kept mesh covering `box` holds, and the picture's key.
    Box picture_area(const MeshItem& m, const Box& box) const;
    PictureKey picture_key(const MeshItem& m, const Box& box) const;
    // The mesh's kept picture hides all of `pass`.
    bool hides(const MeshItem& m, const Box& box, const Box& pass);
    void draw_particles(const ParticleItem& p);
    void draw_blur(std::uint32_t index);
    // Blurs the pixels of `read` (the region and what it reaches) into what `k` keeps of `rbox`:
    // a copy, a horizontal pass into scratch, a vertical one into the kept texture.
    // Within `part` (of the region) alone when it is not empty, over what `k` kept of the same read.
    void work_out_blur(KeptBlur& k, const Box& rbox, const Box& read, float sigma, const Box& part = {});
    // What a work-out draws, in texels of the copy (`cols` x `rows`, `step` device px each) and of
    // what the blur keeps (`kw` x `kh`): `out` written, `src` read; readies `k` unless in part.
    struct BlurWork {
        int step = 1, cols = 0, rows = 0, kw = 0, kh = 0;
        bool in_part = false;
        float low = 0, tx = 1, ty = 1;  // the sigma at the copy's resolution, and its scale
        Box out, src;
    };
    BlurWork plan_blur(KeptBlur& k, const Box& rbox, const Box& read, float sigma, const Box& part);
    // One pass of the blur from `source` into `fbo` (w x h texels) along (dx, dy), within `only`
    // (a scissor) when given; the source's area starts at (source_x, source_y - its height).
    // It reads within the copy (copy_cols_ x copy_rows_ texels) that work_out_blur made.
    void blur_pass(GLuint fbo, int w, int h, const std::optional<Box>& only, float source_x, float source_y, float dx, float dy,
                   const std::vector<float>& taps, GLuint source);
    // The kept result laid over the frame under the blur's strength and the masks.
    void lay_blur(const BlurItem& item, const Bounds& region, const Box& rbox, const KeptBlur& k);
    // One quad of a program over its u_area, reading `texture` through `sampler`.
    void draw_area(Program& p, const char* sampler, GLuint texture);

    void point_instances(GLuint vao, GLuint vbo, std::size_t stride, int attribs, std::size_t first);
    void use(Program& p);
    void set_mask(Program& p, const Vec4& b, const Vec4& r);
    void set_xform(Program& p, const Transform2D& m);
    void scissor_box(const Box& b);
    // Limits fragments to the box of the pass (nothing in a full redraw).
    void scissor_clip();
    // Limits fragments to the mask's box within the pass's; masks are applied per pixel as well.
    void scissor_to(const Vec4& mask);
    // The device pixels a primitive under `mask` may touch in this pass.
    Box scissor_limit(const Vec4& mask) const;
    GLuint sprite_texture(bool is_mono, std::uint32_t page) const;

    void charge(Cost c);
    void report_costs();
    void report_blur_costs();  // with NB_RENDER_PROFILE=blurs: each blur and the meshes
    bool profile_ = false, whole_frame_ = false, blur_profile_ = false;
    // NB_RENDER_PROFILE=blurs: also per blur, its region, what it read, its fetches and stages.
    struct BlurCost {
        Box region, read;
        int step = 0, taps_x = 0, taps_y = 0, worked = 0, parts = 0, drawn = 0;
        std::array<std::uint64_t, 5> ns{};  // work-out, copy, across, down, lay
    };
    std::vector<BlurCost> blur_costs_;
    // And the meshes: drawn as triangles (and their vertices) and from their pictures.
    std::uint64_t mesh_draws_ = 0, mesh_vertices_ = 0, picture_draws_ = 0;
    void note_blur(std::uint32_t index, const std::array<std::uint64_t, 5>& before);
    std::uint64_t frame_start_ns_ = 0, frame_ns_ = 0;
    std::uint64_t mark_ns_ = 0, profiled_frames_ = 0, every_ = 30;
    std::array<std::uint64_t, static_cast<std::size_t>(Cost::Count)> cost_ns_{};

    PassParts p_;
    Layers layers_;
    Pictures pictures_;
    PassFrame f_;
    const FrameLists* lists_ = nullptr;
    int copy_cols_ = 0, copy_rows_ = 0;  // the blur's copy being worked out, in texels
    std::vector<ShadowInstance> layer_shapes_;  // the shadows a cached texture is worked out from
    InstanceLists pass_;  // one pass's share of the instanced lists: the entries that meet its box
    std::optional<Box> clip_;  // the box the pass being submitted is limited to (none in a full redraw)
    std::vector<Target> targets_;  // innermost last
    int max_viewport_ = 0;  // GL's widest viewport, asked for once
    std::vector<std::optional<Box>> clip_stack_;
    std::vector<Box> group_boxes_;
    std::vector<char> group_skipped_;
};

}  // namespace ui::detail
