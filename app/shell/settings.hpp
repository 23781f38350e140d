#pragma once
// The appearance settings: `settings.json` in the data directory under the Zed editor's key
// names, with Zed's own settings file filling in any key the program's file leaves out. From the
// two files one immutable, process-wide `Appearance` record is built; renders read it through
// `current_appearance`, and the settings pages change one key at a time with `write_setting`.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "ui/window/window.hpp"

namespace ui {
class App;
}

namespace shell {

struct FontFeatureSetting {
    std::string tag;  // 1–4 printable ASCII characters
    std::uint32_t value = 1;
    friend bool operator==(const FontFeatureSetting&, const FontFeatureSetting&) = default;
};
using FontFeatures = std::shared_ptr<const std::vector<FontFeatureSetting>>;

// The feature list of one settings value: an object's members in key order whose value is a
// boolean (0 or 1) or a non-negative integer (its low 32 bits); anything else gives none. Tags
// that are not 1–4 printable ASCII characters are dropped, so they never reach the shaper.
FontFeatures font_features(const base::Json* value);

struct FontSettings {
    std::shared_ptr<const std::string> family;
    FontFeatures features;
    float size = 0;
    float weight = 400;
};

enum class ThemeMode : std::uint8_t { System, Light, Dark };

struct Appearance {
    std::optional<std::string> shell;
    FontSettings ui_font;
    FontSettings buffer_font;
    std::uint64_t scrollback_lines = 10000;
    float line_height = 1.618f;
    float scroll_multiplier = 1.0f;
    bool copy_on_select = false;
    ThemeMode theme_mode = ThemeMode::System;
};

// The program's own file and Zed's.
std::filesystem::path settings_path();
std::filesystem::path zed_settings_path();

// One settings file's JSON value (any kind), or nothing when it is missing, unreadable, not UTF-8
// or not JSON after comments and trailing commas are stripped. A repeated key takes its last value.
std::optional<base::Json> settings_source(const std::filesystem::path& path);
std::string strip_json_comments(std::string_view text);

// The string under a single-segment key by the lookup rule, or "Maple Mono CN".
std::string setting_text(std::span<const base::Json* const> sources, std::string_view key);

// A new record from the files as they are now.
std::shared_ptr<const Appearance> load_settings();
// The process-wide record, built on first use. The reference stays valid for the life of the process.
const Appearance& current_appearance();
// Publishes a record built from the files as they are now (a new data directory, say).
void reload_settings();

// Sets (or, with no value, removes) one key of the program's own file and publishes the
// rebuilt record. On failure `error_text` gets the message in the current language and the old
// record stays. Either way dark mode is resolved again and every window redrawn.
void write_setting(std::optional<std::string>& error_text, std::span<const std::string_view> key_path,
                   std::optional<base::Json> value, ui::Window::Appearance window_appearance, ui::App& app);

// Font families after the configured one: Latin, then CJK (Japanese first in Japanese), with the
// generic "monospace" before the monospaced tail.
std::shared_ptr<const std::vector<std::string>> font_fallbacks();

}  // namespace shell
