#pragma once
// Box-drawing characters (U+2500..U+257F) and block elements (U+2580..U+259F) drawn as geometry
// that fills the cell, instead of the font's glyphs: a font draws them for its own line box, so at
// a taller line height the lines of a border break between rows.
//
//     if (is_box_glyph(ch)) paint_box_glyph(paint, ch, cell_bounds, color);
#include <memory>
#include <vector>

#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"
#include "ui/scene/scene.hpp"

namespace ui {
class PaintContext;
}

namespace terminal {

bool is_box_glyph(char32_t c);

// A filled rectangle of a glyph, relative to the cell's top left; shades are one rectangle at
// part of the colour's alpha.
struct BoxRect {
    ui::Bounds bounds;
    float alpha = 1;
    friend bool operator==(const BoxRect&, const BoxRect&) = default;
};
// The rectangles of `c` in a cell of `cell`; none for the arcs and diagonals, which are paths.
std::vector<BoxRect> box_glyph_rects(char32_t c, ui::Size cell);
// The stroked path of an arc or diagonal (relative to the cell's top left, stroked at
// `box_stroke_width`), else null.
std::shared_ptr<const ui::Path> box_glyph_path(char32_t c, ui::Size cell);
// The width of a light line in a cell of that size (a heavy one is twice it).
float box_stroke_width(ui::Size cell);

void paint_box_glyph(ui::PaintContext& paint, char32_t c, ui::Bounds cell, ui::Hsla color);

}  // namespace terminal
