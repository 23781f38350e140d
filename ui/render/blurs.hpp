#pragma once
// Backdrop blurs' textures (internal to the renderer): the scratch targets a blur is worked out
// through, and the results kept between frames. A kept result (the blurred pixels before the
// blur's strength mask) is drawn again as it is while nothing beneath it within its reach
// changed, so a change drawn over a blur does not send it back through the blur.
#include <cstdint>
#include <span>
#include <vector>

#include "ui/render/box.hpp"
#include "ui/render/gl.hpp"

namespace ui::detail {

constexpr std::size_t kMaxBlurTaps = 66;  // as the blur shader's u_taps
// Blurs from this sigma (device pixels) on are worked out at half resolution: from there the
// Gaussian leaves about 2 % of what half resolution cannot hold, a few levels on hard stripes.
constexpr float kHalfResolutionSigma = 2.0f;

// The weights of a Gaussian of `sigma` over `reach` texels either side, as (offset, weight)
// fetches: within 32 texels, neighbours are paired into one linear fetch between them.
std::vector<float> blur_taps(float sigma, float reach);

struct KeptBlur {
    GLuint texture = 0, fbo = 0;
    int tex_w = 0, tex_h = 0;  // the texture's size
    Box box;                   // the device pixels it holds; empty when it holds nothing
    // Worked out at reduced resolution: the texels cover `read` (the region and its reach), each
    // `read` width / cols by height / rows device pixels; 0 cols when at full resolution over `box`.
    Box read;
    int cols = 0, rows = 0;
};

// How much a blur of `sigma` device pixels is worked out smaller by: wide blurs lose nothing
// visible at half resolution, and cost a quarter of the pixels and half the fetches there.
int blur_step(float sigma);
// The sigma to blur with at `step` so that the box filter of the downsample and the linear
// filter of the upsample, which blur too, add up to `sigma` in all (in device pixels).
float reduced_sigma(float sigma, int step);

class Blurs {
public:
    explicit Blurs(GlApi& gl) : gl_(gl) {}
    ~Blurs();
    Blurs(const Blurs&) = delete;
    Blurs& operator=(const Blurs&) = delete;

    // Per blur of the frame drawn last: whether it holds its result.
    std::span<const char> holding();
    // The frame's `count` blurs take what they draw from: blur b the last frame's kept result
    // from_last[b] (when not -1); the rest go spare.
    void take(std::span<const std::int32_t> from_last, std::size_t count);
    KeptBlur& kept(std::size_t blur) { return kept_[blur]; }
    // A texture of at least w by h for a blur worked out again.
    void ready(KeptBlur& k, int w, int h);

    // A copy of the region beneath a blur and the half-blurred pass; they only grow.
    struct Scratch {
        GLuint fbo[2] = {0, 0}, tex[2] = {0, 0};
        int w = 0, h = 0;
    } scratch;
    void ensure_scratch(int w, int h);

    // Software GL compiles the copy beneath a blur for each kind of source and filter the first
    // time it runs (40 to 80 ms, in the middle of the first frame that slides a page with blurs
    // into a layer). This runs one such copy ahead from `frame` (where frames are drawn) or from a
    // layer's kind of texture; false once all have run.
    bool warm_up(GLuint frame);

private:
    void release(KeptBlur& k);
    GlApi& gl_;
    int warmed_ = 0;  // copies run ahead
    std::vector<KeptBlur> kept_, last_, spare_;
    std::vector<char> holding_;
};

}  // namespace ui::detail
