#pragma once
// The two fonts of every game text: labels in the buffer font, titles in the UI font. Both read
// the appearance at each call, so a font setting shows on the next frame.
#include <cstdint>

#include "ui/style/style.hpp"

namespace games {

// The buffer font's family, features and fallbacks at weight 700 when bold, else 400.
ui::Font label_font(bool bold, std::uint8_t style = 0);
// The UI font at its own weight.
ui::Font title_font();
// The title font at the UI weight plus 100, at most 900: titles and the judgement word.
ui::Font heavy_title_font();

}  // namespace games
