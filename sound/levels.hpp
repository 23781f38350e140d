#pragma once
// The sound levels the preferences hold and the engine applies.
#include <cstdint>

namespace sound {

// What plays while another program's window is in front.
enum class Background : std::uint8_t { Play, Duck, Mute };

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

}  // namespace sound
