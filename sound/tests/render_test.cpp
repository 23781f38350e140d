// The render callback on memory buffers: what the oscillators, filters and lines are made of, the
// channel layouts, the cue drain, repeats and pans, the idle flag and the clipper; and the first
// thousand frames of a lone hit against a straight-line reference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "sound/tests/support/rig.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sound {
namespace {

using soundtest::kMs;
using soundtest::Rig;

// Checks the renderer by driving a Rig, which queues cues and renders float buffers, and then
// reading both the samples and the render state behind them. The small reference functions come
// first because the oscillator test and the straight-line voice at the end both build on them.
// Most comparisons are exact, so the references must keep the order of the float operations as
// well as the formulas. Rendering moves the state's clock and voices on, so cases that must not
// affect one another use separate rigs.
constexpr float kPi = std::numbers::pi_v<float>;

// Correction for a jump at phase 0, where t is the phase since the jump and d the phase step per
// sample. It falls to -1 just after the jump, rises to 1 just before it and is 0 further than d
// away. With t = 0.005 and d = 0.01 it gives 1 - 0.25 - 1 = -0.25.
float ref_blep(float t, float d) {
    if (t < d) return 2 * t / d - (t / d) * (t / d) - 1;
    if (t > 1 - d) return ((t - 1) / d) * ((t - 1) / d) + 2 * (t - 1) / d + 1;
    return 0;
}

// The pulse rises at phase 0 and falls at w, so the second correction uses q, the phase since the
// falling edge wrapped into 0 to 1. The last term takes away the mean: at w = 0.25 that is -0.5,
// which moves the levels from 1 and -1 to 1.5 and -0.5.
float ref_pulse(float p, float d, float w) {
    const float q = p - w < 0 ? p - w + 1 : p - w;
    return (p < w ? 1.0f : -1.0f) + ref_blep(p, d) - ref_blep(q, d) - (2 * w - 1);
}

// The Game View's deck plays under the effects; these cases hear the effects alone.
void no_music(Rig& r) { r.engine.apply_levels(Levels{.master = 1.0f, .music = 0.0f, .sfx = 1.0f}); }

// Counts the slots that still hold something, whatever its kind; the bool adds 0 or 1.
std::size_t busy_slots(const RenderState& s) {
    std::size_t n = 0;
    for (const EffectSlot& e : s.slots) n += e.kind != EffectSlot::Free;
    return n;
}

TEST(SoundReference, OscillatorsNoiseAndPitch) {
    // The phases lie on and around the edges: 0.2499 to 0.2505 straddle the fall at w = 0.25, and
    // 0.9995 is within 0.001 of the wrap.
    const float phases[] = {0.0f, 0.001f, 0.1f, 0.2499f, 0.25f, 0.2505f, 0.5f, 0.7f, 0.9995f};
    for (float d : {0.001f, 0.01f, 0.45f})
        for (float w : {0.125f, 0.25f, 0.5f})
            for (float p : phases) EXPECT_EQ(pulse_wave(p, d, w), ref_pulse(p, d, w)) << p << " " << d << " " << w;
    EXPECT_EQ(saw_wave(0.5f, 0.01f), 0.0f);
    // Within one step of the wrap the naive -0.99 is corrected by +0.25, to -0.74.
    EXPECT_EQ(saw_wave(0.005f, 0.01f), 2 * 0.005f - 1 - ref_blep(0.005f, 0.01f));
    // Wavetables: value / 7.5 − 1, the last cell held to the end of the phase.
    EXPECT_EQ(table_wave(wavetable(1), 0.0f), 8 / 7.5f - 1);
    // 0.999999 × 32 is just below 32, so this reads cell 31 and must not run past the table.
    EXPECT_EQ(table_wave(wavetable(3), 0.999999f), 0 / 7.5f - 1);
    EXPECT_EQ(table_wave(wavetable(6), 17.0f / 32), 2 / 7.5f - 1);
    EXPECT_EQ(table_wave(wavetable(2), 2.5f / 32), 15 / 7.5f - 1);
    // xorshift32 from 1, and the sample it gives.
    EXPECT_EQ(xorshift32(1), 270369u);
    EXPECT_EQ(xorshift32(270369), 67634689u);
    EXPECT_EQ(noise_sample(0), -1.0f);
    // The upper 24 bits fit a float exactly. The largest sample is therefore one step of 2^-23
    // below 1, and the range includes -1 but not 1.
    EXPECT_EQ(noise_sample(0xFFFFFFFFu), 0xFFFFFF * std::ldexp(1.0f, -23) - 1);
    // The 15-bit register: the long mode runs through all 32,767 states; the short mode's bit 6
    // follows the feedback bit.
    std::uint16_t r = 0x7FFF;
    // The limit of 40,000 ends the loop if the register never comes back to its start, and the
    // count then fails the check below.
    int period = 0;
    do {
        // The two lowest bits make the feedback, which enters at bit 14. From 0x7FFF the feedback
        // is 0, so the long mode gives 0x3FFF and the short mode, which also clears bit 6, 0x3FBF.
        const unsigned b = (r ^ (r >> 1)) & 1u;
        const std::uint16_t next = clock_noise_register(r, false);
        ASSERT_EQ(next, static_cast<std::uint16_t>((r >> 1) | (b << 14)));
        const std::uint16_t short_next = clock_noise_register(r, true);
        ASSERT_EQ(short_next, static_cast<std::uint16_t>((next & ~(1u << 6)) | (b << 6)));
        // The walk goes on from the long mode's state, so the short mode is tested from every
        // state of the long cycle rather than along its own.
        r = next;
        ++period;
    } while (r != 0x7FFF && period < 40000);
    EXPECT_EQ(period, 32767);
    // Pitch: equal temperament from A4, clamped to [0, 0.45] cycles per sample.
    EXPECT_EQ(note_increment(69, 44100), 440.0f / 44100);
    EXPECT_EQ(note_increment(81, 48000), 440.0f * std::exp2(12.0f / 12) / 48000);
    // Note 132 is about 16,744 Hz: 0.38 cycles per sample at 44,100 Hz, still under the clamp, but
    // 2.09 at 8,000 Hz, where the next line expects 0.45.
    EXPECT_EQ(note_increment(132, 44100), 440.0f * std::exp2(63.0f / 12) / 44100);
    EXPECT_EQ(note_increment(132, 8000), 0.45f);
    // Far below hearing the increment is tiny but still above 0, so the lower clamp must not
    // change it.
    EXPECT_EQ(note_increment(-1000, 8000), 440.0f * std::exp2(-1069.0f / 12) / 8000);
}

TEST(SoundReference, FiltersAndLinesPerRate) {
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        auto ring = std::make_shared<CueRing>();
        auto s = make_render_state(rate, std::make_shared<SoundControl>(), ring);
        ASSERT_TRUE(s);
        // 0.3515625 s is three steps of 60 / 512 s. At 44,100 Hz that is 15,503.9 frames, cut to
        // 15,503; at 48,000 Hz it is exactly 16,875.
        const auto delay = static_cast<std::size_t>(std::floor(double(rate) * 0.3515625));
        EXPECT_EQ(s->delay_length, rate == 44100 ? 15503u : 16875u);
        EXPECT_EQ(s->delay_length, delay);
        EXPECT_EQ(s->delay[0].buf.size(), delay + 2);
        EXPECT_EQ(s->delay[1].buf.size(), delay + 2);
        EXPECT_EQ(s->delay_coeff, 1 - std::exp(-2 * kPi * 3500 / rate));
        const std::size_t combs[4] = {1116, 1188, 1277, 1356}, allpasses[2] = {556, 441};
        const auto r = static_cast<std::size_t>(rate);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Lengths are given for 44,100 Hz and scaled in integers, multiplying before dividing
            // so that only the final fraction is lost: 1116 × 48000 / 44100 gives 1214, plus 1.
            // The right channel's lines are 23 longer before scaling.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(s->combs[ch][i].buf.size(), (combs[i] + 23 * ch) * r / 44100 + 1);
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(s->allpasses[ch][i].buf.size(), (allpasses[i] + 23 * ch) * r / 44100 + 1);
        }
        if (rate == 44100) EXPECT_EQ(s->combs[1][3].buf.size(), 1380u);
        EXPECT_EQ(s->step, double(rate) * 60 / 512);
        EXPECT_EQ(s->level_coeff, std::exp(-1 / (0.08f * rate)));
        // The spray's band-pass at 5200 Hz, Q 1.2.
        const float g = std::tan(kPi * 5200 / rate);
        // 0.8333333 is 1 / Q for Q = 1.2. The grouping of the products here and in the next lines
        // matters, as the results are compared without tolerance.
        const float a1 = 1 / (1 + g * (g + 0.8333333f));
        EXPECT_EQ(s->noise.spray_filter.a1, a1);
        EXPECT_EQ(s->noise.spray_filter.a2, g * a1);
        EXPECT_EQ(s->noise.spray_filter.a3, g * (g * a1));
        EXPECT_EQ(s->noise.burst_coeff, 1 - std::exp(-2 * kPi * 2500 / rate));
        EXPECT_EQ(s->noise.burst_decay, std::exp(-1 / (0.003f * rate)));
        EXPECT_EQ(s->voices[0].click_decay, std::exp(-1 / (0.004f * rate)));
    }
    // A low rate clamps every cutoff to 0.45 × rate.
    auto low = make_render_state(100, std::make_shared<SoundControl>(), std::make_shared<CueRing>());
    ASSERT_TRUE(low);
    EXPECT_EQ(low->delay_coeff, 1 - std::exp(-2 * kPi * 45 / 100));
    // At 0.45 of the rate the tangent is about 6.3. At half the rate it would run off towards
    // infinity, and the unclamped 5200 Hz lies far above that for a rate of 100.
    EXPECT_EQ(low->noise.spray_filter.a2, std::tan(kPi * 45 / 100) * low->noise.spray_filter.a1);
}

// Both ends of the range, 45 and 768,000, are accepted. NaN has its own entry because it compares
// false with any bound, so a test for "too low or too high" alone would let it through.
TEST(SoundRender, StatesOnlyForSaneRatesAndOneReader) {
    auto control = std::make_shared<SoundControl>();
    for (float rate : {44.9f, 768001.0f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(make_render_state(rate, control, std::make_shared<CueRing>())) << rate;
    for (float rate : {45.0f, 768000.0f}) EXPECT_TRUE(make_render_state(rate, control, std::make_shared<CueRing>()));
    auto ring = std::make_shared<CueRing>();
    auto first = make_render_state(48000, control, ring);
    ASSERT_TRUE(first);
    // The control may be shared, but the ring is held by the first state until that is destroyed,
    // which is why the same call succeeds after the reset.
    EXPECT_FALSE(make_render_state(48000, control, ring));
    first.reset();
    EXPECT_TRUE(make_render_state(48000, control, ring));
}

TEST(SoundRender, ChannelLayoutsAndPartialFrames) {
    // The same script into stereo, mono, six channels and a count that is not whole frames.
    auto script = [](Rig& r) {
        r.cue(tool_hit_cue(2, 3, 0));
        r.cue(tool_hit_cue(7, 4, 0));
    };
    // Five rigs with the same script, since a render uses up the cues and moves the clock.
    Rig stereo(48000), mono(48000), six(48000), none(48000), odd(48000);
    for (Rig* r : {&stereo, &mono, &six, &none, &odd}) script(*r);
    const std::vector<float> st = stereo.render(3000, 2);
    const std::vector<float> m = mono.render(3000, 1);
    // The 7s show that every float is written. A channel count of 0 must give the same samples as
    // mono.
    std::vector<float> z(3000, 7.0f);
    render_audio(*none.state, z.data(), z.size(), 0);
    const std::vector<float> sx = six.render(3000, 6);
    float peak = 0;
    for (std::size_t f = 0; f < 3000; ++f) {
        ASSERT_EQ(m[f], (st[2 * f] + st[2 * f + 1]) * 0.5f) << f;
        ASSERT_EQ(z[f], m[f]) << f;
        ASSERT_EQ(sx[6 * f], st[2 * f]);
        ASSERT_EQ(sx[6 * f + 1], st[2 * f + 1]);
        for (int c = 2; c < 6; ++c) ASSERT_EQ(sx[6 * f + c], 0.0f);
        peak = std::max(peak, std::fabs(st[2 * f]));
    }
    // Without this the comparisons above would also pass on pure silence.
    EXPECT_GT(peak, 0.01f);
    // 7 floats of 3 channels: two frames, then a zero.
    std::vector<float> buf(7, 9.0f);
    render_audio(*odd.state, buf.data(), buf.size(), 3);
    EXPECT_EQ(buf[2], 0.0f);
    EXPECT_EQ(buf[5], 0.0f);
    EXPECT_EQ(buf[6], 0.0f);
    // The clock counts whole frames: 7 / 3 gives 2, and the leftover float does not move it. The
    // calls below must leave it at 2 as well.
    EXPECT_EQ(odd.state->clock, 2u);
    std::vector<float> tiny(1, 9.0f);
    render_audio(*odd.state, tiny.data(), 1, 2);  // less than a frame
    EXPECT_EQ(tiny[0], 0.0f);
    render_audio(*odd.state, nullptr, 0, 2);
    EXPECT_EQ(odd.state->clock, 2u);
}

TEST(SoundRender, ABurstOfCuesDrainsSixtyFourABlock) {
    Rig r(44100, 1, 1);
    r.render(32);  // the pings of the scene and the mode
    const std::uint64_t before = r.engine.ring()->read_count.load();
    // 100 sweeps, each clearing its voice's interval on the engine's clock.
    for (int i = 0; i < 100; ++i) r.cue(plain_cue(static_cast<std::uint8_t>(3 + i % 2)), 70 * kMs);
    // All 100 were queued, so the 64 read below come from the limit per block and not from cues
    // refused earlier. The other 36 follow in the next block.
    EXPECT_EQ(r.engine.ring()->write_count.load(), before + 100);
    r.render(32);
    EXPECT_EQ(r.engine.ring()->read_count.load(), before + 64);
    r.render(32);
    EXPECT_EQ(r.engine.ring()->read_count.load(), before + 100);

    // Sixteen slots: the seventeenth effect waiting at once is lost.
    Rig s(44100, 1, 1);
    for (int i = 0; i < 17; ++i) s.cue(plain_cue(5), 70 * kMs);  // each waits 0.17 s
    // 17 cues are well within the 64 of one block, so they compete for the slots at the same time.
    s.render(32);
    EXPECT_EQ(busy_slots(*s.state), 16u);
    // 0.17 s is 7,497 frames; the 64 more are two blocks, enough to reach the start that falls
    // inside a block.
    s.render(static_cast<std::size_t>(0.17 * 44100) + 64);
    EXPECT_EQ(busy_slots(*s.state), 0u);
}

TEST(SoundRender, RepeatsAndPans) {
    // One cue and what it must become: the number of hits, their distance, and the pan and gain of
    // the first hit.
    struct Row {
        std::uint8_t sub;
        std::uint32_t count;
        std::uint32_t hits;
        double spacing;  // in steps
        float pan, gain;
    };
    // Counts 0 and 1 both give one hit, and 2 and 3 give that many half a step apart. From 5 to
    // the largest value there are six hits a quarter step apart, so a huge count cannot flood the
    // voices.
    const Row rows[] = {
        {0, 0, 1, 0, 0, 1},     {0, 1, 1, 0, 0, 1},      {0, 2, 2, 0.5, 0, 1},     {0, 3, 3, 0.5, 0, 1},
        {0, 5, 6, 0.25, 0, 1},  {0, 0xFFFFFFFF, 6, 0.25, 0, 1}, {3, 2, 2, 0.5, -0.3f, 0.8f},
        {4, 2, 2, 0.5, 0.3f, 0.8f}, {7, 2, 2, 0.5, -0.2f, 0.8f}, {1, 2, 2, 0.5, -0.2f, 0.8f},
        {255, 2, 2, 0.5, -0.3f, 0.8f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "sub " << int(row.sub) << " count " << row.count);
        Rig r(44100);
        r.cue(tool_hit_cue(16, row.sub, row.count));
        // Each hit restarts a voice; note the sample clock and gain of every start.
        std::vector<std::uint64_t> starts;
        std::vector<float> gains;
        for (int block = 0; block < 1000; ++block) {
            const std::uint64_t at = r.state->clock;
            r.render(32);
            for (const ToneVoice& v : r.state->voices)
                if (v.recipe && v.samples == 32) {
                    starts.push_back(at);
                    gains.push_back(v.gain);
                    // Pan -1 to 1 maps to an angle of 0 to a quarter turn, which keeps the power
                    // constant. Pan -0.3 gives 0.55 rad: left 0.853, right 0.523.
                    const float theta = (std::clamp(row.pan, -1.0f, 1.0f) + 1) * kPi / 4;
                    EXPECT_EQ(v.left, std::cos(theta));
                    EXPECT_EQ(v.right, std::sin(theta));
                }
        }
        ASSERT_EQ(starts.size(), row.hits);
        // Half a step at 44,100 Hz is 2,583 frames. The second hit is then seen at 2,592, the next
        // multiple of 32.
        const auto interval = static_cast<std::uint64_t>(r.state->step * row.spacing);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            // Due at the first block that reaches its time.
            EXPECT_GE(starts[i], i * interval);
            EXPECT_LT(starts[i], i * interval + 32);
        }
        EXPECT_EQ(gains[0], row.gain);
        // The gain falls with each repeat, so a first hit at 0.8 is followed by one at 0.624.
        for (std::size_t i = 1; i < gains.size(); ++i) EXPECT_EQ(gains[i], gains[i - 1] * 0.78f);
    }
}

TEST(SoundRender, QuantisedRecipesWaitForTheGridOnlyWhileMusicPlays) {
    for (bool music : {false, true}) {
        SCOPED_TRACE(music);
        Rig r(44100, 1, 1);
        r.render(1024);
        // Playing and origin are set by hand so that the grid is known. The origin of 100 is no
        // multiple of the block, which would show up a grid counted from 0.
        r.state->music.playing = music;
        r.state->music.origin = 100;
        r.cue(plain_cue(6));  // the next beat
        r.cue(plain_cue(5));  // the next half step, then 0.17 s
        const std::uint64_t now = r.state->clock;
        r.render(32);
        const double step = 44100.0 * 60 / 512;
        // With the clock at 1024, 924 frames into a beat of 20,671.875, the next beat is the first
        // one after the origin: 100 + 20,672. The outer ceil keeps the start from falling before
        // the grid line.
        const std::uint64_t beat = music ? 100 + static_cast<std::uint64_t>(std::ceil(std::ceil((now - 100) / (4 * step)) * 4 * step)) : now;
        const std::uint64_t half = music ? 100 + static_cast<std::uint64_t>(std::ceil(std::ceil((now - 100) / (step / 2)) * step / 2)) : now;
        std::vector<std::uint64_t> starts;
        for (const EffectSlot& e : r.state->slots)
            if (e.kind == EffectSlot::Recipe) starts.push_back(e.start);
        if (music) {
            // The slots are in the order of the cues, not of time: the beat at 20,772 comes before
            // the sting at 2,684 + 7,497 = 10,181.
            EXPECT_EQ(starts, (std::vector<std::uint64_t>{beat, half + 7497}));
            EXPECT_EQ(beat, 100u + 20672u);
        } else {
            EXPECT_EQ(starts, std::vector<std::uint64_t>{half + 7497});  // the bank sounded at once
            EXPECT_TRUE(r.state->voices[0].recipe);
        }
    }
}

TEST(SoundRender, IdleOnlyAfterASecondOfQuiet) {
    // Silent from the start: the flag rises once the quiet counter reaches a second.
    Rig quiet(44100);
    no_music(quiet);
    // Rounded up this is 1,379 blocks. After 1,378 of them 44,096 quiet frames have passed, 4 too
    // few, so the flag must still be down.
    const std::size_t blocks = (44100 + 31) / 32;
    for (std::size_t b = 1; b < blocks; ++b) {
        quiet.render(32);
        ASSERT_EQ(quiet.engine.control()->idle_silent.load(), 0) << b;
    }
    quiet.render(32);
    EXPECT_EQ(quiet.engine.control()->idle_silent.load(), 1);

    // Each thing that sounds holds it down while it lasts, then a second of quiet more.
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::function<void(Rig&)> start;
    };
    const Case cases[] = {
        {"tool hit", 0, [](Rig& r) { r.cue(tool_hit_cue(6, 0, 0)); }},
        {"burst", 0, [](Rig& r) { r.cue(plain_cue(2)); }},
        {"sweep", 1, [](Rig& r) { r.cue(plain_cue(3)); }},
        {"boom", 3, [](Rig& r) { r.cue(plain_cue(10)); }},
        {"waiting sting", 1, [](Rig& r) { r.cue(plain_cue(5)); }},
        {"spray", 0, [](Rig& r) { r.engine.set_effect_level(1); }},
        {"tour", 0, [](Rig& r) { r.engine.preview_tool_hits(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(44100, 1, c.mode);
        no_music(r);
        c.start(r);
        std::uint64_t last_busy = 0;
        bool risen = false;
        for (int b = 0; b < 44100 * 40 / 32 && !risen; ++b) {
            r.render(32);
            const RenderState& s = *r.state;
            // This lists again, from the state, what may still sound. The spray and burst levels
            // are compared with small thresholds because an exponential decay would take very long
            // to reach 0.
            bool busy = s.tour_running || s.noise.sweep_on || s.noise.boom_on || s.effect_pulse != 0 ||
                        s.noise.spray_level > 0.00001f || s.noise.burst_level > 0.0001f || busy_slots(s) > 0;
            for (const ToneVoice& v : s.voices) busy = busy || v.recipe;
            risen = r.engine.control()->idle_silent.load() == 1;
            if (busy) {
                ASSERT_FALSE(risen) << s.clock;
                last_busy = s.clock;
            }
        }
        ASSERT_TRUE(risen);
        // The sound must have been seen at least once; otherwise a start that did nothing would
        // pass as quiet.
        EXPECT_GT(last_busy, 0u);
        EXPECT_GE(r.state->quiet, 44100u);
        EXPECT_LT(r.state->quiet, 44100u + 32);  // risen at the first block that may
    }
}

TEST(SoundRender, TheClipperBendsSmoothlyAndStaysWithinOne) {
    EXPECT_EQ(soft_clip(0.5f), 0.5f);
    EXPECT_EQ(soft_clip(0.8f), 0.8f);
    EXPECT_EQ(soft_clip(-0.8f), -0.8f);
    EXPECT_NEAR(soft_clip(0.8001f), 0.8001f, 1e-6f);
    EXPECT_NEAR(soft_clip(-0.8001f), -0.8001f, 1e-6f);
    float prev = soft_clip(-100.0f);
    for (float x = -100.0f; x <= 100.0f; x += 0.001f) {
        const float y = soft_clip(x);
        ASSERT_LE(std::fabs(y), 1.0f) << x;
        ASSERT_GE(y, prev) << x;  // never turns back
        // Inputs are 0.001 apart, so this limits the slope to about 1, with a little room for
        // rounding.
        ASSERT_LE(y - prev, 0.0011f) << x;  // no step
        prev = y;
    }
    // Infinity needs its own check: a curve that divides infinity by infinity would return NaN.
    EXPECT_EQ(soft_clip(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(soft_clip(-std::numeric_limits<float>::infinity()), -1.0f);
}

#if defined(__SSE__)
TEST(SoundRender, SubnormalsFlushWhileRenderingOnly) {
    constexpr unsigned kFlush = 0x8040;  // flush-to-zero, denormals-are-zero
    const unsigned caller = _mm_getcsr();
    Rig r(44100);
    r.cue(tool_hit_cue(10, 0, 0));
    // The bits are first cleared and later set before a render, and each time must come back as
    // they were. This tells restoring the caller's mode from simply switching the bits off.
    _mm_setcsr(caller & ~kFlush);
    r.render(512);
    EXPECT_EQ(_mm_getcsr() & kFlush, 0u);
    _mm_setcsr(caller | kFlush);
    r.render(512);
    EXPECT_EQ(_mm_getcsr() & kFlush, kFlush);
    // With the caller's bits off, any flushing during the long tail comes from the render call
    // itself.
    _mm_setcsr(caller & ~kFlush);
    // The tails decay to zero instead of lingering as subnormals in the lines.
    r.render(44100 * 20);
    _mm_setcsr(caller);
    std::size_t subnormal = 0;
    auto scan = [&](const std::vector<float>& buf) {
        for (float v : buf) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
    };
    for (int ch = 0; ch < 2; ++ch) {
        scan(r.state->delay[ch].buf);
        for (const ReverbLine& l : r.state->combs[ch]) scan(l.buf);
        for (const ReverbLine& l : r.state->allpasses[ch]) scan(l.buf);
    }
    EXPECT_EQ(subnormal, 0u);
}
#endif

// The voice path alone: before the first comb read and the first delay read only the dry voice
// sounds, under the 80 ms level smoothing from 0.
std::vector<float> straight_line(const EffectRecipe& r, float rate, std::size_t frames) {
    std::vector<float> out;
    const float d = 440.0f * std::exp2((static_cast<float>(r.base_note) - 69.0f) / 12.0f) / rate;
    const float theta = (std::clamp(r.pan, -1.0f, 1.0f) + 1) * kPi / 4;
    const float lg = std::cos(theta), rg = std::sin(theta);
    // The divisor is held at 1 or more, so a decay of 0 s fades within a few frames instead of
    // dividing by zero.
    const float tone_decay = std::exp(-1 / std::max(r.decay_s * rate, 1.0f));
    const float click_decay = std::exp(-1 / std::max(0.004f * rate, 1.0f));
    const float coeff = std::exp(-1 / std::max(0.08f * rate, 1.0f));
    std::uint32_t x = 0x9e3779b9u;
    float phase = 0, tone = 1, click = r.click, e = 0, g = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        // Time counts from 1, so the first frame is not silent: at 44,100 Hz the 1.5 ms attack
        // starts at 0.015 and is complete from frame 67.
        const float t = static_cast<float>(f + 1) / rate;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const float n = static_cast<float>(x >> 8) * std::ldexp(1.0f, -23) - 1;
        // The wave is read before the phase moves on, so the first sample is taken at phase 0.
        const float w = r.wave == 0 ? ref_pulse(phase, d, r.duty) : table_wave(r.table, phase);
        phase += d;
        if (phase >= 1) phase -= 1;
        // The click is noise with its own fast decay; the tone mixes noise and wave. Both share
        // the attack, the 5 ms fade at the end and the level.
        float s = (n * click + (r.noise_mix * n + (1 - r.noise_mix) * w) * tone) * std::min(t / 0.0015f, 1.0f) *
                  std::min((r.length_s - t) / 0.005f, 1.0f) * 1.0f * r.level;
        // Past the end the fade factor is negative and would bring the sound back inverted, so it
        // is cut to 0.
        if (t >= r.length_s) s = 0;
        tone *= tone_decay;
        click *= click_decay;
        // The two smoothed levels rise from 0 and are updated before use, so the first frame
        // already has 0.00028 of each at 44,100 Hz.
        e = 1 + (e - 1) * coeff;
        g = 1 + (g - 1) * coeff;
        out.push_back(soft_clip(s * lg * 0.85f * e * g));
        out.push_back(soft_clip(s * rg * 0.85f * e * g));
    }
    return out;
}

TEST(SoundRender, ALoneHitMatchesTheStraightLine) {
    struct Case {
        Cue cue;
        std::uint8_t mode;
        const EffectRecipe* recipe;
    };
    // Sub 0 and count 0 give a single hit in the centre at gain 1, which the reference takes for
    // granted.
    const Case cases[] = {{tool_hit_cue(16, 0, 0), 0, voice_recipe(16)}, {plain_cue(6), 1, kind_recipe(6, 0)}};
    for (const Case& c : cases) {
        for (float rate : {44100.0f, 48000.0f}) {
            SCOPED_TRACE(::testing::Message() << "kind " << int(cue_kind(c.cue)) << " at " << rate);
            Rig r(rate, 1, c.mode);
            no_music(r);
            r.cue(c.cue);
            // 1,000 frames end before the shortest comb of 1,116 and the delay of 15,503 frames
            // give anything back. A longer comparison would need the echoes in the reference too.
            const std::vector<float> got = r.render(1000);
            const std::vector<float> want = straight_line(*c.recipe, rate, 1000);
            for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
        }
    }
}

}  // namespace
}  // namespace sound
