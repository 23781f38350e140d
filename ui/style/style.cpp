/*
 * Merges partial text settings into a complete text style: a set field overwrites its target and
 * an unset one leaves it alone, so applying an ancestor's refinement before a descendant's lets
 * the nearer one win.
 */
#include "ui/style/style.hpp"

namespace ui {

FontFeature font_feature(const char (&tag)[5], std::uint32_t value) {
    // The fifth character of the literal, its terminating null, is dropped.
    return {{tag[0], tag[1], tag[2], tag[3]}, value};
}

bool TextStyleRefinement::empty() const {
    return !family && !size && !weight && !style && !color && !line_height && !features && !fallbacks && !monospace && !underline &&
           !strikethrough && !white_space && !ellipsis && !ellipsis_start && !align;
}

void TextStyleRefinement::apply_to(TextStyle& t) const {
    if (family) t.family = *family;
    if (size) t.size = *size;
    if (weight) t.weight = *weight;
    if (style) t.style = *style;
    if (color) t.color = *color;
    if (line_height) t.line_height = *line_height;
    if (features) t.features = *features;
    if (fallbacks) t.fallbacks = *fallbacks;
    if (monospace) t.monospace = *monospace;
    // One dereference strips only the outer optional: a set outer with an empty inner clears an
    // inherited underline.
    if (underline) t.underline = *underline;
    if (strikethrough) t.strikethrough = *strikethrough;
    if (white_space) t.white_space = *white_space;
    if (ellipsis) t.ellipsis = *ellipsis;
    if (ellipsis_start) t.ellipsis_start = *ellipsis_start;
    if (align) t.align = *align;
}

}  // namespace ui
