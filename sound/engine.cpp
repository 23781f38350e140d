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

void start_sound(const Levels& levels) {
    std::lock_guard g(lock());
    controls().levels = levels;
}

void set_music_mode(std::uint8_t mode) {
    std::lock_guard g(lock());
    ++controls().music_mode_calls;
    if (mode < kKeepMusicMode) controls().music_mode = mode;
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
    return controls();
}

}  // namespace sound
