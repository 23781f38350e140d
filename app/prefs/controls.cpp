#include "app/prefs/controls.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/prefs/texts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/sound_levels.hpp"
#include "sound/engine.hpp"

namespace prefs {
namespace {

void rerender(const ui::WeakEntity<Preferences>& view, ui::App& app) {
    view.update(app, [](Preferences&, ui::Context<Preferences>& cx) { cx.notify(); });
}

float round_half_away(float v) { return std::round(v); }

}  // namespace

Action setting_writer(ui::WeakEntity<Preferences> view, std::vector<std::string> key_path, std::optional<base::Json> value) {
    return [view = std::move(view), key_path = std::move(key_path), value = std::move(value)](ui::Window& window, ui::App& app) {
        view.update(app, [&](Preferences& self, ui::Context<Preferences>& cx) {
            std::vector<std::string_view> path(key_path.begin(), key_path.end());
            shell::write_setting(self.settings_error, path, value, window.appearance(), app);
            cx.notify();
        });
    };
}

std::string size_text(float value) { return fmt::format("{}", value); }

ui::Div size_stepper(const char* name, ui::WeakEntity<Preferences> view, std::vector<std::string> key_path, float value) {
    auto step = [&](float next) -> Action {
        std::optional<base::Json> json = std::isfinite(next) ? base::Json(static_cast<double>(next)) : base::Json(nullptr);
        return setting_writer(view, key_path, std::move(json));
    };
    const float down = value - 1.0f, up = value + 1.0f;
    return stepper_control(name, size_text(value), down >= 10 ? step(down) : Action{}, up <= 32 ? step(up) : Action{});
}

std::int32_t level_percent(float value) {
    const float p = round_half_away(value * 100.0f);
    if (std::isnan(p)) return 0;
    if (p >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (p <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(p);
}

float level_step_down(float value) { return round_half_away((value - 0.1f) * 10.0f) / 10.0f; }
float level_step_up(float value) { return std::min(round_half_away((value + 0.1f) * 10.0f) / 10.0f, 1.0f); }

ui::Div level_stepper(const char* name, ui::WeakEntity<Preferences> view, float value, LevelField field) {
    const std::int32_t p = level_percent(value);
    auto step = [&](float next) -> Action {
        return [view, field, next](ui::Window&, ui::App& app) {
            if (!view.upgrade()) return;
            apply_sound_settings(app, [&](shell::Levels& l) { l.*field = next; });
            rerender(view, app);
        };
    };
    return stepper_control(name, fmt::format("{}%", p), p >= 1 ? step(level_step_down(value)) : Action{},
                           p <= 99 ? step(level_step_up(value)) : Action{});
}

ui::Div switch_row(const char* name, ui::WeakEntity<Preferences> view, bool value, SwitchField field, ui::Window& window,
                   ui::App& app) {
    auto set = [&](bool to) -> Action {
        return [view, field, to](ui::Window&, ui::App& a) {
            if (!view.upgrade()) return;
            apply_sound_settings(a, [&](shell::Levels& l) { l.*field = to; });
            rerender(view, a);
        };
    };
    std::vector<ChoiceOption> options;
    options.push_back({std::string(shell::ui_text(texts::kOn)), value, set(true)});
    options.push_back({std::string(shell::ui_text(texts::kOff)), !value, set(false)});
    return ui::div().flex_row().items_center().gap(8).child(choice_control(name, std::move(options), window, app));
}

void apply_sound_settings(ui::App& app, const std::function<void(shell::Levels&)>& edit) {
    shell::update_prefs(app, [&](shell::Prefs& p) { edit(p.sound); });
    sound::apply_levels(shell::engine_levels(shell::current_prefs(app).sound));
}

}  // namespace prefs
