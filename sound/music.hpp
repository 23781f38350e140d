#pragma once
// The music: two deck players (so one deck can cross over into another) stepped by a tracker
// sequencer at 128 beats per minute, and the control that picks the deck, runs the fades and
// crossfades, switches the upper layers with the agent's activity and holds a preview. Internal
// to the render path: `render_audio` runs `music_block` once per 32-frame block and
// `music_frame` once per frame; tests drive the same functions.
//
//     Music m;
//     init_music(m, 48000);
//     music_block(m, {.now = clock, .frames = 32, .scene = 1, .music_mode = 2, .intensity = 0.7f});
//     for (...) music_frame(m, clock++, buses);
#include <cstdint>
#include <limits>

#include "sound/decks.hpp"
#include "sound/effects.hpp"

namespace sound {

inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
inline constexpr double kStepsPerMinute = 512;
inline constexpr unsigned kPreviewSteps = 128;
inline constexpr unsigned kCrossfadeSteps = 32;

// Sample count of step i: origin + floor(i × step + swing(i)), odd steps late by
// (swing − 0.5) × 2 steps. Computed from i each time, so no rounding builds up; saturates.
std::uint64_t step_time(std::uint64_t origin, double step, float swing, std::uint64_t i);
double step_length(float rate);

enum class EnvState : std::uint8_t { Off, Attack, Decay, Release };

// Attack linear to 1, then an exponential fall to the sustain; the release ends at 1e-5.
struct Envelope {
    float value = 0, attack_step = 0, decay = 0, release = 0, sustain = 0;
    EnvState state = EnvState::Off;

    void start(const Adsr& a, float rate);
    void release_now();
    float run();
};

struct Lead {
    Envelope env;
    const std::uint8_t* table = nullptr;  // the lead's own wavetable, read at each note
    float increment = 0, note = 0, since = 0, vibrato_phase = 0, phase = 0;
    float noise_clock = 0, held = 1;
    std::uint16_t reg = 0x7FFF;
    std::uint8_t short_mode = 0;
};

enum Channel : unsigned { kDrums, kBass, kPad, kArp, kLead1, kLead2, kChannels };

struct MusicBuses {
    float delay = 0, reverb = 0, left = 0, right = 0;
};

struct DeckPlayer {
    float gain[kChannels] = {};
    float gain_factor = 0;
    const Deck* deck = nullptr;
    std::uint64_t step_index = 0;
    std::uint64_t next_step_time = kNever;
    std::uint64_t origin = 0;
    double step = 0;

    float arp_increment[4] = {};
    unsigned arp_index = 0;
    float arp_phase = 0, arp_cycle = 0, arp_env = 0, arp_decay = 0;
    float target[kChannels] = {};

    Svf pad_filter[2];
    float pad_phase[6] = {0, 0.37f, 0, 0.37f, 0, 0.37f};  // left and right of each note
    float pad_increment[3] = {}, pad_target[3] = {};
    float pad_env = 0, pad_attack_step = 0, pad_decay = 0, pad_release = 0, pad_sustain = 1;
    EnvState pad_state = EnvState::Off;

    float side = 0, side_factor = 0;
    float open_hat_factor = 0;
    float rate = 0, inv_rate = 0;

    float bass_lp[2] = {};
    float bass_phase = 0, bass_increment = 0, bass_coeff = 0;
    Envelope bass_env;
    float filter_env = 0, filter_attack = 0, filter_decay = 0;
    EnvState filter_state = EnvState::Off;

    float kick_phase = 0, kick_pitch = 0, kick_amp = 0, kick_velocity = 0;
    float snare_phase = 0, snare_tone = 0, snare_env = 0, snare_velocity = 0;
    int flam = 0, flam_period = 1;
    float hat_env = 0, hat_velocity = 0;
    float snare_lp = 0, hat_lp = 0, soft_lp = 0;
    std::uint32_t noise = 0x12345678u;
    float kick_pitch_decay = 0, kick_decay = 0, snare_tone_decay = 0, snare_noise_decay = 0, flam_decay = 0,
          soft_decay = 0, metal_decay = 0, hat_decay = 0;
    float c1200 = 0, c7000 = 0, c5000 = 0;
    float hat_clock = 0, hat_held = 1;
    std::uint16_t hat_reg = 0x7FFF;
    bool hat_open = false;
    Lead lead[2];
};

void init_deck_player(DeckPlayer& p, float rate);
// Joins the song at `start` (its section's chord, the pad's attack); an id outside 0 to 4 leaves
// the player cleared.
void load_deck(DeckPlayer& p, unsigned id, std::uint64_t start, std::uint64_t origin, double step);
// No deck and no more steps; what sounds is released and every gain is 0, so it is silent.
void clear_player(DeckPlayer& p);
// Once per block: bass filter, pad filter and glide, vibrato.
void player_block(DeckPlayer& p, float dt);
// One frame at sample `clock`: the steps due by now, then every voice, added into the buses.
void player_frame(DeckPlayer& p, std::uint64_t clock, MusicBuses& out);

enum class TransitionKind : std::uint8_t { None, FadeIn, FadeOut, Crossfade };

struct Transition {
    TransitionKind kind = TransitionKind::None;
    unsigned from = 0, to = 0;
    std::uint64_t start = 0;  // the start, or a crossfade's switch time
    double length = 0, midpoint = 0;
    std::uint64_t switch_step = 0;  // a crossfade's
};

struct Music {
    bool playing = false;
    unsigned active = 0;
    Transition transition;
    DeckPlayer players[2];
    std::uint8_t preview_deck = 255;
    std::uint64_t preview_end = 0;
    std::uint64_t origin = 0;
    double step = 0;
    float layer[kChannels] = {}, layer_target[kChannels] = {};
    std::uint64_t last_bar = kNever;
    float rate = 0;
    float weight[2][kChannels] = {};  // this block's transition weights
};

struct MusicInputs {
    std::uint64_t now = 0;     // sample clock at the block's first frame
    std::uint32_t frames = 32;
    std::uint8_t scene = 0;    // 1 Game View, 2 bees, else none
    std::uint8_t music_mode = 0;
    std::uint64_t idle = 0;    // samples since the last cue
    float intensity = 0;
};

void init_music(Music& m, float rate);
// A preview of deck `id` (0 to 4; any other id is ignored) for 128 steps.
void start_preview(Music& m, std::uint8_t id, std::uint64_t now);
bool preview_active(const Music& m, std::uint64_t now);
// The deck the music should play now: 0 to 4, or none (255).
std::uint8_t wanted_deck(const Music& m, const MusicInputs& in);
// The control step: transition, start/switch/stop, layers, channel gains, per-player values.
void music_block(Music& m, const MusicInputs& in);
void music_frame(Music& m, std::uint64_t clock, MusicBuses& out);
// When a recipe of quantise mode 1 (half step) or 2 (beat) starts: the first sample at or after
// the next grid line from the music's origin while music plays, else now.
std::uint64_t quantised_start(const Music& m, std::uint64_t now, std::uint8_t mode);
// The music level's factor: 0.4 after 45 s without a cue unless a preview holds it up.
float music_level_factor(const Music& m, std::uint64_t now, std::uint64_t idle);

}  // namespace sound
