// The Game View page, headless, against bench_ui_frame's 2,000-element screen in the same run:
// 1. a page frame with the detail panel over a full 400-event ring, 200 files and 40 tools, the
//    games at rest (target at most 0.5x);
// 2. the expanded files body with 10,000 files and the tools × time body with 300 tools (target
//    at most 1.0x each), and the files body with 100 files (target at most 0.8x);
// 3. the page at rest after a stream: frames over 10 s of fake time (target 0).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/game_view/detail.hpp"
#include "app/game_view/game_view.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "bench/game/game_bench.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"

namespace {

using benchgame::kStart;

// Calls through the feed's own ingestion: `files` paths read in turn, one call of each of
// `tools` tools, then Reads up to `events` in all.
void fill(world::Mind& log, int files, int tools, int events, std::uint64_t& at) {
    int n = 0;
    auto call = [&](const std::string& tool, const std::string& path) {
        hive::Trace t;
        t.at = ++at;
        t.tool = tool;
        t.id = fmt::format("c{}", ++n);
        t.path = std::filesystem::path("/p") / path;
        world::ingest_activity(log, t, "/p");
    };
    for (int i = 0; i < files; ++i) call(i % 4 ? "Read" : "Edit", fmt::format("src/module-{}/file-{}.cpp", i % 20, i));
    for (int i = 0; i < tools; ++i) call(fmt::format("mcp__bench__tool_{}", i), fmt::format("src/t{}.cpp", i % 10));
    for (int i = files + tools; i < events; ++i) call("Read", fmt::format("src/module-{}/file-{}.cpp", i % 20, i % std::max(files, 1)));
}

struct Page : benchgame::GameBench {
    Page() : GameBench(std::nullopt, true, {1280, 800}) { at = kStart - 60'000; }
};

struct Body : ui::View<Body> {
    game_view::DetailSection section = game_view::DetailSection::Files;
    std::shared_ptr<const world::Mind> log;
    std::uint64_t now = kStart;
    ui::AnyElement render(ui::Window& w, ui::Context<Body>&) {
        return ui::AnyElement(ui::div().size_full().flex().flex_col().p(20).text_size(12).child(game_view::detail_body(section, log, now, w)));
    }
};

double body_frame_ms(game_view::DetailSection section, int files, int tools) {
    base::FakeClock clock{kStart};
    ui::App app{clock};
    auto log = std::make_shared<world::Mind>();
    std::uint64_t at = kStart - 300'000;
    fill(*log, files, tools, files + tools, at);
    auto body = app.insert_entity(Body{{}, section, log, kStart});
    ui::Window window(app, ui::WindowOptions{{1100, 800}}, body);
    window.draw();
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        const double t0 = benchsupport::now_ms();
        body.update(app, [](Body&, ui::Context<Body>& cx) { cx.notify(); });
        window.draw();
        times.push_back(benchsupport::now_ms() - t0);
    }
    return benchsupport::median(times);
}

}  // namespace

int main() {
    const double baseline_ms = benchsupport::rows_baseline_ms();

    // 1. A page frame over a busy log, the games at rest.
    Page busy;
    busy.feed.update(busy.app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
        fill(*f.log, 200, 40, 400 + 240, busy.at);
        cx.notify();
    });
    busy.app.foreground().run_until_idle();
    busy.game.update(busy.app, [](game_view::GameView& g, ui::Context<game_view::GameView>& cx) { g.sync_from_feed(cx); });
    // Played out, so only the page is left to draw.
    for (int i = 0; i < 20000 && busy.frame(0.5); ++i) {
    }
    const world::Mind& log = *busy.feed.read(busy.app).log;
    std::printf("log: %zu events, %zu files and folders, %zu tools\n", log.events.size(), log.places.size(), log.tools.size());
    std::vector<double> times;
    for (int i = 0; i < 80; ++i) {
        const double t0 = benchsupport::now_ms();
        busy.game.update(busy.app, [](game_view::GameView&, ui::Context<game_view::GameView>& cx) { cx.notify(); });
        busy.window->draw();
        times.push_back(benchsupport::now_ms() - t0);
    }
    const double page_ms = benchsupport::median(times);
    std::printf("page frame: %.3f ms, baseline %.3f ms: %.3fx (target 0.5x)\n", page_ms, baseline_ms, page_ms / baseline_ms);

    // 2. Expanded bodies.
    const double files_10k = body_frame_ms(game_view::DetailSection::Files, 10'000, 0);
    const double grid_300 = body_frame_ms(game_view::DetailSection::Grid, 0, 300);
    const double files_100 = body_frame_ms(game_view::DetailSection::Files, 100, 0);
    std::printf("files body, 10,000 files: %.3f ms: %.3fx (target 1.0x)\n", files_10k, files_10k / baseline_ms);
    std::printf("grid body, 300 tools: %.3f ms: %.3fx (target 1.0x)\n", grid_300, grid_300 / baseline_ms);
    std::printf("files body, 100 files: %.3f ms: %.3fx (target 0.8x)\n", files_100, files_100 / baseline_ms);

    // 3. At rest: no event, no hover.
    Page rest;
    for (int s = 0; s < 10; ++s) {
        rest.feed.update(rest.app, [&](feed::Feed& f, ui::Context<feed::Feed>& cx) {
            fill(*f.log, 3, 1, 4, rest.at);
            cx.notify();
        });
        for (int f = 0; f < 60; ++f) rest.frame();
    }
    std::printf("at rest for 10 s: %llu frames (target 0)\n", static_cast<unsigned long long>(rest.frames_at_rest()));
    return 0;
}
