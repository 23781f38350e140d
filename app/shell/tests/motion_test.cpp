/*
 * Steps springs, tweens and pages by hand against a fake clock: time moves only through the
 * advance calls, and the step after one gives the value for that instant. The steps also take a
 * window, which they ask for another frame while something still moves. The fixture's
 * frame_requested() reads that request and then draws, which uses it up, so a second call tells
 * only of what came after the first.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/shell/motion.hpp"
#include "ui/window/window.hpp"

namespace shell {
namespace {

constexpr std::uint64_t kFrame = 16'666'667;  // 60 Hz

struct Empty : ui::View<Empty> {
    ui::AnyElement render(ui::Window&, ui::Context<Empty>&) { return ui::div(); }
};

struct MotionTest : ::testing::Test {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Window window{app, ui::WindowOptions{{100, 100}}, app.insert_entity(Empty{})};
    ui::Instant now() const { return app.now(); }
    // Draws the window's first frame, so that a frame wanted later comes from the step under test.
    void SetUp() override { window.draw(); }
    bool frame_requested() {
        const bool wanted = window.needs_frame();
        window.draw();
        return wanted;
    }
};

// The equality is exact: the spring must land on the target itself with no velocity left. The
// tolerance follows the distance, 0.001 for 1 and 0.1 for 100, so both runs take the same 11
// frames.
TEST_F(MotionTest, AMediumSpringRestsExactlyOnTheEleventhFrame) {
    for (float target : {1.0f, 100.0f}) {
        Spring s = Spring::at(0, now());
        EXPECT_EQ(spring_step(s, target, window, false), 0);  // the retargeting step goes toward the old target
        EXPECT_FLOAT_EQ(s.tolerance, target == 1 ? 0.001f : 0.1f);
        int frames = 0;
        float last = 0;
        while (frames < 100) {
            clock.advance_ns(kFrame);
            ++frames;
            const float p = spring_step(s, target, window, false);
            if (p == target && s.velocity == 0) break;
            // Strictly rising, so the spring may neither stall nor overshoot and come back before
            // it rests.
            EXPECT_GT(p, last) << "frame " << frames;
            last = p;
        }
        EXPECT_EQ(frames, 11) << target;
        EXPECT_EQ(s.position, target);
        window.draw();
        EXPECT_FALSE(frame_requested());  // at rest: no more frames
    }
}

TEST_F(MotionTest, SpringsIgnoreTinyRetargetsAndDoNotJumpAfterLongRests) {
    Spring s = Spring::at(0, now());
    spring_step(s, 1e-8f, window, false);
    EXPECT_EQ(s.target, 0);
    EXPECT_FLOAT_EQ(s.tolerance, 0.001f);
    // Ten seconds at rest must not count as time in motion: the retargeting step still returns 0,
    // and one frame later the spring is between 0 and 50.
    clock.advance_ms(10'000);
    EXPECT_EQ(spring_step(s, 50, window, false), 0);
    clock.advance_ns(kFrame);
    const float p = spring_step(s, 50, window, false);
    EXPECT_GT(p, 0);
    EXPECT_LT(p, 50);
    EXPECT_TRUE(frame_requested());
}

TEST_F(MotionTest, ReducedMotionJumpsAndAsksForNoFrame) {
    Spring s = Spring::at(0, now());
    EXPECT_EQ(spring_step(s, 7, window, true), 7);
    EXPECT_EQ(s.velocity, 0);
    EXPECT_FALSE(frame_requested());
    Tween t;
    open_tween(t, now());
    EXPECT_EQ(tween_progress(t, window, true), 1.0f);
    EXPECT_FALSE(frame_requested());
    close_tween(t, now());
    EXPECT_EQ(tween_progress(t, window, true), std::nullopt);
    EXPECT_FALSE(t.alive);
}

// An infinite or NaN target must not get into the position, where it would spoil later steps, nor
// keep the window drawing.
TEST_F(MotionTest, NonFiniteSpringsComeToRest) {
    Spring s = Spring::at(0, now());
    spring_step(s, std::numeric_limits<float>::infinity(), window, false);
    clock.advance_ns(kFrame);
    spring_step(s, std::numeric_limits<float>::infinity(), window, false);
    EXPECT_TRUE(std::isfinite(s.position));
    EXPECT_EQ(s.velocity, 0);
    window.draw();
    clock.advance_ns(kFrame);
    spring_step(s, std::numeric_limits<float>::quiet_NaN(), window, false);
    EXPECT_TRUE(std::isfinite(s.position));
    window.draw();
    EXPECT_FALSE(frame_requested());
}

// Critical damping is 2·sqrt(stiffness·mass). For 100 and 1 that is 20, so 10 is under and 500
// over. At time 0 the coefficients must change nothing, hence a of 1 and b of 0.
TEST(Motion, SpringCoefficientsCoverAllThreeDampings) {
    const auto critical = spring_coefficients(2573.8411f, 101.466f, 1, 0);
    EXPECT_FLOAT_EQ(critical.a, 1);
    EXPECT_FLOAT_EQ(critical.d, 1);
    // Under- and over-damped springs start where they are and slow toward the target.
    for (float damping : {10.0f, 500.0f}) {
        const auto k0 = spring_coefficients(100, damping, 1, 0);
        EXPECT_NEAR(k0.a, 1, 1e-5);
        EXPECT_NEAR(k0.b, 0, 1e-5);
        const auto k = spring_coefficients(100, damping, 1, 0.05f);
        EXPECT_LT(k.a, 1);
        EXPECT_GT(k.b, 0);
    }
}

TEST_F(MotionTest, TweensReverseFromWhereTheyAre) {
    Tween t;
    open_tween(t, now());
    clock.advance_ms(91);
    EXPECT_NEAR(*tween_progress(t, window, false), 0.931f, 1e-3);
    EXPECT_TRUE(frame_requested());
    close_tween(t, now());
    clock.advance_ms(45);
    EXPECT_TRUE(tween_progress(t, window, false).has_value());
    // 45 + 46 = 91 ms: closing takes as long as the tween had been opening. The reading that finds
    // it finished gives nothing and clears alive.
    clock.advance_ms(46);
    EXPECT_EQ(tween_progress(t, window, false), std::nullopt);
    EXPECT_FALSE(t.alive);
    // Opened fully, it rests at 1 without asking for frames.
    open_tween(t, now());
    clock.advance_ms(500);
    window.draw();
    EXPECT_EQ(tween_progress(t, window, false), 1.0f);
    EXPECT_FALSE(frame_requested());
    // Closing a closed tween does nothing.
    Tween closed;
    close_tween(closed, now());
    EXPECT_FALSE(closed.alive);
    EXPECT_FALSE(closed.forward);
}

TEST_F(MotionTest, KeyedTweensStartOverForANewKey) {
    KeyedTween k;
    set_tween_key(k, "a", now());
    EXPECT_EQ(k.progress, 0);
    clock.advance_ms(91);
    // The new key takes over at the progress reached, 0.5 after 91 ms, and does not go back to 0.
    set_tween_key(k, "b", now());
    EXPECT_NEAR(k.progress, 0.5f, 1e-3);
    EXPECT_EQ(k.key, "b");
    EXPECT_TRUE(k.forward);
}

TEST_F(MotionTest, PagesSlideInWhileTheOldOneLeaves) {
    std::vector<Page<int>> pages{Page<int>::fresh(0, 40, now())};
    // Makes page 0 settled, fully present and in place, so that it is the one to leave when page 1
    // comes in.
    pages[0].presence = Spring::at(1, now());
    pages[0].offset = Spring::at(0, now());
    pages.push_back(Page<int>::fresh(1, 40, now()));
    int frames = 0;
    while (pages.size() > 1 && frames < 100) {
        clock.advance_ns(kFrame);
        std::vector<VisiblePage<int>> visible;
        // page_is_alive does the frame's work as well: it steps the page and adds it to visible.
        // It must therefore run once per page, with visible empty at the start of each frame.
        std::erase_if(pages, [&](Page<int>& p) { return !page_is_alive(p, 1, window, false, 40, visible); });
        for (const auto& v : visible) {
            EXPECT_GE(v.presence, 0);
            EXPECT_LE(v.presence, 1);
        }
        ++frames;
    }
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].value, 1);
    EXPECT_GT(frames, 5);

    // With reduced motion the old page goes in the same frame.
    pages.push_back(Page<int>::fresh(2, 40, now()));
    std::vector<VisiblePage<int>> visible;
    std::erase_if(pages, [&](Page<int>& p) { return !page_is_alive(p, 2, window, true, 40, visible); });
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].presence, 1);
    EXPECT_EQ(visible[0].offset, 0);
    EXPECT_TRUE(visible[0].current);
}

TEST(Motion, FadesRestyleTheElement) {
    auto faded = fade_in(ui::div(), 0.25f);
    EXPECT_EQ(faded.style().opacity, 0.25f);
    // 8 × (1 − 0.5) = 4. The opposite margins shift the element without changing the room it
    // takes.
    auto slid = fade_slide_in(8)(ui::div(), 0.5f);
    EXPECT_EQ(slid.style().margin.top, ui::px(4));
    EXPECT_EQ(slid.style().margin.bottom, ui::px(-4));
    auto done = fade_slide_in(8)(ui::div(), 1);
    EXPECT_EQ(done.style().margin.top, ui::px(0));
}

// The second argument says whether the system allows motion, so false reduces it even when the
// preference does not.
TEST(Motion, ReducedMotionIsThePreferenceOrTheSystemsSetting) {
    EXPECT_TRUE(decide_reduced_motion(true, true));
    EXPECT_TRUE(decide_reduced_motion(true, std::nullopt));
    EXPECT_TRUE(decide_reduced_motion(false, false));
    EXPECT_FALSE(decide_reduced_motion(false, true));
    EXPECT_FALSE(decide_reduced_motion(false, std::nullopt));  // no answer leaves motion on
}

}  // namespace
}  // namespace shell
