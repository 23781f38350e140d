#pragma once
// Sound cues: 32 bits, the kind in the low byte, a sub-id in the next, the voice in the upper
// half. Senders only name the cue; the installed engine decides whether and when it is heard.
//
//     sound::play_cue(sound::kBeeTookOff);
#include <cstdint>

namespace sound {

using Cue = std::uint32_t;

inline constexpr Cue kBeeTookOff = 11;
inline constexpr Cue kBeeReturned = 12;
inline constexpr Cue kBeeEnded = 13;  // lost, or ended without returning

class CueEngine {
public:
    virtual ~CueEngine() = default;
    virtual void play(Cue cue) = 0;
};

// The engine that hears every cue from now on; null drops them. The caller keeps it alive
// until it installs another.
void install_cue_engine(CueEngine* engine);
void play_cue(Cue cue);

}  // namespace sound
