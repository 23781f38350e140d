#pragma once
// The Game View on the real sound engine: the engine without an output stream, its levels full
// and its Game View scene live, installed while it lives; and a Game View over a feed of no hive
// in a headless window, motion reduced, that calls are ingested into as the feed ingests them.
//
//     game_view::testing::LiveEngine engine(clock);
//     game_view::testing::HeadlessGame g(clock, {320, 200});
//     g.call("Edit");
//     g.frame();
//     auto cues = engine.cues();   // every cue the ring holds, once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "base/clock.hpp"
#include "sound/engine.hpp"
#include "sound/shared.hpp"
#include "ui/window/window.hpp"

namespace game_view::testing {

class LiveEngine {
public:
    // `music_mode` set where given.
    explicit LiveEngine(const base::Clock& clock, std::optional<std::uint8_t> music_mode = std::nullopt);
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;
    sound::SoundEngine& engine() { return engine_; }
    // What the cue ring holds now, read through its one reader (so once); none when the reader
    // was taken already.
    std::optional<std::vector<sound::Cue>> cues();

private:
    sound::SoundEngine engine_;
};

struct HeadlessGame {
    HeadlessGame(base::FakeClock& clock, ui::Size size);
    // One call of `tool` on `path`, stamped now, into the feed's log.
    void call(const char* tool, const char* path = "/p/a.txt");
    // One frame on (a 60th of a second) and drawn.
    void frame();

    base::FakeClock& clock;
    ui::App app;
    ui::Entity<feed::Feed> feed;
    ui::Entity<GameView> game;
    std::unique_ptr<ui::Window> window;
};

}  // namespace game_view::testing
