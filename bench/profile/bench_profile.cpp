// The profile body (920 x 800) with ten years of days (3,650) and a live session, against the same
// frame with no summary (target at most 1.5x); 1,000 pointer moves over the chart, a frame each,
// against frames without a tooltip (at most 1.2x; "layouts" must stay 1); the chart's layout step
// against the same 371 ordered-map look-ups and one sort of 371 counts alone (at most 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/feed/activity.hpp"
#include "app/feed/hub.hpp"
#include "app/feed/profile.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "bench/support/app_bench.hpp"
#include "platform/credentials.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

// Both the last day ten_years() fills and the last day BM_LookupsAndSort looks up, so changing it
// moves the two ranges together.
constexpr std::int64_t kToday = 20814;

using benchsupport::NoSecrets;

const fs::path& home() { return benchsupport::bench_home("profile"); }

// Fills kToday - 3649 to kToday, both included, which makes 3,650 entries. The remainder n stays
// within 0 to 100 and, as 37 and 101 share no factor, repeats only after 101 days, so neighbouring
// days differ and a sort has real work. For day 20814, 20814 * 37 = 770118 leaves n = 94, giving
// 94000, 28200, 500, 795240 and 3.
std::shared_ptr<const account::UsageSummary> ten_years() {
    auto s = std::make_shared<account::UsageSummary>();
    s->today = kToday;
    for (std::int64_t d = kToday - 3649; d <= kToday; ++d) {
        const auto n = static_cast<std::uint64_t>((d * 37) % 101);
        s->days[d] = account::Day{n * 1000, n * 300, 500, n * n * 90, 3};
    }
    s->longest = 7200;
    return s;
}

// Writes one user line and 50 assistant lines with distinct ids m0 to m49, then hands the feed a
// trace that names the file as its transcript. The minute 10 + i % 40 stays two digits, which the
// timestamp needs: i = 39 gives 49 and i = 40 returns to 10.
void write_session(feed::Feed& f) {
    const fs::path main = home() / "claude" / "session.jsonl";
    fs::create_directories(main.parent_path());
    std::ofstream out(main);
    out << R"({"type":"user","timestamp":"2026-12-27T07:10:00Z","message":{"role":"user","content":"Go"}})" "\n";
    for (int i = 0; i < 50; ++i)
        out << R"({"type":"assistant","timestamp":"2026-12-27T07:)" << 10 + i % 40 << R"(:00Z","message":{"id":"m)" << i
            << R"(","model":"claude-sonnet-4-5","usage":{"input_tokens":100,"output_tokens":300,"cache_read_input_tokens":4000},"content":[{"type":"text","text":"ok"}]}})"
            << "\n";
    // Closing flushes the stream, so the transcript is complete on disk before its path reaches
    // ingest_trace().
    out.close();
    hive::Trace t;
    t.at = 1'766'819'400'000;
    t.tool = "Read";
    t.transcript = main;
    t.path = home() / "a.txt";
    feed::ingest_trace(f, {t});
}

// Root view of the window: it keeps the two entity handles and builds the profile afresh on each
// render.
struct Body : ui::View<Body> {
    ui::Entity<feed::Feed> feed;
    ui::Entity<feed::Hub> hub;
    ui::AnyElement render(ui::Window& w, ui::Context<Body>& cx) { return feed::render_profile(feed, hub, "zsh", w, cx.app()); }
};

// Member order matters: app is constructed from clock, and destruction runs in reverse, so the
// window and the entity handles go before app.
struct Setup {
    base::FakeClock clock{1'766'822'400'000};
    ui::App app{clock, 1, shell::program_assets()};
    ui::Entity<feed::Hub> hub;
    ui::Entity<feed::Feed> feed;
    std::unique_ptr<ui::Window> window;

    explicit Setup(std::shared_ptr<const account::UsageSummary> summary) {
        shell::set_reduced_motion(app, true);
        app.set_global(feed::AccountServices{std::make_shared<NoSecrets>(), account::default_endpoints(), {}, home() / "account"});
        hub = app.new_entity<feed::Hub>([](ui::Context<feed::Hub>& cx) { return feed::Hub(cx); });
        feed = app.new_entity<feed::Feed>([&](ui::Context<feed::Feed>&) { return feed::Feed(home() / "hive", home()); });
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>&) { write_session(f); });
        hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& cx) {
            // A null summary is passed on as it is; that is the BM_ProfileNoSummary case.
            h.summary = std::move(summary);
            cx.notify();
        });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{920, 800}}, app.insert_entity(Body{{}, feed, hub}));
        // These three frames cover 1.5 s of fake time and fall outside the timed loops, so the
        // first draws are not measured.
        for (int i = 0; i < 3; ++i) {
            clock.advance_ms(500);
            window->draw();
        }
    }
    // The wait pumps foreground jobs on this thread between 1 ms sleeps. It is capped at 10,000
    // turns, so a pass that never finishes delays the teardown by ten seconds or so instead of
    // hanging the run.
    ~Setup() {
        // Let the hub's first pass end before the pool goes.
        for (int i = 0; i < 10000 && hub.read(app).passes == 0; ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        window.reset();
    }
    // Cell origins are relative to the layout's origin, so both are added to get points for
    // mouse_move(). With a layout at (100, 50), a 12 x 12 cell at (30, 14) gives (136, 70). The
    // result is empty while no layout exists.
    std::vector<ui::Point> cell_centres() {
        std::vector<ui::Point> out;
        const feed::State& st = feed::activity_state(*window, app).read(app);
        const auto l = st.layout->borrow();
        if (!*l) return out;
        for (const feed::ChartCell& c : (*l)->cells)
            out.push_back((*l)->origin + c.origin + ui::Point{c.size.width / 2, c.size.height / 2});
        return out;
    }
    std::uint64_t layouts() { return feed::activity_state(*window, app).read(app).layout->computed; }
};

void frames(benchmark::State& state, std::shared_ptr<const account::UsageSummary> summary) {
    Setup s(std::move(summary));
    for (auto _ : state) {
        // Requests a redraw every time, since nothing else changes between these frames.
        s.window->refresh_all();
        s.window->draw();
    }
}

void BM_ProfileTenYears(benchmark::State& state) { frames(state, ten_years()); }
void BM_ProfileNoSummary(benchmark::State& state) { frames(state, nullptr); }

// A frame after each pointer move from cell to cell (each one a new tooltip).
void BM_ChartPointerMoves(benchmark::State& state) {
    Setup s(ten_years());
    const auto centres = s.cell_centres();
    const std::uint64_t before = s.layouts();
    // Declared outside the timed loop, so each batch of 1,000 moves continues from the cell where
    // the last one stopped.
    std::size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) {
            s.window->mouse_move(centres[i++ % centres.size()]);
            s.window->draw();
        }
    }
    // The added 1 stands for the layout made during Setup, before the count was taken. A result of
    // 1 therefore means the moves caused no new layout, and 3 would mean two more.
    state.counters["layouts"] = static_cast<double>(s.layouts() - before + 1);
}

// The same 1,000 frames with the pointer resting off the chart.
void BM_ChartFramesNoTooltip(benchmark::State& state) {
    Setup s(ten_years());
    s.window->mouse_move({2, 2});
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) {
            s.window->refresh_all();
            s.window->draw();
        }
    }
}

void BM_ChartLayout(benchmark::State& state) {
    const auto summary = ten_years();
    // Calls the layout step directly, with no window or app, so drawing is not part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(feed::layout_chart(summary, feed::ActivityMode::Daily, 816, 140, false));
}

void BM_LookupsAndSort(benchmark::State& state) {
    const auto summary = ten_years();
    for (auto _ : state) {
        std::vector<std::uint64_t> v;
        v.reserve(371);
        // Covers 371 days, both ends included. All of them lie inside the summary's 3,650, so
        // every look-up here finds an entry.
        for (std::int64_t d = kToday - 370; d <= kToday; ++d) {
            auto it = summary->days.find(d);
            v.push_back(it == summary->days.end() ? 0 : feed::day_total(it->second));
        }
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

BENCHMARK(BM_ProfileTenYears)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfileNoSummary)->Unit(benchmark::kMicrosecond);
// One iteration is already 1,000 frames, so the milliseconds reported per iteration read as
// microseconds per frame: 400 ms means 400 us a frame.
BENCHMARK(BM_ChartPointerMoves)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChartFramesNoTooltip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChartLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupsAndSort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
