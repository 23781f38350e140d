#pragma once
// The widget gallery's page of the desktop program's one-line text field: its four looks (whole text
// selected, caret, composition, masked) and a live field that reports what it commits.
#include "ui/window/window.hpp"

namespace gallery {

// Opens the page's fields in `window`; the page must be the window's root.
ui::AnyView fields_page(ui::App& app);
void open_page_fields(const ui::AnyView& page, ui::Window& window, ui::App& app);

}  // namespace gallery
