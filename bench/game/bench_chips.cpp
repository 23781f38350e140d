// The chips table, headless:
// 1. the paint pass alone (records built, a painter that keeps them) with 30 tools, 8 calls in
//    hand, cards flipping and 96 effects, against bench_ui_frame's 2,000-element screen (target
//    at most 0.1x);
// 2. a burst of calls played for 10,000 frames without drawing: frames per second, and resident
//    memory after 1,000 frames against after 10,000 (target flat);
// 3. the Game View with chips on screen after a stream of calls, then 10 s of fake time at rest:
//    frames drawn (target at most 10: the panel's ages turn once a second);
// 4. the whole chips frame (update, paint pass, board painters) at its busiest, in a headless
//    window: 30 tools, a held card and one turning, deck 40, 12 pills, the bank popup and 96
//    effects, warm caches (target at most 1.0x the baseline, and no mesh built), then with all
//    eight caches emptied before each frame (target at most 3x the warm frame).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/game_view/game_view.hpp"
#include "app/games/chips/chips.hpp"
#include "app/shell/motion.hpp"
#include "base/clock.hpp"
#include "bench/game/game_bench.hpp"
#include "bench/support/rows.hpp"

namespace {

long rss_kb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4;
}

world::Mind tools(int n) {
    world::Mind log;
    for (int i = 0; i < n; ++i) {
        world::ToolStats t;
        t.name = "Tool" + std::to_string(i);
        log.tools.push_back(t);
    }
    return log;
}

game_view::GameFrame call(std::uint64_t seq, std::size_t slot, std::uint64_t backlog) {
    feed::CallEntry e;
    e.tool = "Tool" + std::to_string(slot);
    e.tool_index = slot;
    e.kind = static_cast<std::uint8_t>(slot % 7);
    e.target = "src/file" + std::to_string(seq % 13) + ".cpp";
    game_view::GameFrame f;
    f.last_key = slot;
    f.event = game_view::FrameEvent{seq, e};
    f.since = 0;
    f.progress = 0;
    f.backlog = backlog;
    return f;
}

struct View : benchgame::GameBench {
    View() : GameBench(shell::GameMode::Chips, std::nullopt) {}
};

}  // namespace

int main() {
    const ui::Bounds bounds{{0, 0}, {1200, 800}};
    std::size_t sink = 0;

    // 1. The paint pass at its busiest.
    {
        base::FakeClock clock{1'800'000'000'000};
        games::Chips chips(game_view::GameContext{&clock, {}});
        const world::Mind log = tools(30);
        game_view::EffectList effects;
        bool wants = false;
        auto now = [&] { return static_cast<world::games::Nanos>(clock.steady_ns()); };
        chips.paint_pass(bounds, log, game_view::GameFrame{}, effects, now(), false, wants);
        std::uint64_t seq = 0;
        for (int i = 0; i < 8; ++i) {
            clock.advance_ns(120'000'000);
            chips.paint_pass(bounds, log, call(++seq, static_cast<std::size_t>(i * 3), 4), effects, now(), false, wants);
        }
        while (effects.size() < 96) chips.paint_pass(bounds, log, call(++seq, 5, 4), effects, now(), false, wants);
        // Cards keep turning: every 12th frame calls the other of two tools, whose cards flip over
        // while the one before turns back.
        std::vector<double> times;
        game_view::GameFrame current = call(seq, 5, 4);
        for (int i = 0; i < 480; ++i) {
            clock.advance_ns(16'666'667);
            if (i % 12 == 0) current = call(++seq, i % 24 ? 5 : 8, 4);
            const double t0 = benchsupport::now_ms();
            auto records = chips.paint_pass(bounds, log, current, effects, now(), false, wants);
            sink += records.second.cards.size();
            times.push_back(benchsupport::now_ms() - t0);
        }
        const double pass_ms = benchsupport::median(times);
        const double baseline_ms = benchsupport::rows_baseline_ms();
        std::printf("paint pass: %.4f ms (30 tools, %u in hand at the end, %zu effects), baseline %.3f ms: %.4fx (target 0.1x)\n", pass_ms,
                    chips.hand().hand_calls, effects.size(), baseline_ms, pass_ms / baseline_ms);
    }

    // 2. A burst played for 10,000 frames without drawing.
    {
        base::FakeClock clock{1'800'000'000'000};
        games::Chips chips(game_view::GameContext{&clock, {}});
        const world::Mind log = tools(12);
        game_view::EffectList effects;
        bool wants = false;
        std::uint64_t seq = 0;
        long rss_1000 = 0;
        const double t0 = benchsupport::now_ms();
        for (int f = 0; f < 10000; ++f) {
            clock.advance_ns(16'666'667);
            const auto now = static_cast<world::games::Nanos>(clock.steady_ns());
            // A new call every fourth frame, a token report every tenth.
            if (f % 4 == 0) ++seq;
            game_view::GameFrame frame = call(seq, static_cast<std::size_t>(seq % 12), 20);
            chips.update(1.0f / 60, log, frame);
            chips.paint_pass(bounds, log, frame, effects, now, false, wants);
            game_view::expire_effects(effects, ui::Instant(now));
            if (f == 999) rss_1000 = rss_kb();
        }
        const double s = (benchsupport::now_ms() - t0) / 1e3;
        std::printf("burst, 10,000 frames: %.0f frames/s; resident %ld KB after 1,000, %ld KB after 10,000 (target flat); score %llu\n",
                    10000 / s, rss_1000, rss_kb(), static_cast<unsigned long long>(chips.hand().score));
    }

    // 3. At rest after a stream, chips on screen.
    View rest;
    for (int s = 0; s < 20; ++s) {
        rest.calls(3);
        for (int f = 0; f < 60; ++f) rest.frame();
    }
    std::printf("at rest for 10 s: %llu frames (target at most 10: the panel's ages, once a second) [%zu]\n", static_cast<unsigned long long>(rest.frames_at_rest()), sink);

    // 4. The whole frame, warm and cold.
    {
        struct Board : ui::View<Board> {
            std::function<void(ui::Bounds, ui::Window&)> paint;
            ui::AnyElement render(ui::Window&, ui::Context<Board>&) {
                return ui::div().size_full().child(ui::canvas([this](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint(b, w); }).size_full());
            }
        };
        base::FakeClock clock{1'800'000'000'000};
        ui::App app{clock};
        games::Chips chips(game_view::GameContext{&clock, {}});
        world::Mind log = tools(30);
        for (int i = 0; i < 14; ++i) {
            world::Place p;
            p.path = "src/app/part" + std::to_string(i) + ".cpp";
            p.writes = 1;
            p.last_at = clock.now_ms() - 900 * static_cast<std::uint64_t>(i);
            log.places.push_back(p);
        }
        game_view::EffectList effects;
        std::uint64_t seq = 0;
        game_view::GameFrame frame = call(0, 0, 40);
        frame.event.entry.reset();
        auto board = app.insert_entity(Board{});
        ui::Window window(app, ui::WindowOptions{{1200, 800}}, board);
        bool cold = false;
        board.update(app, [&](Board& b, ui::Context<Board>&) {
            b.paint = [&](ui::Bounds bounds, ui::Window& w) {
                if (cold) chips.meshes() = games::ChipsMeshes{};
                chips.update(1.0f / 60, log, frame);
                chips.paint(bounds, log, frame, effects, w, app);
            };
        });
        auto draw = [&] {
            clock.advance_ns(16'666'667);
            board.update(app, [](Board&, ui::Context<Board>& cx) { cx.notify(); });
            window.draw();
        };
        draw();
        for (int i = 0; i < 9; ++i) {
            frame = call(++seq, static_cast<std::size_t>(i % 3), 40);
            draw();
        }
        while (effects.size() < 96) {
            frame = call(++seq, 1, 40);
            draw();
        }
        auto frames = [&](int n) {
            std::vector<double> t;
            for (int i = 0; i < n; ++i) {
                if (i % 20 == 0) frame = call(++seq, i % 40 ? 1 : 2, 40);
                const double t0 = benchsupport::now_ms();
                draw();
                t.push_back(benchsupport::now_ms() - t0);
            }
            return benchsupport::median(t);
        };
        const auto meshes_before = chips.meshes();
        const double warm = frames(120);
        bool rebuilt = false;
        for (std::size_t i = 0; i < 8; ++i) rebuilt = rebuilt || chips.meshes()[i].mesh != meshes_before[i].mesh;
        cold = true;
        const double cold_ms = frames(40);
        const double baseline_ms = benchsupport::rows_baseline_ms();
        std::printf("whole frame, warm: %.3f ms (%zu primitives), baseline %.3f ms: %.3fx (target 1.0x); a mesh rebuilt while warm: %s\n", warm,
                    window.scene().size(), baseline_ms, warm / baseline_ms, rebuilt ? "yes" : "no");
        std::printf("whole frame, cold caches: %.3f ms: %.2fx the warm frame (target 3x)\n", cold_ms, cold_ms / warm);
    }
    return 0;
}
