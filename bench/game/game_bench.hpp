#pragma once
// The Game View headless on a fake clock, as the game benchmarks drive it: a feed over no hive,
// the view in a window drawn once, calls ingested straight into the feed's log, and frames at 60
// a second drawn only when the window wants one, as the host draws them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/game_view/game_view.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "base/clock.hpp"

namespace benchgame {

inline constexpr std::uint64_t kStart = 1'800'000'000'000;

struct GameBench {
    // `mode` chosen and motion reduced or not, each where given; `setup` sees the games before the
    // first frame.
    GameBench(std::optional<shell::GameMode> mode, std::optional<bool> reduced, ui::Size size = {1200, 800},
              const std::function<void(game_view::Games&)>& setup = {}) {
        if (reduced) shell::set_reduced_motion(app, *reduced);
        if (mode) shell::set_current_game_mode(*mode);
        game = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
        if (setup) setup(*game.read(app).games()->borrow_mut());
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, game);
        window->draw();
    }

    // `n` calls at once, each a millisecond after the last, over 50 files; `tool(i)` names the
    // i-th call's tool (by default Edit every third call, else Read).
    void calls(int n, const std::function<std::string(int)>& tool = {}) {
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            for (int i = 0; i < n; ++i) {
                hive::Trace t;
                t.at = ++at;
                t.tool = tool ? tool(i) : std::string(i % 3 ? "Read" : "Edit");
                t.path = std::filesystem::path("/p/f" + std::to_string(i % 50));
                world::ingest_activity(*f.log, t, f.project_root);
            }
            cx.notify();
        });
    }

    // One frame `s` seconds on: whether the window wanted it (and so drew it).
    bool frame(double s = 1.0 / 60) {
        clock.advance_ns(static_cast<std::uint64_t>(s * 1e9));
        app.foreground().run_until_idle();
        if (!window->needs_frame()) return false;
        window->draw();
        return true;
    }
    // Frames until the window wants none.
    void settle() {
        while (frame()) {
        }
    }
    // Settled, the frames drawn over `frames` more (10 s at 60 a second): 0 at rest.
    std::uint64_t frames_at_rest(int frames = 600) {
        settle();
        const std::uint64_t before = window->frame_count();
        for (int f = 0; f < frames; ++f) frame();
        return window->frame_count() - before;
    }

    base::FakeClock clock{kStart};
    ui::App app{clock};
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    ui::Entity<game_view::GameView> game;
    std::unique_ptr<ui::Window> window;
    std::uint64_t at = kStart;  // the last call's time
};

}  // namespace benchgame
