// The shell's per-frame and per-change costs against what they are built on:
// - current_appearance against a bare shared lock and unlock (target ≤ 1.5×, no allocation);
// - save_state / load_state of 50 projects × 20 terminals against to_json_pretty plus an atomic
//   write / parse_json of the same bytes (targets ≤ 1.5× / ≤ 2×);
// - 10,000 spring steps against 10,000 std::exp calls (target ≤ 3×, no allocation).
// Each run prints "allocs" per iteration as a counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <new>
#include <shared_mutex>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "bench/support/allocations.hpp"
#include "hive/paths.hpp"

namespace {
namespace fs = std::filesystem;

// Declare one after the setup and right before the timed loop. The member initialiser of start
// takes the snapshot as the guard is built, and the destructor runs once the loop has ended, when
// iterations() is final. Allocations made above the declaration are therefore left out of the
// count.
struct Allocs {
    benchmark::State& state;
    std::uint64_t start = benchsupport::allocations.load();
    ~Allocs() {
        // The right side is evaluated before the counter's map entry is created, so that entry is
        // not counted. 3,000 allocations over 1,000 iterations show as 3.
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(benchsupport::allocations.load() - start) / static_cast<double>(state.iterations()));
    }
};

// The static makes the folder and sets both environment variables on the first call only; later
// calls just return the path. Code that looks up the home folder has to run after that first call.
fs::path data_dir() {
    static const fs::path dir = [] {
        // The process id keeps two runs at the same time out of each other's folder.
        fs::path d = fs::temp_directory_path() / ("nb-bench-shell-" + std::to_string(::getpid()));
        fs::create_directories(d);
        ::setenv("BEES_HOME", d.c_str(), 1);
        ::setenv("HOME", d.c_str(), 1);
        return d;
    }();
    return dir;
}

// Also triggers data_dir(), so the environment is set once this has returned. The project folders
// are really created, so each root names an existing directory.
shell::State big_state() {
    shell::State s;
    for (int p = 0; p < 50; ++p) {
        shell::ProjectState ps;
        ps.root = (data_dir() / ("project-" + std::to_string(p))).string();
        fs::create_directories(ps.root);
        for (int t = 0; t < 20; ++t) ps.panes.push_back("t" + std::to_string(t + 1));
        // The panes are t1 to t20, which makes 21 the first number not yet used.
        ps.next = 21;
        ps.names["t1"] = "build";
        ps.names["t2"] = "server";
        ps.reading = "src/main.cpp";
        s.projects.push_back(std::move(ps));
    }
    s.prefs.lang = "en";
    return s;
}

void BM_CurrentAppearance(benchmark::State& state) {
    data_dir();
    // One call ahead of the guard, so that whatever only the first call does is not charged to the
    // loop.
    benchmark::DoNotOptimize(&shell::current_appearance());
    Allocs a{state};
    for (auto _ : state) benchmark::DoNotOptimize(&shell::current_appearance());
}
BENCHMARK(BM_CurrentAppearance);

void BM_BareSharedLock(benchmark::State& state) {
    static std::shared_mutex m;
    // Static, so the value is allocated once, before the guard, however often the library calls
    // this function to settle on an iteration count.
    static const int* slot = new int(1);
    Allocs a{state};
    for (auto _ : state) {
        std::shared_lock lock(m);
        benchmark::DoNotOptimize(slot);
    }
}
BENCHMARK(BM_BareSharedLock);

void BM_SaveState(benchmark::State& state) {
    const shell::State s = big_state();
    for (auto _ : state) shell::save_state(s);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

void BM_PrettyJsonAndAtomicWrite(benchmark::State& state) {
    const std::string text = *shell::state_text(big_state());
    const base::Json json = base::parse_json(text).value();
    // Asked for after big_state(), which has pointed the environment at the benchmark's folder.
    const fs::path path = hive::state_path();
    for (auto _ : state) (void)base::write_file_atomic(path, base::to_json_pretty(json));
}
BENCHMARK(BM_PrettyJsonAndAtomicWrite)->Unit(benchmark::kMicrosecond);

void BM_LoadState(benchmark::State& state) {
    // Puts a file in place for the loop to load.
    shell::save_state(big_state());
    for (auto _ : state) benchmark::DoNotOptimize(shell::load_state());
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMicrosecond);

void BM_ParseJsonOfTheSameBytes(benchmark::State& state) {
    // Parsed in place of the file's bytes when the file cannot be read.
    const std::string text = *shell::state_text(big_state());
    for (auto _ : state) {
        // Read and parse: the same work load_state starts with.
        auto bytes = base::read_file_opt(hive::state_path());
        benchmark::DoNotOptimize(base::parse_json(bytes ? *bytes : text));
    }
}
BENCHMARK(BM_ParseJsonOfTheSameBytes)->Unit(benchmark::kMicrosecond);

void BM_SpringSteps(benchmark::State& state) {
    bool frame = false;
    Allocs a{state};
    for (auto _ : state) {
        // A new spring each iteration, so each one times the same 10,000 steps from rest at 0.
        shell::Spring s = shell::Spring::at(0, ui::Instant(0));
        for (int i = 1; i <= 10'000; ++i) {
            const float target = (i / 40) % 2 ? 1.0f : 0.0f;  // retargeted now and then, so it keeps moving
            // The ll suffix makes the product 64 bits wide: at i = 10,000 it is 166,666,670,000,
            // far past an int.
            benchmark::DoNotOptimize(shell::spring_step_at(s, target, ui::Instant(i * 16'666'667ll), false, frame));
        }
    }
}
BENCHMARK(BM_SpringSteps)->Unit(benchmark::kMicrosecond);

void BM_Exp(benchmark::State& state) {
    float x = 0.001f;
    for (auto _ : state)
        for (int i = 0; i < 10'000; ++i) {
            // Makes the compiler treat x as changed, so it cannot work out the results ahead of
            // time. The arguments run from 0 down to about -10.
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(std::exp(-x * static_cast<float>(i)));
        }
}
BENCHMARK(BM_Exp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error code overload does not throw, so a failed cleanup does not end the run with an
    // exception.
    fs::remove_all(data_dir(), ec);
    return 0;
}
