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
    const int w = step(std::max(need_w, l.w <= width ? l.w : 0), width), h = step(std::max(need_h, l.h <= height ? l.h : 0), height);
    gl_.BindTexture(GL_TEXTURE_2D, l.texture);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, l.fbo);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, l.texture, 0);
    l.w = w, l.h = h;
    return l;
}

std::uint64_t Layers::texels() const {
    std::uint64_t n = 0;
    for (const Layer& l : layers_) n += static_cast<std::uint64_t>(l.w) * static_cast<std::uint64_t>(l.h);
    return n;
}

}  // namespace ui::detail
