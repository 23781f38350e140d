// The dial machine's rules: when it animates, how events raise the slots, the sprays' steps,
// budget and candidates, the reduced-motion burst and the detent click.
#include "world/games/westworld.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace world::games {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr std::uint64_t kMs = 1'000'000;

const SprayLook kLook{{248 / 255.0f, 186 / 255.0f, 63 / 255.0f}, {26 / 255.0f, 21 / 255.0f, 15 / 255.0f}, 1, 1, false};
const Nozzles kNozzles{0, 0, 500, slot_step(12)};

TEST(WestworldRules, AnimatesWhileTheNewestCallIsYoungOrASprayLives) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> start;
        std::uint64_t now;
        bool spraying, want;
    };
    const Case cases[] = {
        {"empty log", std::nullopt, kNow, false, false},
        {"empty log, spraying", std::nullopt, kNow, true, true},
        {"clock before 1970", std::nullopt, 0, false, true},
        {"2499 ms old", kNow - 2499, kNow, false, true},
        {"2500 ms old", kNow - 2500, kNow, false, false},
        {"2500 ms old, spraying", kNow - 2500, kNow, true, true},
        {"5 s ahead counts as now", kNow + 5000, kNow, false, true},
        // A wrong time in the trace (or a clock set back) must not animate for an hour.
        {"1 h ahead is stale", kNow + 3'600'000, kNow, false, false},
    };
    for (const Case& c : cases) {
        WestworldState s;
        s.spraying = c.spraying;
        EXPECT_EQ(still_animating(s, c.start, c.now), c.want) << c.name;
    }
}

TEST(WestworldRules, IntakeRaisesEachEventOnce) {
    EXPECT_EQ(slot_count(3), 12u);
    EXPECT_EQ(slot_count(13), 13u);
    WestworldState s;
    prepare(s, 12, 0);
    ASSERT_EQ(s.levels.size(), 12u);
    ASSERT_EQ(s.emit_carry.size(), 12u);
    // No event, then an output before any tool: nothing.
    EXPECT_FALSE(take_event(s, {EventKind::None, 1, 0, std::nullopt}, 12));
    EXPECT_FALSE(take_event(s, {EventKind::Output, 1, 0, std::nullopt}, 12));
    EXPECT_EQ(s.seen_event, 1u);
    for (float l : s.levels) EXPECT_EQ(l, 0.0f);
    // A call raises its slot once, however often its frame is painted.
    EXPECT_EQ(take_event(s, {EventKind::ToolCall, 2, 4, 4}, 12), std::optional<std::size_t>(4));
    s.levels[4] = 0.5f;
    EXPECT_FALSE(take_event(s, {EventKind::ToolCall, 2, 4, 4}, 12));
    EXPECT_EQ(s.levels[4], 0.5f);
    // An output raises the last tool to at least 0.6 and never lowers it.
    EXPECT_EQ(take_event(s, {EventKind::Output, 3, 0, 4}, 12), std::optional<std::size_t>(4));
    EXPECT_FLOAT_EQ(s.levels[4], 0.6f);
    s.levels[4] = 0.9f;
    EXPECT_TRUE(take_event(s, {EventKind::Output, 4, 0, 4}, 12));
    EXPECT_FLOAT_EQ(s.levels[4], 0.9f);
    // A slot past the dial is no hit.
    EXPECT_FALSE(take_event(s, {EventKind::ToolCall, 5, 12, 12}, 12));
    // New slots start at 0; bursts due go.
    s.bursts = {{10, 5}, {20, 7}};
    prepare(s, 13, 10);
    EXPECT_EQ(s.levels.size(), 13u);
    EXPECT_EQ(s.levels[12], 0.0f);
    ASSERT_EQ(s.bursts.size(), 1u);
    EXPECT_EQ(s.bursts[0].count, 7u);
}

TEST(WestworldRules, ShownLevelsAndCandidates) {
    WestworldState s;
    prepare(s, 12, 0);
    s.levels[2] = 1;
    const std::uint64_t last[] = {kNow - 3000, kNow + 3'600'000, kNow - 1000, kNow + 5000};
    const std::vector<float> shown = shown_levels(s, RunningCall{}, last, kNow);
    EXPECT_FLOAT_EQ(shown[0], 0.32f * 0.5f);
    EXPECT_EQ(shown[1], 0.0f);  // an hour ahead: stale, not fresh for an hour
    EXPECT_FLOAT_EQ(shown[2], 0.32f);
    EXPECT_FLOAT_EQ(shown[3], 0.32f);
    EXPECT_EQ(shown[4], 0.0f);  // an open slot
    // The running call's slot pulses `calls` times: three peaks of 1 down to 0.15, times the pulse factor.
    RunningCall call{true, 5, 3, 0, 1};
    int peaks = 0;
    float previous = 0;
    for (int i = 0; i <= 300; ++i) {
        call.progress = static_cast<float>(i) / 300.0f;
        const float a = call_envelope(call);
        if (a > previous + 0.5f) ++peaks;
        EXPECT_GE(a, 0.15f - 1e-4f);
        EXPECT_LE(a, 1.0f);
        previous = a;
    }
    EXPECT_EQ(peaks, 3);
    call.progress = 0;
    EXPECT_FLOAT_EQ(call_envelope(call), 1.0f);
    call.calls = 1;
    call.progress = 0.5f;
    call.pulse = 0;
    EXPECT_FLOAT_EQ(call_envelope(call), 0.8f * 0.6f);
    // Seven slots above 0.02: the six strongest, ties to the lower slot.
    const float levels[] = {0.3f, 0.5f, 0.3f, 0.01f, 0.3f, 0.9f, 0.3f, 0.3f, 0.8f};
    const bool seen[] = {true, true, true, true, true, true, true, false, true};
    const std::vector<Candidate> picked = pick_candidates(levels, seen);
    ASSERT_EQ(picked.size(), 6u);
    const std::size_t want[] = {5, 8, 1, 0, 2, 4};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(picked[i].slot, want[i]) << i;
}

TEST(WestworldRules, EmissionSteps) {
    WestworldState s;
    prepare(s, 12, 0);
    s.levels[0] = 1;
    const Candidate active[] = {{0, 1.0f}};
    const RunningCall call{true, 0, 1, 0.2f, 1};
    // The first step counts 0.033 s: 1 × 720 × 0.033 = 23.76 particles.
    std::uint64_t t = 1000 * kMs;
    Emission e = emit_sprays(s, t, 0, kNozzles, active, call, kLook);
    EXPECT_TRUE(e.stepped);
    EXPECT_EQ(e.particles.size(), 23u);
    EXPECT_NEAR(s.emit_carry[0], 0.76f, 1e-3f);
    ASSERT_EQ(s.bursts.size(), 1u);
    EXPECT_EQ(s.bursts[0].count, 23u);
    EXPECT_EQ(s.bursts[0].deadline, t + 1'600'000'000);
    // The first particle of the fixed seed, drawn by hand.
    {
        GameRng r;
        const float u1 = r.unit(), u2 = r.unit(), u3 = r.unit(), u4 = r.unit();
        r.unit();
        const float u6 = r.unit(), u7 = r.unit(), u8 = r.unit();
        const SprayParticle& q = e.particles[0];
        const float tau = (1 - u1) * 0.033f, d = (2 * u2 - 1) * 0.01f, v = 380 + 640 * u3, drag = 0.5f + 0.9f * u4;
        EXPECT_FLOAT_EQ(q.drag, drag);
        EXPECT_FLOAT_EQ(q.vx, v * std::cos(d));
        EXPECT_NEAR(q.x, 500 + q.vx * (1 - std::exp(-drag * tau)) / drag, 1e-3f);
        EXPECT_FLOAT_EQ(q.alpha, (u6 * 0.4f + 0.45f) * 0.85f);
        EXPECT_FLOAT_EQ(q.red, 248 / 255.0f * (u6 * 0.4f + 0.45f) * 0.85f);
        EXPECT_FLOAT_EQ(q.life, 0.7f + 0.9f * u7);
        EXPECT_FLOAT_EQ(q.trail, 0.05f + 0.08f * u8);
        EXPECT_FLOAT_EQ(q.glow, 0.35f);
    }
    // 0.02 s later: nothing emitted, nothing decayed.
    const float level = s.levels[0];
    const std::uint32_t rng = s.rng.state;
    e = emit_sprays(s, t + 20 * kMs, 0, kNozzles, active, call, kLook);
    EXPECT_FALSE(e.stepped);
    EXPECT_TRUE(e.particles.empty());
    EXPECT_EQ(s.levels[0], level);
    EXPECT_EQ(s.rng.state, rng);
    // A 0.5 s stall while the wheel turned: decay 0.3, particles of 0.033 s, all at the angle now.
    s.levels[0] = 0.9f;
    s.last_step_angle = -1;
    e = emit_sprays(s, t + 500 * kMs, 0.4f, kNozzles, active, call, kLook);
    EXPECT_NEAR(s.levels[0], 0.6f, 1e-5f);
    EXPECT_EQ(e.particles.size(), 24u);  // 0.76 carried + 23.76
    for (const SprayParticle& q : e.particles) EXPECT_NEAR(std::atan2(q.vy, q.vx), 0.4f, 0.011f);
    EXPECT_EQ(s.last_step_angle, 0.4f);
    // A whole-turn shift of the needle fans the short way, not across the wheel.
    e = emit_sprays(s, t + 533 * kMs, 0.4f - 2 * std::numbers::pi_v<float> + 0.01f, kNozzles, active, call, kLook);
    for (const SprayParticle& q : e.particles) EXPECT_NEAR(std::remainder(std::atan2(q.vy, q.vx) - 0.4f, 2 * std::numbers::pi_v<float>), 0.005f, 0.02f);
}

TEST(WestworldRules, TheBudgetHoldsAndKeepsFractions) {
    WestworldState s;
    prepare(s, 12, 0);
    s.bursts.push_back({std::numeric_limits<std::uint64_t>::max(), 2395});
    const Candidate sprays[] = {{0, 1.0f}, {1, 1.0f}};
    const RunningCall idle{};
    const Emission e = emit_sprays(s, kMs, 0, kNozzles, sprays, idle, kLook);
    EXPECT_EQ(e.particles.size(), 5u);
    s.bursts.clear();
    s.bursts.push_back({std::numeric_limits<std::uint64_t>::max(), 2400});
    const float carries[] = {s.emit_carry[0], s.emit_carry[1]};
    const Emission full = emit_sprays(s, 100 * kMs, 0, kNozzles, sprays, idle, kLook);
    EXPECT_TRUE(full.stepped);
    EXPECT_TRUE(full.particles.empty());
    EXPECT_EQ(s.bursts.size(), 1u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(s.emit_carry[i], 0.0f);
        EXPECT_LT(s.emit_carry[i], 1.0f);
        EXPECT_NE(s.emit_carry[i], carries[i]);  // the fraction moved on; the whole particles were lost
    }
}

TEST(WestworldRules, ReducedMotionBurstAndHold) {
    WestworldState s;
    prepare(s, 12, 0);
    s.levels[3] = 0.7f;
    s.spraying = true;
    hold_sprays(s, 5 * kMs, 1.5f);
    EXPECT_FALSE(s.spraying);
    EXPECT_EQ(s.last_step, std::optional<std::uint64_t>(5 * kMs));
    EXPECT_EQ(s.levels[3], 0.7f);
    const auto burst = hit_burst(s, 5 * kMs, 0.25f, kNozzles, true);
    ASSERT_EQ(burst.size(), 12u);
    for (const SprayParticle& q : burst) {
        EXPECT_NEAR(q.x, 500 * std::cos(0.25f), 1e-3f);
        EXPECT_NEAR(std::atan2(q.vy, q.vx), 0.25f, 0.121f);
        EXPECT_FLOAT_EQ(q.alpha, 0.8f);
        EXPECT_FLOAT_EQ(q.size, 1.2f);
    }
    ASSERT_EQ(s.bursts.size(), 1u);
    EXPECT_EQ(s.bursts[0].count, 12u);
}

TEST(WestworldRules, DetentAndEffectLevel) {
    const float step = slot_step(12);
    EXPECT_EQ(detent_of(std::numeric_limits<float>::quiet_NaN(), step), 0);
    EXPECT_EQ(detent_of(std::numeric_limits<float>::infinity(), step), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(detent_of(-1e30f, step), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(detent_of(-0.2f, step), 0);
    EXPECT_EQ(detent_of(-0.2f - 3 * step, step), -3);
    WestworldState s;
    EXPECT_FALSE(detent_click(s, 0, 12));  // the first paint only notes where the wheel is
    EXPECT_FALSE(detent_click(s, 0, 12));
    EXPECT_TRUE(detent_click(s, -5, 12));  // five slots in one paint: one click
    EXPECT_FALSE(detent_click(s, 7, 12));  // a whole turn later: the same slot
    EXPECT_FALSE(detent_click(s, std::numeric_limits<std::int64_t>::min(), 1));
    EXPECT_EQ(spray_effect_level({}), 0.0f);
    const Candidate one[] = {{0, 1.0f}};
    EXPECT_FLOAT_EQ(spray_effect_level(one), 1.15f);
    const Candidate two[] = {{0, 0.5f}, {1, 0.2f}};
    EXPECT_FLOAT_EQ(spray_effect_level(two), 0.5f + 0.15f * 0.7f);
}

}  // namespace
}  // namespace world::games
