/*
 * Turns glyph keys into pixels with FreeType. Fonts are registered from a path or from bytes in
 * memory, or fetched through a loader the first time an unknown id is looked up. rasterize finds
 * the face, sets its size, loads the glyph and copies the bitmap out, while raster_box keeps just
 * the resulting box per key. A face holds one current size and one glyph slot that each call
 * overwrites, and nothing here locks, so calls on one rasterizer must not overlap.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "ui/render/flat_map.hpp"
#include "ui/render/sprites.hpp"

namespace ui {

struct GlyphRasterizer::Impl {
    FT_Library library = nullptr;
    std::unordered_map<std::uint64_t, FT_Face> faces;
    // An empty optional is a remembered failure, so a glyph that cannot be drawn is not tried
    // again.
    detail::KeyMap<std::optional<GlyphRasterizer::Box>> boxes;
    // FreeType reads memory fonts in place without copying them, so these bytes must live as long
    // as their faces.
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> data;
    GlyphRasterizer::FontLoader loader;
    std::unordered_map<std::uint64_t, bool> asked;
    // Returns the registered face, or asks the loader once per id. The id is marked before the
    // loader runs, so a font that cannot be loaded does not cost a new attempt for each glyph.
    FT_Face find(GlyphRasterizer& self, std::uint64_t id) {
        if (auto it = faces.find(id); it != faces.end()) return it->second;
        if (!loader || asked[id]) return nullptr;
        asked[id] = true;
        // The result is dropped because the lookup that follows tells whether a face was added.
        if (auto f = loader(id)) (void)self.register_font(id, f->path, f->face_index);
        auto it = faces.find(id);
        return it == faces.end() ? nullptr : it->second;
    }
    // Faces go before the library that owns them, and the font bytes are freed after this body has
    // run.
    ~Impl() {
        for (auto& [id, face] : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    bool size_face(FT_Face face, float pixel_size) {
        if (FT_IS_SCALABLE(face)) {
            // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 13.5 pixels becomes 864.
            return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64)), 72, 72) == 0;
        }
        // Bitmap-only faces (colour emoji): the nearest fixed size, scaled later by the sprite bounds.
        if (face->num_fixed_sizes <= 0) return false;
        int best = 0;
        // With fixed sizes of 20 and 100 and a request for 40, the distances are 20 and 60, so the
        // first wins. A tie keeps the earlier one.
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (std::abs(face->available_sizes[i].y_ppem / 64.0f - pixel_size) <
                std::abs(face->available_sizes[best].y_ppem / 64.0f - pixel_size))
                best = i;
        return FT_Select_Size(face, best) == 0;
    }
};

SpriteSource::SpriteSource() {
    // Shared by all sources; relaxed order is enough because the numbers need only differ.
    static std::atomic<std::uint64_t> next{1};
    serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

GlyphRasterizer::GlyphRasterizer() : impl_(std::make_unique<Impl>()) { FT_Init_FreeType(&impl_->library); }
GlyphRasterizer::~GlyphRasterizer() = default;

base::Result<void> GlyphRasterizer::register_font(std::uint64_t font_id, const std::string& path, int face_index) {
    if (!impl_->library) return base::fail("FreeType did not start");
    // A second registration under the same id succeeds and keeps the first face.
    if (impl_->faces.contains(font_id)) return {};
    FT_Face face = nullptr;
    if (FT_Error e = FT_New_Face(impl_->library, path.c_str(), face_index, &face); e != 0)
        return base::fail("cannot open font {} (FreeType error {})", path, e);
    impl_->faces.emplace(font_id, face);
    return {};
}

base::Result<void> GlyphRasterizer::register_font_data(std::uint64_t font_id, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                      int face_index) {
    if (!impl_->library) return base::fail("FreeType did not start");
    if (impl_->faces.contains(font_id)) return {};
    if (!bytes || bytes->empty()) return base::fail("empty font data");
    FT_Face face = nullptr;
    if (FT_Error e = FT_New_Memory_Face(impl_->library, bytes->data(), static_cast<FT_Long>(bytes->size()), face_index, &face); e != 0)
        return base::fail("cannot read font data (FreeType error {})", e);
    impl_->data.push_back(std::move(bytes));
    impl_->faces.emplace(font_id, face);
    return {};
}

void GlyphRasterizer::set_font_loader(FontLoader loader) {
    impl_->loader = std::move(loader);
    // A new loader may know ids the old one did not, so each may be asked for again.
    impl_->asked.clear();
}

bool GlyphRasterizer::has_font(std::uint64_t font_id) const { return impl_->faces.contains(font_id); }

void* GlyphRasterizer::face(std::uint64_t font_id) { return impl_->find(*this, font_id); }

std::optional<GlyphRasterizer::Metrics> GlyphRasterizer::metrics(std::uint64_t font_id, float pixel_size) {
    FT_Face f = impl_->find(*this, font_id);
    if (!f || !impl_->size_face(f, pixel_size)) return std::nullopt;
    const FT_Size_Metrics& m = f->size->metrics;
    // FreeType gives 1/64 pixels with a negative descender. Ascender 768, descender -192 and
    // height 1088 give 12, 3 and a line gap of 2.
    Metrics out{m.ascender / 64.0f, -m.descender / 64.0f, (m.height - m.ascender + m.descender) / 64.0f};
    return out;
}

std::optional<GlyphRasterizer::Box> GlyphRasterizer::raster_box(const AtlasKey& key) {
    if (const auto* known = impl_->boxes.find(key)) return *known;
    std::optional<Box> box;
    if (auto r = rasterize(key)) box = Box{r->left, r->top, r->width, r->height};
    *impl_->boxes.try_emplace(key).first = box;
    return box;
}

std::optional<SpriteRaster> GlyphRasterizer::rasterize(const AtlasKey& key) {
    // Written as !(size > 0) so that NaN is refused too.
    if (key.kind != AtlasKey::Kind::Glyph || !(key.size > 0) || key.size > 1024) return std::nullopt;
    FT_Face face = impl_->find(*this, key.source);
    if (!face) return std::nullopt;
    if (!impl_->size_face(face, key.size)) return std::nullopt;
    // Unhinted outlines keep the advances the shaper measured, so quarter-pixel offsets line up.
    FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_COLOR;
    if (FT_Load_Glyph(face, key.glyph, flags) != 0) return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Four steps make each one 16/64 pixel, so subpixel_x 3 shifts by 48. The y shift is
        // negated because FreeType's y axis points up.
        const FT_Pos dx = (key.subpixel_x % kSubpixelSteps) * (64 / kSubpixelSteps);
        const FT_Pos dy = (key.subpixel_y % kSubpixelSteps) * (64 / kSubpixelSteps);
        FT_Outline_Translate(&slot->outline, dx, -dy);
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bm = slot->bitmap;
    SpriteRaster out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // A fixed size of 128 drawn for a key of size 32 gets scale 0.25.
    if (!FT_IS_SCALABLE(face) && face->size->metrics.y_ppem > 0) out.scale = key.size / face->size->metrics.y_ppem;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        out.color = true;
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
        for (int y = 0; y < out.height; ++y) {
            const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < out.width; ++x) {
                std::uint8_t* px = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4];
                // FreeType stores blue first; the output is RGBA.
                px[0] = row[x * 4 + 2], px[1] = row[x * 4 + 1], px[2] = row[x * 4 + 0], px[3] = row[x * 4 + 3];
            }
        }
        return out;
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        // Rows may be padded, so each is found by pitch while the output is packed tightly.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(&out.pixels[static_cast<std::size_t>(y) * out.width], row, static_cast<std::size_t>(out.width));
        } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x20.
            for (int x = 0; x < out.width; ++x)
                out.pixels[static_cast<std::size_t>(y) * out.width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace ui
