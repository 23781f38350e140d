#pragma once
// The render callback: drains the cue ring, runs the effects in blocks of 32 frames, mixes them
// through a ping-pong delay, a stereo reverb and a soft clipper, and writes interleaved floats for
// any channel count. It takes no lock, allocates nothing and makes no system call; the same cues
// at the same sample times give the same samples.
//
//     auto state = sound::make_render_state(48000, engine.control(), engine.ring());
//     sound::render_audio(*state, buffer, floats, channels);
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "sound/shared.hpp"

namespace sound {

struct DelayLine {
    std::vector<float> buf;
    std::size_t pos = 0;
    float lp = 0;
};

struct ReverbLine {
    std::vector<float> buf;
    std::size_t pos = 0;
    float damp = 0;
};

struct RenderState {
    bool tour_running = false;
    std::uint32_t tour_index = 0;
    std::uint64_t tour_next = 0;

    DelayLine delay[2];
    std::size_t delay_length = 0;
    float delay_coeff = 0;
    ReverbLine combs[2][4];
    ReverbLine allpasses[2][2];

    EffectSlot slots[16];
    ToneVoice voices[2];
    NoiseEffects noise;

    // The decks, their transitions, the layers and the preview; the music's origin and step.
    Music music;

    std::shared_ptr<SoundControl> control;
    std::optional<CueReader> reader;

    std::uint64_t clock = 0;
    double step = 0;

    std::uint64_t idle = 0;
    float music_level = 0, effects_level = 0, master_level = 0, level_coeff = 0;
    std::uint64_t effect_changed_at = 0;
    std::uint64_t quiet = 0;
    float rate = 0;
    float intensity = 0;
    float music_target = 0, effects_target = 0, output_target = 0;
    std::uint32_t seen_effect_counter = 0;
    float effect_pulse = 0;
    float peak = 0;
    std::uint8_t previous_scene = 0;
};

// None for a rate outside 45 Hz to 768 kHz (every buffer is sized from it) or while another
// render state holds the ring's reading end.
std::unique_ptr<RenderState> make_render_state(float rate, std::shared_ptr<SoundControl> control,
                                               std::shared_ptr<CueRing> ring);

// Bends values beyond ±0.8 smoothly so that none passes ±1.
float soft_clip(float x);

// `floats` interleaved samples of `channels` channels (0 counts as 1); floats past the last whole
// frame are set to 0.
void render_audio(RenderState& s, float* out, std::size_t floats, std::size_t channels);

}  // namespace sound
