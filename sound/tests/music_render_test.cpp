// The music inside the render callback: a real engine and render state rendered into memory.
// What is heard is finite, bounded and the same each time; muted is silence; recipes wait for the
// music's grid; previews and idle come through the ring and the control block.
#include <gtest/gtest.h>

#include <cmath>

#include "sound/tests/support/rig.hpp"

namespace sound {
namespace {

using soundtest::Rig;

std::uint64_t beat_after(const Music& m, std::uint64_t now, double grid_steps) {
    const double grid = grid_steps * m.step;
    return m.origin + static_cast<std::uint64_t>(std::ceil(std::ceil((now - m.origin) / grid) * grid));
}

const EffectSlot* only_slot(const RenderState& s) {
    const EffectSlot* found = nullptr;
    for (const EffectSlot& e : s.slots)
        if (e.kind != EffectSlot::Free) {
            if (found) return nullptr;
            found = &e;
        }
    return found;
}

TEST(MusicRender, DeterministicFiniteBoundedAndSilentWhenMuted) {
    for (float rate : {44100.0f, 48000.0f}) {
        std::vector<float> runs[2];
        for (auto& out : runs) {
            Rig r(rate, 1, 2);
            r.engine.set_activity_level(1);
            out = r.render(static_cast<std::size_t>(rate * 3));
            EXPECT_TRUE(r.state->music.playing);
        }
        ASSERT_EQ(runs[0], runs[1]) << rate;
        float peak = 0;
        for (float x : runs[0]) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(std::fabs(x), 1.0f);
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_GT(peak, 0.05f) << rate;
    }
    Rig muted(44100, 1, 2);
    muted.engine.apply_levels(Levels{.master = 1.0f, .music = 1.0f, .sfx = 1.0f, .mute = true});
    muted.engine.set_activity_level(1);
    const std::vector<float> out = muted.render(44100);
    EXPECT_TRUE(muted.state->music.playing);
    for (float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(MusicRender, RecipesStartOnTheMusicsGrid) {
    // The first block drains the cue before any music has started: at once.
    Rig first(44100, 1, 1);
    first.cue(plain_cue(6));
    first.render(32);
    EXPECT_EQ(first.state->voices[0].recipe, kind_recipe(6, 0));
    EXPECT_EQ(only_slot(*first.state), nullptr);

    struct Case {
        std::uint8_t kind;
        double grid_steps;
    };
    for (const Case c : {Case{6, 4.0}, Case{1, 0.5}}) {
        Rig r(44100, 1, 1);
        r.render(10000);
        ASSERT_TRUE(r.state->music.playing);
        r.cue(plain_cue(c.kind));
        r.render(32);
        const EffectSlot* slot = only_slot(*r.state);
        ASSERT_NE(slot, nullptr) << int(c.kind);
        EXPECT_EQ(slot->start, beat_after(r.state->music, 10000, c.grid_steps)) << int(c.kind);
        EXPECT_GT(slot->start, 10000u);
    }
}

TEST(MusicRender, APreviewThroughTheRingStartsItsDeck) {
    Rig r(8000, 0, 0);
    r.render(512);
    EXPECT_FALSE(r.state->music.playing);
    r.engine.preview_sound(2);
    r.render(512);
    ASSERT_TRUE(r.state->music.playing);
    const Music& m = r.state->music;
    EXPECT_EQ(m.players[m.active].deck->id, 2);
    EXPECT_EQ(m.preview_end, m.origin + step_time(0, m.step, 0.5f, 128));
    EXPECT_FLOAT_EQ(r.state->music_target, 1.0f);
    // The intensity heads for 1 while the preview holds, whatever the activity says.
    r.render(8000);
    EXPECT_GT(r.state->intensity, 0.8f);
    // Past its end the music has no scene to play for and fades out.
    r.render(static_cast<std::size_t>(m.preview_end - r.state->clock + 2 * 8000));
    EXPECT_FALSE(r.state->music.playing);
    r.engine.preview_sound(9);  // no such deck
    r.render(512);
    EXPECT_FALSE(r.state->music.playing);
}

TEST(MusicRender, IdleDucksTheMusicThenStopsIt) {
    const float rate = 8000;
    Rig r(rate, 1, 0);
    r.render(static_cast<std::size_t>(44.9 * rate));
    EXPECT_FLOAT_EQ(r.state->music_target, 1.0f);
    r.render(static_cast<std::size_t>(0.2 * rate));
    EXPECT_FLOAT_EQ(r.state->music_target, 0.4f);
    // The smoothed level follows within about 80 ms (a few time constants to 1 %).
    r.render(static_cast<std::size_t>(0.4 * rate));
    EXPECT_NEAR(r.state->music_level, 0.4f, 0.01f);
    // Any cue restores it.
    r.cue(tool_hit_cue(6, 0, 0));
    r.render(64);
    EXPECT_FLOAT_EQ(r.state->music_target, 1.0f);
    EXPECT_LT(r.state->idle, 64u + 1);
    // 240 s of nothing: the music fades out over 1.5 s, stops, and the stream may close.
    r.render(static_cast<std::size_t>(240 * rate));
    EXPECT_TRUE(r.state->music.playing);
    EXPECT_EQ(r.state->music.transition.kind, TransitionKind::FadeOut);
    r.render(static_cast<std::size_t>(1.5 * rate));
    EXPECT_FALSE(r.state->music.playing);
    bool silent = false;
    for (int i = 0; i < 60 && !silent; ++i) {
        r.render(static_cast<std::size_t>(rate));
        silent = r.engine.control()->idle_silent.load() == 1;
    }
    EXPECT_TRUE(silent);
}

}  // namespace
}  // namespace sound
