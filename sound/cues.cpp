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

}  // namespace sound
