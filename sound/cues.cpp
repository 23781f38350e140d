/*
 * Forwards sound requests to one shared engine pointer, which each call loads once, so the null
 * check and the use see the same engine.
 */
#include "sound/cues.hpp"

#include <atomic>

namespace sound {

namespace {
std::atomic<CueEngine*> g_engine{nullptr};
}

void install_cue_engine(CueEngine* engine) { g_engine.store(engine); }

void play_cue(Cue cue) {
    if (CueEngine* engine = g_engine.load()) engine->play(cue);
}

void apply_levels(const SoundLevels& levels) {
    if (CueEngine* engine = g_engine.load()) engine->set_levels(levels);
}

namespace {
std::atomic<std::uint8_t> g_music_mode{0};
}  // namespace

void set_music_mode(std::uint8_t mode) {
    // Only 0 to 3 is remembered, but the engine gets any value: 4 reaches it while
    // last_music_mode() keeps its answer.
    if (mode < 4) g_music_mode.store(mode);
    if (CueEngine* engine = g_engine.load()) engine->set_music_mode(mode);
}

std::uint8_t last_music_mode() { return g_music_mode.load(); }

void preview_sound(std::uint8_t id) {
    if (CueEngine* engine = g_engine.load()) engine->command(std::uint32_t{id} * 256 + kPreviewCommand);
}

void stop_preview() {
    if (CueEngine* engine = g_engine.load()) engine->command(kStopPreviewCommand);
}

}  // namespace sound
