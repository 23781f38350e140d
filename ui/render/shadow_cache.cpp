/*
 * Keeps textures in buckets by key hash and holds texels to kTexels in two separate counts:
 * frame_texels_ for shapes that fits accepts while a frame is built, texels_ for textures that
 * exist. After a miss in find, add evicts old textures and then allocates. Both return the address
 * of an element inside a bucket's vector, so a later add or drop can leave it dangling.
 */
#include "ui/render/shadow_cache.hpp"

#include <algorithm>
#include <cmath>

#include "ui/render/hasher.hpp"

namespace ui::detail {

ShadowCache::~ShadowCache() {
    for (auto& [key, v] : textures_)
        for (ShadowTexture& t : v) release(t);
}

std::uint64_t ShadowCache::hash_key(const ShadowKey& k) {
    Hasher h;
    for (float v : {k.w, k.h, k.r0, k.r1, k.r2, k.r3, k.sigma, k.fx, k.fy}) h.add(v);
    h.add(k.stack);
    return h.h;
}

// Past the corner and four sigmas the erf of the far edge is 1 to within 1e-4.
float shadow_margin(float radius, float sigma) { return radius + 4 * sigma + 2; }

ShadowStretch stretch_between(float lo, float hi) {
    const float spare = hi - lo;
    // The negated comparisons refuse NaN too, and the upper bound keeps repeat within int. From
    // 10.25 to 14.75 spare is 4.5, so repeat is 4 and at is floor(10.25 + 0.25) = 10.
    if (!(spare >= 1) || !(spare < 1e6f)) return {};
    const int repeat = static_cast<int>(std::floor(spare));
    return {static_cast<int>(std::floor(lo + (spare - static_cast<float>(repeat)) * 0.5f)), repeat};
}

ShadowStretch shadow_stretch(float size, float offset, float radius, float sigma) {
    const float margin = shadow_margin(radius, sigma);
    return stretch_between(offset + margin, offset + size - margin);
}

bool ShadowCache::fits(const ShadowKey& k, int w, int h) {
    const std::uint64_t key = hash_key(k);
    if (std::find(frame_keys_.begin(), frame_keys_.end(), key) != frame_keys_.end()) return true;
    // A refused shape is not recorded, so a smaller one can still fit later in the frame.
    if (frame_texels_ + std::int64_t(w) * h > kTexels) return false;
    frame_keys_.push_back(key);
    frame_texels_ += std::int64_t(w) * h;
    return true;
}

ShadowTexture* ShadowCache::find(const ShadowKey& k) {
    auto it = textures_.find(hash_key(k));
    if (it == textures_.end()) return nullptr;
    for (ShadowTexture& t : it->second)
        if (t.key == k) return &t;
    return nullptr;
}

void ShadowCache::drop(std::uint64_t older_than) {
    for (auto it = textures_.begin(); it != textures_.end();) {
        auto& v = it->second;
        for (std::size_t i = 0; i < v.size();) {
            if (v[i].last_frame < older_than) {
                // Release comes first because erase discards the GL names and size; the next
                // element then slides into i, so i stays put.
                release(v[i]);
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        it = v.empty() ? textures_.erase(it) : std::next(it);
    }
}

void ShadowCache::make_room(std::int64_t need, std::uint64_t frame) {
    if (texels_ + need <= kTexels) return;
    std::vector<std::uint64_t> ages;
    for (const auto& [key, v] : textures_)
        for (const ShadowTexture& t : v)
            if (t.last_frame < frame) ages.push_back(t.last_frame);
    std::sort(ages.begin(), ages.end());
    // With ages 3, 3, 5, drop(4) frees both threes and the second 3 finds nothing left. Each age
    // is below frame, so age + 1 spares this frame's textures, even when that leaves the total
    // over budget.
    for (std::uint64_t age : ages) {
        if (texels_ + need <= kTexels) return;
        drop(age + 1);
    }
}

ShadowTexture& ShadowCache::add(const ShadowKey& k, int w, int h, std::uint64_t frame) {
    make_room(std::int64_t(w) * h, frame);
    ShadowTexture t;
    t.key = k, t.w = w, t.h = h, t.last_frame = frame;
    gl_.GenTextures(1, &t.texture);
    gl_.GenFramebuffers(1, &t.fbo);
    gl_.color_target(t.fbo, t.texture, t.w, t.h, GL_R16F, GL_RED, GL_FLOAT, GL_NEAREST, false);
    texels_ += std::int64_t(w) * h;
    auto& v = textures_[hash_key(k)];
    v.push_back(t);
    return v.back();
}

void ShadowCache::release(ShadowTexture& t) {
    gl_.DeleteFramebuffers(1, &t.fbo);
    gl_.DeleteTextures(1, &t.texture);
    texels_ -= std::int64_t(t.w) * t.h;
}

}  // namespace ui::detail
