// The deck players and the music control on their own: step times, chord loads, drums, the
// transitions between decks, the layers that follow the activity, idle, previews and the
// quantised start of recipes. Long scenarios run at 8,000 Hz; nothing here is timed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/music.hpp"

namespace sound {
namespace {

// Runs the control step and the frames the way the render callback does, in blocks of 32.
struct Rig {
    Music m;
    MusicInputs in;
    std::uint64_t clock = 0;
    std::vector<float> left, right;  // when recording
    bool record = false;
    bool count_idle = true;

    explicit Rig(float rate) {
        init_music(m, rate);
        in.scene = 1;
    }
    double step() const { return m.step; }
    std::uint64_t time_of(std::uint64_t i) const { return step_time(0, m.step, 0.5f, i); }
    void block(std::uint32_t frames = 32) {
        if (count_idle) in.idle += frames;
        in.now = clock;
        in.frames = frames;
        music_block(m, in);
        for (std::uint32_t f = 0; f < frames; ++f) {
            MusicBuses b;
            music_frame(m, clock++, b);
            if (record) {
                left.push_back(b.left);
                right.push_back(b.right);
            }
        }
    }
    // Blocks until the first block that starts at or after `t`, which is then the next to run.
    void run_to(std::uint64_t t) {
        while (clock < t) block();
    }
    void run_seconds(double s) { run_to(clock + static_cast<std::uint64_t>(s * m.rate)); }
    std::uint64_t current_step() const { return static_cast<std::uint64_t>(std::floor(clock / m.step)); }
};

TEST(MusicTiming, StepTimesComeFromTheIndex) {
    EXPECT_DOUBLE_EQ(step_length(44100), 5167.96875);
    EXPECT_DOUBLE_EQ(step_length(8000), 937.5);
    const double step = step_length(44100);
    struct Case {
        std::uint64_t origin, i;
        float swing;
        std::uint64_t want;
    };
    const Case cases[] = {
        {0, 0, 0.5f, 0},
        {0, 1, 0.5f, 5167},
        {0, 2, 0.5f, 10335},
        {0, 37, 0.5f, 191214},  // floor(37 × 5167.96875)
        {1000, 48, 0.5f, 1000 + 248062},
        {0, 1, 0.6f, 6201},    // odd steps 0.2 step late: floor(1.2 × 5167.96875)
        {0, 3, 0.6f, 16537},   // floor(3.2 × 5167.96875)
        {0, 2, 0.6f, 10335},   // even steps on time
        {0, 1, 0.52f, 5374},   // floor(1.04 × 5167.96875)
        {0, 1ull << 40, 0.5f, static_cast<std::uint64_t>(std::floor(std::ldexp(1.0, 40) * step))},
        {kNever - 10, 5, 0.5f, kNever},  // saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(step_time(c.origin, step, c.swing, c.i), c.want) << "step " << c.i << " swing " << c.swing;
    // Each step time is at least 5 samples after the one before, even at the lowest rate.
    const double slow = step_length(45);
    EXPECT_GE(slow, 5.0);
    for (std::uint64_t i = 0; i < 600; ++i)
        EXPECT_GE(step_time(0, slow, 0.6f, i + 1) - step_time(0, slow, 0.6f, i), 4u) << i;
}

TEST(MusicTiming, LateStepsAreAllProcessedInTheFrameThatReachesThem) {
    DeckPlayer p;
    init_deck_player(p, 8000);
    load_deck(p, 0, 0, 0, step_length(8000));
    EXPECT_EQ(p.next_step_time, 0u);
    MusicBuses b;
    player_frame(p, 0, b);
    EXPECT_EQ(p.step_index, 1u);
    EXPECT_EQ(p.next_step_time, 937u);
    player_frame(p, 936, b);
    EXPECT_EQ(p.step_index, 1u);
    // A frame far past its time catches up on every step, in one frame.
    player_frame(p, 17 * 937 + 500, b);
    EXPECT_EQ(p.step_index, 18u);  // steps 1 to 17
    EXPECT_EQ(p.next_step_time, step_time(0, step_length(8000), 0.5f, 18));
    // Step 16 loaded section 1's chord: F4 A4 C5 F5 and the pad A3 C4 F4.
    EXPECT_FLOAT_EQ(p.arp_increment[0], note_increment(65, 8000));
    EXPECT_FLOAT_EQ(p.pad_target[2], note_increment(65, 8000));
}

TEST(MusicTiming, LoadDeckJoinsTheSongAtItsSection) {
    DeckPlayer p;
    init_deck_player(p, 44100);
    const double step = step_length(44100);
    p.target[kDrums] = 1;
    p.gain[kPad] = 0.5f;
    load_deck(p, 2, 48, 1000, step);  // section 3: G4 B4 D5 G5, pad G3 B3 D4
    ASSERT_NE(p.deck, nullptr);
    EXPECT_EQ(p.step_index, 48u);
    EXPECT_EQ(p.next_step_time, 1000 + 248062u);
    EXPECT_FLOAT_EQ(p.arp_increment[3], note_increment(79, 44100));
    EXPECT_FLOAT_EQ(p.pad_target[0], note_increment(55, 44100));
    EXPECT_FLOAT_EQ(p.pad_increment[0], p.pad_target[0]);  // still 0, so set at once
    EXPECT_EQ(p.pad_state, EnvState::Attack);
    EXPECT_FLOAT_EQ(p.pad_attack_step, 1.0f / (0.15f * 44100));
    EXPECT_EQ(p.target[kDrums], 0.0f);
    EXPECT_EQ(p.gain[kPad], 0.0f);
    // A second load glides the pad: the increments stay until the block steps move them.
    const float before = p.pad_increment[0];
    load_deck(p, 0, 0, 1000, step);  // section 0's pad starts on A3
    EXPECT_FLOAT_EQ(p.pad_increment[0], before);
    player_block(p, 32.0f / 44100);
    EXPECT_FLOAT_EQ(p.pad_increment[0], before + (note_increment(57, 44100) - before) * 0.5f);
    // No deck outside 0 to 4.
    for (unsigned bad : {5u, 200u, 255u}) {
        load_deck(p, bad, 0, 0, step);
        EXPECT_EQ(p.deck, nullptr);
        EXPECT_EQ(p.next_step_time, kNever);
    }
}

TEST(MusicEnvelopes, AttackDecayReleaseAndOff) {
    Envelope e;
    e.start({0.001f, 0.1f, 0.5f, 0.05f}, 8000);  // attack 8 frames
    for (int i = 0; i < 7; ++i) e.run();
    EXPECT_EQ(e.state, EnvState::Attack);
    e.run();
    EXPECT_EQ(e.state, EnvState::Decay);
    EXPECT_FLOAT_EQ(e.value, 1.0f);
    for (int i = 0; i < 800; ++i) e.run();  // one time constant
    EXPECT_NEAR(e.value, 0.5f + 0.5f * std::exp(-1.0f), 1e-3);
    e.release_now();
    int frames = 0;
    while (e.state != EnvState::Off && frames < 100000) {
        e.run();
        ++frames;
    }
    EXPECT_EQ(e.state, EnvState::Off);
    EXPECT_EQ(e.value, 0.0f);
    EXPECT_NEAR(frames, std::log(0.69f / 1e-5f) * 400, 3);  // down to 1e-5 at 400 frames a time constant
    Envelope off;
    off.release_now();
    EXPECT_EQ(off.state, EnvState::Off);
}

TEST(MusicDrums, KickFallsFrom175HzTo45HzAndDucksThePad) {
    const float rate = 48000;
    DeckPlayer p;
    init_deck_player(p, rate);
    load_deck(p, 2, 0, 0, step_length(rate));  // rhythm: duck 0.6, kick on step 0
    MusicBuses b;
    player_frame(p, 0, b);
    EXPECT_FLOAT_EQ(p.kick_phase, 175.0f / rate);
    EXPECT_FLOAT_EQ(p.kick_velocity, 0.85f);  // "x"
    // The sidechain was read at 1 (pad and arp × 0.4), then decays with 0.18 s.
    EXPECT_FLOAT_EQ(p.side, p.side_factor);
    EXPECT_FLOAT_EQ(1.0f - p.deck->duck * 1.0f, 0.4f);
    float last = p.kick_phase;
    for (int i = 1; i < 4800; ++i) {  // 0.1 s, within step 0
        player_frame(p, i, b);
        float inc = p.kick_phase - last;
        if (inc < 0) inc += 1;
        last = p.kick_phase;
        if (i == 1) {
            EXPECT_LT(inc * rate, 175.0f);
        }
        if (i == 4799) {  // 45 Hz plus what is left of the 0.03 s pitch envelope
            EXPECT_NEAR(inc * rate, 45.0f + 130.0f * std::exp(-0.1f / 0.03f), 0.5f);
            EXPECT_LT(inc * rate, 50.0f);
        }
    }
    for (int i = 4800; i < static_cast<int>(0.18f * rate); ++i) player_frame(p, i, b);
    EXPECT_NEAR(p.side, std::exp(-1.0f), 1e-3);
}

TEST(MusicDrums, TheKickDucksThePadTo40PercentAndItRecoversWith018s) {
    const float rate = 48000;
    // The same player twice, the pad alone heard; the second one's deck has no kick to duck it.
    Deck no_kick = *deck(2);
    no_kick.kick_level = 0;
    DeckPlayer ducked, plain;
    for (DeckPlayer* p : {&ducked, &plain}) {
        init_deck_player(*p, rate);
        load_deck(*p, 2, 0, 0, step_length(rate));
        p->gain[kPad] = p->target[kPad] = 1;
    }
    plain.deck = &no_kick;
    const auto recover = static_cast<std::uint64_t>(0.18f * rate);
    for (std::uint64_t c = 0; c <= recover; ++c) {
        if (c % 32 == 0) {
            player_block(ducked, 32 / rate);
            player_block(plain, 32 / rate);
        }
        MusicBuses a, b;
        player_frame(ducked, c, a);
        player_frame(plain, c, b);
        if (c == 1) {  // the hit (frame 0's saws start at 0)
            EXPECT_NEAR(a.left / b.left, 0.4f, 1e-3);
        }
        if (c == 1 || c == 100 || c == recover) {
            ASSERT_NE(b.left, 0.0f) << c;
            const float want = 1.0f - 0.6f * std::pow(ducked.side_factor, static_cast<float>(c));
            EXPECT_NEAR(a.left / b.left, want, 1e-4) << c;
            EXPECT_NEAR(a.right / b.right, want, 1e-4) << c;
        }
    }
    EXPECT_NEAR(1.0f - 0.6f * std::pow(ducked.side_factor, static_cast<float>(recover)), 1 - 0.6f / std::exp(1.0f), 1e-3);
}

TEST(MusicDrums, FlamSnareStrikesTwiceMore11msApart) {
    const float rate = 44100;
    DeckPlayer p;
    init_deck_player(p, rate);
    const double step = step_length(rate);
    load_deck(p, 2, 4, 0, step);  // the rhythm deck's snare type 1, a snare on step 4
    ASSERT_EQ(p.deck->snare_type, 1);
    const std::uint64_t t0 = step_time(0, step, 0.5f, 4);
    std::vector<std::uint64_t> strokes;
    MusicBuses b;
    float before = 0;
    for (std::uint64_t c = t0; c < t0 + 2000; ++c) {
        player_frame(p, c, b);
        if (c == t0 || p.snare_env > before) strokes.push_back(c - t0);
        before = p.snare_env;
    }
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(p.flam_period, 485);  // floor(0.011 × 44100)
    EXPECT_EQ(strokes[2] - strokes[1], 485u);
    EXPECT_NEAR(static_cast<double>(strokes[1] - strokes[0]), 485, 2);
    // At a rate too low for an 11 ms period the counter still has a period of 1 frame.
    DeckPlayer slow;
    init_deck_player(slow, 45);
    EXPECT_EQ(slow.flam_period, 1);
}

TEST(MusicTransitions, WestworldToRhythmAtStep37) {
    Rig r(8000);
    r.in.music_mode = 0;
    r.in.intensity = 1;
    r.block();
    ASSERT_TRUE(r.m.playing);
    EXPECT_EQ(r.m.players[0].deck->id, 0);
    EXPECT_EQ(r.m.transition.kind, TransitionKind::FadeIn);
    r.run_to(r.time_of(37));
    r.in.music_mode = 2;
    r.block();
    ASSERT_EQ(r.m.transition.kind, TransitionKind::Crossfade);
    const DeckPlayer& rhythm = r.m.players[1];
    ASSERT_NE(rhythm.deck, nullptr);
    EXPECT_EQ(rhythm.deck->id, 2);
    EXPECT_EQ(rhythm.step_index, 48u);
    EXPECT_EQ(rhythm.origin, r.m.players[0].origin);
    EXPECT_EQ(r.m.transition.start, r.time_of(48));
    EXPECT_DOUBLE_EQ(r.m.transition.length, 32 * r.step());
    // Before step 48 the old deck is whole and the new one silent.
    EXPECT_EQ(r.m.weight[0][kDrums], 1.0f);
    EXPECT_EQ(r.m.weight[0][kPad], 1.0f);
    EXPECT_EQ(r.m.weight[1][kPad], 0.0f);
    EXPECT_EQ(r.m.weight[1][kDrums], 0.0f);
    // A change of game during the crossfade waits for its end.
    r.in.music_mode = 1;
    struct Probe {
        std::uint64_t step;
        float old_hard, new_hard;
    };
    for (const Probe& pr : {Probe{56, 1, 0}, Probe{63, 1, 0}, Probe{65, 0, 1}, Probe{72, 0, 1}, Probe{79, 0, 1}}) {
        r.run_to(r.time_of(pr.step));
        r.block();
        const double elapsed = static_cast<double>(r.clock - 32 - r.time_of(48));
        const float x = static_cast<float>(elapsed / (32 * r.step()));
        for (unsigned c : {kDrums, kBass, kLead2}) {
            EXPECT_EQ(r.m.weight[0][c], pr.old_hard) << "step " << pr.step << " channel " << c;
            EXPECT_EQ(r.m.weight[1][c], pr.new_hard) << "step " << pr.step << " channel " << c;
        }
        for (unsigned c : {kPad, kArp, kLead1}) {
            EXPECT_NEAR(r.m.weight[0][c], std::cos(x * 1.5707964f), 1e-5) << "step " << pr.step;
            EXPECT_NEAR(r.m.weight[1][c], std::sin(x * 1.5707964f), 1e-5) << "step " << pr.step;
        }
        EXPECT_EQ(r.m.players[0].deck->id, 0) << "step " << pr.step;
        EXPECT_EQ(r.m.active, 0u);
    }
    // The drums change over exactly at the midpoint, step 64.
    const std::uint64_t mid = r.time_of(48) + static_cast<std::uint64_t>(std::ceil(16 * r.step()));
    EXPECT_EQ(r.time_of(64), mid);
    // At step 80 the old player is cleared and the rhythm deck is the active one.
    r.run_to(r.time_of(80));
    r.block();
    EXPECT_EQ(r.m.transition.kind, TransitionKind::None);
    EXPECT_EQ(r.m.active, 1u);
    EXPECT_EQ(r.m.players[0].deck, nullptr);
    EXPECT_EQ(r.m.players[0].gain[kPad], 0.0f);
    // Only then is the change to chips looked at: the next section, 96.
    r.block();
    ASSERT_EQ(r.m.transition.kind, TransitionKind::Crossfade);
    EXPECT_EQ(r.m.players[0].deck->id, 1);
    EXPECT_EQ(r.m.players[0].step_index, 96u);
}

TEST(MusicTransitions, SwitchOnASectionStartLandsThere) {
    Rig r(8000);
    r.block();
    // 4 steps of 937.5 are 3750 samples: step 16 starts at 15000, a block boundary.
    ASSERT_EQ(r.time_of(16) % 32, 24u);
    r.run_to(r.time_of(32));
    ASSERT_EQ(r.time_of(32), 30000u);
    ASSERT_EQ(r.clock, 30016u);  // blocks fall on multiples of 32: 30000 is not one
    Rig s(8000);
    s.block();
    s.run_to(29984);
    s.block(16);  // the next block starts exactly at step 32
    ASSERT_EQ(s.clock, 30000u);
    s.in.music_mode = 3;
    s.block();
    EXPECT_EQ(s.m.transition.start, 30000u);  // step 32, the block's first frame
    EXPECT_EQ(s.m.players[1].step_index, 33u);
    // One frame later it is the next section's turn.
    Rig t(8000);
    t.block();
    t.run_to(29984);
    t.block(17);
    t.in.music_mode = 3;
    t.block();
    EXPECT_EQ(t.m.transition.start, t.time_of(48));
}

TEST(MusicTransitions, FadeInAndFadeOut) {
    Rig r(8000);
    r.block();
    EXPECT_EQ(r.m.weight[0][kPad], 0.0f);
    r.run_to(3200);  // 0.4 s
    r.block();
    EXPECT_NEAR(r.m.weight[0][kPad], 0.5f, 1e-6);
    r.run_to(6400);  // 0.8 s: the fade ends here
    r.block();
    EXPECT_EQ(r.m.transition.kind, TransitionKind::None);
    EXPECT_EQ(r.m.weight[0][kBass], 1.0f);
    r.in.scene = 0;
    r.block();
    ASSERT_EQ(r.m.transition.kind, TransitionKind::FadeOut);
    const std::uint64_t start = r.m.transition.start;
    r.run_to(start + 6016);  // 0.752 s
    r.block();
    EXPECT_NEAR(r.m.weight[0][kPad], 1.0f - 6016.0f / 12000, 1e-6);
    EXPECT_TRUE(r.m.playing);
    r.run_to(start + 12000);
    r.block();
    EXPECT_FALSE(r.m.playing);
    EXPECT_EQ(r.m.players[0].deck, nullptr);
    // Silent from here on: nothing is added to the buses.
    r.record = true;
    r.run_seconds(0.1);
    for (float v : r.left) ASSERT_EQ(v, 0.0f);
}

TEST(MusicDeckChoice, ByPreviewIdleSceneAndMode) {
    Music m;
    init_music(m, 8000);
    const std::uint64_t s240 = 240 * 8000;
    struct Case {
        std::uint8_t scene, mode;
        std::uint64_t idle;
        std::uint8_t want;
    };
    const Case cases[] = {
        {1, 0, 0, 0}, {1, 1, 0, 1}, {1, 2, 0, 2}, {1, 3, 0, 3}, {1, 4, 0, 4}, {1, 7, 0, 2}, {2, 1, 0, 4},
        {0, 1, 0, 255}, {3, 1, 0, 255}, {1, 1, s240 - 1, 1}, {1, 1, s240, 255}, {2, 0, s240, 255},
    };
    for (const Case& c : cases) {
        MusicInputs in;
        in.scene = c.scene;
        in.music_mode = c.mode;
        in.idle = c.idle;
        EXPECT_EQ(wanted_deck(m, in), c.want) << int(c.scene) << " " << int(c.mode) << " " << c.idle;
    }
    start_preview(m, 3, 0);
    MusicInputs none;
    none.idle = s240;
    EXPECT_EQ(wanted_deck(m, none), 3);
    Music other;
    init_music(other, 8000);
    start_preview(other, 5, 0);  // no such deck: nothing changes
    EXPECT_EQ(other.preview_deck, 255);
    EXPECT_FALSE(preview_active(other, 0));
}

TEST(MusicLayers, FollowTheIntensityAtBarLines) {
    Rig r(8000);
    r.count_idle = false;
    r.in.intensity = 0;
    r.block();
    // The first bar jumps to its targets.
    EXPECT_EQ(r.m.layer[kDrums], 1.0f);
    EXPECT_EQ(r.m.layer[kPad], 1.0f);
    EXPECT_EQ(r.m.layer[kArp], 0.0f);
    r.run_to(r.time_of(24));  // mid bar 1
    r.in.intensity = 0.6f;
    r.block();
    EXPECT_EQ(r.m.layer_target[kArp], 0.0f);
    r.run_to(r.time_of(32) - 1);
    EXPECT_EQ(r.m.layer_target[kLead1], 0.0f);
    r.run_to(r.time_of(32));
    r.block();  // the first block of bar 2
    EXPECT_EQ(r.m.layer_target[kArp], 1.0f);
    EXPECT_EQ(r.m.layer_target[kLead1], 1.0f);
    EXPECT_EQ(r.m.layer_target[kLead2], 0.0f);
    const float dt = 32.0f / 8000;
    EXPECT_FLOAT_EQ(r.m.layer[kArp], 2 * dt);  // at most 2 × dt a block
    r.block();
    EXPECT_FLOAT_EQ(r.m.layer[kLead1], 4 * dt);
    r.run_seconds(0.5);
    EXPECT_EQ(r.m.layer[kArp], 1.0f);
    // Each player's channel targets are the transition weight times the layer gain.
    EXPECT_EQ(r.m.players[0].target[kLead1], 1.0f);
    EXPECT_EQ(r.m.players[0].target[kLead2], 0.0f);
    struct Bar {
        float intensity;
        float arp, lead1, lead2;
    };
    const Bar bars[] = {
        {0.45f, 1, 1, 0},  // lead 1 stays on above 0.42
        {0.86f, 1, 1, 1},
        {0.8f, 1, 1, 1},   // lead 2 off only below 0.77
        {0.76f, 1, 1, 0},
        {0.41f, 1, 0, 0},
        {0.45f, 1, 0, 0},  // back on only at 0.5
        {0.23f, 1, 0, 0},
        {0.21f, 0, 0, 0},
        {0.29f, 0, 0, 0},
        {0.3f, 1, 0, 0},
    };
    std::uint64_t bar_step = 48;
    for (const Bar& b : bars) {
        r.in.intensity = b.intensity;
        r.run_to(r.time_of(bar_step));
        r.block();
        EXPECT_EQ(r.m.layer_target[kArp], b.arp) << b.intensity;
        EXPECT_EQ(r.m.layer_target[kLead1], b.lead1) << b.intensity;
        EXPECT_EQ(r.m.layer_target[kLead2], b.lead2) << b.intensity;
        bar_step += 16;
    }
}

TEST(MusicIdle, DucksAt45sAndStopsAt240s) {
    Rig r(8000);
    r.in.intensity = 1;
    r.block();
    r.run_seconds(44.9);
    EXPECT_EQ(music_level_factor(r.m, r.clock, r.in.idle), 1.0f);
    EXPECT_EQ(r.m.layer[kDrums], 1.0f);
    r.run_seconds(0.2);
    EXPECT_EQ(music_level_factor(r.m, r.clock, r.in.idle), 0.4f);
    // At the next bar the drums, arp and leads fade within 0.5 s; bass and pad stay.
    const std::uint64_t next_bar = (r.current_step() / 16 + 1) * 16;
    r.run_to(r.time_of(next_bar));
    r.block();
    EXPECT_EQ(r.m.layer_target[kDrums], 0.0f);
    EXPECT_EQ(r.m.layer_target[kArp], 0.0f);
    EXPECT_EQ(r.m.layer_target[kLead1], 0.0f);
    EXPECT_EQ(r.m.layer_target[kLead2], 0.0f);
    EXPECT_EQ(r.m.layer_target[kBass], 1.0f);
    r.run_seconds(0.5);
    EXPECT_EQ(r.m.layer[kDrums], 0.0f);
    EXPECT_EQ(r.m.layer[kLead1], 0.0f);
    EXPECT_EQ(r.m.layer[kPad], 1.0f);
    // Any cue restores the level.
    EXPECT_EQ(music_level_factor(r.m, r.clock, 0), 1.0f);
    r.run_to(240 * 8000 - 64);
    EXPECT_TRUE(r.m.playing);
    r.run_to(240 * 8000 + 32);
    ASSERT_EQ(r.m.transition.kind, TransitionKind::FadeOut);
    r.run_seconds(1.5);
    r.block();
    EXPECT_FALSE(r.m.playing);
    EXPECT_EQ(r.m.players[0].deck, nullptr);
    EXPECT_EQ(r.m.players[1].deck, nullptr);
}

TEST(MusicPreview, OfThePlayingDeckHoldsFor128Steps) {
    Rig r(8000);
    r.in.music_mode = 2;
    r.in.intensity = 0;
    r.count_idle = false;
    r.in.idle = 46 * 8000;  // would duck without the preview
    r.block();
    r.run_to(r.time_of(21));
    start_preview(r.m, 2, r.clock);
    const std::uint64_t cur = r.current_step();
    EXPECT_EQ(r.m.preview_end, r.time_of(cur + 128));
    EXPECT_TRUE(preview_active(r.m, r.clock));
    EXPECT_EQ(music_level_factor(r.m, r.clock, r.in.idle), 1.0f);
    r.run_to(r.time_of(32));
    r.block();
    EXPECT_EQ(r.m.transition.kind, TransitionKind::None);
    EXPECT_EQ(r.m.layer_target[kDrums], 1.0f);  // not idle while previewing
    EXPECT_TRUE(preview_active(r.m, r.m.preview_end - 1));
    EXPECT_FALSE(preview_active(r.m, r.m.preview_end));
    r.run_to(r.m.preview_end);
    EXPECT_EQ(music_level_factor(r.m, r.clock, r.in.idle), 0.4f);
    EXPECT_EQ(r.m.players[r.m.active].deck->id, 2);
}

TEST(MusicPreview, OfAnotherDeckSwitchesAndCountsFromTheSwitch) {
    Rig r(8000);
    r.in.music_mode = 0;
    r.block();
    r.run_to(r.time_of(10));  // after the fade-in
    start_preview(r.m, 4, r.clock);
    EXPECT_EQ(r.m.preview_end, kNever);
    r.block();
    ASSERT_EQ(r.m.transition.kind, TransitionKind::Crossfade);
    EXPECT_EQ(r.m.players[1].deck->id, 4);
    EXPECT_EQ(r.m.players[1].step_index, 16u);
    EXPECT_EQ(r.m.preview_end, r.time_of(16 + 128));
    // When it runs out the game's deck comes back.
    r.run_to(r.m.preview_end + 32);
    r.block();
    ASSERT_EQ(r.m.transition.kind, TransitionKind::Crossfade);
    EXPECT_EQ(r.m.players[0].deck->id, 0);
    // A later switch to the deck once previewed does not bring its preview back.
    r.run_seconds(5);
    r.in.scene = 2;
    r.run_seconds(8);  // up to a section's wait and the crossfade
    EXPECT_EQ(r.m.players[r.m.active].deck->id, 4);
    EXPECT_FALSE(preview_active(r.m, r.clock));
}

TEST(MusicPreview, OfTheDeckCrossingInCountsFromItsSwitchAndEnds) {
    Rig r(8000);
    r.in.music_mode = 0;
    r.block();
    r.run_to(r.time_of(37));
    r.in.music_mode = 2;
    r.block();
    ASSERT_EQ(r.m.transition.kind, TransitionKind::Crossfade);
    start_preview(r.m, 2, r.clock);  // the deck already on its way in
    EXPECT_EQ(r.m.preview_end, r.time_of(48 + 128));
    // Had it been left waiting, the deck it waits for would never be started again, and the
    // preview would hold the music at full level for good; the control step catches that too.
    r.m.preview_end = kNever;
    r.run_to(r.time_of(81));
    r.block();
    EXPECT_EQ(r.m.active, 1u);
    EXPECT_NE(r.m.preview_end, kNever);
    EXPECT_LE(r.m.preview_end, r.time_of(82 + 128));
    r.run_to(r.m.preview_end);
    EXPECT_FALSE(preview_active(r.m, r.clock));
}

TEST(MusicPreview, WithoutMusicThePreviewedDeckStarts) {
    Rig r(8000);
    r.in.scene = 0;
    r.block();
    EXPECT_FALSE(r.m.playing);
    start_preview(r.m, 1, r.clock);
    r.block();
    ASSERT_TRUE(r.m.playing);
    EXPECT_EQ(r.m.players[0].deck->id, 1);
    EXPECT_EQ(r.m.origin, 32u);
    EXPECT_EQ(r.m.preview_end, 32 + r.time_of(128));
    r.run_to(r.m.preview_end + 32);
    EXPECT_EQ(r.m.transition.kind, TransitionKind::FadeOut);
}

TEST(MusicQuantise, RecipesStartOnTheGrid) {
    Music m;
    init_music(m, 8000);
    EXPECT_EQ(quantised_start(m, 1234, 2), 1234u);  // no music: at once
    m.playing = true;
    m.origin = 1000;
    const double step = m.step;  // 937.5
    struct Case {
        std::uint64_t now;
        std::uint8_t mode;
        std::uint64_t want;
    };
    const Case cases[] = {
        {1000, 2, 1000}, {1001, 2, 1000 + 3750}, {4750, 2, 4750}, {4751, 2, 1000 + 7500},
        {1001, 1, 1000 + 469}, {1468, 1, 1469}, {1469, 1, 1000 + 938}, {1470, 1, 1000 + 938}, {1469, 0, 1469},
        {1469, 3, 1469},
    };
    for (const Case& c : cases) EXPECT_EQ(quantised_start(m, c.now, c.mode), c.want) << c.now << " " << int(c.mode);
    EXPECT_DOUBLE_EQ(step, 937.5);
}

float peak(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::abs(x));
    return p;
}

TEST(MusicRender, EveryDeckIsDeterministicFiniteAndBounded) {
    for (unsigned id = 0; id < kDecks; ++id) {
        std::vector<float> runs[2];
        for (auto& out : runs) {
            Rig r(44100);
            r.count_idle = false;
            r.in.scene = id == 4 ? 2 : 1;
            r.in.music_mode = static_cast<std::uint8_t>(id);
            r.in.intensity = 1;
            r.record = true;
            r.run_to(r.time_of(40));
            out = r.left;
            out.insert(out.end(), r.right.begin(), r.right.end());
        }
        ASSERT_EQ(runs[0], runs[1]) << "deck " << id;
        for (float x : runs[0]) ASSERT_TRUE(std::isfinite(x)) << "deck " << id;
        // The render callback scales the music by 0.55 of its level before the mix.
        EXPECT_LE(peak(runs[0]) * 0.55f, 1.0f) << "deck " << id;
        EXPECT_GT(peak(runs[0]), 0.05f) << "deck " << id;
    }
    // The whole song once round and into its repeat, every deck, at 8,000 Hz.
    for (unsigned id = 0; id < kDecks; ++id) {
        Rig r(8000);
        r.count_idle = false;
        r.in.scene = id == 4 ? 2 : 1;
        r.in.music_mode = static_cast<std::uint8_t>(id);
        r.in.intensity = 1;
        r.record = true;
        r.run_to(r.time_of(272));
        EXPECT_EQ(r.m.players[0].step_index, 273u);
        for (float x : r.left) ASSERT_TRUE(std::isfinite(x)) << "deck " << id;
        EXPECT_LE(peak(r.left) * 0.55f, 1.0f) << "deck " << id;
    }
}

}  // namespace
}  // namespace sound
