// The leaderboard's figures and figures of speech: 201 avatars composed (a full board's first
// frame) against filling the same canvases with their layers alone (target 2x), a cache hit
// against a bare hash-map lookup of the same key (1.5x), and compact_count against formatting
// the same value with one decimal (1.5x). The stage: a steady frame of the full board (cached
// layout and backdrop) against bench_ui_frame's 2,000-element frame (at most 0.5x), the first
// frame, the layout and the backdrop alone; in GUI builds the same frame through the GL
// renderer against a 10,000-quad scene scaled by quad count (at most 1.2x), and its ticks redrawn
// in part over the backdrop's kept picture against over its triangles (at most 0.8x). The page: a whole
// frame (render, layout, prepaint, paint) with 201 rows, the hover card and the theatre as the
// 66 ms tick draws it, against the 2,000-element frame (at most 1x); and its idle: hidden, 0
// frames in 2 s; with reduced motion, 0 after the first; shown, about 15 renders a second.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/feed/hub.hpp"
#include "app/ranks/avatar.hpp"
#include "app/ranks/ranks.hpp"
#include "app/shell/motion.hpp"
#include "bench/support/app_bench.hpp"
#include "app/ranks/stage.hpp"
#include "app/ranks/texts.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"
#include "world/hash.hpp"
#ifdef NB_RANKS_BENCH_GL
#include "ui/qt/offscreen.hpp"
#endif

namespace {

using benchsupport::best_of_pair;
using benchsupport::seconds;

// Each render copies the record into the canvas closure, so a change to t shows only after another
// render. The copies still point to the same input and cache, which is what lets a later frame
// reuse the earlier layout and backdrop.
struct StageView : ui::View<StageView> {
    ranks::StagePaint record;
    ui::AnyElement render(ui::Window&, ui::Context<StageView>&) {
        return ui::div().size_full().child(
            ui::canvas([rec = record](ui::Bounds b, ui::Window& w, ui::PaintContext&) { ranks::paint_stage(rec, b, w); }).size_full());
    }
};

// Entries and seeds grow together, so seeds[i] always belongs to entries[i]. Ranks start at 1
// while indices start at 0.
std::shared_ptr<ranks::StageInput> full_board() {
    auto in = std::make_shared<ranks::StageInput>();
    for (std::size_t i = 0; i < 201; ++i) {
        account::BoardEntry e;
        e.rank = static_cast<std::uint32_t>(i + 1);
        e.user_id = "user-" + std::to_string(i);
        in->entries.push_back(e);
        in->seeds.push_back(world::mix64(world::fnv1a64(e.user_id)));
    }
    in->viewer_appended = true;
    // An index, not a rank: 200 is the last of the 201 entries, the one with rank 201, which
    // stands for the appended viewer.
    in->me = 200;
    return in;
}

// Used for the window, the layout measured alone and the GL draws, so those figures describe a
// stage of one size.
constexpr ui::Size kStage{1280, 640};

// Counts CPU time of the calling thread only. Time spent waiting, or worked by other threads, is
// left out, which is why the moving frames further down read the process clock instead.
double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Members are built in the order written and destroyed in reverse: the clock exists before the app
// that is given it, and the window goes before the view and the app. The constructor draws once,
// so the layout and backdrop are already cached when frame is first called.
struct StageFrames {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<StageView> view;
    std::unique_ptr<ui::Window> window;
    StageFrames() {
        ranks::StagePaint rec;
        rec.input = full_board();
        rec.cache = std::make_shared<ranks::StageCache>();
        view = app.insert_entity(StageView{{}, rec});
        window = std::make_unique<ui::Window>(app, ui::WindowOptions(kStage), view);
        window->draw();
    }
    // One 66 ms tick of the page: t moves on, the stage paints again.
    void frame() {
        view.update(app, [](StageView& v, ui::Context<StageView>& cx) {
            // Only the record's own time moves; the fake clock stands still here. The notify that
            // follows is what makes the next draw render the view with the new t.
            v.record.t += 0.066f;
            cx.notify();
        });
        window->draw();
    }
};

void stage_benchmarks() {
    using benchsupport::median;
    using benchsupport::now_ms;
    // The first, expensive frame is drawn by this constructor, before any sample is taken.
    StageFrames steady;
    std::vector<double> t;
    for (int i = 0; i < 200; ++i) {
        const double a = now_ms();
        steady.frame();
        t.push_back(now_ms() - a);
    }
    const double frame = median(t);
    const double rows = benchsupport::rows_baseline_ms();
    // Taken from the last steady frame. The GL part uses the same count to scale its grid of
    // quads.
    const std::size_t quads = steady.window->scene().count<ui::Quad>();
    std::printf("steady stage frame of 201 rows: %.3f ms, the 2,000-element frame %.3f ms: %.2fx (target at most 0.5x); %zu quads per frame\n",
                frame, rows, frame / rows, quads);

    std::vector<double> first;
    for (int i = 0; i < 15; ++i) {
        const double a = now_ms();
        // Building the app and the window is timed together with the first draw. The sample is
        // stored before the object leaves scope, so teardown is not part of it.
        StageFrames fresh;  // layout, backdrop and 201 avatars
        first.push_back(now_ms() - a);
    }
    const ranks::StageLayout layout = ranks::make_stage_layout({{0, 0}, kStage}, 1, 201, true);
    std::size_t sink = 0;
    // 200 calls are timed as one block, then turned into milliseconds per call: a block of 0.1 s
    // gives 0.1 * 1000 / 200 = 0.5 ms.
    const double layout_ms = seconds([&] {
        for (int i = 0; i < 200; ++i) sink += ranks::make_stage_layout({{0, 0}, kStage}, 1, 201, true).draw_order.size();
    }) * 1e3 / 200;
    const double backdrop_ms = seconds([&] {
        // The flag alternates, so the figure is the mean over 100 builds of each kind.
        for (int i = 0; i < 200; ++i) sink += ranks::build_backdrop(layout, i % 2 == 0).size();
    }) * 1e3 / 200;
    std::printf("first stage frame: %.3f ms (%.1fx a steady one); the layout alone %.3f ms, the backdrop alone %.3f ms (%zu quads)\n",
                median(first), median(first) / frame, layout_ms, backdrop_ms, ranks::build_backdrop(layout, false).size());
    // Reading sink here makes the summed results matter, so the optimizer cannot drop the measured
    // calls. At worst an empty line is printed.
    if (sink == 42) std::puts("");

#ifdef NB_RANKS_BENCH_GL
    // Without a display Qt would end the process; the rest of the figures stand without it.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::printf("stage through the GL renderer: skipped (no display; run under xvfb-run)\n");
        return;
    }
    ui::qt::ensure_gui_app();
    auto gl = ui::qt::OffscreenRenderer::create();
    if (!gl) {
        std::printf("stage through the GL renderer: skipped (%s)\n", gl.error().to_string().c_str());
        return;
    }
    ui::Scene grid;
    // A grid of 100 by 100 cells: quad 250 lands in column 50, row 2, at x 800 and y 20. Cells are
    // 16 by 10, so the grid fills exactly the 1600 by 1000 passed to the draw below, and the 14 by
    // 8 quads never overlap.
    for (int i = 0; i < 10'000; ++i) {
        const float x = static_cast<float>(i % 100) * 16, y = static_cast<float>(i / 100) * 10;
        grid.insert(ui::Quad{{{x, y}, {14, 8}}, ui::Corners::all(3), ui::Fill(ui::rgb(0x3a81d7)), {}, {}, 1});
    }
    grid.finish();
    // Only the draws with false as the last argument are timed. The one before the loop warms up
    // the renderer for this scene, and the one after each sample stays outside the figure. The
    // result is the median in milliseconds.
    auto gl_cpu = [&](const ui::Scene& scene, ui::Size size) {
        (void)(*gl)->draw(scene, size, 1, {0, 0, 0, 1}, true);
        std::vector<double> c;
        for (int i = 0; i < 60; ++i) {
            const double a = thread_cpu();
            (void)(*gl)->draw(scene, size, 1, {0, 0, 0, 1}, false);
            c.push_back(thread_cpu() - a);
            (void)(*gl)->draw(scene, size, 1, {0, 0, 0, 1}, true);
        }
        return median(c) * 1e3;
    };
    // Reads the renderer's current figures, and both scenes go through that one renderer. It
    // therefore has to be called right after the gl_cpu run it describes.
    auto stats = [&](const char* what) {
        const ui::RenderStats& st = (*gl)->renderer().stats();
        std::printf("  %s: %zu draw calls, renderer build %.3f ms, GL calls %.3f ms\n", what, st.draw_calls,
                    static_cast<double>(st.build_ns) * 1e-6, static_cast<double>(st.submit_ns) * 1e-6);
    };
    const double stage_gl = gl_cpu(steady.window->scene(), kStage);
    stats("stage");
    // The grid's time is scaled linearly to the stage's quad count: a stage of 2,500 quads would
    // be held against a quarter of the grid's time.
    const double grid_gl = gl_cpu(grid, {1600, 1000}) * static_cast<double>(quads) / 10'000;
    stats("10,000 quads");
    std::printf("steady stage frame through the GL renderer: %.3f ms CPU, 10,000 quads scaled to %zu: %.3f ms: %.2fx (target at most 1.2x)\n",
                stage_gl, quads, grid_gl, stage_gl / grid_gl);

    // The ticks as the window draws them: each frame redraws only what moved, over the backdrop
    // laid back from its kept picture, against the same backdrop drawn as its triangles. CPU of
    // the whole process, since software GL shades on threads of its own.
    auto moving = [&](bool kept) {
        // Each variant gets a renderer of its own, so nothing kept while measuring one can help
        // the other.
        auto r = ui::qt::OffscreenRenderer::create();
        if (!r) return std::pair{0.0, std::uint64_t{0}};
        StageFrames ticks;
        if (!kept) {
            // The borrow lasts until the end of this block, so it is given back before the next
            // frame paints through the same cache.
            ranks::StageCache::Borrow c = ticks.view.read(ticks.app).record.cache->borrow();
            const ui::Mesh& m = *c->backdrop;
            // Same positions, colors and indices, only the last argument differs, so both variants
            // show the same backdrop. The new mesh is complete before the assignment replaces the
            // one that m refers to.
            c->backdrop = *ui::Mesh::create(m.positions(), m.colors(), m.indices(), false);
        }
        // One tick is built and drawn before sampling, so the new renderer's first draw stays out
        // of the median.
        ticks.frame();
        (void)(*r)->draw(ticks.window->scene(), kStage, 1, {0, 0, 0, 1}, true);
        std::vector<double> c;
        std::uint64_t pixels = 0;
        for (int i = 0; i < 45; ++i) {
            // Building the tick happens before the first clock reading, so a sample holds just the
            // renderer's draw.
            ticks.frame();
            timespec t0{}, t1{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
            (void)(*r)->draw(ticks.window->scene(), kStage, 1, {0, 0, 0, 1}, true);
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
            // The two fields are subtracted separately and the nanosecond part may be negative:
            // from 1 s 900,000,000 ns to 2 s 100,000,000 ns is 1000 - 800 = 200 ms.
            c.push_back(static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e3 + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-6);
            pixels += (*r)->renderer().stats().pixels_drawn;
        }
        // The divisor is the number of loop rounds above, so the two must change together. The
        // mean is cut to whole pixels.
        return std::pair{median(c), pixels / 45};
    };
    const auto [pictured_ms, pictured_px] = moving(true);
    const auto [triangles_ms, triangles_px] = moving(false);
    std::printf("moving stage frames through the GL renderer (process CPU): backdrop kept as a picture %.3f ms, drawn as triangles %.3f ms: "
                "%.2fx (target at most 0.8x); %llu and %llu pixels redrawn a frame\n",
                pictured_ms, triangles_ms, pictured_ms / triangles_ms, static_cast<unsigned long long>(pictured_px),
                static_cast<unsigned long long>(triangles_px));
#endif
}


// ---- the page ----

void page_benchmarks() {
    using benchsupport::median;
    using benchsupport::now_ms;
    const std::filesystem::path home = benchsupport::bench_home("ranks");
    base::FakeClock clock;
    ui::App app{clock, 2};
    app.set_global(feed::AccountServices{std::make_shared<benchsupport::NoSecrets>(), account::default_endpoints(), {},
                                         home / "account"});
    auto hub = app.new_entity<feed::Hub>([](ui::Context<feed::Hub>& cx) { return feed::Hub(cx); });
    // The limit uses the real clock, because the fake one moves only when told to and would never
    // reach it. If 20 seconds pass, the benchmark carries on with whatever state the hub has.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hub.read(app).state.kind == feed::AccountStateKind::Loading && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const account::Profile viewer{"viewer", "Ada", "ada", std::nullopt};
    // Done after the wait, so an account load that ends during it cannot replace this profile.
    hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& cx) {
        feed::set_hub_profile(h, feed::AccountState::signed_in(viewer), cx);
    });
    auto page = app.new_entity<ranks::Ranks>([&](ui::Context<ranks::Ranks>& cx) { return ranks::Ranks(hub, cx); });
    page.update(app, [&](ranks::Ranks& r, ui::Context<ranks::Ranks>& cx) {
        ranks::WindowState w;
        // The board is filed under the window the page has selected, the same key used for
        // r.states below; under another key the page would not find it as its current board.
        w.window = r.window;
        w.board.emplace();
        for (std::size_t i = 0; i < 200; ++i) {
            account::BoardEntry e;
            e.rank = static_cast<std::uint32_t>(i + 1);
            e.user_id = "user-" + std::to_string(i);
            e.display_name = "Player " + std::to_string(i + 1);
            e.x_handle = "player_" + std::to_string(i + 1);
            e.x_url = "https://x.com/" + e.x_handle;
            // Totals fall with rank and stay positive: the 200th entry has 90,000,000 - 199 *
            // 400,000 = 10,400,000, still above the viewer's 1,000,000.
            e.total = 90'000'000 - i * 400'000;
            w.board->entries.push_back(std::move(e));
        }
        // The viewer is not among the 200 entries, so this record supplies the 201st row.
        w.board->me = account::BoardMe{420, 1'000'000, 90'000};
        w.fetched_at = cx.app().foreground().now();  // young: showing the page fetches nothing
        r.states[r.window] = std::move(w);
        // Set once and left alone, so the hover card is part of every timed frame.
        r.hovered = 150;
    });
    ui::Window window(app, ui::WindowOptions({1280, 800}), page);
    window.draw();
    window.draw();
    // The clock moves before the notify and the draw, so whatever reads the time during the frame
    // sees 66 ms more than in the last one.
    auto tick = [&] {
        clock.advance_ms(66);
        page.update(app, [](ranks::Ranks&, ui::Context<ranks::Ranks>& cx) { cx.notify(); });
        window.draw();
    };
    std::vector<double> t;
    for (int i = 0; i < 200; ++i) {
        const double a = now_ms();
        tick();
        t.push_back(now_ms() - a);
    }
    const double frame = median(t);
    const double rows = benchsupport::rows_baseline_ms();
    std::printf("whole page frame with 201 rows, the hover card and the theatre: %.3f ms, the 2,000-element frame %.3f ms: %.2fx (target at most 1x)\n",
                frame, rows, frame / rows);

    // Idle: frames drawn as the UI thread runs through `seconds` of the fake clock.
    std::uint64_t renders = 0;
    // This count rises when the page's observer runs, and is separate from the frames that run_for
    // counts by drawing.
    auto counter = app.observe(page.id(), [&](ui::App&) { ++renders; });
    auto run_for = [&](double seconds) {
        int frames = 0;
        // Steps of 11 ms divide the 66 ms tick evenly, six steps to a tick, so a tick falls due on
        // a step. Two seconds take 182 steps.
        for (double s = 0; s < seconds; s += 0.011) {
            clock.advance_ms(11);
            app.foreground().run_ready();
            // A draw happens only on request, so the returned number is the frames the window
            // asked for.
            if (window.needs_frame()) {
                ++frames;
                window.draw();
            }
        }
        return frames;
    };
    // Uses up what the timed ticks left pending. The page has not been shown yet, so the next two
    // seconds measure the hidden state.
    run_for(0.1);
    const int hidden = run_for(2);
    // Switched on before the page is shown, so the show itself already runs under reduced motion.
    // Below, the page is hidden again before the setting is restored, so the last run starts from
    // a fresh show.
    shell::set_reduced_motion(app, true);
    page.update(app, [](ranks::Ranks& r, ui::Context<ranks::Ranks>& cx) { ranks::set_shown(r, true, cx); });
    run_for(0.5);  // the first frame and whatever the show settles
    const int reduced = run_for(2);
    page.update(app, [](ranks::Ranks& r, ui::Context<ranks::Ranks>& cx) { ranks::set_shown(r, false, cx); });
    shell::set_reduced_motion(app, false);
    page.update(app, [](ranks::Ranks& r, ui::Context<ranks::Ranks>& cx) { ranks::set_shown(r, true, cx); });
    run_for(0.2);
    const std::uint64_t before = renders;
    run_for(2);
    // The difference in renders over two seconds, halved: a tick every 66 ms gives about 30, so 15
    // a second.
    std::printf("idle: hidden %d frames in 2 s (target 0); reduced motion %d frames after the first in 2 s (target 0); shown %.1f renders a second (about 15)\n",
                hidden, reduced, static_cast<double>(renders - before) / 2);
    page.update(app, [](ranks::Ranks& r, ui::Context<ranks::Ranks>& cx) { ranks::set_shown(r, false, cx); });
}

}  // namespace

int main() {
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t i = 0; i < 201; ++i) seeds.push_back(world::mix64(i + 1));
    std::vector<ranks::AvatarLook> looks;
    // The flag i == 0 is the same one passed to avatar_for below, so both sides of the comparison
    // compose the same looks.
    for (std::size_t i = 0; i < seeds.size(); ++i) looks.push_back(ranks::avatar_look(seeds[i], i == 0));
    std::size_t sink = 0;
    const auto [composed, layers] = best_of_pair(
        50,
        [&] {
            // A new cache on each run makes the lookups start from empty. Moved outside the
            // lambda, it would turn later runs into a measurement of cache hits.
            ranks::AvatarCache cache;
            for (std::size_t i = 0; i < seeds.size(); ++i) sink += ranks::avatar_for(cache, seeds[i], i == 0)->runs.size();
        },
        [&] {
            // The looks were worked out beforehand, so only the composing is timed; reading one
            // cell uses the result.
            for (const ranks::AvatarLook& l : looks) sink += ranks::compose_avatar(l)[15][7].set;
        });
    std::printf("201 avatars composed: %.1f us, their layers filled alone %.1f us: %.2fx (target 2x)\n", composed * 1e6,
                layers * 1e6, composed / layers);

    ranks::AvatarCache cache;
    std::unordered_map<std::uint64_t, ranks::AvatarRef> bare;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        // Both containers end up with the same avatars, stored with the flag false. The hit loop
        // must pass false too, or it would ask for something other than what was stored here.
        bare[seeds[i]] = ranks::avatar_for(cache, seeds[i], false);
    }
    constexpr int kLookups = 200'000;
    const auto [hit, lookup] = best_of_pair(
        9,
        [&] {
            // The modulus equals the number of seeds, so the loop walks through the full set. Both
            // lambdas read the same field, which leaves the lookup as the difference.
            for (int i = 0; i < kLookups; ++i) sink += ranks::avatar_for(cache, seeds[i % 201], false)->head_top;
        },
        [&] {
            // The result of find is used unchecked because each seed was inserted above.
            for (int i = 0; i < kLookups; ++i) sink += bare.find(seeds[i % 201])->second->head_top;
        });
    // Seconds for the whole batch become nanoseconds per lookup: 2 ms over 200,000 lookups is 10
    // ns.
    std::printf("cache hit: %.1f ns, a bare unordered_map lookup %.1f ns: %.2fx (target 1.5x)\n", hit * 1e9 / kLookups,
                lookup * 1e9 / kLookups, hit / lookup);

    std::vector<std::uint64_t> counts;
    // Values run from 1,000 to 5,000,000,999, so the counts span thousands to billions.
    for (std::uint64_t i = 0; i < 10'000; ++i) counts.push_back(world::mix64(i) % 5'000'000'000ull + 1000);
    const auto [compact, plain] = best_of_pair(
        9,
        [&] {
            for (std::uint64_t n : counts) sink += ranks::compact_count(n).size();
        },
        [&] {
            // The yardstick always divides by a million and keeps one decimal, with no choice of
            // unit: 2,345,678 becomes 2.3.
            for (std::uint64_t n : counts) sink += fmt::format("{:.1f}", static_cast<double>(n) / 1e6).size();
        });
    std::printf("compact_count: %.1f ns, fmt::format(\"{:.1f}\") of the same value %.1f ns: %.2fx (target 1.5x)\n",
                compact * 1e9 / 10'000, plain * 1e9 / 10'000, compact / plain);
    if (sink == 42) std::puts("");
    stage_benchmarks();
    page_benchmarks();
}
