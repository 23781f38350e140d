#include "sound/engine.hpp"

#include <mutex>

namespace sound {
namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}

EngineControls& controls() {
    static EngineControls c;
    return c;
}

}  // namespace

void start_sound(const SoundLevels& levels) {
    {
        std::lock_guard g(lock());
        controls().levels = levels;
    }
    apply_levels(levels);
}

void set_window_focus(bool active) {
    std::lock_guard g(lock());
    controls().window_focused = active;
}

void set_sound_scene(Scene scene) {
    std::lock_guard g(lock());
    controls().scene = scene;
}

EngineControls engine_controls() {
    std::lock_guard g(lock());
    EngineControls c = controls();
    c.music_mode = last_music_mode();
    return c;
}

}  // namespace sound
