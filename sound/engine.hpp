#pragma once
// The sound engine: the one object through which the program makes sound. The UI thread calls the
// free functions; each takes the engine's lock, decides (for a cue) whether it is heard, and hands
// the render function what it needs through the shared control block and cue ring. They never
// report failure: before `start_sound` they do nothing.
//
//     sound::start_sound(levels);
//     sound::set_sound_scene(sound::Scene::GameView);
//     sound::play_cue(sound::tool_hit_cue(voice, count, repeat));
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "sound/cue.hpp"
#include "sound/shared.hpp"

namespace sound {

enum class Background : std::uint8_t { Play, Duck, Mute };  // while another application is in front

struct Levels {
    float master = 0.6f;
    float music = 0.7f;
    float sfx = 0.8f;
    Background background = Background::Duck;
    bool mute = false;
    bool music_on = true;
    bool sfx_on = true;
};

enum class Scene : std::uint8_t { None = 0, GameView = 1, Bees = 2 };

class SoundEngine {
public:
    // `wake` tells the audio thread that there is something to play; empty when there is none.
    SoundEngine(const base::Clock& clock, std::function<void()> wake);
    SoundEngine(const SoundEngine&) = delete;
    SoundEngine& operator=(const SoundEngine&) = delete;

    void play_cue(Cue cue);
    void set_music_mode(std::uint8_t mode);
    void set_sound_scene(std::uint8_t scene);
    void set_window_focus(bool focused);
    void set_activity_level(float level);
    void set_effect_level(float level);
    void preview_sound(std::uint8_t deck);
    void preview_tool_hits();
    void apply_levels(const Levels& levels);
    // Asks the audio thread to look for the output device (opening nothing) unless a stream runs;
    // whether it was asked.
    bool check_output();
    OutputState output_state() const;
    // How often the audio thread has looked for the device; a look asked for ends with a change.
    std::uint32_t output_looks() const;

    const std::shared_ptr<SoundControl>& control() const { return control_; }
    const std::shared_ptr<CueRing>& ring() const { return ring_; }
    Levels levels() const;
    bool focused() const;
    float budget() const;
    // The time of the voice's last accepted cue (steady nanoseconds), none before the first.
    std::optional<std::uint64_t> voice_time(std::uint8_t voice) const;
    bool broken() const;

private:
    template <class F>
    void locked(F&& f) noexcept;
    void push_command(Cue cue);
    void recompute_levels();
    bool audible() const;
    void wake_audio();

    const base::Clock& clock_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    bool broken_ = false;
    std::optional<std::uint64_t> last_refill_;
    std::array<std::optional<std::uint64_t>, 32> voice_times_{};
    std::optional<std::uint64_t> last_ping_;
    float budget_ = 5.0f;
    Levels levels_;
    std::shared_ptr<SoundControl> control_;
    std::shared_ptr<CueRing> ring_;
    std::optional<CueWriter> writer_;
    bool focused_ = true;
};

class OutputBackend;

// Makes the process-wide engine and its audio thread `bees-sound` on the default output device
// (or on `backend`). A second call only applies the levels.
void start_sound(const Levels& levels);
void start_sound(const Levels& levels, std::unique_ptr<OutputBackend> backend);
// At quit: the audio thread closes its stream and ends, waited for at most half a second. The
// engine stays, and takes and drops cues as before.
void stop_sound();
// Makes `engine` the process-wide one (null: none); the caller keeps it alive meanwhile.
void install_engine(SoundEngine* engine);
SoundEngine* current_engine();

// Each forwards to the process-wide engine; nothing happens without one.
void play_cue(Cue cue);
void set_music_mode(std::uint8_t mode);  // 0 to 3; 4 changes nothing
void set_sound_scene(Scene scene);
void set_window_focus(bool active);
void set_activity_level(float level);
void set_effect_level(float level);
void preview_sound(std::uint8_t deck);
void preview_tool_hits();
void apply_levels(const Levels& levels);
bool check_output();
// What the audio thread last found of the output device; Unknown without an engine or before it
// looked.
OutputState output_state();
std::uint32_t output_looks();

}  // namespace sound
