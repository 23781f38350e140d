/*
 * Keeps drawn textures under a key of everything their pixels depend on, within a budget of
 * texels. `find` looks a picture up, and `add`, for a miss, makes room and creates an empty
 * texture for the caller to fill; `examine` reads the pixels back afterwards. The frame number
 * passed in marks a picture as used, and eviction goes by that mark. Pointers handed out point
 * into the vector, so a later `add` or `drop` may leave them dangling.
 */
#include "ui/render/pictures.hpp"

#include <algorithm>
#include <bit>
#include <vector>

namespace ui::detail {

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

bool PictureKey::same(const PictureKey& o) const {
    const Transform2D& t = transform;
    const Transform2D& u = o.transform;
    for (std::size_t i = 0; i < 4; ++i)
        if (!same_bits(mask_bounds[i], o.mask_bounds[i]) || !same_bits(mask_radii[i], o.mask_radii[i])) return false;
    return mesh == o.mesh && box == o.box && same_bits(opacity, o.opacity) && same_bits(t.a, u.a) && same_bits(t.b, u.b) &&
           same_bits(t.c, u.c) && same_bits(t.d, u.d) && same_bits(t.tx, u.tx) && same_bits(t.ty, u.ty);
}

Pictures::~Pictures() {
    for (Picture& p : pictures_) release(p);
}

// Gives back the GL objects and the texels but leaves the entry itself to the caller, who has to
// discard it: a second call would subtract w * h again.
void Pictures::release(Picture& p) {
    if (p.fbo) gl_.DeleteFramebuffers(1, &p.fbo);
    if (p.texture) gl_.DeleteTextures(1, &p.texture);
    texels_ -= std::int64_t(p.w) * p.h;
    p.fbo = p.texture = 0;
}

Picture* Pictures::find(const PictureKey& k, std::uint64_t frame) {
    for (Picture& p : pictures_)
        if (p.key.same(k) && !p.owner.expired()) {
            p.last_frame = frame;
            return &p;
        }
    return nullptr;
}

Picture* Pictures::add(const PictureKey& k, std::weak_ptr<const void> owner, std::uint64_t frame) {
    const int w = k.box.x1 - k.box.x0, h = k.box.y1 - k.box.y0;
    const std::int64_t need = std::int64_t(w) * h;
    // A picture of exactly the budget still passes: 4096 x 3072 is 12,582,912 texels, which is
    // kTexels. Refusing here, before the erasing below, costs no other picture its place.
    if (k.box.empty() || need > kTexels) return nullptr;
    // The same mesh placed anew leaves its old picture behind; then the least recently drawn go.
    std::erase_if(pictures_, [&](Picture& p) {
        // A picture of this mesh already used in this frame stays, so a mesh shown in two places
        // keeps both.
        const bool stale = p.owner.expired() || (p.key.mesh == k.mesh && p.last_frame != frame);
        if (stale) release(p);
        return stale;
    });
    while (texels_ + need > kTexels) {
        auto oldest = std::min_element(pictures_.begin(), pictures_.end(),
                                       [](const Picture& a, const Picture& b) { return a.last_frame < b.last_frame; });
        // When even the oldest was used in this frame, all were, and none may go.
        if (oldest == pictures_.end() || oldest->last_frame == frame) return nullptr;
        release(*oldest);
        pictures_.erase(oldest);
    }
    Picture p{k, 0, 0, w, h, frame, std::move(owner)};
    gl_.GenFramebuffers(1, &p.fbo);
    gl_.GenTextures(1, &p.texture);
    gl_.color_target(p.fbo, p.texture, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, false);
    // Counted before the check, because `release` subtracts the same amount if it fails.
    texels_ += need;
    if (gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        release(p);
        return nullptr;
    }
    pictures_.push_back(std::move(p));
    return &pictures_.back();
}

void Pictures::examine(Picture& p) {
    // Set ahead of the early returns, so a picture with no opaque box is marked as looked at too.
    p.examined = true;
    p.opaque = {};
    const int w = p.w, h = p.h;
    if (w <= 0 || h <= 0) return;
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, p.fbo);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl_.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Row y from the top of the box is texture row h - 1 - y.
    auto opaque = [&](int x, int y) { return px[(static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 + 3] == 255; };
    // A 5 x 3 picture starts from x 2, y 1. If that one pixel is not opaque the box stays empty,
    // whatever surrounds it.
    const int mx = w / 2, my = h / 2;
    if (!opaque(mx, my)) return;
    int l = mx, r = mx + 1, t = my, b = my + 1;
    while (l > 0 && opaque(l - 1, my)) --l;
    while (r < w && opaque(r, my)) ++r;
    auto row = [&](int y) {
        for (int x = l; x < r; ++x)
            if (!opaque(x, y)) return false;
        return true;
    };
    while (t > 0 && row(t - 1)) --t;
    while (b < h && row(b)) ++b;
    // r and b are one past the end. With l = 1 and r = 4 in a box whose x0 is 10, the result spans
    // 11 to 14.
    p.opaque = Box{p.key.box.x0 + l, p.key.box.y0 + t, p.key.box.x0 + r, p.key.box.y0 + b};
}

void Pictures::drop(std::uint64_t older_than) {
    std::erase_if(pictures_, [&](Picture& p) {
        // A picture last used exactly at `older_than` stays.
        const bool gone = p.owner.expired() || p.last_frame < older_than;
        if (gone) release(p);
        return gone;
    });
}

}  // namespace ui::detail
