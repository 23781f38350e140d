#pragma once
// The renderer's texture atlases (internal to it): glyph and icon tiles rasterised through the
// sprite source, and the coverage masks of small paths, packed in shelves on 1024² pages.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/render/flat_map.hpp"
#include "ui/render/gl.hpp"
#include "ui/render/sprites.hpp"

namespace ui::detail {

struct Tile {
    bool valid = false;
    std::uint16_t page = 0;
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    std::int16_t left = 0, top = 0;  // the bitmap against a glyph's pen (device pixels, top upward)
    float scale = 1;
};

// One texture atlas per pixel format, filled by shelves; pages are added as it fills.
class Atlas {
public:
    static constexpr int kSize = 1024;
    static constexpr std::size_t kMaxPages = 16;

    Atlas(GlApi& gl, bool color) : gl_(gl), color_(color) {}
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // The tile of a key, rasterising it through the source the first time.
    const Tile& get(const AtlasKey& key, SpriteSource* source, std::size_t& added);
    // The tile of a coverage mask the renderer made itself (a path's), by its own key; `make`
    // gives its w x h bytes the first time.
    template <class Make>
    const Tile& get_mask(std::uint64_t key, int w, int h, Make make, std::size_t& added) {
        auto [it, inserted] = masks_.try_emplace(key);
        Tile& tile = it->second;
        if (!inserted || w <= 0 || h <= 0 || w > kSize - 2 || h > kSize - 2) return tile;
        Tile t;
        if (!place(w, h, t)) return tile;
        upload(t, make().data());
        tile = t;
        ++added;
        return tile;
    }

    GLuint texture(std::uint16_t page) const { return pages_[page].texture; }
    // Where a tile lies on its page, in texture coordinates.
    static std::array<float, 4> uv_of(const Tile& t) {
        const float s = 1.0f / kSize;
        return {t.x * s, t.y * s, (t.x + t.w) * s, (t.y + t.h) * s};
    }

    // After a frame that found every page full, the atlas starts over (tiles are made again
    // as they are met); within a frame tiles never move, since instances point at them.
    // True when it started over.
    bool start_frame();
    void clear();
    std::size_t tile_count() const;

private:
    struct Shelf {
        int y, height, x;
    };
    struct Page {
        GLuint texture = 0;
        std::vector<Shelf> shelves;
        int bottom = 0;
    };

    bool place(int w, int h, Tile& out);
    static bool place_in(Page& page, int w, int h, Tile& out);
    // The pixels of a placed tile onto its page; the tile is valid from then on.
    void upload(Tile& t, const std::uint8_t* pixels);

    GlApi& gl_;
    bool color_;
    bool overflowed_ = false;
    std::vector<Page> pages_;
    KeyMap<Tile> tiles_;
    std::unordered_map<std::uint64_t, Tile> masks_;
};

}  // namespace ui::detail
