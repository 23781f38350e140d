/*
 * Fills GL textures with small bitmaps and remembers where each one landed. get() looks a key up,
 * rasterises and converts a new one, then place() finds room and upload() sends the pixels.
 * Existing pages are tried before another is added. Once kMaxPages is reached, place() evicts
 * nothing and only sets overflowed_; start_frame() then empties the whole atlas before the next
 * frame is built.
 */
#include "ui/render/atlas.hpp"

#include <algorithm>
#include <cstring>

namespace ui::detail {

Atlas::~Atlas() {
    for (auto& p : pages_) gl_.DeleteTextures(1, &p.texture);
}

const Tile& Atlas::get(const AtlasKey& key, SpriteSource* source, std::size_t& added) {
    // The entry is made before anything can fail, so a key that yields no bitmap keeps an invalid
    // tile and is not rasterised again until clear().
    auto [tile, inserted] = tiles_.try_emplace(key);
    if (!inserted) return *tile;
    if (!source) return *tile;
    auto raster = source->rasterize(key);
    // place() adds a texel each way, so the largest bitmap, 1022 wide, takes 1023 and still fits
    // an empty page.
    if (!raster || raster->width <= 0 || raster->height <= 0 || raster->width > kSize - 2 || raster->height > kSize - 2) return *tile;
    std::vector<std::uint8_t> converted;
    const std::uint8_t* pixels = raster->pixels.data();
    const std::size_t n = static_cast<std::size_t>(raster->width) * raster->height;
    if (raster->pixels.size() < n * (raster->color ? 4 : 1)) return *tile;
    if (color_ && !raster->color) {
        // An alpha tile asked for in colour: white at that coverage.
        converted.resize(n * 4);
        // Coverage 128 becomes 128 in all four channels, which is white with premultiplied alpha.
        for (std::size_t i = 0; i < n; ++i) std::memset(&converted[i * 4], raster->pixels[i], 4);
        pixels = converted.data();
    } else if (!color_ && raster->color) {
        converted.resize(n);
        for (std::size_t i = 0; i < n; ++i) converted[i] = raster->pixels[i * 4 + 3];
        pixels = converted.data();
    }
    Tile t;
    if (!place(raster->width, raster->height, t)) return *tile;
    upload(t, pixels);
    t.left = static_cast<std::int16_t>(std::clamp(raster->left, -32000, 32000));
    t.top = static_cast<std::int16_t>(std::clamp(raster->top, -32000, 32000));
    t.scale = raster->scale > 0 ? raster->scale : 1;
    *tile = t;
    ++added;
    return *tile;
}

void Atlas::upload(Tile& t, const std::uint8_t* pixels) {
    gl_.BindTexture(GL_TEXTURE_2D, pages_[t.page].texture);
    // Rows are tightly packed; with GL's default alignment of 4, a one-channel tile 5 wide would
    // be read as 8 bytes a row.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.TexSubImage2D(GL_TEXTURE_2D, 0, t.x, t.y, t.w, t.h, color_ ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, pixels);
    t.valid = true;
}

bool Atlas::start_frame() {
    if (!overflowed_) return false;
    clear();
    return true;
}

void Atlas::clear() {
    for (auto& p : pages_) gl_.DeleteTextures(1, &p.texture);
    pages_.clear();
    tiles_ = {};
    masks_.clear();
    overflowed_ = false;
}

std::size_t Atlas::tile_count() const {
    std::size_t n = 0;
    // Keys that failed stay in the maps as invalid tiles and add nothing here.
    tiles_.for_each([&](const AtlasKey&, const Tile& t) { n += t.valid; });
    for (const auto& [key, t] : masks_) n += t.valid;
    return n;
}

bool Atlas::place(int w, int h, Tile& out) {
    const int pw = w + 1, ph = h + 1;  // one texel apart so filtering never bleeds
    for (std::size_t pi = 0; pi < pages_.size(); ++pi)
        if (place_in(pages_[pi], pw, ph, out)) {
            out.page = static_cast<std::uint16_t>(pi);
            out.w = static_cast<std::uint16_t>(w), out.h = static_cast<std::uint16_t>(h);
            return true;
        }
    if (pages_.size() >= kMaxPages) {
        overflowed_ = true;
        return false;
    }
    Page page;
    gl_.GenTextures(1, &page.texture);
    gl_.BindTexture(GL_TEXTURE_2D, page.texture);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, color_ ? GL_RGBA8 : GL_R8, kSize, kSize, 0, color_ ? GL_RGBA : GL_RED,
                   GL_UNSIGNED_BYTE, nullptr);
    // TexImage2D with a null pointer leaves the texels undefined, and linear filtering can read
    // the gaps between tiles, so the page is cleared to zero.
    std::vector<std::uint8_t> zero(static_cast<std::size_t>(kSize) * kSize * (color_ ? 4 : 1), 0);
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, color_ ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, zero.data());
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    pages_.push_back(std::move(page));
    if (!place_in(pages_.back(), pw, ph, out)) return false;
    out.page = static_cast<std::uint16_t>(pages_.size() - 1);
    out.w = static_cast<std::uint16_t>(w), out.h = static_cast<std::uint16_t>(h);
    return true;
}

bool Atlas::place_in(Page& page, int w, int h, Tile& out) {
    // A shelf takes heights from three quarters of its own up to all of it: one of 20 accepts 15
    // to 20, which limits the space lost under short tiles.
    for (Shelf& s : page.shelves)
        if (h <= s.height && h * 4 >= s.height * 3 && s.x + w <= kSize) {
            out.x = static_cast<std::uint16_t>(s.x), out.y = static_cast<std::uint16_t>(s.y);
            s.x += w;
            return true;
        }
    if (page.bottom + h > kSize || w > kSize) return false;
    // The new shelf is as tall as its first tile, and its x starts just past that tile.
    page.shelves.push_back({page.bottom, h, w});
    out.x = 0, out.y = static_cast<std::uint16_t>(page.bottom);
    page.bottom += h;
    return true;
}

}  // namespace ui::detail
