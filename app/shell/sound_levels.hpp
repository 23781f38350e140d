#pragma once
// The saved sound preferences as the sound engine takes them.
#include "app/shell/state.hpp"
#include "sound/cues.hpp"

namespace shell {

sound::SoundLevels engine_levels(const Levels& l);

}  // namespace shell
