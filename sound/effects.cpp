/*
 * Synthesises short effects sample by sample from constant recipes, beside a set of effects made
 * from filtered noise. A recipe is looked up by cue kind or tool voice, start_voice() binds it to
 * one of two slots, voice_block() sets the pitch of the current step and voice_frame() renders
 * stereo frames until the recipe's length frees the slot. NoiseEffects needs init() first, then
 * one block() for every 32 calls of frame(). Pitches travel as phase increments, in cycles per
 * sample.
 */
#include "sound/effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound {
namespace {

// Each row is one cycle of 32 levels from 0 to 15; table_wave() maps 0 to -1 and 15 to 1.
constexpr std::uint8_t kTables[6][32] = {
    {8, 9, 10, 12, 13, 14, 14, 15, 15, 15, 14, 14, 13, 12, 10, 9, 7, 6, 5, 3, 2, 1, 1, 0, 0, 0, 1, 1, 2, 3, 5, 6},
    {8, 12, 15, 14, 11, 9, 10, 12, 13, 11, 8, 6, 7, 9, 9, 7, 4, 2, 3, 5, 6, 4, 1, 0, 1, 4, 6, 5, 3, 2, 4, 6},
    {15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0},
    {8, 9, 10, 11, 12, 13, 14, 15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7},
    {8, 11, 13, 15, 15, 15, 15, 15, 15, 15, 15, 15, 13, 11, 8, 6, 4, 3, 2, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7},
    {8, 13, 15, 15, 14, 13, 13, 13, 13, 13, 13, 14, 15, 15, 13, 8, 7, 2, 0, 0, 1, 2, 2, 2, 2, 2, 2, 1, 0, 0, 2, 7},
};

constexpr const std::uint8_t* T1 = kTables[0];
constexpr const std::uint8_t* T2 = kTables[1];
constexpr const std::uint8_t* T3 = kTables[2];

// Steps are semitone offsets from the base note: {0, 5} on base 88 at 0.03 s plays note 88, then
// 93 from 30 ms on. As the recipes are compile-time constants, a step list too long for the array
// fails to build.
constexpr EffectRecipe pulse(float duty, std::initializer_list<int> steps, float step_s, float glide, float decay,
                             float length, float click, float mix, float level, float pan, float reverb, float delay,
                             std::uint8_t quantise, std::uint8_t base, std::uint8_t priority) {
    EffectRecipe r{0, 0, duty, nullptr, {0, 0, 0, 0}, 0, step_s, glide, decay, length, click, mix, level, pan,
                   reverb, delay, quantise, base, priority};
    for (int s : steps) r.steps[r.step_count++] = static_cast<std::int8_t>(s);
    return r;
}

constexpr EffectRecipe table(const std::uint8_t* t, std::initializer_list<int> steps, float step_s, float glide,
                             float decay, float length, float click, float mix, float level, float pan, float reverb,
                             float delay, std::uint8_t quantise, std::uint8_t base, std::uint8_t priority) {
    EffectRecipe r = pulse(0, steps, step_s, glide, decay, length, click, mix, level, pan, reverb, delay, quantise,
                           base, priority);
    r.wave = 1;
    r.table = t;
    return r;
}

constexpr int R = kRest;

// Cue kinds 1, 5, 6, 7 (PERFECT, GREAT, other), 8, 11, 12, 13.
constexpr EffectRecipe kKind1 = table(T1, {0, 3, 5}, 0.03f, 0, 0.06f, 0.14f, 0, 0, 0.18f, 0, 0.5f, 0, 1, 88, 0);
constexpr EffectRecipe kKind5 = table(T2, {0, 5}, 0.03f, 0, 0.05f, 0.12f, 0.2f, 0, 0.35f, 0, 0.15f, 0.17f, 1, 88, 1);
constexpr EffectRecipe kKind6 = pulse(0.5f, {0, 3, 7, 12}, 0.09f, 0, 0.3f, 0.6f, 0, 0, 0.55f, 0, 0.35f, 0, 2, 69, 3);
constexpr EffectRecipe kKind7[3] = {
    pulse(0.25f, {0, 3, 7, 12}, 0.03f, 0, 0.12f, 0.3f, 0, 0, 0.45f, 0, 0.35f, 0.06f, 1, 81, 2),
    pulse(0.25f, {0, 7}, 0.035f, 0, 0.09f, 0.2f, 0, 0, 0.4f, 0, 0.15f, 0.06f, 1, 81, 2),
    pulse(0.25f, {0}, 0, 0, 0.07f, 0.12f, 0, 0, 0.3f, 0, 0.15f, 0.06f, 1, 76, 1),
};
constexpr EffectRecipe kKind8 = pulse(0.5f, {0}, 0, -28, 0.25f, 0.4f, 0, 0.05f, 0.45f, 0, 0.15f, 0, 0, 69, 3);
constexpr EffectRecipe kKind11 = pulse(0.25f, {0, 7, 12}, 0.05f, 8, 0.15f, 0.3f, 0, 0.08f, 0.45f, 0, 0.3f, 0, 1, 69, 2);
constexpr EffectRecipe kKind12 = table(T1, {0, -7}, 0.09f, 0, 0.2f, 0.4f, 0, 0, 0.4f, 0, 0.4f, 0, 1, 76, 2);
constexpr EffectRecipe kKind13 = pulse(0.125f, {0, -2, -3}, 0.12f, 0, 0.25f, 0.5f, 0, 0, 0.4f, 0, 0.4f, 0, 1, 67, 2);

constexpr EffectRecipe noise_voice() {
    EffectRecipe r = pulse(0, {0}, 0, 30, 0.05f, 0.09f, 0, 0, 0.3f, 0.15f, 0.15f, 0, 1, 81, 2);
    r.wave = 2;
    r.short_noise = 1;
    return r;
}

constexpr EffectRecipe kVoices[17] = {
    pulse(0.125f, {0, 5}, 0.035f, 0, 0.06f, 0.12f, 0.1f, 0, 0.5f, -0.15f, 0.15f, 0, 1, 76, 2),
    pulse(0.25f, {0, -3}, 0.03f, -6, 0.07f, 0.14f, 0.35f, 0.12f, 0.55f, 0.1f, 0.15f, 0, 1, 84, 2),
    pulse(0.5f, {0, 12, 7}, 0.04f, 0, 0.12f, 0.22f, 0.4f, 0.05f, 0.6f, 0, 0.25f, 0, 1, 69, 2),
    pulse(0.5f, {0}, 0, -24, 0.06f, 0.12f, 0.6f, 0, 0.65f, 0, 0.15f, 0, 1, 52, 2),
    noise_voice(),
    pulse(0.25f, {0, 2, 5, 7}, 0.022f, 0, 0.08f, 0.14f, 0, 0, 0.45f, -0.2f, 0.15f, 0, 1, 74, 2),
    table(T3, {0, 12, 19}, 0.05f, 2, 0.16f, 0.3f, 0.3f, 0, 0.55f, 0, 0.3f, 0, 1, 57, 2),
    pulse(0.5f, {0, -3}, 0.05f, -4, 0.1f, 0.2f, 0, 0.25f, 0.5f, 0, 0.15f, 0, 1, 72, 2),
    pulse(0.5f, {0, R, 0}, 0.045f, 0, 0.05f, 0.2f, 0, 0, 0.45f, 0, 0.4f, 0, 1, 76, 2),
    pulse(0.125f, {0, 5}, 0.03f, 0, 0.05f, 0.1f, 0.2f, 0, 0.45f, 0, 0.15f, 0, 1, 79, 2),
    table(T2, {0, 7, 12}, 0.045f, 0, 0.18f, 0.32f, 0.55f, 0.08f, 0.6f, 0, 0.35f, 0, 1, 57, 2),
    pulse(0.25f, {0, 5, 9}, 0.04f, 0, 0.1f, 0.2f, 0, 0, 0.45f, 0, 0.3f, 0, 1, 79, 2),
    pulse(0.125f, {0, R, 5}, 0.04f, 4, 0.07f, 0.16f, 0, 0, 0.5f, 0.25f, 0.15f, 0, 1, 74, 2),
    table(T1, {0}, 0, -3, 0.16f, 0.3f, 0, 0, 0.35f, 0, 0.45f, 0, 1, 88, 2),
    table(T3, {0, 7}, 0.05f, -6, 0.08f, 0.16f, 0.4f, 0, 0.6f, 0, 0.15f, 0, 1, 57, 2),
    pulse(0.25f, {0, 7, 0, 7}, 0.015f, 0, 0.06f, 0.11f, 0, 0.1f, 0.4f, 0, 0.15f, 0, 1, 81, 2),
    pulse(0.5f, {0}, 0, 0, 0.05f, 0.08f, 0, 0, 0.35f, 0, 0.15f, 0, 1, 69, 2),
};

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

// Smooths a jump of 2 at phase 0 over one sample on either side, which reduces aliasing. With d =
// 0.1 it gives -0.25 at t = 0.05 and 0.25 at t = 0.95. A d of 0 enters neither branch, so nothing
// is divided by zero.
float poly_blep(float t, float d) {
    if (t < d) {
        const float x = t / d;
        return 2.0f * t / d - x * x - 1.0f;
    }
    if (t > 1.0f - d) {
        const float x = (t - 1.0f) / d;
        return x * x + 2.0f * (t - 1.0f) / d + 1.0f;
    }
    return 0.0f;
}

// q is the phase since the falling edge, where the second correction applies with the opposite
// sign. The last term removes the wave's mean: a duty of 0.25 averages -0.5, which leaves levels
// of 1.5 and -0.5.
float pulse_wave(float p, float d, float duty) {
    float q = p - duty;
    if (q < 0.0f) q += 1.0f;
    return (p < duty ? 1.0f : -1.0f) + poly_blep(p, d) - poly_blep(q, d) - (2.0f * duty - 1.0f);
}

float saw_wave(float p, float d) { return 2.0f * p - 1.0f - poly_blep(p, d); }

float table_wave(const std::uint8_t* t, float p) {
    const int i = std::min(static_cast<int>(std::floor(32.0f * p)), 31);
    return static_cast<float>(t[std::max(i, 0)]) / 7.5f - 1.0f;
}

// Note 69 is 440 Hz, about 0.00917 cycles per sample at 48000 Hz. The cap of 0.45 stays below half
// the sample rate and lets voice_frame() wrap the phase with a single subtraction.
float note_increment(float note, float rate) {
    const float f = 440.0f * std::exp2((note - 69.0f) / 12.0f) / rate;
    return std::clamp(f, 0.0f, 0.45f);
}

// Zero maps to zero, so the state must start non-zero or the noise stays at a constant -1.
std::uint32_t xorshift32(std::uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

float noise_sample(std::uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 8388608.0f) - 1.0f; }

// A 15-bit shift register fed by bit 0 XOR bit 1 at bit 14, and in short mode also at bit 6, which
// shortens the loop to 127 steps. From 1 the next value is 0x4000, or 0x4040 in short mode; 0
// never leaves 0.
std::uint16_t clock_noise_register(std::uint16_t r, bool short_mode) {
    const unsigned b = (r ^ (r >> 1)) & 1u;
    unsigned n = (r >> 1) | (b << 14);
    if (short_mode) n = (n & ~(1u << 6)) | (b << 6);
    return static_cast<std::uint16_t>(n);
}

const std::uint8_t* wavetable(int n) { return n >= 1 && n <= 6 ? kTables[n - 1] : kTables[0]; }

// k must be set before this, since a1 is derived from it. The cutoff cap keeps the tangent's
// argument below pi / 2, where it would blow up. The states s1 and s2 are left alone, so a running
// filter can be retuned without a reset.
void Svf::tune(float cutoff, float rate) {
    const float c = std::clamp(cutoff, 20.0f, 0.45f * rate);
    const float g = std::tan(kPi * c / rate);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// Steps the filter by one sample just as low() does, so calling both for the same sample would
// advance it twice.
float Svf::band(float x) {
    const float t = x - s2;
    const float bp = a1 * s1 + a2 * t;
    const float lp = s2 + a2 * s1 + a3 * t;
    s1 = 2.0f * bp - s1;
    s2 = 2.0f * lp - s2;
    return bp;
}

float Svf::low(float x) {
    const float t = x - s2;
    const float bp = a1 * s1 + a2 * t;
    const float lp = s2 + a2 * s1 + a3 * t;
    s1 = 2.0f * bp - s1;
    s2 = 2.0f * lp - s2;
    return lp;
}

const EffectRecipe* kind_recipe(std::uint8_t kind, std::uint8_t sub) {
    switch (kind) {
        case 1: return &kKind1;
        case 5: return &kKind5;
        case 6: return &kKind6;
        case 7: return &kKind7[std::min<std::uint8_t>(sub, 2)];
        case 8: return &kKind8;
        case 11: return &kKind11;
        case 12: return &kKind12;
        case 13: return &kKind13;
        default: return nullptr;
    }
}

const EffectRecipe* voice_recipe(std::uint8_t voice) { return voice <= 16 ? &kVoices[voice] : nullptr; }

// The pitch set here holds until the next call. With step_s = 0.03, an elapsed 0.07 s selects step
// 2; past the list the last step holds. Glide counts from the voice's start, not the step's: base
// 69 at -28 semitones per second reaches 62 after 0.25 s.
void voice_block(ToneVoice& v, float rate) {
    const EffectRecipe& r = *v.recipe;
    int step = 0;
    if (r.step_s > 0.0f) step = static_cast<int>(std::floor(v.elapsed / r.step_s));
    step = std::clamp(step, 0, r.step_count - 1);
    if (r.steps[step] == kRest) {
        v.resting = 1;
        return;
    }
    v.resting = 0;
    const float note = static_cast<float>(r.steps[step]) + static_cast<float>(r.base_note) + r.glide * v.elapsed;
    v.increment = note_increment(std::clamp(note, 12.0f, 132.0f), rate);
}

// A slot without a recipe is free. With both taken, only a voice of equal or lower priority is
// replaced, the quieter one if both qualify; otherwise the new sound is dropped, as a priority 0
// effect is against two priority 2 voices. The slot keeps a pointer to the recipe, which must
// outlive the voice.
void start_voice(ToneVoice (&voices)[2], const EffectRecipe& recipe, float gain, float pan, float rate) {
    ToneVoice* v = nullptr;
    if (!voices[0].recipe) v = &voices[0];
    else if (!voices[1].recipe) v = &voices[1];
    else {
        const bool a = voices[0].recipe->priority <= recipe.priority;
        const bool b = voices[1].recipe->priority <= recipe.priority;
        if (a && b) v = voices[1].tone * voices[1].gain < voices[0].tone * voices[0].gain ? &voices[1] : &voices[0];
        else if (a) v = &voices[0];
        else if (b) v = &voices[1];
        else return;
    }
    v->recipe = &recipe;
    v->samples = 0;
    v->elapsed = 0;
    v->tone = 1;
    // Per-sample factor that brings the tone to 1/e after decay_s; the floor of one sample avoids
    // dividing by zero.
    v->tone_decay = std::exp(-1.0f / std::max(recipe.decay_s * rate, 1.0f));
    v->click = recipe.click;
    v->gain = gain;
    // Equal-power panning: a sum of 0 gives pi / 4 and about 0.707 on both sides, -1 gives left
    // only.
    const float theta = (std::clamp(pan + recipe.pan, -1.0f, 1.0f) + 1.0f) * kPi / 4.0f;
    v->left = std::cos(theta);
    v->right = std::sin(theta);
    v->short_mode = recipe.short_noise;
    voice_block(*v, rate);
}

VoiceOut voice_frame(ToneVoice& v, float rate) {
    if (!v.recipe) return {};
    const EffectRecipe& r = *v.recipe;
    v.samples += 1;
    const float t = static_cast<float>(v.samples) / rate;
    v.elapsed = t;
    if (t >= r.length_s) {
        v.recipe = nullptr;
        return {};
    }
    v.noise = xorshift32(v.noise);
    const float n = noise_sample(v.noise);
    float w = 0.0f;
    if (!v.resting) {
        const float d = v.increment;
        switch (r.wave) {
            case 0: w = pulse_wave(v.phase, d, r.duty); break;
            case 1: w = table_wave(r.table, v.phase); break;
            default:
                // The register runs at 32 clocks per cycle, capped at one per sample so that one
                // subtraction is enough.
                v.register_clock += std::min(32.0f * d, 1.0f);
                if (v.register_clock >= 1.0f) {
                    v.register_clock -= 1.0f;
                    v.reg = clock_noise_register(v.reg, v.short_mode != 0);
                    v.held = (v.reg & 1u) ? -1.0f : 1.0f;
                }
                w = v.held;
                break;
        }
        v.phase += d;
        if (v.phase >= 1.0f) v.phase -= 1.0f;
    }
    // The click decays apart from the tone and, like the mixed-in noise, is still heard during a
    // rest. Linear ramps of 1.5 ms at the start and 5 ms at the end keep the edges from popping.
    const float sample = (n * v.click + (r.noise_mix * n + (1.0f - r.noise_mix) * w) * v.tone) *
                         std::min(t / 0.0015f, 1.0f) * std::min((r.length_s - t) / 0.005f, 1.0f) * v.gain * r.level;
    v.tone *= v.tone_decay;
    v.click *= v.click_decay;
    return {sample * v.left, sample * v.right, sample * r.reverb};
}

void NoiseEffects::init(float rate) {
    spray_smooth = std::exp(-1.0f / std::max(0.12f * rate, 1.0f));
    spray_filter.k = 0.8333333f;
    spray_filter.tune(std::min(5200.0f, 0.45f * rate), rate);
    burst_decay = std::exp(-1.0f / std::max(0.003f * rate, 1.0f));
    burst_coeff = 1.0f - std::exp(-2.0f * kPi * std::clamp(2500.0f, 20.0f, 0.45f * rate) / rate);
    sweep_filter.k = 0.6666667f;
    sweep_filter.tune(2000.0f, rate);
}

// Each call stands for 32 frames; any other spacing would change the speed of the sweep and the
// boom.
void NoiseEffects::block(float rate) {
    if (sweep_on) {
        sweep_elapsed += 32.0f / rate;
        const float x = sweep_elapsed / sweep_length;
        if (!(x < 1.0f)) {
            sweep_on = false;
            sweep_amp = 0;
        } else {
            // Interpolates by ratio, so pitch moves evenly in octaves: from 400 to 1600 Hz, x =
            // 0.25 gives 800 Hz. The frequencies must be above zero.
            const float f = x < 0.5f ? sweep_f[0] * std::pow(sweep_f[1] / sweep_f[0], 2.0f * x)
                                     : sweep_f[1] * std::pow(sweep_f[2] / sweep_f[1], 2.0f * x - 1.0f);
            sweep_filter.tune(std::clamp(f, 20.0f, 0.45f * rate), rate);
            sweep_amp = sweep_level * std::sin(kPi * x);
        }
    }
    if (boom_on) {
        boom_elapsed += 32.0f / rate;
        if (boom_elapsed > 6.0f * boom_decay) {
            boom_on = false;
        } else {
            // The pitch falls twice as fast as the volume: from 120 to 40 Hz with a decay of 0.4
            // s, it is about 69 Hz after 0.2 s.
            const float f = (boom_start - boom_end) * std::exp(-boom_elapsed / (0.5f * boom_decay)) + boom_end;
            boom_increment = f / rate;
        }
    }
}

void NoiseEffects::frame(float& spray, float& noise_value) {
    noise = xorshift32(noise);
    const float n = noise_sample(noise);
    spray_level = spray_target + (spray_level - spray_target) * spray_smooth;
    spray = spray_level > 0.00001f ? spray_level * spray_filter.band(n) * 0.06f : 0.0f;
    float burst = 0.0f;
    if (burst_level > 0.0001f) {
        burst_lp += (n - burst_lp) * burst_coeff;
        // Subtracting the low-passed noise leaves its highs, which makes the burst bright.
        burst = (n - burst_lp) * burst_level;
        burst_level *= burst_decay;
    }
    const float sweep = sweep_amp > 0.0f ? sweep_amp * sweep_filter.band(n) : 0.0f;
    float boom = 0.0f;
    if (boom_on) {
        boom_phase += boom_increment;
        if (boom_phase >= 1.0f) boom_phase -= 1.0f;
        // boom_elapsed moves only in block(), so the volume falls in steps of 32 frames.
        boom = std::sin(2.0f * kPi * boom_phase) * boom_level * std::exp(-boom_elapsed / boom_decay);
    }
    noise_value = burst + sweep + boom;
}

}  // namespace sound
