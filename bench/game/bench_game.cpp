// The Game View's frame loop, headless:
// 1. a frame with a placeholder game, a full 400-event ring, 60 queued events and 96 effects of
//    90 particles, against bench_ui_frame's 2,000-element screen (target at most 0.25x);
// 2. a stream of calls played out, then 10 s of fake time at rest: frames drawn and renders of
//    the view (target at most 10 and 10: the panel's ages turn once a second);
// 3. 10,000 mesh_quad calls against pushing the same values into three vectors (target 1.3x).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/mesh.hpp"
#include "bench/game/game_bench.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"

namespace {

// The frame loop alone: the default game has its own benchmark.
struct View : benchgame::GameBench {
    View() : GameBench(std::nullopt, true, {1200, 800}, [](game_view::Games& g) { g.westworld = std::make_unique<game_view::PlaceholderGame>(); }) {}
};

}  // namespace

int main() {
    // 1. A busy frame.
    View busy;
    busy.calls(400);
    for (int i = 0; i < 60; ++i) {
        busy.game.update(busy.app, [&](game_view::GameView& g, ui::Context<game_view::GameView>& cx) {
            feed::CallEntry e;
            e.tool = "T" + std::to_string(i);
            e.tool_index = static_cast<std::size_t>(1000 + i);
            g.enqueue_event(e, cx);
        });
    }
    {
        auto games = busy.game.read(busy.app).games()->borrow_mut();
        for (int k = 0; k < 96; ++k) {
            std::vector<ui::Particle> ps(90);
            for (int i = 0; i < 90; ++i) ps[i] = ui::Particle{.x = 100.0f + i, .y = 100, .vx = 50, .vy = -20, .life = 600, .width = 2, .alpha = 1};
            game_view::push_fx(games->effects, 2, ui::ParticleBatch::create(std::move(ps)), busy.app.now());
        }
    }
    std::vector<double> times;
    for (int i = 0; i < 80; ++i) {
        busy.clock.advance_ns(16'666'667);
        const double t0 = benchsupport::now_ms();
        busy.game.update(busy.app, [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
        busy.window->draw();
        times.push_back(benchsupport::now_ms() - t0);
    }
    const double frame_ms = benchsupport::median(times);
    std::printf("scene of the busy frame: %zu primitives, %zu queued\n", busy.window->scene().size(), busy.game.read(busy.app).queued());
    const double baseline_ms = benchsupport::rows_baseline_ms();
    std::printf("busy frame: %.3f ms, baseline %.3f ms: %.3fx (target 0.25x)\n", frame_ms, baseline_ms, frame_ms / baseline_ms);

    // 2. At rest after a stream.
    View rest;
    for (int s = 0; s < 20; ++s) {
        rest.calls(3);
        for (int f = 0; f < 60; ++f) rest.frame();
    }
    rest.settle();
    const auto frames = rest.window->frame_count();
    const auto renders = rest.window->render_count(rest.game.id());
    for (int f = 0; f < 600; ++f) rest.frame();
    std::printf("at rest for 10 s: %llu frames, %llu renders (target at most 10, 10: the panel's ages, once a second)\n",
                static_cast<unsigned long long>(rest.window->frame_count() - frames),
                static_cast<unsigned long long>(rest.window->render_count(rest.game.id()) - renders));

    // 3. mesh_quad against three vectors.
    const game_view::MeshColor c{0.1f, 0.2f, 0.3f, 1};
    std::size_t sink = 0;
    auto [quads, plain] = benchsupport::best_of_pair(
        30,
        [&] {
            game_view::GameMesh m;
            for (int i = 0; i < 10000; ++i) {
                const float x = static_cast<float>(i);
                game_view::mesh_quad(m, {ui::Point{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}}, {c, c, c, c});
            }
            sink += m.indices.size();
        },
        [&] {
            std::vector<ui::Point> p;
            std::vector<game_view::MeshColor> col;
            std::vector<std::uint32_t> idx;
            for (int i = 0; i < 10000; ++i) {
                const float x = static_cast<float>(i);
                const auto b = static_cast<std::uint32_t>(p.size());
                p.push_back({x, 0}), p.push_back({x + 1, 0}), p.push_back({x + 1, 1}), p.push_back({x, 1});
                col.push_back(c), col.push_back(c), col.push_back(c), col.push_back(c);
                idx.push_back(b), idx.push_back(b + 1), idx.push_back(b + 2), idx.push_back(b), idx.push_back(b + 2), idx.push_back(b + 3);
            }
            sink += idx.size();
        });
    std::printf("10,000 mesh_quad: %.3f ms, three vectors %.3f ms: %.2fx (target 1.3x) [%zu]\n", quads * 1e3, plain * 1e3, quads / plain, sink);
    return 0;
}
