// The engine's controls keep their last values; mode 4 keeps the music mode.
#include <gtest/gtest.h>

#include "sound/engine.hpp"

namespace sound {
namespace {

TEST(SoundEngine, ControlsKeepTheirLastValues) {
    SoundLevels l;
    l.master = 0.25f;
    start_sound(l);
    ASSERT_TRUE(engine_controls().levels);
    EXPECT_FLOAT_EQ(engine_controls().levels->master, 0.25f);
    set_music_mode(2);
    set_music_mode(4);
    EXPECT_EQ(engine_controls().music_mode, 2);
    set_music_mode(3);
    EXPECT_EQ(engine_controls().music_mode, 3);
    set_window_focus(false);
    EXPECT_FALSE(engine_controls().window_focused);
    set_sound_scene(Scene::Bees);
    EXPECT_EQ(engine_controls().scene, Scene::Bees);
}

}  // namespace
}  // namespace sound
