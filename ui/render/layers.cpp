/*
 * Keeps a framebuffer and texture for each nesting depth: made on first use, sized again when too
 * small for a group or larger than the window, and deleted with the object.
 */
#include "ui/render/layers.hpp"

#include <algorithm>

namespace ui::detail {

Layers::~Layers() {
    for (Layer& l : layers_) {
        gl_.DeleteFramebuffers(1, &l.fbo);
        gl_.DeleteTextures(1, &l.texture);
    }
}

Layer& Layers::at(std::size_t depth, int need_w, int need_h, int width, int height) {
    if (layers_.size() <= depth) layers_.resize(depth + 1);
    Layer& l = layers_[depth];
    if (l.fbo && l.w >= need_w && l.h >= need_h && l.w <= width && l.h <= height) return l;
    if (!l.fbo) {
        gl_.GenFramebuffers(1, &l.fbo);
        gl_.GenTextures(1, &l.texture);
    }
    auto step = [](int v, int most) { return std::min(std::max((v + 127) / 128 * 128, 128), std::max(most, 1)); };
    // Needing 300 where the layer has 200 gives (300 + 127) / 128 * 128 = 384, or the window's
    // width if less. A size past the window counts as 0, so the layer can shrink.
    const int w = step(std::max(need_w, l.w <= width ? l.w : 0), width), h = step(std::max(need_h, l.h <= height ? l.h : 0), height);
    gl_.color_target(l.fbo, l.texture, w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, false);
    l.w = w, l.h = h;
    return l;
}

std::uint64_t Layers::texels() const {
    std::uint64_t n = 0;
    for (const Layer& l : layers_) n += static_cast<std::uint64_t>(l.w) * static_cast<std::uint64_t>(l.h);
    return n;
}

}  // namespace ui::detail
