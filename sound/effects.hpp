#pragma once
// The synthesised effects: constant recipes played by two tone voices, and four noise effects
// (spray, burst, sweep, boom). The oscillators here serve the music as well. Everything is single
// precision in a fixed order of operations, so the same cues give the same samples.
#include <cstdint>
#include <span>

namespace sound {

// Oscillators. Phase p in [0, 1), increment d in cycles per sample.
float poly_blep(float t, float d);
float pulse_wave(float p, float d, float duty);
float saw_wave(float p, float d);
float table_wave(const std::uint8_t* table, float p);
// Phase increment of MIDI note n, clamped to [0, 0.45].
float note_increment(float note, float rate);
// xorshift32 and the noise sample drawn from it, in [-1, 1).
std::uint32_t xorshift32(std::uint32_t x);
float noise_sample(std::uint32_t x);
// One clock of the 15-bit noise register; short mode also feeds bit 6.
std::uint16_t clock_noise_register(std::uint16_t r, bool short_mode);

// The six four-bit wavetables, 1-based as the recipes and decks name them.
const std::uint8_t* wavetable(int n);

// A trapezoidal state-variable filter.
struct Svf {
    float a1 = 0, a2 = 0, a3 = 0, k = 0;
    float s1 = 0, s2 = 0;
    void tune(float cutoff, float rate);  // cutoff clamped to [20 Hz, 0.45 × rate]
    float band(float x);
    float low(float x);
};

struct EffectRecipe {
    std::uint8_t wave;  // 0 pulse, 1 wavetable, 2 noise register
    std::uint8_t short_noise;
    float duty;
    const std::uint8_t* table;
    std::int8_t steps[4];  // semitones above the base; -128 rests
    std::uint8_t step_count;
    float step_s, glide, decay_s, length_s, click, noise_mix, level, pan, reverb, delay_s;
    std::uint8_t quantise;  // 0 none, 1 half step, 2 beat
    std::uint8_t base_note, priority;
};
inline constexpr std::int8_t kRest = -128;

// The recipe of cue kind 1, 5–8 or 11–13 (kind 7 by its judgement), or of tool voice 0–16;
// none for the inline noise effects and anything out of range.
const EffectRecipe* kind_recipe(std::uint8_t kind, std::uint8_t sub);
const EffectRecipe* voice_recipe(std::uint8_t voice);

struct ToneVoice {
    const EffectRecipe* recipe = nullptr;
    float left = 0, right = 0;
    std::uint32_t noise = 0x9e3779b9u;
    std::uint32_t samples = 0;
    float elapsed = 0;
    float increment = 0;
    float tone = 1, tone_decay = 0;
    float click = 0, click_decay = 0;
    float gain = 0;
    float phase = 0;
    float register_clock = 0, held = 1;
    std::uint16_t reg = 0x7FFF;
    std::uint8_t short_mode = 0, resting = 0;
};

struct EffectSlot {
    enum Kind : std::int32_t { Free = -2, Recipe = -1, Burst = 0, Sweep = 1, Boom = 2 };
    std::int32_t kind = Free;
    float params[4] = {0, 0, 0, 0};
    float level = 0;
    const EffectRecipe* recipe = nullptr;
    std::uint64_t start = 0, interval = 0;
    std::uint32_t repeats = 0;
    float gain = 1, pan = 0;
};

// Starting a recipe on one of the two voices, by priority.
void start_voice(ToneVoice (&voices)[2], const EffectRecipe& recipe, float gain, float pan, float rate);
void voice_block(ToneVoice& v, float rate);  // the step's pitch, once per block
struct VoiceOut {
    float left = 0, right = 0, send = 0;
};
VoiceOut voice_frame(ToneVoice& v, float rate);

struct NoiseEffects {
    std::uint32_t noise = 0x5EEDF00Du;
    float spray_target = 0, spray_level = 0, spray_smooth = 0;
    Svf spray_filter;
    float burst_level = 0, burst_decay = 0, burst_lp = 0, burst_coeff = 0;
    bool sweep_on = false;
    float sweep_length = 0, sweep_f[3] = {0, 0, 0}, sweep_level = 0, sweep_elapsed = 0, sweep_amp = 0;
    Svf sweep_filter;
    bool boom_on = false;
    float boom_start = 0, boom_end = 0, boom_decay = 0, boom_level = 0, boom_elapsed = 0, boom_phase = 0,
          boom_increment = 0;

    void init(float rate);
    void block(float rate);
    // The spray value and the summed burst, sweep and boom, from one shared noise draw.
    void frame(float& spray, float& noise_value);
};

}  // namespace sound
