#pragma once
// Replays a recorded stream of hook traces and token reports into a real Feed on a temporary
// BEES_HOME, one line at its frame, with a Game View drawn in a headless window on a fake clock
// (60 frames a second, drawn only when the window wants a frame, as the host does). Every game
// issue's tests run on it:
//
//     game_view::testing::Replay r("steady");
//     r.run(1600);
//     EXPECT_TRUE(r.matches("steady"));   // app/game_view/tests/replay/steady.dump; NB_UPDATE_GOLDEN=1 rewrites
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace game_view::testing {

struct StreamLine {
    std::uint64_t frame = 0;
    std::optional<base::Json> trace, usage;
};

// The stream app/game_view/tests/replay/<name>.jsonl.
std::vector<StreamLine> load_stream(const std::string& name);

class Replay {
public:
    // Where the view is drawn: by default a headless window; goldens pass the host's window
    // (`owner` keeps it, and goes before the application does).
    struct Host {
        std::shared_ptr<void> owner;
        ui::Window* window = nullptr;
    };
    using HostFactory = std::function<Host(ui::App&, const ui::Entity<GameView>&, ui::Size)>;

    explicit Replay(const std::string& stream, ui::Size size = {640, 400}, ui::AssetSource assets = {}, HostFactory host = {});
    ~Replay();
    // Runs the next `frames` frames.
    void run(std::uint64_t frames);
    // The time between two frames from now on (a sixtieth of a second at first): a slow host's frames.
    void set_frame_time(std::uint64_t ns) { frame_ns_ = ns; }
    // Feeds each line at its time (its frame at 60 a second) rather than at its frame number, so
    // a slow host gets the stream at the pace it was recorded.
    void feed_at_stream_time() { at_stream_time_ = true; }
    // Nanoseconds the clock has moved since the replay began, and whether every line is fed.
    std::uint64_t elapsed_ns() const { return elapsed_ns_; }
    bool stream_fed() const { return next_ == stream_.size(); }
    // The Game View's log (one line per event made current, with its cue) and its state now,
    // then what `game_dump` says of the games.
    std::string dump();
    ::testing::AssertionResult matches(const std::string& name);

    std::uint64_t frame() const { return frame_; }
    std::uint64_t draws() const { return draws_; }
    // Tool calls in the events made current so far, folded ones counted.
    std::uint64_t calls_played() const { return calls_played_; }
    const std::vector<std::uint64_t>& cues() const { return sounds_->cues; }
    const std::vector<std::uint8_t>& music_modes() const { return sounds_->music; }
    const GameView& view() { return game_.read(app_); }
    // The view itself, for a test that shows it in a window of its own as well.
    const ui::Entity<GameView>& view_entity() const { return game_; }
    ui::Window& window() { return *window_; }
    ui::Entity<GameView>& game() { return game_; }
    ui::Entity<feed::Feed>& feed() { return feed_; }
    const std::filesystem::path& project() const { return project_; }
    ui::App& app() { return app_; }
    base::FakeClock& clock() { return clock_; }
    // Each game's state as text, once the games have one.
    std::function<std::string(Games&)> game_dump;

private:
    struct Sounds {
        std::vector<std::uint64_t> cues;
        std::vector<std::uint8_t> music;
    };
    void feed_line(const StreamLine& line);

    nbtest::TempEnv env_;
    base::FakeClock clock_{1'800'000'000'000};
    ui::App app_;
    std::filesystem::path project_, transcript_;
    std::shared_ptr<Sounds> sounds_ = std::make_shared<Sounds>();
    ui::Entity<feed::Feed> feed_;
    ui::Entity<GameView> game_;
    std::shared_ptr<void> host_;
    ui::Window* window_ = nullptr;
    std::vector<StreamLine> stream_;
    std::size_t next_ = 0;
    std::uint64_t frame_ns_ = 1'000'000'000 / 60;
    std::uint64_t elapsed_ns_ = 0;
    bool at_stream_time_ = false;
    std::uint64_t frame_ = 0, draws_ = 0, messages_ = 0, logged_seq_ = 0, calls_played_ = 0;
    std::string log_;
};

}  // namespace game_view::testing
