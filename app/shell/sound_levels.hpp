#pragma once
// The saved sound preferences as the sound engine takes them.
#include "app/shell/state.hpp"
#include "sound/engine.hpp"

namespace shell {

sound::Levels engine_levels(const Levels& l);

}  // namespace shell
