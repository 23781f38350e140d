#include "app/games/common/fonts.hpp"

#include <algorithm>

#include "app/shell/theme.hpp"

namespace games {

ui::Font label_font(bool bold, std::uint8_t style) {
    ui::Font f = shell::buffer_font(bold, static_cast<ui::FontStyle>(std::min<std::uint8_t>(style, 2)));
    // The settings' buffer weight is for code; a plain game label is always regular.
    if (!bold) f.weight = 400;
    return f;
}

ui::Font title_font() { return shell::ui_font(); }

ui::Font heavy_title_font() {
    ui::Font f = shell::ui_font();
    f.weight = static_cast<std::uint16_t>(std::min(f.weight + 100, 900));
    return f;
}

}  // namespace games
