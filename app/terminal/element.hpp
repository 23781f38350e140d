#pragma once
// The colours the grid paints cells in: the two 16-colour tables (dark and light), the rule for
// the 256 indexed colours, and the emulator's colour table, which wins where a program set it.
//
//     ui::Hsla fg = terminal::cell_color(cell.fg(), emulator.colors());   // under the fair lock
#include <array>
#include <cstdint>
#include <optional>

#include "term/cell.hpp"
#include "ui/color/color.hpp"

namespace terminal {

using ColorTable = std::array<std::optional<term::Rgb>, term::kColorSlots>;

// Index 0..255 in the current appearance, without the colour table: the 16-colour table, the
// 6 x 6 x 6 cube, the grey ramp.
term::Rgb indexed_rgb(std::uint8_t index);
// Alpha 1.
ui::Hsla rgb_to_hsla(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// What a cell's colour is painted in; the dim named colours are their normal ones at alpha 0.7.
ui::Hsla cell_color(term::Color color, const ColorTable& table);

}  // namespace terminal
