// The factory game, headless, against bench_ui_frame's 2,000-element screen measured in the same run:
// 1. `update` with 72 parcels under way, one carried, 22 sparks, a ring and a glow (target at
//    most 0.05x a frame, no allocation in a steady frame);
// 2. the paint pass with warm floor marks and the burst of a tier-5 delivery (target at most
//    0.1x); the cold floor marks reported;
// 3. at rest with parcels standing on the stopped belt: frames over 10 s of fake time (target 0);
// 4. the whole frame (update, paint pass, floor) at its busiest in a 1600 x 1000 window: 72
//    parcels (16 with counts), the arm carrying, 22 scraps, a ring, a flash, a shake and 96
//    factory effects, warm caches (target at most 1.0x; no layout or parcel mesh built), and the
//    frame after a theme switch, every cache rebuilt (target at most 4x the warm frame);
// 5. with the Qt host (a display, Mesa's software GL under Xvfb), that busiest frame's GL
//    submission against bench_render's reference scene (10,000 quads, 20,000 glyphs, 50 shadows,
//    a 100,000-vertex mesh) submitted the same way (target at most 1.0x).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/games/factory/factory.hpp"
#include "hive/trace.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "bench/support/allocations.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"
#include "world/games/factory.hpp"

#if defined(NB_BENCH_GL)
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/simple_text.hpp"
#endif

namespace {

namespace wg = world::games;

// 72 parcels spread along the belt, one more in the arm, and the effects of a delivery.
wg::Factory busy_state() {
    wg::Factory f;
    f.belt = wg::belt_layout({0, 0, 1600, 1000});
    const float length = f.belt->total_length;
    for (int i = 0; i < 72; ++i) {
        wg::Parcel p;
        p.id = f.next_parcel_id++;
        p.tool = "Read";
        p.target = "/src/file" + std::to_string(i) + ".cpp";
        p.state = wg::ParcelState::OnBelt;
        p.belt_pos = length - 0.6f * static_cast<float>(i + 1);
        p.tier = static_cast<std::uint64_t>(i % 6);
        f.parcels.push_back(p);
    }
    for (int i = 0; i < 22; ++i) f.sparks.push_back({static_cast<std::uint64_t>(i % 3), 1, 1, 0.5f, 1, 0.5f, 3, 0, 6, 0.15f, 0, false});
    f.ripples.push_back({1, 1, 0.18f, 0});
    f.glows.push_back({3, 1, 1, 0.4f, 0.6f, 0});
    return f;
}

wg::FactoryEvent carrying_event(const wg::Factory& f) {
    wg::FactoryEvent e;
    e.event_id = f.seen_event;
    e.kind = wg::FactoryEventKind::Tool;
    e.tool = "Edit";
    e.target = "/src/main.cpp";
    e.progress = 0.5f;
    e.seconds = 0.3f;
    e.pulse = 0.5f;
    e.queue_len = 3;
    return e;
}

// The factory with a log and frame of the benchmark's own, stepped and painted by the Game View.
struct Probe final : game_view::Minigame {
    explicit Probe(const game_view::GameContext& c) : game(c) {}
    games::Factory game;
    world::Mind mind;
    game_view::GameFrame frame;
    bool update(float dt, const world::Mind&, const game_view::GameFrame&) override { return game.update(dt, mind, frame); }
    void paint(ui::Bounds b, const world::Mind&, const game_view::GameFrame&, game_view::EffectList& fx, ui::Window& w, ui::App& app) override {
        game.paint(b, mind, frame, fx, w, app);
    }
};

// The busiest floor the rules allow: 72 parcels under way, 16 folded, a few docked, one carried
// by the arm mid-way, and the scraps, ring, flash and shake of a tier-5 delivery.
wg::Factory busiest_state(const wg::BeltLayout& belt) {
    wg::Factory f;
    f.belt = belt;
    const float length = belt.total_length;
    for (int i = 0; i < 72; ++i) {
        wg::Parcel p;
        p.id = f.next_parcel_id++;
        p.tool = i % 2 ? "Read" : "Edit";
        p.target = "/src/file" + std::to_string(i) + ".cpp";
        p.tier = static_cast<std::uint64_t>(i % 6);
        p.shape = static_cast<std::uint64_t>(i % 3);
        p.tokens = 1000 * static_cast<std::uint64_t>(i);
        if (i % 4 == 1 && i < 64) p.calls = 2 + static_cast<std::uint32_t>(i % 3);  // 16 with counts
        if (i % 9 == 0) p.agent_slot = 1;
        if (i < 3) {
            p.state = wg::ParcelState::Arrived;
            p.belt_pos = length;
            p.fall_height = -0.05f * static_cast<float>(i);
        } else if (i == 71) {
            p.state = wg::ParcelState::Carried;
            p.pos_x = -1.2f, p.pos_y = -0.3f, p.z = 1.1f;
        } else {
            p.state = wg::ParcelState::OnBelt;
            p.belt_pos = std::max(length - 0.5f * static_cast<float>(i + 1), 0.6f);
        }
        f.parcels.push_back(p);
    }
    f.newest_parcel = 72;
    f.arm_parcel = 72;
    f.arm_tip = {-1.2f, -0.3f, 1.6f};
    f.arm_progress = 0.5f;
    f.arm_carry = 1;
    f.arm_grip = 0.3f;
    f.belt_running = true;
    f.belt_speed = 1;
    for (int i = 0; i < 22; ++i)
        f.sparks.push_back({static_cast<std::uint64_t>(i % 3), 1 + 0.05f * static_cast<float>(i), 1, 0.5f, 1, 0.5f, 3, 0, 6, 0.15f, 0, false});
    f.ripples.push_back({1, 1, 0.18f, 0.1f});
    f.glows.push_back({5, 1, 1, 0.4f, 0.6f, 0.05f});
    f.shake = wg::Shake{0.05f, 5};
    return f;
}

// The Game View with the factory at its busiest, on a window of the caller's.
struct Busiest {
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    ui::Entity<feed::Feed> feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    ui::Entity<game_view::GameView> view;
    Probe* probe = nullptr;
    wg::Factory start;
    Busiest() {
        shell::set_reduced_motion(app, false);
        shell::set_current_game_mode(shell::GameMode::Factory);
        view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
        auto p = std::make_unique<Probe>(game_view::GameContext{&clock, {}});
        probe = p.get();
        view.read(app).games()->borrow_mut()->factory = std::move(p);
    }
    // The belt of the window's first paint, filled, and the call the arm is carrying half done
    // with eleven more waiting.
    void prepare(ui::Window& window) {
        hive::Trace t;
        t.at = clock.now_ms();
        t.tool = "Edit";
        t.path = "/p/src/main.cpp";
        world::ingest_activity(probe->mind, t, "/p");
        window.draw();
        start = busiest_state(*probe->game.state().belt);
        feed::CallEntry call;
        call.tool = "Edit";
        call.target = "/src/main.cpp";
        probe->frame.event = {1, call};
        probe->frame.backlog = 11;
        probe->frame.progress = 0.5f;
        probe->frame.since = 0.4f;
        refill();
    }
    // The same busiest state before every frame, with 96 tier-5 bursts on the effect list.
    void refill() {
        probe->game.state() = start;
        probe->game.state().seen_event = 1;
        auto games = view.read(app).games()->borrow_mut();
        games->effects.clear();
        for (int k = 0; k < 96; ++k) {
            wg::GameRng rng;
            rng.state += static_cast<std::uint32_t>(k);
            game_view::push_fx(games->effects, 1,
                          ui::ParticleBatch::create(games::burst_particles(rng, {5, 1, 1, 0.5f, 0.9f, 0.8f, 0.6f, false}, {800, 400}, {800, 430}, false)),
                          app.now());
        }
    }
    double frame(ui::Window& window) {
        clock.advance_ns(16'666'667);
        app.foreground().run_until_idle();
        const double t0 = benchsupport::now_ms();
        window.refresh_all();
        window.draw();
        return benchsupport::now_ms() - t0;
    }
};

#if defined(NB_BENCH_GL)
// bench_render's reference scene: 10,000 quads, 50 shadows, a 100,000-vertex mesh and 20,000 glyphs.
void reference_scene(ui::Scene& scene, ui::GlyphRasterizer& glyphs, const std::shared_ptr<const ui::Mesh>& mesh) {
    const ui::Hsla fill = ui::rgb(0x3a81d7), line = ui::rgb(0x1e1d1a), shade = ui::rgba(0x0000004d);
    scene.clear();
    for (int i = 0; i < 10'000; ++i) {
        const float x = static_cast<float>(i % 100) * 16, y = static_cast<float>(i / 100) * 10;
        scene.insert(ui::Quad{{{x, y}, {14, 8}}, ui::Corners::all(3), ui::Fill(fill), i % 4 == 0 ? ui::Edges::all(1) : ui::Edges{}, line, 1});
    }
    for (int i = 0; i < 50; ++i) {
        ui::Shadow sh;
        sh.bounds = {{static_cast<float>(i % 10) * 150 + 20, static_cast<float>(i / 10) * 180 + 40}, {120, 80}};
        sh.radii = ui::Corners::all(9), sh.color = shade, sh.offset = {0, 4}, sh.blur = 12, sh.spread = -2;
        scene.insert(sh);
    }
    scene.insert(ui::MeshPrimitive{mesh, {}, 1});
    for (int l = 0; l < 200; ++l) {
        const float y = 12 + static_cast<float>(l) * 4.9f;
        for (int g = 0; g < 100; ++g) {
            const float x = 4 + static_cast<float>(g) * 15.73f;
            const auto glyph = static_cast<std::uint32_t>((g + l) % ('z' - 'A' + 1) + 36);
            if (auto sp = ui::glyph_sprite(glyphs, 1, glyph, 13, {x, y}, 1, line)) scene.insert(*sp);
        }
    }
    scene.finish();
}

std::shared_ptr<const ui::Mesh> reference_mesh() {
    std::vector<ui::Point> pos;
    std::vector<ui::Mesh::Color> col;
    std::vector<std::uint32_t> idx;
    const int cols = 250, rows = 400;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            pos.push_back({200 + static_cast<float>(x) * 4, 100 + static_cast<float>(y) * 2});
            const float a = 0.3f + 0.5f * static_cast<float>((x + y) % 7) / 7;
            col.push_back({0.2f * a, 0.5f * a, 0.9f * a, a});
        }
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < cols; ++x) {
            const auto i = static_cast<std::uint32_t>(y * cols + x);
            idx.insert(idx.end(), {i, i + 1, i + cols + 1, i, i + cols + 1, i + cols});
        }
    return *ui::Mesh::create(std::move(pos), std::move(col), std::move(idx));
}

// The CPU time of `draw` (lists built, GL calls issued, not waited for), median of 40.
double submit_ms(ui::qt::OffscreenRenderer& gl, const ui::Scene& scene) {
    (void)gl.draw(scene, {1600, 1000}, 1, {1, 1, 1, 1}, true);  // uploads meshes, fills the atlas
    std::vector<double> t;
    for (int i = 0; i < 40; ++i) {
        const double t0 = benchsupport::now_ms();
        gl.renderer().invalidate();  // the whole scene each time, not only what changed
        (void)gl.draw(scene, {1600, 1000}, 1, {1, 1, 1, 1}, false);
        t.push_back(benchsupport::now_ms() - t0);
        if (auto* ctx = QOpenGLContext::currentContext()) ctx->functions()->glFinish();
    }
    return benchsupport::median(t);
}

void gl_submission() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("GL submission: not measured without a display (run under xvfb-run for Mesa's software GL)\n");
        return;
    }
    ui::qt::ensure_gui_app();
    auto made = ui::qt::OffscreenRenderer::create();
    if (!made) {
        std::printf("GL submission: not measured: %s\n", made.error().to_string().c_str());
        return;
    }
    ui::qt::OffscreenRenderer& gl = **made;
    ui::GlyphRasterizer glyphs;
    (void)glyphs.register_font(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ui::Scene reference;
    reference_scene(reference, glyphs, reference_mesh());
    gl.renderer().set_sprite_source(&glyphs);
    const double reference_ms = submit_ms(gl, reference);
    Busiest b;
    ui::qt::WindowOptions o;
    o.title = "factory";
    o.size = {1600, 1000};
    ui::qt::ToolkitWindow host(b.app, b.view, o);
    ui::Window& w = host.window();
    w.resize({1600, 1000});
    b.prepare(w);
    for (int i = 0; i < 3; ++i) {
        b.refill();
        b.frame(w);
    }
    gl.renderer().set_sprite_source(&host.sprites());
    const double factory_ms = submit_ms(gl, w.scene());
    const std::uint64_t draw_calls = gl.renderer().stats().draw_calls;
    // What the page's frosted bars (a blur of what lies under them reads the frame back, which
    // under software GL waits for everything drawn before) and the 96 bursts cost of it.
    auto without = [&](auto&& left_out) {
        ui::Scene part;
        for (const auto& prim : w.scene().primitives())
            if (!left_out(prim.data)) part.insert(prim.data);
        part.finish();
        return submit_ms(gl, part);
    };
    const double no_blur = without([](const ui::PrimitiveData& d) { return std::holds_alternative<ui::BackdropBlur>(d); });
    const double no_bursts = without([](const ui::PrimitiveData& d) { return std::holds_alternative<ui::ParticlesPrimitive>(d); });
    gl.renderer().set_sprite_source(nullptr);
    std::printf("GL submission (%s): busiest factory frame %.3f ms, %zu primitives, %llu draw calls; reference scene %.3f ms: %.2fx "
                "(target 1.0x); without the page's backdrop blurs %.3f ms (%.2fx), without the bursts %.3f ms (%.2fx)\n",
                gl.gl_renderer().c_str(), factory_ms, w.scene().size(), static_cast<unsigned long long>(draw_calls), reference_ms,
                factory_ms / reference_ms, no_blur, no_blur / reference_ms, no_bursts, no_bursts / reference_ms);
}
#endif

}  // namespace

int main() {
    const double baseline_ms = benchsupport::rows_baseline_ms();

    // 1. update.
    {
        wg::Factory f = busy_state();
        wg::FactoryEvent e = carrying_event(f);
        e.event_id = 1;
        wg::update(f, 1.0f / 60, e);  // takes the event: the 73rd parcel goes to the arm
        const wg::Factory start = f;
        std::vector<double> times;
        std::uint64_t allocs = 0;
        for (int run = 0; run < 200; ++run) {
            f = start;
            // Sparks live 0.7 s: keep them up for the timed frame.
            const std::uint64_t a0 = benchsupport::allocations.load();
            const double t = benchsupport::seconds([&] { wg::update(f, 1.0f / 60, e); });
            allocs += benchsupport::allocations.load() - a0;
            times.push_back(t * 1e3);
        }
        std::ranges::sort(times);
        const double ms = times[times.size() / 2];
        std::printf("update: %zu parcels, %zu sparks: %.4f ms, baseline %.3f ms: %.4fx (target 0.05x), %llu allocations in 200 frames "
                    "(target 0)\n",
                    f.parcels.size(), f.sparks.size(), ms, baseline_ms, ms / baseline_ms, static_cast<unsigned long long>(allocs));
    }

    // 2, 3. The game on the Game View.
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock};
    shell::set_reduced_motion(app, false);
    shell::set_current_game_mode(shell::GameMode::Factory);
    auto feed = app.insert_entity(feed::Feed("/nonexistent/hive", "/p"));
    auto view = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(feed, cx, game_view::SoundPort{}); });
    ui::Window window(app, ui::WindowOptions{{1600, 1000}}, view);
    window.draw();
    auto factory = [&]() -> games::Factory& {
        return dynamic_cast<games::Factory&>(*view.read(app).games()->borrow_mut()->factory);
    };
    {
        const double cold = benchsupport::seconds([&] {
            window.request_animation_frame();
            window.draw();
        });
        std::vector<double> times;
        for (int run = 0; run < 60; ++run) {
            {
                auto games = view.read(app).games()->borrow_mut();
                auto& g = dynamic_cast<games::Factory&>(*games->factory);
                g.state().burst_requests.push_back({5, 3, 1, 0.5f, 0.95f, 0.82f, 1.2f, false});
                games->effects.clear();
            }
            clock.advance_ns(16'666'667);
            window.request_animation_frame();
            times.push_back(benchsupport::seconds([&] { window.draw(); }) * 1e3);
        }
        std::ranges::sort(times);
        const double ms = times[times.size() / 2];
        {
            auto games = view.read(app).games()->borrow_mut();
            const auto bursts = std::ranges::count_if(games->effects, [](const game_view::GameFx& fx) { return fx.mode == 1; });
            const auto left = dynamic_cast<games::Factory&>(*games->factory).state().burst_requests.size();
            std::printf("last paint: %td burst effects, %zu requests left (1 and 0)\n", bursts, left);
        }
        std::printf("paint pass with a tier-5 burst, warm floor: %.4f ms, baseline %.3f ms: %.4fx (target 0.1x); a frame with the floor "
                    "marks built: %.3f ms; floor builds %llu\n",
                    ms, baseline_ms, ms / baseline_ms, cold * 1e3, static_cast<unsigned long long>(factory().floor_builds()));
    }
    {
        // Parcels standing on the stopped belt: nothing to draw.
        {
            auto games = view.read(app).games()->borrow_mut();
            auto& g = dynamic_cast<games::Factory&>(*games->factory);
            for (int i = 0; i < 5; ++i) {
                wg::Parcel p;
                p.id = g.state().next_parcel_id++;
                p.state = wg::ParcelState::OnBelt;
                p.belt_pos = 3 + static_cast<float>(i);
                g.state().parcels.push_back(p);
            }
        }
        for (int i = 0; i < 600; ++i) {
            clock.advance_ns(16'666'667);
            app.foreground().run_until_idle();
            if (window.needs_frame()) window.draw();
        }
        const auto frames = window.frame_count();
        for (int i = 0; i < 600; ++i) {
            clock.advance_ns(16'666'667);
            app.foreground().run_until_idle();
            if (window.needs_frame()) window.draw();
        }
        std::printf("at rest for 10 s with %zu parcels on the belt: %llu frames (target 0)\n", factory().state().parcels.size(),
                    static_cast<unsigned long long>(window.frame_count() - frames));
    }

    // 4. The whole frame at its busiest.
    {
        Busiest b;
        ui::Window busy(b.app, ui::WindowOptions{{1600, 1000}}, b.view);
        b.prepare(busy);
        Probe& probe = *b.probe;
        const auto& busy_view = b.view;
        auto& busy_app = b.app;
        auto refill = [&] { b.refill(); };
        auto frame = [&] { return b.frame(busy); };
        auto builds = [&] {
            std::uint64_t n = probe.game.floor_builds();
            for (std::size_t i = 0; i < static_cast<std::size_t>(games::FloorPart::Count); ++i)
                n += probe.game.layout_builds(static_cast<games::FloorPart>(i));
            return std::pair{n, probe.game.parcel_cache().builds};
        };
        for (int i = 0; i < 3; ++i) {
            refill();
            frame();
        }
        const auto warm0 = builds();
        std::vector<double> warm;
        for (int i = 0; i < 60; ++i) {
            refill();
            warm.push_back(frame());
        }
        const auto warm1 = builds();
        const auto& f = probe.game.state();
        std::size_t counted = 0, fx = 0;
        for (const wg::Parcel& q : f.parcels) counted += q.calls > 1;
        {
            auto games = busy_view.read(busy_app).games()->borrow_mut();
            for (const game_view::GameFx& e : games->effects) fx += e.mode == 1;
        }
        std::printf("busiest floor: %llu rows, %zu parcels (%zu with counts), arm %s, %zu scraps, %zu rings, %zu flashes, shake %d, %zu factory "
                    "effects, %zu primitives\n",
                    static_cast<unsigned long long>(f.belt->rows), f.parcels.size(), counted, f.arm_parcel ? "carrying" : "idle", f.sparks.size(),
                    f.ripples.size(), f.glows.size(), f.shake ? 1 : 0, fx, busy.scene().size());
        const double warm_ms = benchsupport::median(warm);
        std::printf("busiest factory frame: %.3f ms, baseline %.3f ms: %.3fx (target 1.0x); %llu layout meshes and %llu parcel meshes built "
                    "in 60 warm frames (target 0 and 0)\n",
                    warm_ms, baseline_ms, warm_ms / baseline_ms, static_cast<unsigned long long>(warm1.first - warm0.first),
                    static_cast<unsigned long long>(warm1.second - warm0.second));
        // Every frame the other theme: every cache built again, the parcel looks too, as on the
        // first switch to a theme (the parcel cache keeps both themes' looks after that).
        std::vector<double> switched;
        const auto switch0 = builds();
        for (int i = 0; i < 20; ++i) {
            setenv("BEES_APPEARANCE", i % 2 ? "light" : "dark", 1);
            shell::resolve_dark_mode(ui::Window::Appearance::Light);
            probe.game.parcel_cache().meshes.clear();
            refill();
            switched.push_back(frame());
        }
        const auto switch1 = builds();
        setenv("BEES_APPEARANCE", "light", 1);
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        const double switch_ms = benchsupport::median(switched);
        // What each cache adds to a frame when it alone is built again.
        std::string parts;
        const char* names[] = {"belt", "slats", "dock", "inbox", "arm base", "parcel looks"};
        for (std::size_t part = 0; part < 6; ++part) {
            std::vector<double> t;
            for (int i = 0; i < 30; ++i) {
                if (part < 5) probe.game.layout_cache(static_cast<games::FloorPart>(part)).reset();
                if (part == 5) probe.game.parcel_cache().meshes.clear();
                refill();
                t.push_back(frame());
            }
            parts += fmt::format("{}{} {:.3f}", part ? ", " : "", names[part], benchsupport::median(t) - warm_ms);
        }
        std::printf("one cache built again, ms over the warm frame: %s\n", parts.c_str());
        std::printf("theme switch frame: %.3f ms, %.1f layout meshes and %.1f parcel meshes built a frame: %.2fx the warm frame (target 4x)\n",
                    switch_ms, static_cast<double>(switch1.first - switch0.first) / 20, static_cast<double>(switch1.second - switch0.second) / 20,
                    switch_ms / warm_ms);
    }
#if defined(NB_BENCH_GL)
    // 5. The GL submission of the busiest frame.
    gl_submission();
#endif
    return 0;
}
