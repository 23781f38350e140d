#pragma once
// The width a text takes on one line in one font, for layouts that choose what fits.
#include <string_view>

#include "ui/window/window.hpp"

namespace widgets {

float text_width(ui::Window& window, std::string_view text, const ui::Font& font, float size);

}  // namespace widgets
