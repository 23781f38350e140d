#pragma once
// The UI state file `state.json` in the data directory: the open projects and their terminals,
// the card, the main tab, the game of the Game View and the preferences that settings.json does
// not hold. Read whole, written whole; no cache. Reading never fails: anything wrong gives the
// defaults.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class App;
}

namespace shell {

enum class Tab : std::uint8_t { Files, Game, Bees, Git, Ranks };
enum class GameMode : std::uint8_t { Westworld, Factory, Chips, Rhythm, Loom };
enum class CardStart : std::uint8_t { Remember, Open, Folded };
enum class Background : std::uint8_t { Play, Duck, Mute };

std::string_view tab_name(Tab t);
std::string_view game_mode_name(GameMode m);

struct ProjectState {
    std::string root;
    std::vector<std::string> panes;  // hive names of the terminals, in order
    std::uint32_t next = 0;          // the terminal counter
    std::map<std::string, std::string> names;  // hive name → the name the user gave it
    std::optional<std::string> reading;        // the file open in the reader
    friend bool operator==(const ProjectState&, const ProjectState&) = default;
};

struct CardRect {
    float w = 0.36f;
    float h = 1.0f;
    friend bool operator==(const CardRect&, const CardRect&) = default;
};

struct Levels {
    float master = 0.6f;
    float music = 0.7f;
    float sfx = 0.8f;
    bool mute = false;
    bool music_on = true;
    bool sfx_on = true;
    Background background = Background::Duck;
    friend bool operator==(const Levels&, const Levels&) = default;
};

struct Prefs {
    bool restore_project = true;
    std::optional<Tab> start_tab;
    std::optional<std::string> lang;  // "en", "zh-Hans", "ja"; anything else follows the system
    CardStart card_start = CardStart::Remember;
    bool reduce_motion = false;
    Levels sound;
    friend bool operator==(const Prefs&, const Prefs&) = default;
};

struct State {
    std::vector<ProjectState> projects;
    std::uint64_t active = 0;  // not bounded here: the workspace bounds it
    bool card_folded = false;
    CardRect card;
    bool card_maximized = false;
    Tab tab = Tab::Game;
    GameMode game_mode = GameMode::Westworld;
    Prefs prefs;
    friend bool operator==(const State&, const State&) = default;
};

// The record in the file's text, or nothing when it is no JSON record. A member of the wrong type
// keeps its default alone (a project entry that is no record is left out). Projects are kept
// whether their folders exist or not.
std::optional<State> parse_state(std::string_view text);
// The file's text: pretty-printed, members in declaration order, optional members left out.
// A path that is not valid UTF-8 is kept exactly in "root_bytes" / "reading_bytes" (its bytes
// percent-encoded) beside a readable lossy copy. Always a text.
std::optional<std::string> state_text(const State& state);

// Reads `state_path()`; drops projects whose folder is gone. A file that cannot be read as a
// record is renamed to "state.json.bad" (so no save writes over it) and the defaults returned.
State load_state();
// Where the last unreadable file was kept, once: the workspace tells the user.
std::optional<std::filesystem::path> take_set_aside_state();
// Writes `state_path()` through a temp sibling; failures are ignored.
void save_state(const State& state);

// The live preferences (a global of the application; the defaults until registered).
Prefs current_prefs(ui::App& app);
void set_current_prefs(ui::App& app, Prefs prefs);
// Edits the live preferences, registers them and writes them into the file, keeping the rest.
void update_prefs(ui::App& app, const std::function<void(Prefs&)>& edit);

// The game in use, one process-wide byte.
GameMode current_game_mode();
void set_current_game_mode(GameMode mode);

}  // namespace shell
