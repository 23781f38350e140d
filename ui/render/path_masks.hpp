#pragma once
// Path masks (internal to the renderer): a path's outline in device pixels (a fill's edges, or
// its stroke's triangles turned one way so that where they overlap they add up), and the masks
// too big for the atlas, one texture each, kept while they are drawn and drawn only in the parts
// that cover anything.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/render/box.hpp"
#include "ui/render/gl.hpp"
#include "ui/scene/scene.hpp"

namespace ui::detail {

// The edges (pairs of ends, device pixels) of a path flattened into `lines` under `m` at
// `scale`: its outline, or with a stroke width its stroke's pieces. A hairline is drawn a pixel
// wide, `alpha` the share of it its width covers. False when nothing would be drawn.
bool path_outline(const std::vector<Path::Polyline>& lines, const Transform2D& m, float scale, std::optional<float> stroke_width,
                  std::vector<Point>& edges, float& alpha);

// Butt caps and miter joins (limit 4, beyond it a bevel), as triangles that may overlap: three
// device points a triangle.
void stroke_triangles(const std::vector<Path::Polyline>& lines, const Transform2D& m, float scale, float half_width,
                      std::vector<Point>& out);

// Runs of 16-pixel-square cells with any coverage, row by row; a run the same as one ending
// just above it extends that one.
std::vector<Box> covered_parts(const std::vector<std::uint8_t>& pixels, int w, int h);

// A sprite command's page from this on names a big mask (less this), not an atlas page.
inline constexpr std::uint32_t kBigMaskPage = 1u << 20;

class BigMasks {
public:
    static constexpr std::size_t kNone = ~std::size_t{0};
    static constexpr std::int64_t kTexels = 16 << 20;  // what they hold together, past which the oldest go
    static constexpr int kSide = 8192;                 // within every driver's largest texture

    explicit BigMasks(GlApi& gl) : gl_(gl) {}
    ~BigMasks();
    BigMasks(const BigMasks&) = delete;
    BigMasks& operator=(const BigMasks&) = delete;

    // The slot of the mask of `key`, made from `pixels()` (w x h bytes) the first time; marked
    // drawn in `frame`. kNone past the budget.
    template <class Make>
    std::size_t get(std::uint64_t key, int w, int h, std::uint64_t frame, Make pixels, std::size_t& added) {
        if (auto it = slots_.find(key); it != slots_.end()) {
            masks_[it->second].last_frame = frame;
            return it->second;
        }
        if (static_cast<std::int64_t>(w) * h > kTexels) return kNone;
        ++added;
        return make(key, w, h, frame, pixels());
    }
    GLuint texture(std::size_t slot) const { return masks_[slot].texture; }
    const std::vector<Box>& parts(std::size_t slot) const { return masks_[slot].parts; }

private:
    struct Mask {
        std::uint64_t key = 0;
        GLuint texture = 0;
        int w = 0, h = 0;
        std::uint64_t last_frame = 0;
        std::vector<Box> parts;  // the rectangles of it that hold any coverage, in its pixels
    };
    std::size_t make(std::uint64_t key, int w, int h, std::uint64_t frame, const std::vector<std::uint8_t>& pixels);
    // Drops masks not drawn in `frame`, oldest first, until at most `keep` texels are held.
    void drop(std::int64_t keep, std::uint64_t frame);
    void release(Mask& m);

    GlApi& gl_;
    std::vector<Mask> masks_;  // by slot; a slot with no texture is free
    std::unordered_map<std::uint64_t, std::size_t> slots_;
    std::int64_t texels_ = 0;
};

}  // namespace ui::detail
