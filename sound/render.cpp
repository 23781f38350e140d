/*
 * Turns cues and shared levels into interleaved samples. render_audio cuts a buffer into blocks;
 * in each, cues become timed slots, levels are read, the music advances, due slots start voices or
 * noise, and only then are the frames mixed, so a cue can sound in the block that drained it. All
 * of it works on one RenderState, whose clock counts rendered frames and times the slots, the tour
 * and the music. Control steps thus see the time at the start of a block, the mixing loop the time
 * of each frame. make_render_state sizes the buffers beforehand.
 */
#include "sound/render.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sound {
namespace {

constexpr std::size_t kBlock = 32;
// Caps the work per block; what is left waits in the ring, so a full ring of 512 takes 8 blocks to
// empty.
constexpr std::size_t kCueDrain = 64;
constexpr float kPi = std::numbers::pi_v<float>;

struct TourEntry {
    std::uint8_t kind, sub, voice;
    std::uint32_t repeats;
};

// Entries start about 0.55 s apart: voices 0 to 16 first, then two repeat patterns, then the other
// kinds. The last of the 32 starts about 17 s in.
constexpr TourEntry kTour[32] = {
    {0, 0, 0, 0},  {0, 0, 1, 0},  {0, 0, 2, 0},  {0, 0, 3, 0},  {0, 0, 4, 0},  {0, 0, 5, 0},  {0, 0, 6, 0},
    {0, 0, 7, 0},  {0, 0, 8, 0},  {0, 0, 9, 0},  {0, 0, 10, 0}, {0, 0, 11, 0}, {0, 0, 12, 0}, {0, 0, 13, 0},
    {0, 0, 14, 0}, {0, 0, 15, 0}, {0, 0, 16, 0}, {0, 0, 1, 3},  {0, 0, 0, 8},  {1, 0, 0, 0},  {2, 0, 0, 0},
    {3, 0, 0, 0},  {4, 0, 0, 0},  {5, 0, 0, 0},  {6, 0, 0, 0},  {7, 0, 0, 0},  {7, 1, 0, 0},  {7, 2, 0, 0},
    {8, 0, 0, 0},  {9, 0, 0, 0},  {10, 0, 0, 0}, {11, 0, 0, 0},
};

// Flush-to-zero and denormals-are-zero while rendering: the decaying tails of the reverb, delay and
// filters would otherwise reach subnormals, which cost many times a normal sample on x86-64.
class DenormalGuard {
public:
#if defined(__SSE__)
    DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

// The 23 extra samples on the second channel make its tail differ from the first: base 1116 at 48
// kHz gives 1215 and 1240. The + 1 keeps a buffer from being empty, as 441 at 45 Hz comes to only
// 0.45.
std::size_t reverb_length(std::size_t base, int channel, double rate) {
    return static_cast<std::size_t>(std::floor(static_cast<double>(base + 23 * channel) * rate / 44100.0)) + 1;
}

std::uint64_t samples_of(double seconds, float rate) {
    return static_cast<std::uint64_t>(seconds * static_cast<double>(rate));
}

// The inline noise effects of the cue kinds without a recipe.
bool inline_effect(std::uint8_t kind, EffectSlot& slot) {
    auto sweep = [&](float length, float f0, float f1, float f2, float level) {
        slot.kind = EffectSlot::Sweep;
        slot.params[0] = length;
        slot.params[1] = f0;
        slot.params[2] = f1;
        slot.params[3] = f2;
        slot.level = level;
    };
    switch (kind) {
        case 2:
            slot.kind = EffectSlot::Burst;
            slot.params[0] = 0.25f;
            return true;
        case 3: sweep(0.16f, 2000, 6000, 4000, 0.25f); return true;
        case 4: sweep(0.08f, 3000, 8000, 5000, 0.22f); return true;
        case 9: sweep(0.35f, 800, 4500, 1200, 0.22f); return true;
        case 10:
            slot.kind = EffectSlot::Boom;
            slot.params[0] = 70;
            slot.params[1] = 45;
            slot.params[2] = 0.12f;
            slot.level = 0.5f;
            return true;
        default: return false;
    }
}

// Schedules one effect into the first free slot. A cue from the ring is quantised and delayed as its
// recipe says and panned by its sub id; a tour entry starts now, centred at full gain.
void start_effect(RenderState& s, std::uint8_t kind, std::uint8_t sub, std::uint8_t voice, std::uint32_t repeats,
                  bool from_cue) {
    EffectSlot* slot = nullptr;
    for (EffectSlot& e : s.slots)
        if (e.kind == EffectSlot::Free) {
            slot = &e;
            break;
        }
    if (!slot) return;
    EffectSlot next;
    const EffectRecipe* recipe = kind == 0 ? voice_recipe(voice) : kind_recipe(kind, sub);
    if (recipe) {
        next.kind = EffectSlot::Recipe;
        next.recipe = recipe;
    } else if (!inline_effect(kind, next)) {
        return;
    }
    next.repeats = 1;
    if (kind == 0) {
        // The step is 5625 frames at 48 kHz, so 2 or 3 repeats come 2812 frames apart, while 4 or
        // more become six hits 1406 apart.
        if (repeats >= 4) {
            next.repeats = 6;
            next.interval = static_cast<std::uint64_t>(s.step * 0.25);
        } else if (repeats >= 2) {
            next.repeats = repeats;
            next.interval = static_cast<std::uint64_t>(s.step * 0.5);
        }
        if (from_cue && sub != 0) {
            // Neighbouring ids land on opposite sides and each pair sits wider, then the pattern
            // starts over: 1 and 2 give -0.2 and 0.2, 3 and 4 give 0.3 either way, 5 and 6 give
            // 0.4, and 7 is back at -0.2.
            const float pan = static_cast<float>((((sub - 1) & 255) / 2) % 3) * 0.1f + 0.2f;
            next.pan = (sub & 1) ? -pan : pan;
            next.gain = 0.8f;
        }
    }
    next.start = s.clock;
    if (from_cue && recipe) {
        next.start = quantised_start(s.music, s.clock, recipe->quantise);
        next.start += static_cast<std::uint64_t>(recipe->delay_s * s.rate);
    }
    *slot = next;
}

void drain_cues(RenderState& s) {
    if (!s.reader) return;
    Cue cue = 0;
    // The count is tested first; the other way round, the cue popped at the limit would be lost.
    for (std::size_t i = 0; i < kCueDrain && s.reader->pop(cue); ++i) {
        const std::uint8_t kind = cue_kind(cue);
        if (kind <= 13) {
            // Nothing past the last tool voice is a voice.
            if (kind == 0 && cue_voice(cue) > 16) continue;
            // Reset before the attempt, so a cue counts as activity even if no slot is free or its
            // kind has no effect.
            s.idle = 0;
            start_effect(s, kind, cue_sub(cue), cue_voice(cue), cue_repeats(cue), true);
        } else if (kind == kActivityPing) {
            s.idle = 0;
        } else if (kind == kMusicPreview) {
            // The preview itself belongs to the music; it still counts as activity.
            if (cue_sub(cue) <= 4) s.idle = 0;
            start_preview(s.music, cue_sub(cue), s.clock);
        } else if (kind == kToolTour) {
            s.tour_running = true;
            s.tour_index = 0;
            s.tour_next = s.clock;
        }
    }
}

void read_control(RenderState& s, std::size_t frames) {
    const SoundControl& c = *s.control;
    const std::uint8_t raw_scene = c.scene.load(std::memory_order_relaxed);
    const std::uint8_t scene = raw_scene == 1 || raw_scene == 2 ? raw_scene : 0;
    if (s.previous_scene == 0 && scene != 0) s.idle = 0;
    s.previous_scene = scene;
    s.output_target = c.muted.load(std::memory_order_relaxed) ? 0.0f
                                                               : SoundControl::get(c.master) * SoundControl::get(c.background_factor);
    const bool preview = preview_active(s.music, s.clock);
    s.music_target = SoundControl::get(c.music) * music_level_factor(s.music, s.clock, s.idle);
    s.effects_target = SoundControl::get(c.sfx);
    // Any difference counts as a change, so the counter may wrap. Each change holds the pulse for
    // 0.25 s, 12000 frames at 48 kHz, in scene 1 and mode 0.
    const std::uint32_t counter = c.effect_counter.load(std::memory_order_relaxed);
    if (counter != s.seen_effect_counter) {
        s.seen_effect_counter = counter;
        s.effect_changed_at = s.clock;
    }
    const bool recent = s.clock - s.effect_changed_at < samples_of(0.25, s.rate);
    const std::uint8_t mode = c.music_mode.load(std::memory_order_relaxed) % 5;
    s.effect_pulse = scene == 1 && recent && mode == 0 ? SoundControl::get(c.effect_level) : 0.0f;
    // Saturates, because a wrapped count would look like fresh activity.
    s.idle = frames > UINT64_MAX - s.idle ? UINT64_MAX : s.idle + frames;
    const float dt = static_cast<float>(frames) / s.rate;
    const float target = preview ? 1.0f : SoundControl::get(c.activity);
    // Rises fast and falls slowly: on the way up it covers 63% of the distance in 0.5 s, on the
    // way down the same share takes 12 s. Taking dt from the frame count keeps this pace for
    // shorter blocks too.
    const float tau = target > s.intensity ? 0.5f : 12.0f;
    s.intensity += (target - s.intensity) * (1.0f - std::exp(-dt / tau));
}

void music_control(RenderState& s, std::size_t frames) {
    MusicInputs in;
    in.now = s.clock;
    in.frames = static_cast<std::uint32_t>(frames);
    in.scene = s.previous_scene;
    in.music_mode = s.control->music_mode.load(std::memory_order_relaxed);
    in.idle = s.idle;
    in.intensity = s.intensity;
    music_block(s.music, in);
}

void effects_control(RenderState& s) {
    if (s.tour_running && s.clock >= s.tour_next) {
        if (s.tour_index >= 32) {
            s.tour_running = false;
        } else {
            const TourEntry& e = kTour[s.tour_index++];
            start_effect(s, e.kind, e.sub, e.voice, e.repeats, false);
            s.idle = 0;
            s.tour_next = s.clock + samples_of(0.55, s.rate);
        }
    }
    for (EffectSlot& slot : s.slots) {
        if (slot.kind == EffectSlot::Free || slot.start > s.clock) continue;
        NoiseEffects& n = s.noise;
        switch (slot.kind) {
            case EffectSlot::Recipe: start_voice(s.voices, *slot.recipe, slot.gain, slot.pan, s.rate); break;
            // Bursts add up to a ceiling of 0.5: at full gain the second reaches it, and a third
            // adds nothing unless the level has fallen.
            case EffectSlot::Burst: n.burst_level = std::min(n.burst_level + slot.params[0] * slot.gain, 0.5f); break;
            case EffectSlot::Sweep:
                n.sweep_on = true;
                n.sweep_length = slot.params[0];
                n.sweep_f[0] = slot.params[1];
                n.sweep_f[1] = slot.params[2];
                n.sweep_f[2] = slot.params[3];
                n.sweep_level = slot.level;
                n.sweep_elapsed = 0;
                break;
            case EffectSlot::Boom:
                n.boom_on = true;
                n.boom_start = slot.params[0];
                n.boom_end = slot.params[1];
                n.boom_decay = slot.params[2];
                n.boom_level = slot.level;
                n.boom_elapsed = 0;
                n.boom_phase = 0;
                break;
        }
        if (--slot.repeats == 0) {
            slot = EffectSlot{};
        } else {
            // Steps from the planned start, not from the clock, so block rounding does not add up.
            // The sixth of six hits has 0.78^5, about 0.29, of the first one's gain.
            slot.start += slot.interval;
            slot.gain *= 0.78f;
        }
    }
    for (ToneVoice& v : s.voices)
        if (v.recipe) voice_block(v, s.rate);
    s.noise.spray_target = s.effect_pulse;
    s.noise.block(s.rate);
}

// Runs before the mixing, so peak holds the loudest sample of the previous block. After a full
// second below 0.0001, silence is still held back by what could sound later: a waiting slot, a
// running voice, the gap between tour entries.
void update_idle_silent(RenderState& s, std::size_t frames) {
    if (s.peak >= 0.0001f) s.quiet = 0;
    else s.quiet += frames;
    s.peak = 0;
    bool silent = s.quiet >= samples_of(1.0, s.rate);
    silent = silent && (!s.music.playing || s.music_target == 0 || s.output_target == 0);
    for (const ToneVoice& v : s.voices) silent = silent && !v.recipe;
    for (const EffectSlot& e : s.slots) silent = silent && e.kind == EffectSlot::Free;
    const NoiseEffects& n = s.noise;
    silent = silent && !n.sweep_on && !n.boom_on && s.effect_pulse == 0 && n.spray_level <= 0.00001f &&
             n.burst_level <= 0.0001f && !s.tour_running;
    s.control->idle_silent.store(silent ? 1 : 0, std::memory_order_relaxed);
}

float read_behind(const std::vector<float>& buf, std::size_t pos, std::size_t behind) {
    const std::size_t n = buf.size();
    // Needs a non-empty buffer. Adding n before subtracting keeps the unsigned index from
    // wrapping: n 10, pos 2, behind 5 reads cell 7.
    behind = std::min(behind, n - 1);
    return buf[(pos + n - behind) % n];
}

float reverb_channel(RenderState& s, int ch, float r) {
    float sum = 0;
    for (ReverbLine& c : s.combs[ch]) {
        const std::size_t n = c.buf.size();
        // This is the oldest cell and the next to be overwritten, so a sample comes back after n
        // frames and must be read before pos moves.
        const float read = read_behind(c.buf, c.pos, n - 1);
        c.damp = read * 0.7f + c.damp * 0.3f;
        c.pos = (c.pos + 1) % n;
        // The low-pass lets a steady signal through unchanged, so a turn through the loop keeps at
        // most 0.8 of it and the tail dies away.
        c.buf[c.pos] = c.damp * 0.8f + r;
        sum += read;
    }
    float x = sum;
    for (ReverbLine& a : s.allpasses[ch]) {
        const std::size_t n = a.buf.size();
        const float b = read_behind(a.buf, a.pos, n - 1);
        a.pos = (a.pos + 1) % n;
        a.buf[a.pos] = x + b * 0.5f;
        x = b - x;
    }
    return x;
}

void render_frames(RenderState& s, float* out, std::size_t frames, std::size_t channels) {
    for (std::size_t f = 0; f < frames; ++f) {
        MusicBuses music;
        music_frame(s.music, s.clock, music);
        const float music_delay = music.delay, music_reverb = music.reverb, music_left = music.left,
                    music_right = music.right;
        VoiceOut v;
        for (ToneVoice& tv : s.voices) {
            const VoiceOut o = voice_frame(tv, s.rate);
            v.left += o.left;
            v.right += o.right;
            v.send += o.send;
        }
        float spray = 0, noise = 0;
        s.noise.frame(spray, noise);
        s.music_level = s.music_target + (s.music_level - s.music_target) * s.level_coeff;
        s.effects_level = s.effects_target + (s.effects_level - s.effects_target) * s.level_coeff;
        s.master_level = s.output_target + (s.master_level - s.output_target) * s.level_coeff;
        const float m = s.music_level * 0.55f, e = s.effects_level, g = s.master_level;

        float d[2];
        for (int ch = 0; ch < 2; ++ch) {
            DelayLine& line = s.delay[ch];
            const float read = read_behind(line.buf, line.pos, s.delay_length);
            line.lp += (read - line.lp) * s.delay_coeff;
            d[ch] = line.lp;
        }
        for (DelayLine& line : s.delay) line.pos = (line.pos + 1) % line.buf.size();
        s.delay[0].buf[s.delay[0].pos] = music_delay * m + d[1] * 0.38f;
        s.delay[1].buf[s.delay[1].pos] = d[0] * 0.38f;

        const float r = (v.send * e * 0.85f + music_reverb * m) * 0.25f;
        const float rev_left = reverb_channel(s, 0, r);
        const float rev_right = reverb_channel(s, 1, r);

        // Delay and reverb were scaled by the music and effect levels when fed, so their tails
        // here follow the master level alone.
        float left = ((v.left * 0.85f + (spray * 0.8f + noise) * 0.5f) * e + music_left * m + d[0] * 0.5f +
                      rev_left * 0.35f) *
                     g;
        float right = ((v.right * 0.85f + (spray * 0.6f + noise) * 0.5f) * e + music_right * m + d[1] * 0.5f +
                       rev_right * 0.35f) *
                      g;
        left = soft_clip(left);
        right = soft_clip(right);
        s.clock += 1;
        s.peak = std::max({s.peak, std::fabs(left), std::fabs(right)});
        float* frame = out + f * channels;
        if (channels >= 2) {
            frame[0] = left;
            frame[1] = right;
            for (std::size_t c = 2; c < channels; ++c) frame[c] = 0;
        } else {
            frame[0] = (left + right) * 0.5f;
        }
    }
}

}  // namespace

float soft_clip(float x) {
    const float a = std::fabs(x);
    if (!(a > 0.8f)) return x;
    // The curve leaves the straight part with slope 1, so there is no kink at 0.8; an input of 1.0
    // comes out at about 0.95.
    return std::copysign(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), x);
}

std::unique_ptr<RenderState> make_render_state(float rate, std::shared_ptr<SoundControl> control,
                                               std::shared_ptr<CueRing> ring) {
    // Negated so that a NaN rate fails too.
    if (!(rate >= 45.0f && rate <= 768000.0f) || !control) return nullptr;
    std::optional<CueReader> reader = CueReader::take(std::move(ring));
    if (!reader) return nullptr;
    auto s = std::make_unique<RenderState>();
    s->rate = rate;
    const double r = rate;
    // Three steps of 60/512 s: 16875 frames at 48 kHz. The two spare cells keep the read clear of
    // read_behind's clamp.
    s->delay_length = static_cast<std::size_t>(std::floor(r * 0.3515625));
    for (DelayLine& d : s->delay) d.buf.assign(s->delay_length + 2, 0.0f);
    // The rate's floor of 45 Hz matters here: 0.45 of it is 20.25, just above the lower bound of
    // 20, and std::clamp requires that order.
    s->delay_coeff = 1.0f - std::exp(-2.0f * kPi * std::clamp(3500.0f, 20.0f, 0.45f * rate) / rate);
    constexpr std::size_t kCombs[4] = {1116, 1188, 1277, 1356};
    constexpr std::size_t kAllpasses[2] = {556, 441};
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 4; ++i) s->combs[ch][i].buf.assign(reverb_length(kCombs[i], ch, r), 0.0f);
        for (int i = 0; i < 2; ++i) s->allpasses[ch][i].buf.assign(reverb_length(kAllpasses[i], ch, r), 0.0f);
    }
    for (ToneVoice& v : s->voices) v.click_decay = std::exp(-1.0f / std::max(0.004f * rate, 1.0f));
    s->noise.init(rate);
    init_music(s->music, rate);
    s->step = r * 60.0 / 512.0;
    // Gives the three level glides a time constant of 80 ms, so a mute or volume change fades
    // instead of clicking.
    s->level_coeff = std::exp(-1.0f / std::max(0.08f * rate, 1.0f));
    s->control = std::move(control);
    // CueReader cannot be move-assigned, so it is built in place. The emptied local no longer
    // holds the ring and its destructor frees nothing.
    s->reader.emplace(std::move(*reader));
    return s;
}

void render_audio(RenderState& s, float* out, std::size_t floats, std::size_t channels) {
    if (channels == 0) channels = 1;
    const std::size_t frames = floats / channels;
    // With 515 floats in stereo there are 257 frames and the last float is cleared.
    for (std::size_t i = frames * channels; i < floats; ++i) out[i] = 0;
    DenormalGuard guard;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(kBlock, frames - done);
        drain_cues(s);
        read_control(s, n);
        music_control(s, n);
        effects_control(s);
        update_idle_silent(s, n);
        render_frames(s, out + done * channels, n, channels);
        done += n;
    }
}

}  // namespace sound
