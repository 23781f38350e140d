/*
 * Plays cues into an installed sound engine from a Game View whose calls go straight into the
 * feed's log, with no trace file between. A test builds the engine, ingests calls, steps frames,
 * then drains the ring.
 */
#include "app/game_view/tests/support/live_sound.hpp"

#include <filesystem>

#include "app/shell/motion.hpp"
#include "hive/trace.hpp"

namespace game_view::testing {

LiveEngine::LiveEngine(const base::Clock& clock, std::optional<std::uint8_t> music_mode) : engine_(clock, {}) {
    engine_.apply_levels(sound::Levels{.master = 1.0f, .music = 1.0f, .sfx = 1.0f});
    engine_.set_sound_scene(static_cast<std::uint8_t>(sound::Scene::GameView));
    if (music_mode) engine_.set_music_mode(*music_mode);
    sound::install_engine(&engine_);
}

// The installed pointer is to a member, so it is taken back before that member is destroyed.
LiveEngine::~LiveEngine() { sound::install_engine(nullptr); }

std::optional<std::vector<sound::Cue>> LiveEngine::cues() {
    auto reader = sound::CueReader::take(engine_.ring());
    if (!reader) return std::nullopt;
    std::vector<sound::Cue> out;
    for (sound::Cue c = 0; reader->pop(c);) out.push_back(c);
    return out;
}

HeadlessGame::HeadlessGame(base::FakeClock& c, ui::Size size) : clock(c), app(c) {
    shell::set_reduced_motion(app, true);
    feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    game = app.new_entity<GameView>([&](ui::Context<GameView>& cx) { return GameView(feed, cx); });
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, game);
    window->draw();
}

void HeadlessGame::call(const char* tool, const char* path) {
    hive::Trace t;
    t.at = clock.now_ms();
    t.tool = tool;
    t.path = std::filesystem::path(path);
    feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
        world::ingest_activity(*f.log, t, f.project_root);
        cx.notify();
    });
}

void HeadlessGame::frame() {
    // A sixtieth of a second rounded up, so 60 frames move the clock 1,000,000,020 ns. It draws
    // whether or not the window wants a frame, unlike Replay::run.
    clock.advance_ns(16'666'667);
    window->draw();
}

}  // namespace game_view::testing
