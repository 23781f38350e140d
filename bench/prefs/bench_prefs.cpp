// Frames of the open settings modal (1600 x 1000) on each page and through its opening, against
// the 2,000-element frame of bench_ui_frame with unchanged text in the same run (targets: 1.0x,
// the Bees page with 11 presets and 20 custom providers 1.5x). "files_per_frame" counts the files
// a frame opens: 0 on every page but Bees, which reads one key file per provider, the active
// provider's again and the Claude Code settings file (providers + 2).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/prefs/view.hpp"
#include "app/shell/settings.hpp"
#include "base/clock.hpp"
#include "bench/support/file_opens.hpp"
#include "bench/support/rows.hpp"
#include "hive/config.hpp"
#include "ui/window/window.hpp"

namespace {

void home() {
    static const bool once = [] {
        const auto d = std::filesystem::temp_directory_path() / ("nb-bench-prefs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        ::setenv("HOME", d.c_str(), 1);
        ::setenv("BEES_HOME", (d / ".nuvrin-bees").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
        ::setenv("CLAUDE_CONFIG_DIR", (d / "claude").c_str(), 1);
        hive::Config c = hive::load_config();
        for (int i = 1; i <= 20; ++i) {
            hive::Provider p;
            p.id = fmt::format("custom-{}", i);
            p.name = fmt::format("Custom {}", i);
            p.wire = hive::Wire::OpenaiChat;
            c.providers.push_back(p);
        }
        (void)hive::write_config(c);
        shell::reload_settings();
        return true;
    }();
    (void)once;
}

using benchsupport::Rows;

void BM_Baseline2000Elements(benchmark::State& state) {
    base::FakeClock clock;
    ui::App app{clock, 1};
    auto rows = app.insert_entity(Rows{});
    ui::Window w(app, ui::WindowOptions({1200, 5000}), rows);
    w.draw();
    for (auto _ : state) {
        rows.update(app, [](Rows&, ui::Context<Rows>& cx) { cx.notify(); });
        w.draw();
    }
}
BENCHMARK(BM_Baseline2000Elements)->Unit(benchmark::kMicrosecond);

void page_frames(benchmark::State& state) {
    home();
    base::FakeClock clock;
    ui::App app{clock, 1};
    auto view = app.new_entity<prefs::Preferences>([&](ui::Context<prefs::Preferences>&) { return prefs::new_preferences(0.36f, app); });
    view.update(app, [&](prefs::Preferences& v, ui::Context<prefs::Preferences>&) { v.page = static_cast<std::uint8_t>(state.range(0)); });
    ui::Window w(app, ui::WindowOptions({1600, 1000}), view);
    clock.advance_ms(500);  // opened
    w.draw();
    w.draw();
    const std::uint64_t before = benchsupport::file_opens.load();
    for (auto _ : state) {
        view.update(app, [](prefs::Preferences&, ui::Context<prefs::Preferences>& cx) { cx.notify(); });
        w.draw();
    }
    state.counters["files_per_frame"] = static_cast<double>(benchsupport::file_opens.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(page_frames)->Name("BM_PrefsPage")->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

void BM_PrefsOpening(benchmark::State& state) {
    home();
    base::FakeClock clock;
    ui::App app{clock, 1};
    std::int64_t frames = 0;
    std::uint64_t opens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = app.new_entity<prefs::Preferences>([&](ui::Context<prefs::Preferences>&) { return prefs::new_preferences(0.36f, app); });
        ui::Window w(app, ui::WindowOptions({1600, 1000}), view);
        const std::uint64_t before = benchsupport::file_opens.load();
        state.ResumeTiming();
        // The 0.14 s opening at 120 frames a second.
        for (int i = 0; i < 17; ++i) {
            clock.advance_ms(8);
            w.draw();
            ++frames;
        }
        opens += benchsupport::file_opens.load() - before;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["files_per_frame"] = static_cast<double>(opens) / static_cast<double>(frames);
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PrefsOpening)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
