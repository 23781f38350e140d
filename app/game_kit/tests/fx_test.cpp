// The effect list and the notched needle spring.
#include "app/game_kit/fx.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

namespace game_view {
namespace {

using std::chrono::milliseconds;

std::shared_ptr<const ui::ParticleBatch> burst(float life) {
    ui::Particle p;
    p.life = life;
    p.alpha = 1;
    p.width = 2;
    return ui::ParticleBatch::create({p});
}

TEST(PushFx, TheNinetySeventhPushesOutTheOldest) {
    EffectList fx;
    for (int i = 0; i < 96; ++i) push_fx(fx, static_cast<std::uint8_t>(i % 5), burst(1), ui::Instant(milliseconds(i)));
    ASSERT_EQ(fx.size(), 96u);
    auto last = burst(2);
    push_fx(fx, 4, last, ui::Instant(milliseconds(500)));
    ASSERT_EQ(fx.size(), 96u);
    EXPECT_EQ(fx.front().start, ui::Instant(milliseconds(1)));
    EXPECT_EQ(fx.back().burst, last);
    EXPECT_EQ(fx.back().mode, 4);
}

TEST(ExpireEffects, KeepsTheLiveOnesInOrder) {
    EffectList fx;
    const ui::Instant t0(milliseconds(1000));
    push_fx(fx, 1, burst(0.1f), t0);
    push_fx(fx, 2, burst(1.0f), t0);
    push_fx(fx, 3, ui::ParticleBatch::create({}), t0);  // no particles: lifetime 0
    push_fx(fx, 4, burst(0.5f), t0);
    EXPECT_TRUE(expire_effects(fx, t0));  // elapsed 0 is not past a lifetime of 0
    EXPECT_EQ(fx.size(), 4u);
    EXPECT_TRUE(expire_effects(fx, t0 + milliseconds(200)));
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(fx[0].mode, 2);
    EXPECT_EQ(fx[1].mode, 4);
    EXPECT_FALSE(expire_effects(fx, t0 + milliseconds(1001)));
    EXPECT_EQ(fx_elapsed(GameFx{t0, nullptr, 0}, t0 - milliseconds(5)), 0.0f);
}

TEST(Particles, DelayLifeAndDragAsTheGamesRelyOn) {
    ui::Particle p;
    p.delay = 0.5f;
    p.life = 0.3f;
    p.alpha = 1;
    p.width = 1;
    p.vx = 300;
    p.drag = 3;
    auto b = ui::ParticleBatch::create({p});
    EXPECT_GE(b->lifetime(), 0.8f);
    EXPECT_TRUE(b->segments(0.49f, 1).empty());
    EXPECT_FALSE(b->segments(0.6f, 1).empty());
    EXPECT_TRUE(b->segments(0.81f, 1).empty());
    EXPECT_LE(b->bounds().right(), 100 + 2 + 1e-3);
}

struct Needle {
    AngleSpring spring;
    ui::Instant now{milliseconds(10'000)};
    bool frame = false;
    float step(float target, float detent, double seconds, bool reduced = false) {
        now += std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
        return follow_angle_at(spring, target, detent, now, reduced, frame);
    }
};

TEST(FollowAngle, FirstCallTakesTheTargetAndWrappingGoesTheShortWay) {
    Needle n;
    EXPECT_EQ(n.step(3.0f, 0.3f, 0), 3.0f);
    EXPECT_FALSE(n.frame);
    n.step(-3.0f, 0.3f, 1.0 / 60);
    EXPECT_NEAR(n.spring.target, 3.0f + (2 * std::numbers::pi_v<float> - 6.0f), 1e-5);
    EXPECT_TRUE(n.frame);
    EXPECT_GT(n.spring.shown, 3.0f);  // moving up toward 3.2832, not down toward −3
}

// A needle at rest that gets a new target after a pause moves from then on: five seconds of rest
// simulate a tenth of a second.
TEST(FollowAngle, AFiveSecondPauseSimulatesATenthOfASecond) {
    Needle a, b;
    a.step(0, 0.5f, 0);
    b.step(0, 0.5f, 0);
    a.step(1, 0.5f, 5.0);
    b.step(1, 0.5f, 0.1);
    EXPECT_EQ(a.spring.shown, b.spring.shown);
    EXPECT_EQ(a.spring.velocity, b.spring.velocity);
}

// A moving needle follows a slow frame's whole time, up to the second a frame plays, so it keeps
// real time on a slow host; a longer gap makes it jump no further.
TEST(FollowAngle, AMovingNeedleFollowsASlowFrameWhole) {
    const auto moving = [] {
        Needle n;
        n.step(0, 0.5f, 0);
        n.step(1, 0.5f, 1.0 / 60);
        return n;
    };
    Needle a = moving(), b = moving(), half = moving(), tenth = moving();
    a.step(1, 0.5f, 5.0);
    b.step(1, 0.5f, 1.0);
    EXPECT_EQ(a.spring.shown, b.spring.shown);
    EXPECT_EQ(a.spring.velocity, b.spring.velocity);
    half.step(1, 0.5f, 0.5);
    tenth.step(1, 0.5f, 0.1);
    EXPECT_GT(std::abs(half.spring.shown - tenth.spring.shown), 1e-3f);
}

TEST(FollowAngle, ReducedMotionJumpsAndAsksForNoFrame) {
    Needle n;
    n.step(0, 0.5f, 0);
    EXPECT_NEAR(n.step(7.0f, 0.5f, 0.016, true), 7.0f - 2 * std::numbers::pi_v<float>, 1e-5);
    EXPECT_FALSE(n.frame);
    EXPECT_EQ(n.spring.velocity, 0);
}

TEST(FollowAngle, SettlesSnapsAndStopsAskingForFrames) {
    Needle n;
    n.step(0, 0.4f, 0);
    int frames = 0;
    float shown = 0;
    for (int i = 0; i < 600; ++i) {
        shown = n.step(1.2f, 0.4f, 1.0 / 60);
        if (!n.frame) break;
        ++frames;
    }
    EXPECT_FALSE(n.frame);
    EXPECT_EQ(shown, 1.2f);
    EXPECT_EQ(n.spring.velocity, 0);
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 600);
    // Within the rest tolerance: snaps on the next call.
    n.spring.shown = 1.2f + 0.0003f;
    n.spring.velocity = 0.007f;
    EXPECT_EQ(n.step(1.2f, 0.4f, 0), 1.2f);
    EXPECT_FALSE(n.frame);
}

TEST(FollowAngle, ThousandsOfLapsStillComeToRest) {
    // Three slots spread round the wheel, called in turn: a lap every three calls.
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    const float slots[3] = {0, kTurn / 3, 2 * kTurn / 3};
    Needle n;
    n.step(0, kTurn / 12, 0);
    // Each call is followed for a third of a second, as a busy agent's would be.
    for (int lap = 0; lap < 5000; ++lap)
        for (float slot : slots)
            for (int f = 0; f < 20; ++f) n.step(slot, kTurn / 12, 1.0 / 60);
    EXPECT_LE(std::abs(n.spring.target), 2 * kTurn);
    EXPECT_LE(std::abs(n.spring.shown), 3 * kTurn);
    int frames = 0;
    while (frames < 600) {
        n.step(slots[2], kTurn / 12, 1.0 / 60);
        if (!n.frame) break;
        ++frames;
    }
    EXPECT_FALSE(n.frame) << "the needle never rests after 5,000 laps";
    EXPECT_NEAR(std::remainder(n.spring.shown - slots[2], kTurn), 0.0f, 1e-5);
}

TEST(FollowAngle, ANonFiniteTargetKeepsTheNeedle) {
    Needle n;
    n.step(1, 0.4f, 0);
    n.step(2, 0.4f, 1.0 / 60);
    const float shown = n.spring.shown;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(n.step(bad, 0.4f, 1.0 / 60), shown);
        EXPECT_FALSE(n.frame);
        EXPECT_TRUE(std::isfinite(n.spring.velocity));
    }
    Needle fresh;
    EXPECT_EQ(fresh.step(std::numeric_limits<float>::quiet_NaN(), 0.4f, 0), 0.0f);
    EXPECT_FALSE(fresh.spring.last);
}

}  // namespace
}  // namespace game_view
