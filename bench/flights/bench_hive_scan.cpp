// Rescanning a hive of 200 bees: unchanged, against the bare stat calls the scan cannot avoid,
// and while ten of the logs grow.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hive/bee_writer.hpp"
#include "hive/hive.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kBees = 200;

// The adjacent literals join into one JSON line. The newline sits in an ordinary literal because a
// raw one would keep the backslash and the n.
const std::string kToolLine =
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"Reading the parser"},)"
    R"({"type":"tool_use","name":"Read","input":{"file_path":"/w/repo/src/parser/lexer.cpp"}}]}})"
    "\n";

// Writes a hive of `kBees` folders, each with its meta, brief and a log of 50 lines, and removes
// it at exit.
struct HiveDir {
    fs::path dir;
    HiveDir() {
        std::string tmpl = (fs::temp_directory_path() / "nb-bench-hive-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        for (int i = 0; i < kBees; ++i) {
            std::string name = "bee" + std::to_string(i);
            fs::create_directories(dir / name);
            hive::Meta m;
            m.name = name;
            m.repo = "/w/repo";
            m.worktree = "/w/repo/.claude/worktrees/bee-" + name;
            m.branch = "bee/" + name;
            m.base = "0123456789abcdef0123456789abcdef01234567";
            m.model = "deepseek-flash";
            m.max_turns = 80;
            // Only 17 different start times, so bees tie: bee0, bee17 and bee34 all start at
            // 1700000000.
            m.started_at = 1700000000 + static_cast<std::uint64_t>(i % 17);
            m.pid = 1000 + static_cast<std::uint32_t>(i);
            if (!hive::write_meta(dir / name, m)) std::abort();
            std::ofstream(dir / name / "brief.md") << "# Task " << i << "\nDo the thing.\n";
            // Closed at the end of each pass, so the log is fully on file before a scan.
            std::ofstream log(dir / name / "log.jsonl");
            for (int k = 0; k < 50; ++k) log << kToolLine;
        }
    }
    ~HiveDir() { fs::remove_all(dir); }
};

// One hive serves all three benchmarks. The one that appends to logs is registered last, so by
// default the others see the logs at their first length.
HiveDir& fixture() {
    static HiveDir h;
    return h;
}

void BM_RescanUnchanged(benchmark::State& state) {
    // Opened once outside the loop, so what one scan leaves in `h` is there for the next.
    hive::Hive h = hive::open_hive(fixture().dir);
    for (auto _ : state) {
        hive::scan_hive(h);
        benchmark::DoNotOptimize(h.bees.data());
    }
    // Counts bees rather than scans: one iteration is 200 items.
    state.SetItemsProcessed(state.iterations() * kBees);
}
BENCHMARK(BM_RescanUnchanged);

// The floor: list the folder and stat meta.json and log.jsonl of every bee.
void BM_StatCallsAlone(benchmark::State& state) {
    const fs::path& dir = fixture().dir;
    for (auto _ : state) {
        DIR* d = ::opendir(dir.c_str());
        // This descriptor belongs to `d`, and `closedir` closes it.
        int fd = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            // Opening relative to the hive's folder spares walking the full path again. Each bee
            // costs four system calls: this open, two stats and a close.
            int bee = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            benchmark::DoNotOptimize(::fstatat(bee, "meta.json", &st, 0));
            benchmark::DoNotOptimize(::fstatat(bee, "log.jsonl", &st, 0));
            ::close(bee);
        }
        ::closedir(d);
    }
    state.SetItemsProcessed(state.iterations() * kBees);
}
BENCHMARK(BM_StatCallsAlone);

void BM_RescanTenLogsGrowing(benchmark::State& state) {
    hive::Hive h = hive::open_hive(fixture().dir);
    std::vector<int> logs;
    // Picks bee0, bee20 and so on up to bee180, so `kBees` must stay above 180 for these logs to
    // exist.
    for (int i = 0; i < 10; ++i)
        logs.push_back(::open((fixture().dir / ("bee" + std::to_string(i * 20)) / "log.jsonl").c_str(),
                              O_WRONLY | O_APPEND | O_CLOEXEC));
    for (auto _ : state) {
        // Each write appends one whole line with its newline. The ten writes are inside the
        // timing, and the logs keep growing from one iteration to the next.
        for (int fd : logs) benchmark::DoNotOptimize(::write(fd, kToolLine.data(), kToolLine.size()));
        hive::scan_hive(h);
        benchmark::DoNotOptimize(h.bees.data());
    }
    for (int fd : logs) ::close(fd);
    state.SetItemsProcessed(state.iterations() * kBees);
}
BENCHMARK(BM_RescanTenLogsGrowing);

}  // namespace

BENCHMARK_MAIN();
