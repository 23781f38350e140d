#pragma once
// The bodies of the settings pages, rebuilt from the live settings at every render.
#include <vector>

#include "app/prefs/view.hpp"

namespace prefs {

// The blocks of the view's page, in order, placed under the page header. Changes nothing.
std::vector<ui::AnyElement> render_settings_page(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);

}  // namespace prefs
