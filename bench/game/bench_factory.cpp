// The factory game, headless, against bench_ui_frame's 2,000-element screen measured in the same run:
// 1. `update` with 72 parcels under way, one carried, 22 sparks, a ring and a glow (target at
//    most 0.05x a frame, no allocation in a steady frame);
// 2. the paint pass with warm floor marks and the burst of a tier-5 delivery (target at most
//    0.1x); the cold floor marks reported;
// 3. at rest with parcels standing on the stopped belt: frames over 10 s of fake time (target 0).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/game/game_view.hpp"
#include "app/games/factory/factory.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/state.hpp"
#include "base/clock.hpp"
#include "bench/support/rows.hpp"
#include "bench/support/timing.hpp"
#include "world/games/factory.hpp"

namespace {
std::atomic<std::uint64_t> g_allocs{0};
}  // namespace

void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
            const std::uint64_t a0 = g_allocs.load();
            const double t = benchsupport::seconds([&] { wg::update(f, 1.0f / 60, e); });
            allocs += g_allocs.load() - a0;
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
    auto view = app.new_entity<game::GameView>([&](ui::Context<game::GameView>& cx) { return game::GameView(feed, cx, game::SoundPort{}); });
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
            const auto bursts = std::ranges::count_if(games->effects, [](const game::GameFx& fx) { return fx.mode == 1; });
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
    return 0;
}
