#include "app/shell/sound_levels.hpp"

namespace shell {

sound::SoundLevels engine_levels(const Levels& l) {
    sound::SoundLevels out;
    out.master = l.master;
    out.music = l.music;
    out.sfx = l.sfx;
    out.background = static_cast<sound::BackgroundMode>(l.background);
    out.mute = l.mute;
    out.music_on = l.music_on;
    out.sfx_on = l.sfx_on;
    return out;
}

}  // namespace shell
