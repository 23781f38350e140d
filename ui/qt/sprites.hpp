#pragma once
// Atlas tiles for SVG icons (rasterised by QtSvg) and images (decoded by Qt); glyph keys are
// handed to a GlyphRasterizer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.hpp"
#include "ui/render/renderer.hpp"
#include "ui/render/sprites.hpp"

namespace ui::qt {

class QtSpriteSource final : public SpriteSource {
public:
    using Loader = std::function<std::optional<std::string>(std::uint64_t asset)>;

    explicit QtSpriteSource(GlyphRasterizer* glyphs = nullptr);
    // The bytes (SVG text or an encoded image) behind an asset id.
    void add_asset(std::uint64_t asset, std::string bytes);
    // Asked for assets that were not added; its answers are kept.
    void set_loader(Loader loader);

    // SVG and image keys rasterise at `size` device pixels wide, the height following the
    // asset's aspect ratio; tiles come back as premultiplied colour.
    std::optional<SpriteRaster> rasterize(const AtlasKey& key) override;

    // The asset's natural size in its own units (the SVG's view box, the image's pixels).
    std::optional<Size> natural_size(std::uint64_t asset);

private:
    const std::string* bytes(std::uint64_t asset);
    GlyphRasterizer* glyphs_;
    Loader loader_;
    std::unordered_map<std::uint64_t, std::optional<std::string>> assets_;
};

// Whether bytes are a picture Qt can draw: an SVG, or an image it decodes.
bool decodes_as_picture(std::string_view bytes);

// An encoded image (PNG, JPEG, GIF, WebP, ... as Qt reads them) as premultiplied pixels.
base::Result<Pixmap> decode_image(std::string_view bytes);

}  // namespace ui::qt
