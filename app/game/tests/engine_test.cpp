// The Game View on the real sound engine (no output stream), its scene live: the hit of the first
// event reaches the engine's cue ring whole.
#include <gtest/gtest.h>

#include "app/game/game_view.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "sound/engine.hpp"
#include "sound/shared.hpp"
#include "ui/window/window.hpp"

namespace game {
namespace {

// Drives one Edit trace from the feed through a drawn frame into the ring, then compares the
// popped cue with the one built from the current entry.
TEST(GameViewSound, TheFirstHitLandsInTheCueRing) {
    nbtest::TempEnv env;
    base::FakeClock clock{1'800'000'000'000};
    sound::SoundEngine engine(clock, {});
    engine.apply_levels(sound::Levels{.master = 1.0f, .music = 1.0f, .sfx = 1.0f});
    engine.set_sound_scene(static_cast<std::uint8_t>(sound::Scene::GameView));
    sound::install_engine(&engine);
    {
        ui::App app{clock};
        shell::set_reduced_motion(app, true);
        auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
        auto game = app.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed, cx); });
        ui::Window window(app, ui::WindowOptions{{320, 200}}, game);
        window.draw();
        hive::Trace t;
        t.at = clock.now_ms();
        t.tool = "Edit";
        t.path = std::filesystem::path("/p/a.txt");
        // The view took its first look when it was made, so this trace counts as new; the notify
        // is what makes the view sync.
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            world::ingest_activity(*f.log, t, f.project_root);
            cx.notify();
        });
        // One frame at 60 per second; the fake clock moves only when told to.
        clock.advance_ns(16'666'667);
        window.draw();
        ASSERT_EQ(game.read(app).current_seq(), 1u);
        auto reader = sound::CueReader::take(engine.ring());
        ASSERT_TRUE(reader);
        std::vector<sound::Cue> hits;
        // Drains the ring and keeps tool hits only, so cues of other kinds cannot upset the count.
        for (sound::Cue c = 0; reader->pop(c);)
            if (sound::cue_kind(c) == sound::kToolHit) hits.push_back(c);
        ASSERT_EQ(hits.size(), 1u);
        // Compares class, slot and count at once: for class 1, one call and slot 0 the value is
        // 4,295,032,832.
        EXPECT_EQ(hits[0], hit_cue(*game.read(app).current()));
        EXPECT_EQ(sound::cue_voice(hits[0]), 1);  // Edit
        EXPECT_EQ(sound::cue_repeats(hits[0]), 1u);
    }
    // The engine is a local object, so the installed pointer is cleared before it goes out of
    // scope.
    sound::install_engine(nullptr);
}

}  // namespace
}  // namespace game
