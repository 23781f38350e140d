#pragma once
// The one-line text rows of the settings: the UI and terminal font families, the shell, and the
// active provider's name, endpoint, models and API key. A row shows its value with an Edit
// (Replace, for the key) button that turns it into the shared `Field`; the field's end commits.
#include <string_view>

#include "app/prefs/view.hpp"

namespace prefs {

// `value` is what the row shows: for the key, its masked form, never the key.
ui::AnyElement text_field_row(Preferences& view, const workspace::PrefField& address, std::string_view value,
                              std::string_view placeholder, bool masked, ui::Window& window, ui::Context<Preferences>& cx);

// The row's element id: "pref-edit-" and the field's debug text.
std::string text_row_id(const workspace::PrefField& address);

}  // namespace prefs
