#pragma once
// The gallery's element page: the toolkit's elements and styles, built the way views build them.
#include "ui/window/window.hpp"

namespace gallery {

struct Elements : ui::View<Elements> {
    int clicks = 0;
    ui::AnyElement render(ui::Window& window, ui::Context<Elements>& cx);
};

}  // namespace gallery
