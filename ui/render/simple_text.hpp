#pragma once
// Glyph placement for the renderer's atlas, and a small one-line shaper over registered fonts
// for the gallery and the render tests (screens use the toolkit's text layer).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ui/render/sprites.hpp"
#include "ui/scene/scene.hpp"

namespace ui {

// A glyph sprite whose pen sits at `pen` (logical, on the baseline): the key carries the
// device size and the quarter-pixel step of the pen; the bounds are the glyph's raster box.
std::optional<MonochromeSprite> glyph_sprite(GlyphRasterizer& glyphs, std::uint64_t font, std::uint32_t glyph,
                                             float font_size, Point pen, float scale, Hsla color);

// Shapes `text` as one line (HarfBuzz), taking each character from the first font that has it,
// and paints it with its top-left corner at `top_left` in a line box 1.2 × size high.
// Returns the advance width in logical pixels.
float paint_line(Scene& scene, GlyphRasterizer& glyphs, std::span<const std::uint64_t> fonts, std::string_view text,
                 Point top_left, float size, float scale, Hsla color);

}  // namespace ui
