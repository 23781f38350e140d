// The dashboard header at rest over a real workspace (one project, one shell that only sleeps,
// a title too long for its room), built, laid out, prepainted and painted, against the same
// header built without its five measuring canvases (target at most 1.1x). In the measured run a
// steady header defers nothing ("deferred" must be 0), renders once per frame ("renders_per_frame"
// 1), and once its springs rest the idle window draws no frame ("idle_frames" 0).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/switcher/dashboard.hpp"
#include "app/workspace/workspace.hpp"
#include "bench/support/app_bench.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

using benchsupport::Screen;

const fs::path& home() {
    static const fs::path d = [] {
        const fs::path p = benchsupport::bench_home("dashboard");
        fs::create_directories(p / "engine");
        shell::State s;
        shell::ProjectState ps;
        ps.root = (p / "engine").string();
        ps.panes = {"engine-1"};
        ps.names["engine-1"] = "refactor the hive engine's scheduler so that bees never starve again";
        s.projects.push_back(std::move(ps));
        shell::save_state(s);
        return p;
    }();
    return d;
}

void run(benchmark::State& state, bool measuring) {
    const fs::path dir = home();
    ui::App app;
    benchsupport::use_probe_shell(app, dir);
    auto ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    auto view = app.insert_entity(Screen{{}, {}});
    ui::Window w(app, ui::WindowOptions{{1400, 40}}, view);
    // The plain header starts measured too, so both lay the title out alike.
    auto measure = std::make_shared<bool>(true);
    view.update(app, [&](Screen& s, ui::Context<Screen>&) {
        s.build = [ws, measure](ui::Window& win, ui::App& a) {
            return ws.update(a, [&](workspace::Workspace& self, ui::Context<workspace::Workspace>& cx) {
                std::string title = "refactor the hive engine's scheduler so that bees never starve again";
                return switcher::render_dashboard(self, std::move(title), std::nullopt, win, cx, *measure);
            });
        };
    });
    // Settle: every measurement stored, every spring at rest.
    for (int i = 0; i < 50; ++i) {
        w.refresh_all();
        w.draw();
        app.foreground().run_ready();
    }
    *measure = measuring;
    std::size_t deferred = 0;
    const std::uint64_t renders_before = w.render_count(view.id());
    std::uint64_t frames = 0;
    for (auto _ : state) {
        w.refresh_all();
        w.draw();
        ++frames;
        state.PauseTiming();
        deferred += app.foreground().run_ready();
        state.ResumeTiming();
    }
    const int idle = benchsupport::idle_frames(w, &app);
    state.counters["deferred"] = static_cast<double>(deferred);
    state.counters["renders_per_frame"] =
        frames ? static_cast<double>(w.render_count(view.id()) - renders_before) / static_cast<double>(frames) : 0;
    state.counters["idle_frames"] = idle;
}

void BM_DashboardAtRest(benchmark::State& state) { run(state, true); }
void BM_DashboardWithoutCanvases(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_DashboardAtRest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashboardWithoutCanvases)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
