#pragma once
// The modal prompt's element: a backdrop over the whole window that takes every press, and a
// card with the title, the detail and one button per answer.
#include "ui/window/window.hpp"

namespace ui {

AnyElement prompt_element(const Window::Prompt& prompt, Size viewport);

}  // namespace ui
