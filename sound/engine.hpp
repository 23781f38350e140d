#pragma once
// What the desktop program tells the sound engine beside the cues: it starts the output once
// with the preferences' levels, says whether the window is in front and which scene may play.
// The music mode goes through `set_music_mode` (cues.hpp). Each control keeps its last value,
// which tests read; any thread may call them.
//
//     sound::start_sound(levels);
//     sound::set_sound_scene(sound::Scene::GameView);
#include <cstdint>
#include <optional>

#include "sound/cues.hpp"

namespace sound {

enum class Scene : std::uint8_t { None = 0, GameView = 1, Bees = 2 };

// Hands the levels to the installed engine and remembers them.
void start_sound(const SoundLevels& levels);
void set_window_focus(bool active);
void set_sound_scene(Scene scene);

struct EngineControls {
    std::optional<SoundLevels> levels;  // nothing until started
    std::uint8_t music_mode = 0;
    bool window_focused = true;
    Scene scene = Scene::None;
};
EngineControls engine_controls();

}  // namespace sound
