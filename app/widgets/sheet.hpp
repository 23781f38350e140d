#pragma once
// Every shared builder on one page in its states, with the icon table and the brand logos: what
// the widget gallery shows and the golden images compare.
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace widgets {

inline constexpr ui::Size kSheetSize{880, 880};
ui::AnyElement widget_sheet(ui::Window& window, ui::App& app);

}  // namespace widgets
