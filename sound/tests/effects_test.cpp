// The effects: voice stealing, the burst's cap, a rest, the boom's restart, repeat gains and the tour.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/tests/support/rig.hpp"

namespace sound {
namespace {

using soundtest::kMs;
using soundtest::Rig;

// Checks how effects share two tone voices and one noise state, and how their sound changes over
// time. The stealing test calls start_voice on voices it fills by hand; the others queue a cue,
// render in small steps and read the render's state in between. A block's size therefore sets how
// finely a change can be seen, and several checks depend on it.
TEST(SoundEffects, VoicesAreStolenByPriority) {
    const EffectRecipe& hit = *voice_recipe(3);    // priority 2
    const EffectRecipe& out = *kind_recipe(1, 0);  // priority 0
    const EffectRecipe& bank = *kind_recipe(6, 0); // priority 3
    const EffectRecipe& good = *kind_recipe(7, 2); // priority 1
    // B gets half the gain, so a row can tell loudness, which is tone × gain, from the tone level
    // alone.
    auto pair = [](const EffectRecipe& a, float a_level, const EffectRecipe& b, float b_level) {
        std::array<ToneVoice, 2> v;
        v[0].recipe = &a;
        v[0].tone = a_level;
        v[0].gain = 1;
        v[1].recipe = &b;
        v[1].tone = b_level;
        v[1].gain = 0.5f;
        return v;
    };
    struct Row {
        const char* name;
        const EffectRecipe *a, *b;
        float a_level, b_level;
        const EffectRecipe* incoming;
        int replaced;  // -1: skipped
    };
    // A voice can be replaced if its priority is not above the incoming one, and the quieter of
    // those goes. In "kind 6 over anything" A goes at 0.01 against B's 0.9 × 0.5 = 0.45, although
    // A has the higher priority. The tie is exact in floats, because 0.3f × 0.5f equals 0.15f.
    const Row rows[] = {
        {"the quieter of two equals", &hit, &hit, 0.2f, 0.3f, &hit, 1},  // 0.2 × 1 > 0.3 × 0.5
        {"the quieter of two equals", &hit, &hit, 0.1f, 0.3f, &hit, 0},
        {"a tie takes A", &hit, &hit, 0.15f, 0.3f, &hit, 0},
        {"kind 1 over two hits", &hit, &hit, 0.1f, 0.1f, &out, -1},
        {"kind 1 over another kind 1", &hit, &out, 0.1f, 0.9f, &out, 1},
        {"GOOD over a hit and a kind 1", &hit, &out, 0.1f, 0.9f, &good, 1},
        {"kind 6 over anything", &bank, &hit, 0.01f, 0.9f, &bank, 0},
        {"kind 6 over two others", &hit, &good, 0.9f, 0.9f, &bank, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto v = pair(*r.a, r.a_level, *r.b, r.b_level);
        ToneVoice voices[2] = {v[0], v[1]};
        start_voice(voices, *r.incoming, 1, 0, 44100);
        if (r.replaced < 0) {
            EXPECT_EQ(voices[0].recipe, r.a);
            EXPECT_EQ(voices[1].recipe, r.b);
        } else {
            EXPECT_EQ(voices[r.replaced].recipe, r.incoming);
            EXPECT_EQ(voices[r.replaced].tone, 1.0f);
            // The other voice must keep its recipe, so a start takes one voice at most.
            EXPECT_EQ(voices[1 - r.replaced].recipe, r.replaced ? r.a : r.b);
        }
    }
    // Idle voices first, A before B.
    ToneVoice idle[2];
    start_voice(idle, hit, 1, 0, 44100);
    EXPECT_EQ(idle[0].recipe, &hit);
    start_voice(idle, out, 1, 0, 44100);
    EXPECT_EQ(idle[1].recipe, &out);
}

TEST(SoundEffects, ThreeBurstsInOneBlockStopAtHalf) {
    Rig r(44100, 1, 0);
    for (int i = 0; i < 3; ++i) r.cue(plain_cue(2), 40 * kMs);
    // A single frame takes the three cues together and leaves one decay step to account for, which
    // allows an exact comparison.
    r.render(1);
    // Three at 0.25 each, capped at 0.5, then one frame of decay.
    EXPECT_EQ(r.state->noise.burst_level, 0.5f * r.state->noise.burst_decay);
}

TEST(SoundEffects, VoiceEightRestsForAStep) {
    Rig r(44100, 1, 0);
    r.cue(tool_hit_cue(8, 0, 0));
    const ToneVoice* v = nullptr;
    bool rested = false, sounded_after = false;
    float held_phase = -1, tone_before = 0;
    // 275 blocks of 32 frames, about 0.2 seconds.
    for (int b = 0; b < 8820 / 32; ++b) {
        r.render(32);
        v = r.state->voices[0].recipe ? &r.state->voices[0] : nullptr;
        if (!v) break;
        const float elapsed = v->elapsed - 32 / 44100.0f;  // the block's pitch was set at its start
        // The blocks near the edges of the rest are left unchecked, so rounding in the elapsed
        // time cannot decide the result.
        if (elapsed >= 0.046f && elapsed < 0.089f) {
            EXPECT_EQ(v->resting, 1) << elapsed;
            // Negative until one resting block has been seen, since holding still takes two blocks
            // to show.
            if (held_phase >= 0) {
                EXPECT_EQ(v->phase, held_phase);  // the oscillator holds
                EXPECT_LT(v->tone, tone_before);  // the envelope goes on
            }
            held_phase = v->phase;
            tone_before = v->tone;
            rested = true;
        } else if (elapsed >= 0.091f) {
            EXPECT_EQ(v->resting, 0);
            sounded_after = true;
        }
    }
    // The loop ends early if the voice dies, so these flags prove that both stretches were really
    // reached.
    EXPECT_TRUE(rested);
    EXPECT_TRUE(sounded_after);
}

TEST(SoundEffects, ABoomRestartsAtSeventyHertz) {
    Rig r(48000, 1, 3);
    r.cue(plain_cue(10));
    r.render(4800);
    const NoiseEffects& n = r.state->noise;
    ASSERT_TRUE(n.boom_on);
    // After 0.1 s the pitch is 25 × exp(-0.1 / 0.06) + 45, about 49.7 Hz.
    EXPECT_LT(n.boom_increment * 48000, 50.0f);
    r.cue(plain_cue(10));
    r.render(32);
    // One block's time and no more: the second cue restarts the running boom instead of letting it
    // go on.
    EXPECT_EQ(n.boom_elapsed, 32.0f / 48000);
    // The increment is the pitch divided by the rate. The fall starts at 25 + 45 = 70 Hz, and 32
    // frames later it stands near 69.7.
    EXPECT_EQ(n.boom_increment, (25 * std::exp(-(32.0f / 48000) / (0.5f * 0.12f)) + 45) / 48000);
    EXPECT_GT(n.boom_increment * 48000, 69.0f);
    // Off after six decay times.
    r.render(static_cast<std::size_t>(6 * 0.12 * 48000) + 32);
    EXPECT_FALSE(n.boom_on);
}

TEST(SoundEffects, RepeatGainsFall) {
    Rig r(44100);
    r.cue(tool_hit_cue(0, 0, 3));
    std::vector<float> gains;
    // 32,000 frames, about 0.73 seconds, enough for the three hits.
    for (int b = 0; b < 1000; ++b) {
        r.render(32);
        for (const ToneVoice& v : r.state->voices)
            if (v.recipe && v.samples == 32) gains.push_back(v.gain);
    }
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_EQ(gains[0], 1.0f);
    // Each repeat multiplies the gain by 0.78 once more, and 0.78 × 0.78 is 0.6084. A voice is
    // recorded only in the block where its sample count is 32, so a hit is counted once.
    EXPECT_FLOAT_EQ(gains[1], 0.78f);
    EXPECT_FLOAT_EQ(gains[2], 0.6084f);
}

TEST(SoundEffects, TheTourPlaysThirtyTwoEntriesApart) {
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        Rig r(rate, 0, 0);  // the tour needs no scene and passes no gate
        r.engine.preview_tool_hits();
        std::vector<std::uint64_t> entries;
        std::uint32_t index = 0;
        const auto gap = static_cast<std::uint64_t>(0.55 * rate);
        // 20 seconds leave room for the tour: 31 gaps of 0.55 s are 17.05 s.
        for (std::size_t b = 0; b < static_cast<std::size_t>(20 * rate / 32); ++b) {
            // Read before the render, so it is the frame at which the block starts.
            const std::uint64_t at = r.state->clock;
            r.render(32);
            if (r.state->tour_index != index) {
                index = r.state->tour_index;
                entries.push_back(at);
            }
        }
        ASSERT_EQ(entries.size(), 32u);
        EXPECT_FALSE(r.state->tour_running);
        for (std::size_t i = 1; i < entries.size(); ++i) {
            EXPECT_GE(entries[i] - entries[i - 1], gap);
            // Entries are seen at block starts, so one may appear up to 31 frames late but never
            // early.
            EXPECT_LT(entries[i] - entries[i - 1], gap + 32);
        }
        // A second tour restarts from the first entry.
        r.engine.preview_tool_hits();
        r.render(32);
        EXPECT_TRUE(r.state->tour_running);
        EXPECT_EQ(r.state->tour_index, 1u);
    }
}

}  // namespace
}  // namespace sound
