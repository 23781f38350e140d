#pragma once
// The settings modal: one `Preferences` view per window while it is shown, created by the
// workspace on `workspace::OpenSettings` and dropped once its closing has played. A scrim over
// the window and, centred on it, a card with the navigation column of nine pages and the page
// shown. Every control stores its value at once; there is no Apply and no Cancel. UI thread only.
//
//     prefs::open_preferences(ws, window, cx);   // the workspace's OpenSettings (app/workspace/preferences.hpp)
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/feed/hub.hpp"
#include "app/widgets/field.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/config.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace prefs {

struct CliStatus {
    const hive::CliAdapter* adapter = nullptr;
    bool known = false;   // the pool has answered since the modal opened
    bool found = false;   // detected then
    bool hooked = false;  // its hook was there then, or connect_cli put it there
    std::optional<std::string> problem;  // why its settings file cannot be read, paths from "~"
};


struct PreferencesEvent {
    enum class Kind : std::uint8_t { Closed, CardWidth };
    Kind kind = Kind::Closed;
    float card_width = 0;  // CardWidth: a fraction of the window width
};

inline constexpr std::uint8_t kPageCount = 9;
enum Page : std::uint8_t { General, Appearance, Terminal, GameView, Sound, Bees, Account, Keyboard, About };

struct PrefPage {
    std::string_view (*label)();  // in the current language
    int icon;
    std::string_view (*description)();
};
// The navigation table; a row's position is its page.
std::span<const PrefPage> pref_pages();

class Preferences : public ui::View<Preferences>, public ui::EventEmitter<PreferencesEvent> {
public:
    std::optional<workspace::PrefEdit> editing;
    std::vector<CliStatus> clis;
    hive::Config config;
    // Why config.json could not be used at open (it exists but is no valid configuration).
    std::optional<std::string> config_problem;
    std::optional<std::string> error_line;   // the Bees page's red line
    std::optional<std::string> status_line;  // the Bees page's muted line
    bool delete_armed = false;
    shell::Tween transition;
    ui::FocusHandle focus;
    std::optional<std::string> settings_error;  // the last failed settings.json write
    // The window's account holder (the workspace's); none reads as signed out.
    std::optional<ui::Entity<feed::Hub>> hub;
    float card_width = 0.36f;
    std::uint8_t page = General;
    bool closed_sent = false;
    // The Sound page asked the audio thread about the device: redraws until its answer comes.
    ui::Task<void> output_wait;

    ui::AnyElement render(ui::Window& window, ui::Context<Preferences>& cx);
    // The edit's field reported its end: writes the trimmed text where the row's setting lives.
    void commit_pref_field(ui::EntityId field, const workspace::FieldEvent& event, ui::Window& window,
                           ui::Context<Preferences>& cx);
};

// The record of a freshly opened modal: page 0, opening from 0, config.json read now, the CLIs
// not yet known (open_preferences asks the pool).
Preferences new_preferences(float card_width, ui::App& app);

// Every CLI as it stands: detected, and its settings file read. Reads files: off the UI thread.
std::vector<CliStatus> probe_clis();
// The rows from a probe; a row that connect_cli hooked meanwhile stays hooked.
void take_clis(Preferences& view, std::vector<CliStatus> clis);

void select_page(Preferences& view, std::uint8_t page, ui::Context<Preferences>& cx);
// Reverses an unfinished opening from where it stands; later calls change nothing.
void begin_close(Preferences& view, ui::Context<Preferences>& cx);
// Down/tab, up, shift-tab and escape while opening or open and no field is edited.
void preferences_key_down(Preferences& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Preferences>& cx);

// Writes `config`; a failure goes into `error_line` (cleared on success). No re-render.
void save_config(Preferences& view);

// Handlers the pages attach.
void set_language(Preferences& view, std::optional<std::string> code, ui::Context<Preferences>& cx);
void set_card_width(Preferences& view, float width, ui::Context<Preferences>& cx);
void set_game_mode(Preferences& view, shell::GameMode mode, ui::Context<Preferences>& cx);
void connect_cli(Preferences& view, std::size_t index, ui::Context<Preferences>& cx);
// Claude Code's row as hooked, after an install of the integration.
void note_claude_hooked(Preferences& view);
// Takes a connect's result in on the UI thread: the CLI's row and a toast.
void take_connect(Preferences& view, const hive::CliAdapter& adapter, const base::Result<hive::HookInstall>& done,
                  ui::Context<Preferences>& cx);
// Stores one preference through update_prefs and re-renders.
void update_pref(Preferences& view, const std::function<void(shell::Prefs&)>& edit, ui::Context<Preferences>& cx);

// The element tree of the modal (the view's render), or nothing once the closing has ended.
ui::AnyElement preferences_modal(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx);

}  // namespace prefs
