// The meadow's ground and scene: the default ground's mesh against the terrain it is made from
// (target 1.5x), with its vertices and bytes; the synchronous growth to a 12,288-cell union on
// the UI thread per cell against the background build per cell (target 1x); and a steady scene
// paint with 30 bees against bench_ui_frame's 2,000-element frame (target 0.25x); the meadow view
// of a 30-bee hive with its tags and an open card, a whole frame against the same (target 0.5x);
// and the view at rest: frames drawn in 2 s without a feed notification (target 0), renders per
// notification (target 1). Headless window, release build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/feed/feed.hpp"
#include "app/meadow/meadow.hpp"
#include "app/shell/motion.hpp"
#include "hive/bee_writer.hpp"

#include "app/meadow/scene.hpp"
#include "base/clock.hpp"
#include "bench/support/timing.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace {

using benchsupport::best_of_pair;
using benchsupport::seconds;

// bench_ui_frame's screen: 200 rows of 10 elements.
struct Screen : ui::View<Screen> {
    // Texts count as elements: each row is itself, three buttons with their labels (6), the
    // square, and the last cell with its text (2), which makes 10, and 2,000 over 200 rows.
    ui::AnyElement render(ui::Window&, ui::Context<Screen>&) {
        auto list = ui::div().flex_col().size_full().p(8).gap(2).font_family("DejaVu Sans").text_size(12);
        for (int r = 0; r < 200; ++r) {
            // Rows must not shrink: 200 rows of 24 with gaps of 2 and padding of 8 need 5,214 px,
            // a little more than the 5,000 px window they are drawn in.
            auto row = ui::div().id(ui::ElementId("row", static_cast<std::uint64_t>(r))).flex_row().flex_none().items_center().gap(6).h(24).px(8);
            for (int b = 0; b < 3; ++b)
                row.child(ui::div().flex_none().h(20).px(8).rounded(6).bg(ui::rgb(0xf2ece3)).border(1, ui::rgb(0x1a150f).with_alpha(0.14f)).child(fmt::format("Button {}", b)));
            row.child(ui::div().w(16).h(16).rounded(4).bg(ui::rgb(0x59534a)));
            row.child(ui::div().flex_1().min_w(0).child(fmt::format("Row {} of the list", r)));
            list.child(std::move(row));
        }
        return list;
    }
};

// Paints the scene alone through a canvas, without tags or cards. It is not meadow::Meadow, the
// full view measured further down.
struct Meadow : ui::View<Meadow> {
    meadow::SceneInput input;
    ui::AnyElement render(ui::Window&, ui::Context<Meadow>&) {
        // The canvas callback keeps a pointer to this view, so the view has to stay in place until
        // the frame is painted; the app owns it as an entity by then.
        return ui::div().size_full().bg(ui::rgb(0x8DC078)).child(
            ui::canvas([this](ui::Bounds b, ui::Window& w, ui::PaintContext&) { meadow::paint_meadow_scene(input, b, w); }).size_full());
    }
};

// Median time in seconds of drawing a window whose view has just been notified. With 30 frames it
// takes index 15, the 16th smallest, so a few slow frames do not move it. It needs at least one
// frame.
template <class V>
double median_frame(ui::App& app, ui::Entity<V>& view, ui::Window& window, int frames) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        // Marks the view changed so that the draw has work to do. It stays outside the timed part.
        view.update(app, [](V&, ui::Context<V>& cx) { cx.notify(); });
        t.push_back(seconds([&] { window.draw(); }));
    }
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    const std::string path = "/home/u/proj";
    const world::World w = world::world_for_path(path);
    // sink collects sizes from results that are otherwise unused, so the compiler cannot drop the
    // work being timed.
    std::size_t sink = 0, vertices = 0;
    const auto [mesh, terrain] = best_of_pair(
        15,
        [&] {
            // vertices is overwritten on each run and keeps the last count; a ground without a
            // mesh counts as 0.
            const meadow::Ground g = meadow::build_default_ground(path);
            vertices = g.mesh ? g.mesh->positions().size() : 0;
        },
        [&] {
            sink += world::tile_grid(w, meadow::kDefaultGroundRect).size();
            sink += world::scatter_decorations(w, meadow::kDefaultGroundRect).size();
        });
    // Each vertex holds a point and a colour, and each four vertices form a quad with six 4-byte
    // indices. So 4,000 vertices add 1,000 quads, or 24,000 bytes of indices.
    const double bytes = static_cast<double>(vertices) * (sizeof(ui::Point) + sizeof(ui::Mesh::Color)) +
                         static_cast<double>(vertices) / 4 * 6 * sizeof(std::uint32_t);
    std::printf("build_default_ground (105 x 65 cells): %.2f ms, tile_grid + scatter_decorations alone %.2f ms: %.2fx (target 1.5x); "
                "%zu vertices, %.2f MB of mesh\n",
                mesh * 1e3, terrain * 1e3, mesh / terrain, vertices, bytes / 1e6);

    // The cache holds 192 x 48 cells; a view one row below it grows it to 192 x 64.
    double grow = 1e30;
    for (int i = 0; i < 9; ++i) {
        // Rect bounds are inclusive: columns -8 to 183 are 192 and rows 0 to 47 are 48. Each round
        // needs a fresh cache, because the call grows the one it is given and a second call would
        // find row 48 already covered. Building it is not timed.
        meadow::GroundCache cache{true, {-8, 0, 183, 47}, nullptr};
        grow = std::min(grow, seconds([&] { meadow::ensure_ground(cache, w, {0, 48, 0, 48}); }));
        sink += static_cast<std::size_t>(meadow::cell_count(cache.rect));
    }
    // Dividing by cells makes the two sizes comparable: 192 x 64 is 12,288 and 105 x 65 is 6,825.
    // A growth of 12.288 ms and a default build of 6.825 ms would both be 1 us per cell, a ratio
    // of 1x.
    const double per_grow = grow / 12'288, per_default = mesh / 6'825;
    std::printf("synchronous growth to a 12,288-cell union: %.2f ms, %.2f us per cell against %.2f us per cell of the background build: "
                "%.2fx (target 1x)\n",
                grow * 1e3, per_grow * 1e6, per_default * 1e6, per_grow / per_default);

    // Nothing advances this clock during the scene measurement, so each frame paints the same
    // moment. The scene input keeps its address, so it must outlive the view.
    base::FakeClock clock(1'700'000'000'000);
    ui::App app(clock, 1);
    Meadow m;
    // Progress runs from 0.0 to 0.9 and repeats every ten bees. Bees 6, 13, 20 and 27 are lost,
    // the other 26 fly.
    for (int i = 0; i < 30; ++i)
        m.input.bees.push_back({fmt::format("bee-{}", i), static_cast<std::uint64_t>(i), static_cast<float>(i % 10) / 10.0f,
                                i % 7 == 6 ? meadow::BeeState::Lost : meadow::BeeState::Flying});
    // The shared parts must be set before the input is moved into the app. The ground cache starts
    // empty.
    m.input.bounds = std::make_shared<meadow::SceneBounds>();
    m.input.world = std::make_shared<const world::World>(w);
    m.input.ground = std::make_shared<meadow::GroundCache>();
    m.input.clock = &clock;
    auto meadow_view = app.insert_entity(std::move(m));
    ui::Window meadow_window(app, ui::WindowOptions({1280, 720}), meadow_view);
    meadow_window.draw();  // the first paint builds the ground; the rest only draw
    auto screen = app.insert_entity(Screen{});
    ui::Window screen_window(app, ui::WindowOptions({1200, 5000}), screen);
    screen_window.draw();
    double scene = 1e30, frame = 1e30;
    // Both windows are measured in each round, so a change in machine load touches both figures.
    // The lowest of the five medians is kept for each.
    for (int i = 0; i < 5; ++i) {
        frame = std::min(frame, median_frame(app, screen, screen_window, 30));
        scene = std::min(scene, median_frame(app, meadow_view, meadow_window, 30));
    }
    std::printf("steady meadow paint with 30 bees: %.3f ms, 2,000-element frame %.3f ms: %.2fx (target 0.25x); %zu primitives\n",
                scene * 1e3, frame * 1e3, scene / frame, meadow_window.scene().size());

    // The view itself over a real hive folder of 30 bees, with its tags and an open card.
    char tmpl[] = "/tmp/bench-meadow-XXXXXX";
    // mkdtemp writes the final name into tmpl, so tmpl must be a writable array and dir may only
    // be made from it afterwards.
    if (!::mkdtemp(tmpl)) return 1;
    const std::filesystem::path dir = tmpl, hive = dir / "hive";
    for (int i = 0; i < 30; ++i) {
        // Two digits keep the names equal in length, and the last digit is used again below to set
        // the progress.
        const std::string name = fmt::format("bee-{:02}", i);
        hive::Meta meta;
        meta.name = name;
        meta.branch = "bee/" + name;
        // Start times are in seconds, 1,000 to 971 s before the fake clock's time, so no bee
        // starts in the future. The same four bees as above get a finish time, 30 s after their
        // start.
        meta.started_at = 1'699'999'000 + static_cast<std::uint64_t>(i);
        if (i % 7 == 6) meta.finished_at = meta.started_at + 30;
        std::filesystem::create_directories(hive / name);
        if (!hive::write_meta(hive / name, meta)) return 1;
        std::ofstream(hive / name / "brief.md") << "# Task " << i << "\n" << std::string(900, 'x') << "\n";
        // The stream closes at the end of each round, so every log is written out before the feed
        // reads the folder.
        std::ofstream log(hive / name / "log.jsonl");
        for (int k = 0; k < 7; ++k)
            log << R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"description":"step )" << k
                << R"("}}]}})" << "\n";
    }
    {
        auto feed = feed::create_feed(app, hive, path);
        // The refresh comes first because the loop only changes progress entries that already
        // exist. The last digit then sets the value, bee-29 to 0.9 and bee-10 to 0.0, the same
        // spread as in the bare scene.
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            feed::refresh_feed(f, false, cx);
            for (auto& [name, p] : f.progress) p = static_cast<float>(name.back() - '0') / 10.0f;
        });
        auto view = app.new_entity<meadow::Meadow>([&](ui::Context<meadow::Meadow>& cx) { return meadow::Meadow(feed, cx); });
        ui::Window view_window(app, ui::WindowOptions({1280, 720}), view);
        view_window.draw();
        view.update(app, [](meadow::Meadow& v, ui::Context<meadow::Meadow>& cx) { v.toggle_bee_card("bee-29", cx); });
        clock.advance_ns(1'000'000'000);  // the card at rest
        for (int i = 0; i < 3; ++i) view_window.draw();
        double whole = 1e30;
        // The baseline starts over, so it is measured in the same rounds as the view and not
        // carried over from the earlier comparison.
        frame = 1e30;
        for (int i = 0; i < 5; ++i) {
            frame = std::min(frame, median_frame(app, screen, screen_window, 30));
            whole = std::min(whole, median_frame(app, view, view_window, 30));
        }
        std::printf("meadow view frame with 30 bees, their tags and an open card: %.3f ms, 2,000-element frame %.3f ms: %.2fx (target 0.5x); "
                    "%zu primitives\n",
                    whole * 1e3, frame * 1e3, whole / frame, view_window.scene().size());

        // Two seconds of real time while the fake clock stands still. Queued work runs every 5 ms
        // or so, and a frame is drawn only if the window asks for one, so each counted frame is
        // one the view caused without a notification.
        const std::uint64_t frames_before = view_window.frame_count();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            app.foreground().run_until_idle();
            if (view_window.needs_frame()) view_window.draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::uint64_t idle_frames = view_window.frame_count() - frames_before;
        const std::uint64_t renders_before = view_window.render_count(view.id());
        constexpr int kNotifications = 20;
        // One draw follows each notification, so they cannot merge into a single frame. 20 renders
        // give 1.00; 40 would mean that each notification rendered the view twice.
        for (int i = 0; i < kNotifications; ++i) {
            feed.update(app, [](feed::Feed&, ui::Context<feed::Feed>& cx) { cx.notify(); });
            view_window.draw();
        }
        const double per = static_cast<double>(view_window.render_count(view.id()) - renders_before) / kNotifications;
        std::printf("meadow view at rest: %llu frames in 2 s (target 0); %.2f renders per feed notification (target 1)\n",
                    static_cast<unsigned long long>(idle_frames), per);
    }
    // Runs what is still queued after the feed, view and window handles have gone out of scope,
    // and before the folder they read is deleted.
    app.foreground().run_until_idle();
    std::filesystem::remove_all(dir);
    if (sink == 42) std::puts("");
}
