/*
 * Works out Gaussian fetch weights and manages the textures that blurs draw through. For a new
 * frame, take() moves reusable results out of the previous list and puts the remaining textures in
 * a small spare pool; ready() then gives a blur a texture from its own slot, from the pool or
 * newly made. One pair of scratch targets serves the whole object and grows through
 * ensure_scratch(), which warm_up() calls as well.
 */
#include "ui/render/blurs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace ui::detail {

std::vector<float> blur_taps(float sigma, float reach) {
    std::vector<float> taps;
    // Up to a reach of 32, samples lie one texel apart; beyond that they spread out to keep about
    // 65 of them, so a reach of 64 samples every 2 texels.
    const float step = std::max(1.0f, reach / 32.0f);
    double total = 0;
    std::vector<std::pair<float, double>> w;
    for (float x = -reach; x <= reach; x += step) {
        const double v = std::exp(-(double(x) * x) / (2.0 * double(sigma) * sigma));
        w.push_back({x, v});
        total += v;
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
        // A linear fetch between two neighbours blends them by its position: weights 0.6 at offset
        // 0 and 0.2 at offset 1 become one fetch at 0.25 with weight 0.8, before dividing by the
        // total. A last sample without a partner goes alone.
        if (step == 1.0f && i + 1 < w.size()) {
            const double sum = w[i].second + w[i + 1].second;
            taps.push_back(w[i].first + static_cast<float>(w[i + 1].second / sum));
            taps.push_back(static_cast<float>(sum / total));
            ++i;
        } else {
            taps.push_back(w[i].first);
            taps.push_back(static_cast<float>(w[i].second / total));
        }
    }
    return taps;
}

int blur_step(float sigma) {
    // NB_BLUR_FULL_RESOLUTION=1 works every blur out whole, to measure what the smaller ones save.
    static const bool whole = [] {
        // Read once, on the first call; later changes to the environment have no effect.
        const char* v = std::getenv("NB_BLUR_FULL_RESOLUTION");
        return v && std::string_view(v) == "1";
    }();
    return !whole && sigma >= kHalfResolutionSigma ? 2 : 1;
}

float reduced_sigma(float sigma, int step) {
    if (step <= 1) return sigma;
    // A box of `step` texels has variance (step^2 - 1) / 12, a tent of half-width `step` step^2 / 6.
    const float d = static_cast<float>(step);
    // Step 2 gives 0.25 + 0.667 = 0.917, so sigma 2 becomes sqrt(4 - 0.917), about 1.76. The floor
    // below keeps the result at half of sigma or more.
    const float extra = (d * d - 1) / 12 + d * d / 6;
    return std::sqrt(std::max(sigma * sigma - extra, 0.25f * sigma * sigma));
}

Blurs::~Blurs() {
    gl_.DeleteFramebuffers(2, scratch.fbo);
    gl_.DeleteTextures(2, scratch.tex);
    for (auto* v : {&kept_, &last_, &spare_})
        for (KeptBlur& k : *v) release(k);
}

std::span<const char> Blurs::holding() {
    holding_.assign(kept_.size(), 0);
    for (std::size_t i = 0; i < kept_.size(); ++i) holding_[i] = !kept_[i].box.empty();
    return holding_;
}

void Blurs::take(std::span<const std::int32_t> from_last, std::size_t count) {
    std::swap(last_, kept_);
    kept_.assign(count, {});
    for (std::size_t b = 0; b < count && b < from_last.size(); ++b) {
        const std::int32_t from = from_last[b];
        if (from < 0 || static_cast<std::size_t>(from) >= last_.size()) continue;
        // The exchange empties the old slot, so the loop below does not spare a texture now in
        // use, and a second blur naming the same slot gets an empty one.
        kept_[b] = std::exchange(last_[static_cast<std::size_t>(from)], KeptBlur{});
    }
    // A spared texture loses its box, so its old pixels do not count as a held result.
    for (KeptBlur& k : last_)
        if (k.texture) k.box = {}, spare_.push_back(k);
    last_.clear();
    while (spare_.size() > 4) release(spare_.back()), spare_.pop_back();
}

void Blurs::release(KeptBlur& k) {
    if (k.fbo) gl_.DeleteFramebuffers(1, &k.fbo);
    if (k.texture) gl_.DeleteTextures(1, &k.texture);
    k = {};
}

void Blurs::ready(KeptBlur& k, int w, int h) {
    if (!k.texture && !spare_.empty()) k = spare_.back(), spare_.pop_back();
    if (!k.texture) {
        gl_.GenTextures(1, &k.texture);
        gl_.GenFramebuffers(1, &k.fbo);
    }
    if (k.tex_w < w || k.tex_h < h) {
        // Neither side shrinks: a 100 by 50 texture asked for 60 by 80 becomes 100 by 80.
        k.tex_w = std::max(w, k.tex_w), k.tex_h = std::max(h, k.tex_h);
        gl_.color_target(k.fbo, k.texture, k.tex_w, k.tex_h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, true);
    }
}

void Blurs::ensure_scratch(int w, int h) {
    if (scratch.tex[0] && w <= scratch.w && h <= scratch.h) return;
    scratch.w = std::max(w, scratch.w), scratch.h = std::max(h, scratch.h);
    if (!scratch.tex[0]) {
        gl_.GenTextures(2, scratch.tex);
        gl_.GenFramebuffers(2, scratch.fbo);
    }
    for (int i = 0; i < 2; ++i)
        gl_.color_target(scratch.fbo[i], scratch.tex[i], scratch.w, scratch.h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, true);
}

bool Blurs::warm_up(GLuint frame) {
    constexpr int kSteps = 4;
    if (warmed_ >= kSteps) return false;
    // Each call runs one step: 0 and 1 read the frame, 2 and 3 a layer texture. The fourth call
    // already returns false.
    const int step = warmed_++;
    // A layer's texture as opacity groups get it: not a power of two wide or high, which software
    // GL's sampling tells apart.
    constexpr int kW = 96, kH = 48;
    GLuint layer_fbo = 0, layer_tex = 0;
    const bool from_layer = step >= 2;
    if (from_layer) {
        gl_.GenFramebuffers(1, &layer_fbo);
        gl_.GenTextures(1, &layer_tex);
        gl_.color_target(layer_fbo, layer_tex, kW, kH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, false);
    }
    ensure_scratch(kW, kH);
    // Blits are clipped by the scissor box, so it must be off here.
    gl_.Disable(GL_SCISSOR_TEST);
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, from_layer ? layer_fbo : frame);
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch.fbo[0]);
    // As a blur copies: averaged down to half, or texel for texel where the read stops short
    // of the copy's edge, which takes the filtered way too (a copy of the same size is a
    // plain copy that needs nothing compiled).
    if (step % 2 == 0) gl_.BlitFramebuffer(0, 0, kW, kH, 0, 0, kW / 2, kH / 2, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    else gl_.BlitFramebuffer(0, 0, kW / 2 - 1, kH / 2, 0, 0, kW / 2, kH / 2, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (from_layer) {
        gl_.DeleteFramebuffers(1, &layer_fbo);
        gl_.DeleteTextures(1, &layer_tex);
    }
    // Deleting the bound layer framebuffer resets the read binding to 0, and drawing still targets
    // the scratch, so both are pointed back at the frame.
    gl_.BindFramebuffer(GL_FRAMEBUFFER, frame);
    return warmed_ < kSteps;
}

}  // namespace ui::detail
