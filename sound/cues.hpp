#pragma once
// Sound cues: 32 bits, the kind in the low byte, a sub-id in the next, the voice in the upper
// half. Senders only name the cue; the installed engine decides whether and when it is heard.
// The settings hand the same engine their levels, the music mode and preview commands.
//
//     sound::play_cue(sound::kBeeTookOff);
#include <cstdint>

namespace sound {

using Cue = std::uint32_t;

inline constexpr Cue kBeeTookOff = 11;
inline constexpr Cue kBeeReturned = 12;
inline constexpr Cue kBeeEnded = 13;  // lost, or ended without returning

// Commands for the audio thread: a preview of music n is n × 256 + 15; 16 stops the preview.
inline constexpr std::uint32_t kPreviewCommand = 15;
inline constexpr std::uint32_t kStopPreviewCommand = 16;

enum class BackgroundMode : std::uint8_t { Play, Duck, Mute };

struct SoundLevels {
    float master = 0.6f;
    float music = 0.7f;
    float sfx = 0.8f;
    BackgroundMode background = BackgroundMode::Duck;
    bool mute = false;
    bool music_on = true;
    bool sfx_on = true;
};

class CueEngine {
public:
    virtual ~CueEngine() = default;
    virtual void play(Cue cue) = 0;
    // The engine drops what it cannot take (not running, ring full).
    virtual void set_levels(const SoundLevels&) {}
    virtual void set_music_mode(std::uint8_t) {}
    virtual void command(std::uint32_t) {}
};

// The engine that hears every cue from now on; null drops them. The caller keeps it alive
// until it installs another.
void install_cue_engine(CueEngine* engine);
void play_cue(Cue cue);

// Each goes to the installed engine; nothing happens without one.
void apply_levels(const SoundLevels& levels);
// 0 to 3; 4 leaves the mode as it is.
void set_music_mode(std::uint8_t mode);
std::uint8_t last_music_mode();
void preview_sound(std::uint8_t id);
void stop_preview();

}  // namespace sound
