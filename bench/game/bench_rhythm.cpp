// The rhythm game headless, against bench_ui_frame's 2,000-element screen in the same run:
// 1. the whole stage at its busiest (40 tools, seven queued notes with chords, two lanes
//    unlocking, a 74-particle perfect burst among 96 effects, pulse and meters full, every layer
//    and text in Japanese with the caption typing), warm caches (target at most 1.0x), and the
//    lines shaped per frame (target: the typing caption's only);
// 2. frames while the lane count springs from 6 to 7, the highway rebuilt each frame, against the
//    warm frame (target at most 2x);
// 3. `update` over a 400-event ring against the baseline (target at most 0.02x), and the
//    allocations of a steady update (target 0);
// 4. the Game View with the game on screen at rest after a stream: `update`'s answer and the
//    frames over 10 s of fake time (target false, and at most 10: the panel's ages turn once a second);
// 5. the first paint with all seven cached meshes cold at 1920 x 1080 against a warm frame
//    (target at most 3x), and the mesh bytes of a 3840 x 40 stage's first paint (bounded by the
//    tick caps).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/games/rhythm/paint.hpp"
#include "app/games/rhythm/stage.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "base/clock.hpp"
#include "bench/support/allocations.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"

namespace {

const std::filesystem::path kRoot = "/p";

// The rhythm page with a log and frame of the benchmark's own.
struct Probe final : game_view::Minigame {
    explicit Probe(const game_view::GameContext& c) : game(c) {}
    games::rhythm::Rhythm game;
    world::Mind mind;
    game_view::GameFrame frame;
    bool update(float dt, const world::Mind&, const game_view::GameFrame&) override { return game.update(dt, mind, frame); }
    void paint(ui::Bounds b, const world::Mind&, const game_view::GameFrame&, game_view::EffectList& fx, ui::Window& w, ui::App& app) override {
        game.paint(b, mind, frame, fx, w, app);
    }
};

struct Stage {
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed("/nonexistent/hive", kRoot));
    ui::Entity<game_view::GameView> view;
    std::unique_ptr<ui::Window> window;
    Probe* probe = nullptr;
    explicit Stage(bool reduced, ui::Size size = {1200, 800}) {
        shell::set_current_game_mode(shell::GameMode::Rhythm);
        shell::set_reduced_motion(app, reduced);
        view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
        auto p = std::make_unique<Probe>(game_view::GameContext{&clock, {}});
        probe = p.get();
        (*view.read(app).games()->borrow_mut()).rhythm = std::move(p);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, view);
    }
    void add(const std::string& tool, const std::string& file, std::uint64_t at) {
        hive::Trace t;
        t.at = at;
        t.tool = tool;
        t.path = kRoot / file;
        world::ingest_activity(probe->mind, t, kRoot);
    }
    double frame() {
        clock.advance_ns(16'666'667);
        app.foreground().run_until_idle();
        const double t0 = benchsupport::now_ms();
        window->refresh_all();
        window->draw();
        return benchsupport::now_ms() - t0;
    }
    void call(std::uint64_t seq, const std::string& tool, std::uint32_t count) {
        feed::CallEntry e;
        e.tool = tool;
        e.target = "src/app/games/rhythm/a/long/path/to/the/file/being/typed/out.cpp";
        e.tool_index = probe->mind.tool_index.at(tool);
        e.count = count;
        e.kind = 3;
        probe->frame.event = {seq, e};
        probe->frame.last_key = e.tool_index;
        probe->frame.since = 0;
        probe->frame.progress = 0;
    }
};

}  // namespace

int main() {
    const double baseline_ms = benchsupport::rows_baseline_ms();

    // 1. The busiest stage, in Japanese.
    shell::set_language(2);
    Stage busy(true);
    const std::uint64_t now = busy.clock.now_ms();
    for (int i = 0; i < 38; ++i) busy.add("T" + std::to_string(i), "f" + std::to_string(i), now - 5000);
    busy.frame();
    // Meters full, then two new lanes, then the perfect burst of twelve calls.
    feed::CallEntry out;
    out.tokens = true;
    out.thinking = 60000;
    out.output = 15000;
    busy.probe->frame.event = {1, out};
    busy.frame();
    busy.add("T38", "f0", now);
    busy.add("T39", "f0", now);
    {
        auto games = busy.view.read(busy.app).games()->borrow_mut();
        for (int k = 0; k < 95; ++k) {
            std::vector<ui::Particle> ps(74);
            for (int i = 0; i < 74; ++i) ps[i] = ui::Particle{.x = 100.0f + i, .y = 300, .vx = 50, .vy = -20, .life = 600, .width = 2, .alpha = 1};
            game_view::push_fx(games->effects, games::rhythm::kRhythmFx, ui::ParticleBatch::create(std::move(ps)), busy.app.now());
        }
    }
    busy.call(2, "T39", 12);
    // Seven queued runs of alternating tools 100 ms apart: every pair a chord.
    for (int i = 0; i < 7; ++i) busy.add(i % 2 ? "T1" : "T2", "q" + std::to_string(i), busy.clock.now_ms() + 100 * i);
    busy.probe->frame.backlog = 7;
    busy.probe->frame.pulse = 1;
    busy.frame();
    std::vector<double> times;
    busy.probe->frame.progress = 0.3f;
    const std::uint64_t shaped0 = busy.window->text_system().shape_count();
    for (int i = 0; i < 80; ++i) {
        busy.probe->frame.since = static_cast<float>(i) / 240;  // the caption types a character or so a frame
        times.push_back(busy.frame());
    }
    const double shaped_per_frame = static_cast<double>(busy.window->text_system().shape_count() - shaped0) / 80;
    const double warm_ms = benchsupport::median(times);
    const auto& v = busy.probe->game.last_view();
    std::printf("busiest stage: %zu primitives, %zu queued notes, %zu unlocking lanes, meters %.2f/%.2f\n", busy.window->scene().size(),
                v.queue.size(), v.lane_notes.size(), v.think_meter, v.out_meter);
    std::printf("busiest stage: %.3f ms, baseline %.3f ms: %.3fx (target 1.0x); %.2f lines shaped a frame (target: the caption's)\n",
                warm_ms, baseline_ms, warm_ms / baseline_ms, shaped_per_frame);
    shell::set_language(0);

    // 2. The lane count springing from 6 to 7.
    Stage grow(false);
    for (int i = 0; i < 6; ++i) grow.add("T" + std::to_string(i), "f", grow.clock.now_ms());
    grow.frame();
    std::vector<double> warm;
    for (int i = 0; i < 40; ++i) warm.push_back(grow.frame());
    grow.add("T6", "f", grow.clock.now_ms());
    grow.frame();
    std::vector<double> springing;
    const auto builds0 = grow.probe->game.stage_cache().highway_mesh.builds;
    for (int i = 0; i < 8; ++i) springing.push_back(grow.frame());
    const auto rebuilt = grow.probe->game.stage_cache().highway_mesh.builds - builds0;
    const double warm6 = benchsupport::median(warm), spring_ms = benchsupport::median(springing);
    std::printf("lanes springing 6 to 7: %.3f ms (%llu highway builds in 8 frames), warm %.3f ms: %.2fx (target 2x)\n", spring_ms,
                static_cast<unsigned long long>(rebuilt), warm6, spring_ms / warm6);

    // 3. update over a 400-event ring.
    base::FakeClock clock(1'800'000'000'000);
    games::rhythm::Rhythm rhythm(game_view::GameContext{&clock, {}});
    world::Mind mind;
    for (int i = 0; i < 400; ++i) {
        hive::Trace t;
        t.at = clock.now_ms();
        t.tool = "T" + std::to_string(i % 40);
        t.path = kRoot / ("f" + std::to_string(i));
        world::ingest_activity(mind, t, kRoot);
    }
    game_view::GameFrame f;
    f.progress = 0.5f;
    feed::CallEntry e;
    e.tool = "T0";
    e.target = "missing";  // the scan runs the whole ring
    f.event = {1, e};
    rhythm.update(1.0f / 60, mind, f);
    std::uint64_t seq = 1;
    std::vector<double> updates;
    for (int i = 0; i < 200; ++i) {
        f.event.seq = ++seq;
        clock.advance_ns(16'666'667);
        const double t0 = benchsupport::now_ms();
        for (int k = 0; k < 100; ++k) rhythm.update(1.0f / 60, mind, f);
        updates.push_back((benchsupport::now_ms() - t0) / 100);
    }
    const std::uint64_t before = benchsupport::allocations.load();
    for (int k = 0; k < 1000; ++k) rhythm.update(1.0f / 60, mind, f);
    const std::uint64_t steady_allocs = benchsupport::allocations.load() - before;
    const double update_ms = benchsupport::median(updates);
    std::printf("update, 400-event ring: %.5f ms, baseline %.3f ms: %.4fx (target 0.02x); %llu allocations in 1000 steady updates (target 0)\n",
                update_ms, baseline_ms, update_ms / baseline_ms, static_cast<unsigned long long>(steady_allocs));

    // 4. At rest after a stream, through the real Game View and feed.
    base::FakeClock rest_clock(1'800'000'000'000);
    ui::App app(rest_clock);
    shell::set_reduced_motion(app, true);
    shell::set_current_game_mode(shell::GameMode::Rhythm);
    auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", kRoot));
    auto view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
    ui::Window window(app, ui::WindowOptions{{1200, 800}}, view);
    window.draw();
    const auto step = [&] {
        rest_clock.advance_ns(16'666'667);
        app.foreground().run_until_idle();
        if (!window.needs_frame()) return false;
        window.draw();
        return true;
    };
    std::uint64_t at = rest_clock.now_ms();
    for (int s = 0; s < 10; ++s) {
        feed.update(app, [&](feed::Feed& fd, ui::Context<feed::Feed>& cx) {
            for (int i = 0; i < 3; ++i) {
                hive::Trace t;
                t.at = ++at;
                t.tool = i % 2 ? "Read" : "Edit";
                t.path = kRoot / ("f" + std::to_string(s));
                world::ingest_activity(*fd.log, t, fd.project_root);
            }
            cx.notify();
        });
        for (int k = 0; k < 60; ++k) step();
    }
    while (step()) {
    }
    const auto frames = window.frame_count();
    for (int k = 0; k < 600; ++k) step();
    bool animating = false;
    {
        auto games = view.read(app).games()->borrow_mut();
        animating = games->rhythm->update(1.0f / 60, *view.read(app).feed().read(app).log, game_view::GameFrame{});
    }
    std::printf("at rest for 10 s: update %s, %llu frames (target false, at most 10: the panel's ages, once a second)\n", animating ? "true" : "false",
                static_cast<unsigned long long>(window.frame_count() - frames));

    // 5. Cold caches at 1920 x 1080, and a 3840 x 40 stage.
    // A first stage of the same size loads the fonts, so the second's first paint costs its meshes.
    const auto fill = [](Stage& st) {
        for (int i = 0; i < 40; ++i) st.add("T" + std::to_string(i), "f" + std::to_string(i), st.clock.now_ms());
        st.call(1, "T3", 2);
    };
    Stage fonts(true, {1920, 1080});
    fill(fonts);
    fonts.frame();
    Stage cold(true, {1920, 1080});
    fill(cold);
    const double first_ms = cold.frame();
    cold.probe->frame.since = 0.1f;
    std::vector<double> warm_cold;
    for (int i = 0; i < 40; ++i) warm_cold.push_back(cold.frame());
    const double warm_1080 = benchsupport::median(warm_cold);
    // Two pixels wider moves the centre a whole pixel: every cached mesh is rebuilt, the texts stay shaped.
    cold.window->resize({1922, 1080});
    const auto disc_builds = cold.probe->game.stage_cache().disc_mesh.builds;
    const double rebuilt_ms = cold.frame();
    std::printf("first paint at 1920 x 1080: %.3f ms (the window's first texts too); all seven meshes rebuilt: %.3f ms (%llu disc build); "
                "warm %.3f ms: %.2fx (target 3x)\n",
                first_ms, rebuilt_ms, static_cast<unsigned long long>(cold.probe->game.stage_cache().disc_mesh.builds - disc_builds), warm_1080,
                rebuilt_ms / warm_1080);
    Stage wide(true, {3840, 40});
    for (int i = 0; i < 3; ++i) wide.add("T" + std::to_string(i), "f", wide.clock.now_ms());
    wide.call(1, "T1", 1);
    const double wide_ms = wide.frame();
    std::uint64_t bytes = 0;
    for (const auto* m : wide.window->scene().all<ui::MeshPrimitive>())
        bytes += m->mesh->positions().size() * sizeof(ui::Point) + m->mesh->colors().size() * sizeof(ui::Mesh::Color) +
                 m->mesh->indices().size() * sizeof(std::uint32_t);
    std::printf("3840 x 40 first paint: %.3f ms, %llu mesh bytes (disc and scale ticks capped at %llu each)\n", wide_ms,
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(games::rhythm::kMaxTicks));
    return 0;
}
