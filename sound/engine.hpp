#pragma once
// The process-wide sound engine's controls as the desktop program drives them: started once with
// the preferences' levels, then told the game's music mode, whether the window is in front, and
// which scene may play. Each control keeps its last value; any thread may call them.
//
//     sound::start_sound(prefs.sound);
//     sound::set_music_mode(0);          // westworld
//     sound::set_sound_scene(sound::Scene::GameView);
#include <cstdint>
#include <optional>

#include "sound/levels.hpp"

namespace sound {

enum class Scene : std::uint8_t { None = 0, GameView = 1, Bees = 2 };
// Mode 4 leaves the music mode as it is.
inline constexpr std::uint8_t kKeepMusicMode = 4;

// Starts the engine once; a second call only takes the new levels.
void start_sound(const Levels& levels);
void set_music_mode(std::uint8_t mode);
void set_window_focus(bool active);
void set_sound_scene(Scene scene);

struct EngineControls {
    std::optional<Levels> levels;  // nothing until started
    std::uint8_t music_mode = 0;
    bool window_focused = true;
    Scene scene = Scene::None;
    std::uint64_t music_mode_calls = 0;
};
EngineControls engine_controls();

}  // namespace sound
