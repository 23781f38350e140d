#pragma once
// The offscreen layers opacity groups are drawn into (internal to the renderer): one per nesting
// depth, reused across frames and only as large as the groups drawn into it have needed.
#include <cstdint>
#include <vector>

#include "ui/render/gl.hpp"

namespace ui::detail {

struct Layer {
    GLuint fbo = 0, texture = 0;
    int w = 0, h = 0;
};

class Layers {
public:
    explicit Layers(GlApi& gl) : gl_(gl) {}
    ~Layers();
    Layers(const Layers&) = delete;
    Layers& operator=(const Layers&) = delete;

    // The layer of a depth, at least need_w x need_h: it grows in steps of 128 pixels, never past
    // the window's width x height.
    Layer& at(std::size_t depth, int need_w, int need_h, int width, int height);
    Layer& operator[](std::size_t depth) { return layers_[depth]; }
    // What they hold together.
    std::uint64_t texels() const;

private:
    GlApi& gl_;
    std::vector<Layer> layers_;
};

}  // namespace ui::detail
