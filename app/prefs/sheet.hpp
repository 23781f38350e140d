#pragma once
// The settings rows in their states on one page, for the widget gallery: a group of one row and
// one of three, a choice with a selection and one without, a track too narrow for its chips,
// steppers at the ends of their ranges, a switch and a level.
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace prefs {

inline constexpr ui::Size kRowsSheetSize{760, 640};
ui::AnyElement settings_rows_sheet(ui::Window& window, ui::App& app);

}  // namespace prefs
