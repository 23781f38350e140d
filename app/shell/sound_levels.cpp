/*
 * Copies the saved sound levels into the engine's own struct; background is cast by number, so
 * both enums must keep the same order.
 */
#include "app/shell/sound_levels.hpp"

namespace shell {

sound::Levels engine_levels(const Levels& l) {
    sound::Levels out;
    out.master = l.master;
    out.music = l.music;
    out.sfx = l.sfx;
    out.background = static_cast<sound::Background>(l.background);
    out.mute = l.mute;
    out.music_on = l.music_on;
    out.sfx_on = l.sfx_on;
    return out;
}

}  // namespace shell
