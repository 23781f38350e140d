#pragma once
// The small controls of the settings pages, rebuilt at every render from the setting itself:
// the text-size steppers that write settings.json, the sound level steppers with their two step
// rules, the on/off switch rows, and the sound setters they store through.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/prefs/rows.hpp"
#include "app/prefs/view.hpp"
#include "app/shell/state.hpp"
#include "base/json.hpp"

namespace prefs {

// Writes the value at the key path (or removes the key) through `write_setting` with the view's
// `settings_error`; does nothing once the view is gone.
Action setting_writer(ui::WeakEntity<Preferences> view, std::vector<std::string> key_path, std::optional<base::Json> value);

// Steps by 1 between 10 and 32, each step written as a JSON float (null when not finite).
ui::Div size_stepper(const char* name, ui::WeakEntity<Preferences> view, std::vector<std::string> key_path, float value);
// "17", "17.5".
std::string size_text(float value);

// The percentage a level shows: rounded half away from zero, saturated, NaN gives 0.
std::int32_t level_percent(float value);
float level_step_down(float value);
float level_step_up(float value);

using LevelField = float shell::Levels::*;
using SwitchField = bool shell::Levels::*;
ui::Div level_stepper(const char* name, ui::WeakEntity<Preferences> view, float value, LevelField field);
ui::Div switch_row(const char* name, ui::WeakEntity<Preferences> view, bool value, SwitchField field, ui::Window& window,
                   ui::App& app);

// Stores the change in the live preferences' sound levels (and state.json), then hands the
// stored levels to the audio engine.
void apply_sound_settings(ui::App& app, const std::function<void(shell::Levels&)>& edit);

}  // namespace prefs
