#pragma once
// Where atlas tiles come from: rasterisers that turn an atlas key into pixels the first time
// the renderer meets it. Glyphs come from FreeType here; SVG icons and images from the host.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "ui/scene/scene.hpp"

namespace ui {

// Pixels of one tile, top row first. `color` tiles hold premultiplied RGBA, the others one
// alpha byte per pixel. `left`/`top` place the bitmap against the glyph's pen position
// (device pixels, y up as FreeType counts it); assets leave them 0.
struct SpriteRaster {
    int width = 0, height = 0;
    int left = 0, top = 0;
    bool color = false;
    // Device pixels per raster pixel: 1, except for bitmap strikes (colour emoji) drawn at
    // another size than they were made.
    float scale = 1;
    std::vector<std::uint8_t> pixels;
};

class SpriteSource {
public:
    SpriteSource();
    virtual ~SpriteSource() = default;
    // Nothing when the key names nothing this source can draw.
    virtual std::optional<SpriteRaster> rasterize(const AtlasKey& key) = 0;
    // Unique in the process, never reused: font ids are numbered per source, so a renderer that
    // is handed another source cannot keep the tiles of the last one.
    std::uint64_t serial() const { return serial_; }

private:
    std::uint64_t serial_;
};

// Glyphs of registered font files, rasterised by FreeType at the key's device size and
// quarter-pixel offsets (subpixel positioning).
class GlyphRasterizer final : public SpriteSource {
public:
    static constexpr int kSubpixelSteps = 4;

    GlyphRasterizer();
    ~GlyphRasterizer() override;
    GlyphRasterizer(const GlyphRasterizer&) = delete;
    GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

    base::Result<void> register_font(std::uint64_t font_id, const std::string& path, int face_index = 0);
    // A face held in memory (the bytes are kept alive by the rasteriser).
    base::Result<void> register_font_data(std::uint64_t font_id, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                          int face_index = 0);
    // Asked for font ids met before they were registered; answers a file and face index.
    struct FontFile {
        std::string path;
        int face_index = 0;
    };
    using FontLoader = std::function<std::optional<FontFile>(std::uint64_t font_id)>;
    void set_font_loader(FontLoader loader);
    bool has_font(std::uint64_t font_id) const;
    std::optional<SpriteRaster> rasterize(const AtlasKey& key) override;

    // Where the key's bitmap lies against the pen (device pixels; top counted upward), cached.
    struct Box {
        int left = 0, top = 0, width = 0, height = 0;
    };
    std::optional<Box> raster_box(const AtlasKey& key);

    // The font's design metrics at a pixel size, for callers that lay out runs themselves.
    struct Metrics {
        float ascent = 0, descent = 0, line_gap = 0;
    };
    std::optional<Metrics> metrics(std::uint64_t font_id, float pixel_size);
    // The FreeType face (FT_Face) of a registered font, for shaping with HarfBuzz.
    void* face(std::uint64_t font_id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The quarter-pixel step of a device x position, and the pen position floored to the pixel.
inline std::uint8_t subpixel_step(float device_x) {
    const float frac = device_x - static_cast<float>(static_cast<long long>(device_x >= 0 ? device_x : device_x - 1));
    int s = static_cast<int>(frac * GlyphRasterizer::kSubpixelSteps);
    return static_cast<std::uint8_t>(s < 0 ? 0 : (s >= GlyphRasterizer::kSubpixelSteps ? GlyphRasterizer::kSubpixelSteps - 1 : s));
}

}  // namespace ui
