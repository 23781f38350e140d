/*
 * Plays the music from two deck players, each a step sequencer with its own drums, bass, pad,
 * arpeggio and two leads. Once per block, music_block settles which deck is wanted, moves the
 * current transition on or starts a new one, and turns transition weights times layer levels into
 * a gain target per channel. music_frame then adds one sample of both players to the buses, firing
 * any steps that are due. Both players count steps from the same origin, which keeps them in time
 * during a crossfade. init_music must come first, and each block's music_block before its frames.
 */
#include "sound/music.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr float kPadDamping = 1.4285715f;  // Q 0.7
constexpr double kFadeInSeconds = 0.8;
constexpr double kFadeOutSeconds = 1.5;
constexpr double kIdleDuckSeconds = 45;
constexpr double kIdleStopSeconds = 240;

// The factor per sample that lets a value fall to about 37% in the given time. The floor of one
// sample keeps a zero time from dividing by zero.
float decay_factor(float seconds, float rate) { return std::exp(-1.0f / std::max(seconds * rate, 1.0f)); }
// The coefficient c for y += (x - y) * c. For a positive frequency it lies between 0 and 1, so the
// filter cannot overshoot.
float one_pole(float hz, float rate) { return 1.0f - std::exp(-kTwoPi * hz / rate); }

// Takes off a single cycle, so the result is back in [0, 1) only for phases under 2.
float wrap(float p) { return p >= 1.0f ? p - 1.0f : p; }

// Compares before adding, because the sum itself could wrap round to an early time.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kNever - b ? kNever : a + b; }

std::uint64_t samples(double seconds, float rate) { return static_cast<std::uint64_t>(seconds * rate); }

// Counts on the straight grid without swing; times before the origin belong to step 0.
std::uint64_t step_at(std::uint64_t origin, double step, std::uint64_t now) {
    return now > origin ? static_cast<std::uint64_t>(std::floor(static_cast<double>(now - origin) / step)) : 0;
}

}  // namespace

double step_length(float rate) { return static_cast<double>(rate) * 60.0 / kStepsPerMinute; }

// Odd steps come late by (swing - 0.5) × 2 of a step, and a swing of 0.5 is straight. With a step
// of 5000 samples and swing 0.625, step 3 falls at 15,000 + 1250 = 16,250 after the origin.
// Working from the index keeps rounding errors from adding up over a long piece.
std::uint64_t step_time(std::uint64_t origin, double step, float swing, std::uint64_t i) {
    const double late = (i & 1) ? (static_cast<double>(swing) - 0.5) * 2.0 * step : 0.0;
    const double t = std::floor(static_cast<double>(i) * step + late);
    if (!(t >= 0)) return origin;
    // Converting a double beyond the 64-bit range is undefined, so times close to 2^64 become
    // kNever first.
    if (t >= 1.8e19) return kNever;
    return sat_add(origin, static_cast<std::uint64_t>(t));
}

// The value is left where it is, so a note struck during the tail of another rises from that level
// without a jump to zero.
void Envelope::start(const Adsr& a, float rate) {
    attack_step = 1.0f / std::max(a.attack * rate, 1.0f);
    decay = decay_factor(a.decay, rate);
    release = decay_factor(a.release, rate);
    sustain = a.sustain;
    state = EnvState::Attack;
}

void Envelope::release_now() {
    if (state != EnvState::Off) state = EnvState::Release;
}

// Advances the envelope by one sample, so call it once per frame. There is no separate sustain
// state: Decay closes in on the sustain level and stays until release_now.
float Envelope::run() {
    switch (state) {
        case EnvState::Off: return 0.0f;
        case EnvState::Attack:
            value += attack_step;
            if (value >= 1.0f) {
                value = 1.0f;
                state = EnvState::Decay;
            }
            break;
        case EnvState::Decay: value = sustain + (value - sustain) * decay; break;
        case EnvState::Release:
            value *= release;
            // An exponential fall would not reach zero for a very long time. Cutting it at 0.00001
            // turns the state Off, which lets player_frame skip the voice.
            if (value < 0.00001f) {
                value = 0.0f;
                state = EnvState::Off;
            }
            break;
    }
    return value;
}

// Wipes the player and computes the factors that depend on the sample rate alone. Those that also
// depend on the deck are set in load_deck, process_step and player_block.
void init_deck_player(DeckPlayer& p, float rate) {
    p = DeckPlayer{};
    p.rate = rate;
    p.inv_rate = 1.0f / rate;
    // Channel gains follow their targets with a time constant of 15 ms, which smooths the steps
    // between blocks.
    p.gain_factor = decay_factor(0.015f, rate);
    for (Svf& f : p.pad_filter) {
        f.k = kPadDamping;
        f.tune(std::min(0.45f * rate, 1200.0f), rate);
    }
    p.pad_decay = std::exp(-1.0f / rate);
    p.pad_release = decay_factor(0.6f, rate);
    p.side_factor = decay_factor(0.18f, rate);
    p.filter_attack = 1.0f / std::max(0.001f * rate, 1.0f);
    p.filter_decay = decay_factor(0.12f, rate);
    // A rate under 91 Hz would make the flam period 0, and the flam counts modulo it.
    p.flam_period = std::max(1, static_cast<int>(std::floor(0.011f * rate)));
    p.kick_pitch_decay = decay_factor(0.03f, rate);
    p.kick_decay = decay_factor(0.22f, rate);
    p.snare_tone_decay = decay_factor(0.06f, rate);
    p.snare_noise_decay = decay_factor(0.13f, rate);
    p.flam_decay = decay_factor(0.09f, rate);
    p.soft_decay = decay_factor(0.2f, rate);
    p.metal_decay = decay_factor(0.025f, rate);
    p.hat_decay = decay_factor(0.035f, rate);
    // The cap at 0.45 × rate matters at low rates: at 8000 Hz the 5000 and 7000 Hz filters both
    // sit at 3600 Hz.
    p.c1200 = one_pole(std::min(1200.0f, 0.45f * rate), rate);
    p.c7000 = one_pole(std::min(7000.0f, 0.45f * rate), rate);
    p.c5000 = one_pole(std::min(5000.0f, 0.45f * rate), rate);
}

namespace {

void load_chord(DeckPlayer& p, unsigned section) {
    const ChordRow& row = (*p.deck->chords)[section % kSections];
    for (unsigned j = 0; j < 3; ++j) {
        p.pad_target[j] = note_increment(row.pad[j], p.rate);
        // An increment of zero means the pad voice has no pitch yet, so it starts right on the
        // note. Later chords change just the target, and player_block glides there. The arpeggio
        // notes below change at once.
        if (p.pad_increment[j] == 0.0f) p.pad_increment[j] = p.pad_target[j];
    }
    for (unsigned j = 0; j < 4; ++j) p.arp_increment[j] = note_increment(row.arp[j], p.rate);
}

// Clears the smoothed gain along with its target, so a newly loaded deck starts silent and fades
// up over the smoothing time.
void zero_gains(DeckPlayer& p) {
    std::fill(std::begin(p.gain), std::end(p.gain), 0.0f);
    std::fill(std::begin(p.target), std::end(p.target), 0.0f);
}

// The phase runs on from the previous note, which avoids a click. Resetting since restarts the
// vibrato delay.
void note_on(Lead& l, std::uint8_t note, const LeadSpec& spec, float rate) {
    l.note = note;
    l.increment = note_increment(note, rate);
    l.env.start(spec.env, rate);
    l.since = 0;
    l.short_mode = spec.short_noise;
    l.table = wavetable(spec.table);
}

// Cells of any other kind leave the envelope alone, so the note holds.
void lead_cell(Lead& l, const Cell& c, const LeadSpec& spec, float rate) {
    if (c.kind == CellKind::Note)
        note_on(l, c.note, spec, rate);
    else if (c.kind == CellKind::Release)
        l.env.release_now();
}

void process_step(DeckPlayer& p, std::uint64_t i) {
    const Deck& d = *p.deck;
    const auto section = static_cast<unsigned>((i / kStepsPerSection) % kSections);
    const auto pos = static_cast<unsigned>(i % kStepsPerSection);
    // The chord changes on the first step of a section, before that step's notes and arpeggio
    // trigger are handled.
    if (pos == 0) load_chord(p, section);

    lead_cell(p.lead[0], pattern_cell((*d.lead1_patterns)[section], pos), d.lead1, p.rate);
    lead_cell(p.lead[1], pattern_cell((*d.lead2_patterns)[section], pos), d.lead2, p.rate);

    const DeckSection& sec = d.sections[section];
    const Cell bass = pattern_cell(sec.bass, pos);
    if (bass.kind == CellKind::Note) {
        p.bass_increment = note_increment(bass.note, p.rate);
        p.bass_env.start(d.bass, p.rate);
        // Each bass note sweeps the filter open again, starting from its current position and not
        // from zero.
        p.filter_state = EnvState::Attack;
    } else if (bass.kind == CellKind::Release) {
        p.bass_env.release_now();
    }

    const char kick = step_char(sec.drums.kick, pos);
    // A deck with kick level 0 skips the whole block, side included, so a silent kick does not
    // duck the other parts.
    if (d.kick_level > 0.0f && (kick == 'X' || kick == 'x')) {
        p.kick_velocity = kick == 'X' ? 1.0f : 0.85f;
        p.kick_pitch = 1.0f;
        p.kick_amp = 1.0f;
        p.kick_phase = 0.0f;
        p.side = 1.0f;
    }
    const char snare = step_char(sec.drums.snare, pos);
    if (snare == 'X' || snare == 'x' || snare == 'g') {
        p.snare_velocity = snare == 'X' ? 1.0f : snare == 'x' ? 0.9f : 0.35f;
        p.snare_env = 1.0f;
        p.snare_tone = 1.0f;
        p.snare_phase = 0.0f;
        // Loads the countdown for two further strokes. With a period of 528 samples it starts at
        // 1056, and player_frame sets the envelope back to 1 on the 527th and 1055th samples of
        // the hit.
        if (d.snare_type == 1) p.flam = 2 * p.flam_period;
    }
    const char hat = step_char(sec.drums.hat, pos);
    if (hat == 'X' || hat == 'o' || hat == 'x') {
        p.hat_velocity = hat == 'X' ? 1.0f : hat == 'o' ? 0.8f : 0.6f;
        p.hat_env = 1.0f;
        // Any new hit decides the decay afresh, so a closed hat cuts an open one short.
        p.hat_open = hat == 'o';
    }
    if (step_char(d.arp_trigger, pos) == 'x') {
        // Moves to the next of the four chord notes before sounding it. Decks without this flag
        // cycle through the notes in player_frame.
        if (d.arp_per_trigger) p.arp_index = (p.arp_index + 1) & 3u;
        p.arp_env = 1.0f;
        p.arp_decay = decay_factor(d.arp_decay, p.rate);
    }
}

float lead_wave(Lead& l, const LeadSpec& spec) {
    float w = 0.0f;
    switch (spec.wave) {
        case Wave::Pulse: w = pulse_wave(l.phase, l.increment, spec.duty); break;
        case Wave::Table: w = table_wave(l.table, l.phase); break;
        case Wave::Noise:
            // The register is clocked at 32 times the note's frequency, at most once per sample,
            // so one subtraction is enough. At an increment of 0.01 the clock gains 0.32 per
            // sample, and the held bit is renewed about every third sample.
            l.noise_clock += std::min(32.0f * l.increment, 1.0f);
            if (l.noise_clock >= 1.0f) {
                l.noise_clock -= 1.0f;
                l.reg = clock_noise_register(l.reg, l.short_mode != 0);
                l.held = (l.reg & 1u) ? -1.0f : 1.0f;
            }
            w = l.held;
            break;
    }
    l.phase = wrap(l.phase + l.increment);
    return w;
}

// Waits 0.15 s after the note starts, then deepens over a quarter of a second; at 0.275 s it has
// half its depth. The pitch is computed from the note number each time, not from the last
// increment, so it does not drift.
void vibrato(Lead& l, const LeadSpec& spec, float dt, float rate) {
    l.since += dt;
    if (spec.vibrato > 0.0f && l.since > 0.15f) {
        l.vibrato_phase += 5.5f * dt;
        l.vibrato_phase -= std::floor(l.vibrato_phase);
        const float depth = spec.vibrato * std::min(1.0f, (l.since - 0.15f) * 4.0f);
        l.increment = note_increment(l.note + std::sin(kTwoPi * l.vibrato_phase) * depth, rate);
    }
}

}  // namespace

// Prepares a player to enter at step `start` of the shared grid, which may lie in the future.
// Steps wait for their time, while the pad begins its attack at once and stays unheard until the
// weights open. Phases and envelopes are kept from before. An id without a deck empties the
// player.
void load_deck(DeckPlayer& p, unsigned id, std::uint64_t start, std::uint64_t origin, double step) {
    const Deck* d = deck(id);
    if (!d) {
        clear_player(p);
        return;
    }
    p.deck = d;
    p.origin = origin;
    p.step = step;
    p.step_index = start;
    p.next_step_time = step_time(origin, step, d->swing, start);
    p.open_hat_factor = decay_factor(d->open_hat_decay, p.rate);
    load_chord(p, static_cast<unsigned>((start / kStepsPerSection) % kSections));
    p.pad_attack_step = 1.0f / std::max(d->pad_attack * p.rate, 1.0f);
    p.pad_state = EnvState::Attack;
    zero_gains(p);
}

// With no deck, player_block and player_frame return at once and the player stops dead. Fade it to
// zero before calling this, as advance_transition does by waiting for the full length.
void clear_player(DeckPlayer& p) {
    p.deck = nullptr;
    p.next_step_time = kNever;
    p.lead[0].env.release_now();
    p.lead[1].env.release_now();
    p.bass_env.release_now();
    if (p.pad_state != EnvState::Off) p.pad_state = EnvState::Release;
    zero_gains(p);
}

void player_block(DeckPlayer& p, float dt) {
    if (!p.deck) return;
    const Deck& d = *p.deck;
    const float hi = 0.45f * p.rate;
    // With a depth of 1000 the bass filter moves from 360 Hz at rest to 1360 Hz when fully open.
    // std::clamp needs its upper limit to be no lower than the 20 Hz below it, so the rate must be
    // at least 44.5 Hz.
    const float cutoff = std::clamp(std::max(110.0f + (p.filter_env + 0.25f) * d.bass_filter_depth, 1.0f), 20.0f, hi);
    p.bass_coeff = one_pole(cutoff, p.rate);
    for (Svf& f : p.pad_filter) {
        f.k = kPadDamping;
        f.tune(d.pad_cutoff, p.rate);  // tune clamps to [20 Hz, 0.45 × rate]
    }
    // Covers half the remaining distance per block, so an eighth is left after three blocks. The
    // speed of the glide therefore depends on the block length.
    for (unsigned j = 0; j < 3; ++j) p.pad_increment[j] += (p.pad_target[j] - p.pad_increment[j]) * 0.5f;
    vibrato(p.lead[0], d.lead1, dt, p.rate);
    vibrato(p.lead[1], d.lead2, dt, p.rate);
}

void player_frame(DeckPlayer& p, std::uint64_t clock, MusicBuses& out) {
    if (!p.deck) return;
    const Deck& d = *p.deck;
    // Each step time is computed from its index and grows by at least 5 samples, so this ends.
    while (clock >= p.next_step_time) {
        // Due steps are handled before any sound is computed, so a note is heard from its very
        // first sample. If the clock has jumped, the missed steps are all run in order.
        process_step(p, p.step_index);
        ++p.step_index;
        p.next_step_time = step_time(p.origin, p.step, d.swing, p.step_index);
    }

    for (unsigned c = 0; c < kChannels; ++c) p.gain[c] = p.target[c] + (p.gain[c] - p.target[c]) * p.gain_factor;
    // Read before it decays, so the sample on which the kick lands gets the full ducking.
    const float sc = p.side;
    p.side *= p.side_factor;
    const float k = d.duck;

    // One draw per sample serves both kick and snare, and it advances even while they are silent.
    p.noise = xorshift32(p.noise);
    const float n = noise_sample(p.noise);

    float kick = 0.0f;
    if (p.kick_amp > 0.0001f) {
        // The tone falls from 175 Hz towards 45 Hz as kick_pitch decays. The noise part follows
        // the square of kick_pitch, so it is gone sooner and leaves just a click at the front.
        p.kick_phase = wrap(p.kick_phase + (45.0f + 130.0f * p.kick_pitch) * p.inv_rate);
        kick = p.kick_velocity * d.kick_level *
               (n * p.kick_pitch * p.kick_pitch * 0.15f + std::sin(kTwoPi * p.kick_phase) * p.kick_amp) * 0.9f;
        p.kick_pitch *= p.kick_pitch_decay;
        p.kick_amp *= p.kick_decay;
    }

    float snare = 0.0f;
    if (p.snare_env > 0.0001f) {
        float v = 0.0f;
        switch (d.snare_type) {
            case 0: {
                p.snare_phase = wrap(p.snare_phase + 185.0f * p.inv_rate);
                // Subtracting the low-passed noise from the noise keeps what lies above about 1200
                // Hz. The 185 Hz tone has its own, faster decay, so the hit ends in noise.
                p.snare_lp += (n - p.snare_lp) * p.c1200;
                v = (n - p.snare_lp) * p.snare_env + std::sin(kTwoPi * p.snare_phase) * p.snare_tone * 0.6f;
                p.snare_env *= p.snare_noise_decay;
                p.snare_tone *= p.snare_tone_decay;
                break;
            }
            case 1: {
                if (p.flam > 0) {
                    --p.flam;
                    // Tested after the decrement, so it also fires when the countdown reaches 1,
                    // which gives the last stroke.
                    if ((p.flam - 1) % p.flam_period == 0) p.snare_env = 1.0f;
                }
                p.snare_env *= p.flam_decay;
                p.snare_lp += (n - p.snare_lp) * p.c1200;
                v = (n - p.snare_lp) * p.snare_env;
                break;
            }
            case 2: {
                p.snare_env *= p.soft_decay;
                p.soft_lp += (n - p.soft_lp) * p.c5000;
                v = p.soft_lp * p.snare_env * 0.6f;
                break;
            }
            default: {
                const float inc = 820.0f * p.inv_rate;
                p.snare_phase = wrap(p.snare_phase + inc);
                p.snare_env *= p.metal_decay;
                // At duty 0.5 the pulse has no DC to correct.
                v = p.snare_env * (n * 0.3f + pulse_wave(p.snare_phase, inc, 0.5f) * 0.5f);
                break;
            }
        }
        snare = p.snare_velocity * d.snare_level * v * 0.45f;
    }

    float hats = 0.0f;
    if (p.hat_env > 0.0001f) {
        p.hat_reg = clock_noise_register(p.hat_reg, false);
        p.hat_held = (p.hat_reg & 1u) ? -1.0f : 1.0f;
        p.hat_lp += (p.hat_held - p.hat_lp) * p.c7000;
        // Again input minus low-pass, which leaves the part of the register noise above about 7000
        // Hz.
        hats = (p.hat_held - p.hat_lp) * p.hat_env * p.hat_velocity * d.hat_level * 0.16f;
        p.hat_env *= p.hat_open ? p.open_hat_factor : p.hat_decay;
    }

    float bass = 0.0f;
    if (p.bass_env.state != EnvState::Off) {
        const float x = std::sin(kTwoPi * p.bass_phase) * 0.7f + saw_wave(p.bass_phase, p.bass_increment) * 0.6f;
        p.bass_phase = wrap(p.bass_phase + p.bass_increment);
        if (p.filter_state == EnvState::Attack) {
            p.filter_env += p.filter_attack;
            if (p.filter_env >= 1.0f) {
                p.filter_env = 1.0f;
                p.filter_state = EnvState::Decay;
            }
        } else if (p.filter_state == EnvState::Decay) {
            p.filter_env *= p.filter_decay;
        }
        // Two one-pole filters in a row give a steeper cut than one. Their coefficient is
        // refreshed once per block, so the filter envelope reaches the sound in block-sized steps.
        p.bass_lp[0] += (x - p.bass_lp[0]) * p.bass_coeff;
        p.bass_lp[1] += (p.bass_lp[0] - p.bass_lp[1]) * p.bass_coeff;
        bass = p.bass_lp[1] * p.bass_env.run() * 0.42f;
    }

    float pad_l = 0.0f, pad_r = 0.0f;
    if (p.pad_state != EnvState::Off) {
        float sum_l = 0.0f, sum_r = 0.0f;
        for (unsigned j = 0; j < 3; ++j) {
            // The left saws are about 7 cents flat and the right ones about 7 cents sharp, which
            // widens the pad without moving its centre pitch.
            const float il = p.pad_increment[j] * 0.99596f, ir = p.pad_increment[j] * 1.00405f;
            float& phl = p.pad_phase[2 * j];
            float& phr = p.pad_phase[2 * j + 1];
            sum_l += saw_wave(phl, il);
            sum_r += saw_wave(phr, ir);
            phl = wrap(phl + il);
            phr = wrap(phr + ir);
        }
        const float fl = p.pad_filter[0].low(sum_l);
        const float fr = p.pad_filter[1].low(sum_r);
        if (p.pad_state == EnvState::Attack) {
            p.pad_env += p.pad_attack_step;
            if (p.pad_env >= 1.0f) {
                p.pad_env = 1.0f;
                p.pad_state = EnvState::Decay;
            }
        } else if (p.pad_state == EnvState::Decay) {
            p.pad_env = p.pad_sustain + (p.pad_env - p.pad_sustain) * p.pad_decay;
        } else {
            p.pad_env *= p.pad_release;
            if (p.pad_env < 0.00001f) {
                p.pad_env = 0.0f;
                p.pad_state = EnvState::Off;
            }
        }
        // Divided by three because three saws were summed per side.
        pad_l = fl * p.pad_env / 3.0f;
        pad_r = fr * p.pad_env / 3.0f;
    }

    float arp = 0.0f;
    if (p.arp_env >= 0.0001f) {
        if (!d.arp_per_trigger) {
            p.arp_cycle += 60.0f * p.inv_rate;
            // The cycle runs at 60 notes a second whatever the tempo. Below 60 Hz a single sample
            // can pass more than one note, hence the loop.
            while (p.arp_cycle >= 1.0f) {
                p.arp_cycle -= 1.0f;
                p.arp_index = (p.arp_index + 1) & 3u;
            }
        }
        const float inc = p.arp_increment[p.arp_index & 3u];
        arp = pulse_wave(p.arp_phase, inc, d.arp_duty) * p.arp_env * 0.11f;
        p.arp_phase = wrap(p.arp_phase + inc);
        p.arp_env *= p.arp_decay;
    }

    float lead1 = 0.0f, lead2 = 0.0f;
    if (p.lead[0].env.state != EnvState::Off) {
        const float w = lead_wave(p.lead[0], d.lead1);
        lead1 = w * p.lead[0].env.run() * 0.2f;
    }
    if (p.lead[1].env.state != EnvState::Off) {
        const float w = lead_wave(p.lead[1], d.lead2);
        lead2 = w * p.lead[1].env.run() * 0.17f;
    }

    const float g_drums = p.gain[kDrums];
    // Kick ducking, strongest on the hit and fading with side. With a duck of 0.6, pad and
    // arpeggio drop to 0.4 and the bass to 0.7; leads and drums are untouched.
    const float duck = 1.0f - k * sc;
    kick *= g_drums;
    snare *= g_drums;
    hats *= g_drums;
    bass *= p.gain[kBass] * (1.0f - 0.5f * k * sc);
    const float pad_gain = d.pad_level * 0.16f * p.gain[kPad] * duck;
    pad_l *= pad_gain;
    pad_r *= pad_gain;
    arp *= p.gain[kArp] * duck;
    lead1 *= p.gain[kLead1];
    lead2 *= p.gain[kLead2];

    const float common = lead1 + kick + snare + bass;
    // Hats, arpeggio and the second lead have left and right factors whose squares add up to 1, so
    // panning keeps their power. The buses are added to, not set, so the caller must clear them
    // for each frame.
    out.left += common + hats * 0.5877852f + pad_l + arp * 0.4886212f + lead2 * 0.872496f;
    out.right += common + hats * 0.8090171f + pad_r + arp * 0.8724961f + lead2 * 0.4886212f;
    // The sends are taken after the channel gains, so a deck that fades out stops feeding the
    // effects too.
    out.delay += d.delay_send * (lead1 + 0.4f * arp);
    out.reverb += d.reverb_send * (0.5f * (pad_l + pad_r) + lead1 + lead2 + snare);
}

void init_music(Music& m, float rate) {
    m = Music{};
    m.rate = rate;
    m.step = step_length(rate);
    for (DeckPlayer& p : m.players) init_deck_player(p, rate);
}

// 255 stands for no preview. A preview still waiting for its deck has the end kNever and so counts
// as active.
bool preview_active(const Music& m, std::uint64_t now) { return m.preview_deck != 255 && now < m.preview_end; }

// Records the request and its end; the deck itself is changed by the next music_block that is free
// to do so. If the deck is already playing, the preview counts from the current step. An unknown
// id leaves a running preview alone.
void start_preview(Music& m, std::uint8_t id, std::uint64_t now) {
    if (!deck(id)) return;
    m.preview_deck = id;
    const DeckPlayer& active = m.players[m.active];
    const Transition& t = m.transition;
    const DeckPlayer& incoming = m.players[t.to];
    if (m.playing && active.deck && active.deck->id == id) {
        const std::uint64_t cur = step_at(m.origin, m.step, now);
        m.preview_end = step_time(m.origin, m.step, active.deck->swing, cur + kPreviewSteps);
    } else if (m.playing && t.kind == TransitionKind::Crossfade && incoming.deck && incoming.deck->id == id) {
        // Already on its way in: the preview counts from its switch step, as if it had asked for it.
        m.preview_end = step_time(m.origin, m.step, 0.5f, t.switch_step + kPreviewSteps);
    } else {
        m.preview_end = kNever;  // set when the deck starts or is switched to
    }
}

// The order sets the priority: a preview beats the idle stop, and the idle stop beats the scene.
// 255 means no music.
std::uint8_t wanted_deck(const Music& m, const MusicInputs& in) {
    if (preview_active(m, in.now)) return m.preview_deck;
    if (in.idle >= samples(kIdleStopSeconds, m.rate)) return 255;
    if (in.scene == 2) return 4;
    if (in.scene != 1) return 255;
    return static_cast<std::uint8_t>(in.music_mode % kDecks);
}

namespace {

// A preview still waiting for its deck starts counting at that deck's first step; one that has
// already run out is not brought back by a later switch to the same deck.
void preview_starts(Music& m, std::uint8_t id, std::uint64_t at_step) {
    if (m.preview_deck == id && m.preview_end == kNever)
        m.preview_end = step_time(m.origin, m.step, 0.5f, at_step + kPreviewSteps);
}

void set_weights(Music& m, std::uint64_t now) {
    // Cleared for every block, so the cases below need to fill in just the players that take part.
    for (auto& w : m.weight) std::fill(std::begin(w), std::end(w), 0.0f);
    const Transition& t = m.transition;
    // A crossfade is usually set up before its bar line. Until then elapsed stays 0, which leaves
    // the old deck at full weight and the new one silent.
    const double elapsed = now > t.start ? static_cast<double>(now - t.start) : 0.0;
    switch (t.kind) {
        case TransitionKind::None: std::fill(std::begin(m.weight[m.active]), std::end(m.weight[m.active]), 1.0f); break;
        case TransitionKind::FadeIn:
        case TransitionKind::FadeOut: {
            const float x = static_cast<float>(std::min(1.0, elapsed / t.length));
            const float w = t.kind == TransitionKind::FadeIn ? x : 1.0f - x;
            std::fill(std::begin(m.weight[t.from]), std::end(m.weight[t.from]), w);
            break;
        }
        case TransitionKind::Crossfade: {
            const float x = static_cast<float>(std::min(1.0, elapsed / t.length));
            const bool past_mid = elapsed >= t.midpoint;
            const float old_soft = std::cos(x * kHalfPi), new_soft = std::sin(x * kHalfPi);
            // Drums, bass and second lead change over at the midpoint, so two beats or bass lines
            // do not run against each other.
            for (unsigned c : {kDrums, kBass, kLead2}) {
                m.weight[t.from][c] = past_mid ? 0.0f : 1.0f;
                m.weight[t.to][c] = past_mid ? 1.0f : 0.0f;
            }
            // These overlap with equal power: halfway through, both decks stand at about 0.707,
            // and the squares add up to 1.
            for (unsigned c : {kPad, kArp, kLead1}) {
                m.weight[t.from][c] = old_soft;
                m.weight[t.to][c] = new_soft;
            }
            break;
        }
    }
}

// True when a transition is running after this block's step, including one that just ended.
bool advance_transition(Music& m, std::uint64_t now) {
    Transition& t = m.transition;
    if (t.kind == TransitionKind::None) return false;
    const double elapsed = now > t.start ? static_cast<double>(now - t.start) : 0.0;
    if (elapsed < t.length) return true;
    if (t.kind == TransitionKind::FadeOut) {
        clear_player(m.players[t.from]);
        m.playing = false;
    } else if (t.kind == TransitionKind::Crossfade) {
        clear_player(m.players[t.from]);
        // Must happen before the transition is reset below, which would lose t.to.
        m.active = t.to;
    }
    t = Transition{};
    // Reporting true on the final block as well keeps start_stop_switch from running until the
    // next one, after a block with settled weights.
    return true;
}

// Reached only while no transition runs, so a change of mind during a fade is acted on once that
// fade is over.
void start_stop_switch(Music& m, const MusicInputs& in) {
    const std::uint8_t want = wanted_deck(m, in);
    const bool wanted = deck(want) != nullptr;
    const std::uint64_t now = in.now;
    if (!m.playing) {
        if (!wanted) return;
        // Starting from silence sets a new origin: step 0 is this very sample, and quantised_start
        // uses the same grid.
        m.origin = now;
        m.step = step_length(m.rate);
        load_deck(m.players[0], want, 0, m.origin, m.step);
        m.playing = true;
        m.active = 0;
        // Tells update_layers that the next bar is the first, so the layers jump to their targets
        // and the fade-in alone shapes the start.
        m.last_bar = kNever;
        m.transition = {TransitionKind::FadeIn, 0, 0, now, kFadeInSeconds * static_cast<double>(m.rate), 0, 0};
        preview_starts(m, want, 0);
        return;
    }
    DeckPlayer& active = m.players[m.active];
    if (!wanted) {
        m.transition = {TransitionKind::FadeOut, m.active, m.active, now, kFadeOutSeconds * static_cast<double>(m.rate), 0,
                        0};
        return;
    }
    const std::uint64_t cur = step_at(m.origin, m.step, now);
    if (active.deck && active.deck->id == want) {
        // A preview still waiting for this deck would otherwise never end.
        preview_starts(m, want, cur);
        return;
    }
    // The switch waits for the next section start. The exception below is a block that begins
    // exactly on the first sample of a section, which can switch at once.
    std::uint64_t sw = (cur / kStepsPerSection + 1) * kStepsPerSection;
    if (cur % kStepsPerSection == 0 && step_time(m.origin, m.step, 0.5f, cur) == now) sw = cur;
    const unsigned other = 1 - m.active;
    // The new deck goes into the idle player while the old one plays on, and m.active changes when
    // the crossfade ends.
    load_deck(m.players[other], want, sw, m.origin, m.step);
    const double length = kCrossfadeSteps * m.step;
    m.transition = {TransitionKind::Crossfade, m.active, other, step_time(m.origin, m.step, 0.5f, sw), length,
                    0.5 * length, sw};
    preview_starts(m, want, sw);
}

// Two thresholds keep a layer from flickering. With 0.3 and 0.22, an intensity of 0.25 leaves a
// sounding layer on and a silent one off. NaN fails both tests and turns it off.
float layer_on(float previous, float x, float up, float down) {
    return (previous > 0.5f ? x >= down : x >= up) ? 1.0f : 0.0f;
}

void update_layers(Music& m, const MusicInputs& in) {
    if (!m.playing || in.now < m.origin) return;
    const std::uint64_t bar = step_at(m.origin, m.step, in.now) / kStepsPerSection;
    // Layers are decided once per bar, so parts enter and leave near bar lines and not in the
    // middle of a phrase.
    if (bar == m.last_bar) return;
    const bool first = m.last_bar == kNever;
    m.last_bar = bar;
    // After 45 seconds without activity just bass and pad are left, unless a preview is playing.
    const bool idle = !preview_active(m, in.now) && in.idle >= samples(kIdleDuckSeconds, m.rate);
    const float x = in.intensity;
    float* t = m.layer_target;
    t[kDrums] = idle ? 0.0f : 1.0f;
    t[kBass] = 1.0f;
    t[kPad] = 1.0f;
    t[kArp] = idle ? 0.0f : layer_on(t[kArp], x, 0.3f, 0.22f);
    t[kLead1] = idle ? 0.0f : layer_on(t[kLead1], x, 0.5f, 0.42f);
    t[kLead2] = idle ? 0.0f : layer_on(t[kLead2], x, 0.85f, 0.77f);
    if (first) std::copy(std::begin(m.layer_target), std::end(m.layer_target), std::begin(m.layer));
}

}  // namespace

void music_block(Music& m, const MusicInputs& in) {
    const float dt = static_cast<float>(in.frames) / m.rate;
    // The transition moves first because the weights, and through them the gain targets, are
    // computed from its new state.
    if (!advance_transition(m, in.now)) start_stop_switch(m, in);
    set_weights(m, in.now);
    update_layers(m, in);
    // Layers move by at most 2 per second, so a full change takes half a second. A block of 480
    // frames at 48,000 Hz allows 0.02.
    const float most = 2.0f * dt;
    for (unsigned c = 0; c < kChannels; ++c)
        m.layer[c] += std::clamp(m.layer_target[c] - m.layer[c], -most, most);
    for (unsigned i = 0; i < 2; ++i) {
        DeckPlayer& p = m.players[i];
        for (unsigned c = 0; c < kChannels; ++c) p.target[c] = p.deck ? m.weight[i][c] * m.layer[c] : 0.0f;
        player_block(p, dt);
    }
}

void music_frame(Music& m, std::uint64_t clock, MusicBuses& out) {
    player_frame(m.players[0], clock, out);
    player_frame(m.players[1], clock, out);
}

// Moves an effect's start to the next half step (mode 1) or the next four steps (mode 2). With a
// step of 6000 samples, mode 2 has a grid of 24,000, so 30,000 after the origin becomes 48,000.
// Without music, or in any other mode, the effect starts now.
std::uint64_t quantised_start(const Music& m, std::uint64_t now, std::uint8_t mode) {
    if (!m.playing || (mode != 1 && mode != 2) || now < m.origin) return now;
    const double grid = mode == 1 ? 0.5 * m.step : 4.0 * m.step;
    const double k = std::ceil(static_cast<double>(now - m.origin) / grid);
    // The first sample at or after the grid line.
    const std::uint64_t t = sat_add(m.origin, static_cast<std::uint64_t>(std::ceil(k * grid)));
    // Guards against rounding in the double arithmetic putting the start in the past.
    return std::max(t, now);
}

// Uses the same 45 second limit as update_layers but takes effect at once, without waiting for a
// bar.
float music_level_factor(const Music& m, std::uint64_t now, std::uint64_t idle) {
    if (preview_active(m, now)) return 1.0f;
    return idle >= samples(kIdleDuckSeconds, m.rate) ? 0.4f : 1.0f;
}

}  // namespace sound
