// The loom, headless:
// 1. its busiest frame (60 tools, three visible chunks of six-unit picks, energy 1, the newest
//    pick revealing, 96 effects), warm caches, against bench_ui_frame's 2,000-element screen
//    (target at most 1.0x);
// 2. a pick that fills a chunk: the chunk's build against the same quads through mesh_quad alone
//    (target at most 1.5x), and that whole frame;
// 3. the mesh bytes held after weaving and scrolling 2,000 picks (visible chunks, warp and tip);
// 4. the slot wheel at R 630: its three caches built cold against the warm loom frame (target at
//    most 3x), and the meshes built while it turns (target 0);
// 5. the idle stream played out, then 10 s of fake time at rest with the loom on screen: frames
//    drawn (target at most 10: the panel's ages turn once a second).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/games/loom/cloth.hpp"
#include "app/games/loom/frame.hpp"
#include "app/games/loom/wheel.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "base/clock.hpp"
#include "bench/game/game_bench.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"

namespace {

namespace wg = world::games;

struct View : benchgame::GameBench {
    View() : GameBench(shell::GameMode::Loom, true) {}
    // `n` calls over the tools T0 … T<tools - 1> in turn.
    void calls(int n, int tools) {
        GameBench::calls(n, [tools](int i) { return "T" + std::to_string(i % tools); });
    }
};

wg::Pick six_unit_pick(std::uint64_t i, const wg::LoomWeaving& w) {
    wg::Pick p;
    p.units = 6;
    p.tool_slot = i % 60;
    p.hash = 0x9e3779b97f4a7c15ull * (i + 1);
    p.tool_count = 60;
    p.unit_index = w.units_woven;
    p.start = wg::next_start(w);
    p.thickness = 3.8f * 6;
    p.knot = wg::Knot{0.3f, false};
    return p;
}

std::size_t mesh_bytes(const loom::MeshCache& c) {
    if (!c.mesh) return 0;
    const ui::Mesh& m = **c.mesh;
    return m.positions().size() * sizeof(ui::Point) + m.colors().size() * sizeof(ui::Mesh::Color) + m.indices().size() * 4;
}

}  // namespace

int main() {
    // 1. The busiest frame, painted straight into the window's scene.
    View busy;
    busy.calls(60, 60);
    const world::Mind& log = *busy.feed.read(busy.app).log;
    loom::Loom game;
    game_view::EffectList effects;
    for (int k = 0; k < 96; ++k) {
        std::vector<ui::Particle> ps(90);
        for (int i = 0; i < 90; ++i) ps[i] = ui::Particle{.x = 100.0f + i, .y = 100, .vx = 50, .vy = -20, .life = 600, .width = 2, .alpha = 1};
        game_view::push_fx(effects, 4, ui::ParticleBatch::create(std::move(ps)), busy.app.now());
    }
    for (std::uint64_t i = 0; i < 400; ++i) {
        game.weave.picks.push_back(six_unit_pick(i, game.weave));
        game.weave.units_woven += 6;
    }
    game_view::GameFrame frame;
    feed::CallEntry call;
    call.tool = "T3";
    call.tool_index = 3;
    frame.event = {1000, call};
    frame.last_key = 3;
    frame.since = 0.3f;
    frame.progress = 0.3f;
    frame.pulse = 0.5f;
    game.weave.last_event_id = 1000;
    ui::Window& w = *busy.window;
    const ui::Bounds bounds{{0, 0}, {1200, 1300}};  // tall enough for three chunks of six-unit picks
    const auto paint_once = [&] {
        w.paint().scene().clear();
        game.weave.energy = 1;
        game.paint(bounds, log, frame, effects, w, busy.app);
        game_view::paint_effects(effects, 4, w.paint(), busy.app.now(), true);
    };
    paint_once();
    std::size_t visible = 0;
    for (const auto& c : game.chunk_meshes) visible += c.mesh.has_value();
    std::vector<double> times;
    for (int i = 0; i < 80; ++i) {
        busy.clock.advance_ns(16'666'667);
        const double t0 = benchsupport::now_ms();
        paint_once();
        times.push_back(benchsupport::now_ms() - t0);
    }
    const double frame_ms = benchsupport::median(times);
    const double baseline_ms = benchsupport::rows_baseline_ms();
    std::printf("busiest loom frame: %zu visible chunks, %zu primitives: %.3f ms, baseline %.3f ms: %.3fx (target 1.0x)\n", visible,
                w.scene().size(), frame_ms, baseline_ms, frame_ms / baseline_ms);

    // 2. A chunk's build against the same quads through mesh_quad alone.
    std::vector<wg::Pick> chunk(game.weave.picks.begin(), game.weave.picks.begin() + 32);
    game_view::GameMesh reference;
    for (const auto& p : chunk) loom::weave_pick(reference, p);
    const std::size_t quad_count = reference.positions.size() / 4;
    std::size_t sink = 0;
    auto [woven, plain] = benchsupport::best_of_pair(
        5,
        [&] {
            game_view::GameMesh m;
            for (const auto& p : chunk) loom::weave_pick(m, p);
            sink += m.indices.size();
        },
        [&] {
            game_view::GameMesh m;
            for (std::size_t q = 0; q < quad_count; ++q)
                game_view::mesh_quad(m, {reference.positions[4 * q], reference.positions[4 * q + 1], reference.positions[4 * q + 2], reference.positions[4 * q + 3]},
                                {reference.colours[4 * q], reference.colours[4 * q + 1], reference.colours[4 * q + 2], reference.colours[4 * q + 3]});
            sink += m.indices.size();
        });
    std::printf("chunk of 32 six-unit picks (%zu quads): %.3f ms, mesh_quad alone %.3f ms: %.2fx (target 1.5x)\n", quad_count, woven * 1e3,
                plain * 1e3, woven / plain);
    // The frame in which the previous pick fills chunk 11: the chunk and the tip rebuilt.
    game.weave.picks.resize(32 * 11 + 32);
    paint_once();
    game.weave.picks.push_back(six_unit_pick(32 * 12, game.weave));
    const std::uint64_t builds = game.mesh_builds;
    const double t0 = benchsupport::now_ms();
    paint_once();
    std::printf("frame of a filled chunk: %.3f ms (%llu meshes rebuilt) [%zu]\n", benchsupport::now_ms() - t0,
                static_cast<unsigned long long>(game.mesh_builds - builds), sink);

    // 3. Mesh bytes held after 2,000 picks.
    loom::Loom scrolled;
    for (std::uint64_t i = 0; i < 2000; ++i) {
        scrolled.weave.picks.push_back(six_unit_pick(i, scrolled.weave));
        scrolled.weave.units_woven += 6;
        if (i % 50 == 0 || i == 1999) {
            w.paint().scene().clear();
            scrolled.paint(bounds, log, game_view::GameFrame{}, effects, w, busy.app);
        }
    }
    std::size_t held = 0, chunks = 0;
    for (const auto& c : scrolled.chunk_meshes) {
        held += mesh_bytes(c);
        chunks += c.mesh.has_value();
    }
    std::printf("after 2,000 picks: %zu chunks hold %.1f MB, warp %.1f KB, tip %.1f KB (%zu chunk entries)\n", chunks, held / 1e6,
                mesh_bytes(scrolled.warp_mesh) / 1e3, mesh_bytes(scrolled.tip_mesh) / 1e3, scrolled.chunk_meshes.size());

    // 4. The wheel's caches cold and warm, and a turning wheel.
    {
        loom::LoomLayout l = loom::loom_layout({{0, 0}, {1000, 600}}, game_view::GameFrame{}, 252);
        loom::WheelCaches warm;
        loom::paint_wheel(warm, l, 60, 0.1f, 3, log, w, busy.app);
        auto [cold_s, warm_s] = benchsupport::best_of_pair(
            10,
            [&] {
                loom::WheelCaches cold;
                w.paint().scene().clear();
                loom::paint_wheel(cold, l, 60, 0.1f, 3, log, w, busy.app);
            },
            [&] {
                w.paint().scene().clear();
                loom::paint_wheel(warm, l, 60, 0.1f, 3, log, w, busy.app);
            });
        const std::uint64_t built = warm.builds;
        for (int i = 0; i < 120; ++i) {
            w.paint().scene().clear();
            loom::paint_wheel(warm, l, 60, 0.1f + 0.01f * static_cast<float>(i), 3, log, w, busy.app);
        }
        std::printf("wheel at R %.0f: cold %.3f ms against the warm loom frame %.3f ms: %.2fx (target 3x); the warm wheel %.3f ms; "
                    "turning 120 frames built %llu meshes (target 0)\n",
                    l.wheel_radius, cold_s * 1e3, frame_ms, cold_s * 1e3 / frame_ms, warm_s * 1e3, static_cast<unsigned long long>(warm.builds - built));
    }

    // 5. At rest.
    View rest;
    for (int s = 0; s < 20; ++s) {
        rest.calls(3, 5);
        for (int f = 0; f < 60; ++f) rest.frame();
    }
    std::printf("at rest for 10 s with the loom: %llu frames (target at most 10: the panel's ages, once a second)\n", static_cast<unsigned long long>(rest.frames_at_rest()));
    return 0;
}
