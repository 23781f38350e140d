// Westworld headless, in the real Game View:
// 1. its busiest frame (60 tools, 2,000 places, 480 moves, the sprays at the particle budget,
//    96 effects, the wheel turning, 30 queued events), caches warm, update and paint against
//    bench_ui_frame's 2,000-element screen (target at most 1.0x);
// 2. the same frame with every cache cold (the theme flips each frame) against the warm one
//    (target at most 4x);
// 3. the activity map's rebuild against the same quads pushed through mesh_quad alone (target
//    at most 1.5x);
// 4. a stream of calls played out, then 10 s of fake time at rest: frames drawn (target at most
//    10: the panel's ages turn once a second).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/games/westworld/westworld.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "bench/game/game_bench.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"

namespace {

struct View : benchgame::GameBench {
    View() : GameBench(shell::GameMode::Westworld, false) {}
    // `n` calls over `tools` tools and `paths` paths, all stamped now.
    void calls(int n, int tools, int paths) {
        feed.update(app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            for (int i = 0; i < n; ++i) {
                hive::Trace t;
                t.at = clock.now_ms();
                // Paths make places only for the file tools; the other tools name no path.
                if (i < paths || i % tools < 2) {
                    t.tool = i % 3 ? "Read" : "Edit";
                    t.path = std::filesystem::path("/p/d" + std::to_string(i % paths % 40) + "/f" + std::to_string(i % paths));
                } else {
                    t.tool = "mcp__bench__tool_" + std::to_string(i % tools);
                }
                world::ingest_activity(*f.log, t, f.project_root);
            }
            cx.notify();
        });
    }
    games::westworld::Westworld& ww() {
        return dynamic_cast<games::westworld::Westworld&>(*game.read(app).games()->borrow_mut()->westworld);
    }
    void enqueue(int n) {
        for (int i = 0; i < n; ++i)
            game.update(app, [&](game_view::GameView& g, ui::Context<game_view::GameView>& cx) {
                feed::CallEntry e;
                e.tool = "Read" + std::to_string(i % 8);
                e.tool_index = static_cast<std::size_t>((i * 7) % 60);
                g.enqueue_event(e, cx);
            });
    }
};

double busy_frames(View& v, bool cold) {
    std::vector<double> times;
    for (int i = 0; i < 120; ++i) {
        if (cold) {
            ::setenv("BEES_APPEARANCE", i % 2 ? "dark" : "light", 1);
            shell::resolve_dark_mode(ui::Window::Appearance::Light);
        }
        if (v.game.read(v.app).queued() < 30) v.enqueue(30 - static_cast<int>(v.game.read(v.app).queued()));
        v.clock.advance_ns(16'666'667);
        const double t0 = benchsupport::now_ms();
        v.game.update(v.app, [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
        v.window->draw();
        if (i >= 20) times.push_back(benchsupport::now_ms() - t0);
    }
    ::unsetenv("BEES_APPEARANCE");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    return benchsupport::median(times);
}

}  // namespace

int main() {
    // 1, 2. The busiest frame, warm and cold.
    View busy;
    busy.calls(2400, 60, 2000);
    {
        auto games = busy.game.read(busy.app).games()->borrow_mut();
        for (int k = 0; k < 96; ++k) {
            std::vector<ui::Particle> ps(25);
            for (int i = 0; i < 25; ++i) ps[i] = ui::Particle{.x = 300.0f + i, .y = 200, .vx = 50, .vy = -20, .life = 600, .width = 2, .alpha = 1};
            game_view::push_fx(games->effects, 0, ui::ParticleBatch::create(std::move(ps)), busy.app.now());
        }
    }
    const double warm_ms = busy_frames(busy, false);
    {
        const auto& log = *busy.feed.read(busy.app).log;
        auto& w = busy.ww();
        std::uint64_t live = 0;
        for (const auto& b : w.state().bursts) live += b.count;
        std::printf("busiest frame: %zu tools, %zu places, %zu moves, %zu sprays, %llu particles counted, %zu queued, %zu primitives\n",
                    log.tools.size(), log.places.size(), log.moves.size(), w.last_frame().spray_heads.size(),
                    static_cast<unsigned long long>(live), busy.game.read(busy.app).queued(), busy.window->scene().size());
    }
    const double baseline_ms = benchsupport::rows_baseline_ms();
    std::printf("busiest frame, warm: %.3f ms, baseline %.3f ms: %.3fx (target 1.0x)\n", warm_ms, baseline_ms, warm_ms / baseline_ms);
    const double cold_ms = busy_frames(busy, true);
    std::printf("busiest frame, every cache cold: %.3f ms: %.2fx the warm frame (target 4x)\n", cold_ms, cold_ms / warm_ms);

    // 3. The map's rebuild against its quads alone.
    {
        const world::Mind& log = *busy.feed.read(busy.app).log;
        const auto layout = games::westworld::machine_layout(ui::Bounds{{0, 0}, {1200, 800}}, 0, 40, 40);
        game_view::GameMesh made;
        games::westworld::build_map(made, layout, log);
        std::vector<std::array<ui::Point, 4>> corners;
        std::vector<std::array<game_view::MeshColor, 4>> colours;
        for (std::size_t q = 0; q + 3 < made.positions.size(); q += 4) {
            corners.push_back({made.positions[q], made.positions[q + 1], made.positions[q + 2], made.positions[q + 3]});
            colours.push_back({made.colours[q], made.colours[q + 1], made.colours[q + 2], made.colours[q + 3]});
        }
        std::size_t sink = 0;
        auto [map_s, quads_s] = benchsupport::best_of_pair(
            30,
            [&] {
                game_view::GameMesh m;
                games::westworld::build_map(m, layout, log);
                sink += m.indices.size();
            },
            [&] {
                game_view::GameMesh m;
                for (std::size_t q = 0; q < corners.size(); ++q) game_view::mesh_quad(m, corners[q], colours[q]);
                sink += m.indices.size();
            });
        std::printf("map rebuild (%zu quads): %.3f ms, the same quads alone %.3f ms: %.2fx (target 1.5x) [%zu]\n", corners.size(), map_s * 1e3,
                    quads_s * 1e3, map_s / quads_s, sink);
    }

    // 4. At rest after a stream.
    View rest;
    for (int s = 0; s < 10; ++s) {
        rest.calls(3, 3, 5);
        for (int f = 0; f < 60; ++f) rest.frame();
    }
    std::printf("at rest for 10 s: %llu frames (target at most 10: the panel's ages, once a second)\n", static_cast<unsigned long long>(rest.frames_at_rest()));
    return 0;
}
