#pragma once
// The shapes of rounded, blurred shadows (internal to the renderer): each one's coverage worked
// out once into a texture and kept while it is drawn, within a budget of texels.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/render/gl.hpp"

namespace ui::detail {

// What a blurred shadow's coverage depends on, in device pixels: the shape's size, corners and
// blur, and where its corner falls against the pixel grid of the texture it is worked out into.
struct ShadowKey {
    float w, h, r0, r1, r2, r3, sigma, fx, fy;
    // Shadows of one box drawn one after another in one colour share a texture of their blended
    // coverage: then the fields above are its size alone and this is all the shadows' hash.
    std::uint64_t stack = 0;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

// Along one axis, far enough from both edges every texel of a blurred shadow's middle is the same,
// so its texture keeps one column (row) of the middle at `at` and drawing repeats it `repeat` more
// times: every width of a card shares one texture, and a live resize works none out again.
struct ShadowStretch {
    int at = 0, repeat = 0;
};
// For a shape `size` device pixels long starting `offset` into its texture.
ShadowStretch shadow_stretch(float size, float offset, float radius, float sigma);
// How far in from both edges a shadow of `radius` corners and `sigma` is the same along an axis.
float shadow_margin(float radius, float sigma);
// The middle repeated where it is the same from `lo` to `hi` (texels from the texture's start).
ShadowStretch stretch_between(float lo, float hi);

struct ShadowTexture {
    ShadowKey key;
    GLuint texture = 0, fbo = 0;
    int w = 0, h = 0;
    std::uint64_t last_frame = 0;
};

class ShadowCache {
public:
    static constexpr std::int64_t kTexels = 8 << 20;

    explicit ShadowCache(GlApi& gl) : gl_(gl) {}
    ~ShadowCache();
    ShadowCache(const ShadowCache&) = delete;
    ShadowCache& operator=(const ShadowCache&) = delete;

    // While a frame is built: whether one more shape of w x h fits the budget with the frame's
    // others (a shape met before in the frame counted once). One that does not is drawn
    // without the cache.
    void begin_frame() { frame_keys_.clear(), frame_texels_ = 0; }
    bool fits(const ShadowKey& k, int w, int h);

    ShadowTexture* find(const ShadowKey& k);
    // A texture of w x h for a shape not kept yet, its frame buffer bound;
    // room is made first by dropping the shapes drawn least recently, none of `frame`'s.
    ShadowTexture& add(const ShadowKey& k, int w, int h, std::uint64_t frame);
    // Drops the shapes last drawn before `frame`.
    void drop(std::uint64_t older_than);

private:
    static std::uint64_t hash_key(const ShadowKey& k);
    void make_room(std::int64_t need, std::uint64_t frame);
    void release(ShadowTexture& t);

    GlApi& gl_;
    std::unordered_map<std::uint64_t, std::vector<ShadowTexture>> textures_;
    std::int64_t texels_ = 0;
    std::vector<std::uint64_t> frame_keys_;
    std::int64_t frame_texels_ = 0;
};

}  // namespace ui::detail
