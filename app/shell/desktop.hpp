#pragma once
// The program's side of the desktop: the process set-up before the event loop (terminal
// environment, the copy of `bees` in the data directory), the host the launch keeps (links,
// languages, the animation setting) and the menus it installs. What it needs of the desktop comes
// through a `ShellHost`, which the Qt glue fills in and tests replace; `start_app` (app/start)
// keeps it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "ui/element/element.hpp"
#include "ui/keymap/menu_bar.hpp"
#include "ui/window/window.hpp"

namespace shell {

inline constexpr std::string_view kWindowTitle = "NuvrinCode";
inline constexpr std::string_view kApplicationId = "dev.nuvrin.Bees";

struct MainWindowOptions {
    std::string title;
    ui::Size size;
    ui::Duration inactive_frame_interval{};
};

struct ShellHost {
    // The desktop's animation setting when it tells one.
    std::function<std::optional<bool>()> animations_enabled;
    std::function<std::vector<std::string>()> preferred_languages;
    std::function<std::optional<ui::Size>()> primary_display;
    std::function<void(const std::string& url)> open_url;
    // Opens the main window centred on the primary display; nullptr when it cannot.
    std::function<ui::Window*(ui::AnyView root, const MainWindowOptions& options)> open_window;
    std::function<void(ui::Window&)> bring_to_front;
};

// TERM and COLORTERM for the whole process and every child; call before any thread starts.
void set_terminal_environment();
// Refreshes bin/bees in the data directory from the `bees` beside the running program; a
// missing one prints one line to standard error. Never fails.
void refresh_bees_copy();

// The asset source the UI application is created with: the icons and logos built into the program.
ui::AssetSource program_assets();
// The toolkit's HTTP client for pictures named by URL: the shared picture fetcher.
void install_http_fetcher(ui::App& app);

// Keeps the host for the app's lifetime; the reference stays valid while the app lives.
ShellHost& keep_host(ui::App& app, ShellHost host);
// The menus `installed_menus` gives out from now on.
void set_installed_menus(ui::App& app, std::vector<ui::Menu> menus);
// The menu bar's colours in the current theme.
ui::MenuBarColors menu_colors();

// 0 English, 1 Simplified Chinese, 2 Japanese for the system's languages, the first match wins.
std::uint8_t system_language(std::span<const std::string> names);
// The `lang` preference when it names a language exactly, else the system's languages.
std::uint8_t choose_language(const std::optional<std::string>& preference, std::span<const std::string> system);
// 60 % × 72 % of the display, at most 2200 × 1300; 2200 × 1300 without a display.
ui::Size main_window_size(std::optional<ui::Size> display);

// Quits the application when no window is left.
void quit_when_no_window(ui::App& app);
// Opens only "https://" links, through the host's opener.
void open_https_link(const std::optional<std::string>& url, ui::App& app);
// $USER, else $USERNAME, when valid UTF-8 and not blank; computed once.
const std::optional<std::string>& local_user_name();
// The handler of `bees::DevToasts`.
void push_sample_toasts(ui::App& app);

// The system's UI language now, from the host's preferred languages (English without a host).
std::uint8_t current_system_language(ui::App& app);
// The desktop's animation setting when the host tells one.
std::optional<bool> system_animations_enabled(ui::App& app);

// The reduced-motion switch of the settings: stores the preference, then decides again.
void reduce_motion_switch(ui::App& app, bool value);

// The menus installed at launch (labels of the launch language).
const std::vector<ui::Menu>& installed_menus(ui::App& app);

}  // namespace shell
