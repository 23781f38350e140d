#pragma once
// Kept pictures of still meshes (internal to the renderer): a mesh made to be kept is drawn once
// into a texture of the device box it covers, and every pass that meets it after that lays the
// texture back as one quad, however many triangles the mesh has and however often they overlap.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/geometry/geometry.hpp"
#include "ui/render/box.hpp"
#include "ui/render/gl.hpp"

namespace ui::detail {

// Everything a picture's pixels depend on: the mesh, how it is placed and faded, its content
// mask, and the part of the frame it was drawn for.
struct PictureKey {
    std::uint64_t mesh = 0;
    Transform2D transform;
    float opacity = 1;
    std::array<float, 4> mask_bounds{}, mask_radii{};
    Box box;
    bool same(const PictureKey& o) const;
};

struct Picture {
    PictureKey key;
    GLuint fbo = 0, texture = 0;
    int w = 0, h = 0;
    std::uint64_t last_frame = 0;
    std::weak_ptr<const void> owner;  // the mesh: once it is gone the picture is never drawn again
    bool examined = false;            // its pixels looked at for where they are opaque
    Box opaque;                       // device pixels it covers with full alpha
};

class Pictures {
public:
    // Past this many texels in all, the pictures drawn least recently are dropped first.
    static constexpr std::int64_t kTexels = 12 << 20;

    explicit Pictures(GlApi& gl) : gl_(gl) {}
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    Picture* find(const PictureKey& k, std::uint64_t frame);
    // Reads the picture back once to find a box it covers with full alpha: the run of opaque
    // pixels across its middle row, grown up and down while every row is opaque there. Its
    // framebuffer is left bound.
    void examine(Picture& p);
    // A new, empty picture of the key's box, or none when it would not fit the budget even alone
    // or its texture cannot be had (the mesh is then drawn as it is).
    Picture* add(const PictureKey& k, std::weak_ptr<const void> owner, std::uint64_t frame);
    // Drops those whose mesh is gone or that were not drawn since `older_than`.
    void drop(std::uint64_t older_than);
    std::int64_t texels() const { return texels_; }
    std::size_t size() const { return pictures_.size(); }

private:
    void release(Picture& p);
    GlApi& gl_;
    std::vector<Picture> pictures_;
    std::int64_t texels_ = 0;
};

}  // namespace ui::detail
