// What a flight costs outside `claude` itself: `bees fly` with a `claude` that exits at once,
// against the git commands of a flight and its report run alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bees/flight.hpp"
#include "base/verify.hpp"
#include "hive/keys.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;

namespace {

// Runs a program to its end and gives its exit code, or -1 when waiting failed or a signal ended
// it. `argv` needs at least the program's name. The environment is read at each call, so what
// `World` sets with `setenv` reaches the child.
int run(std::vector<std::string> argv, const fs::path& cwd) {
    platform::SpawnOptions streams;
    streams.err = platform::Stdio::inherit();
    auto child = platform::spawn({.program = argv[0],
                                  .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                                  .cwd = cwd,
                                  .env = platform::current_environment()},
                                 std::move(streams));
    NB_VERIFY(child, "cannot start {}", argv[0]);
    auto status = child->wait();
    return status && status->signal == 0 ? status->code : -1;
}

struct World {
    fs::path root;
    World() {
        std::string tmpl = (fs::temp_directory_path() / "nb-bench-flight-XXXXXX").string();
        // `mkdtemp` writes the final name over the X's in `tmpl`, so `root` can be set only
        // afterwards.
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "repo");
        std::ofstream(root / "bin" / "claude") << "#!/bin/sh\nexit 0\n";
        fs::permissions(root / "bin" / "claude", fs::perms::owner_all);
        std::ofstream(root / "brief.md") << "# Task\nNothing.\n";
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("BEES_HOME", (root / "data").c_str(), 1);
        ::setenv("BEES_HIVE", (root / "hive").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_AUTHOR_NAME", "Bench", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "bench@example.com", 1);
        ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "bench@example.com", 1);
        // The script's folder goes first in PATH, so it is found before an installed `claude`.
        std::string path = (root / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        ::setenv("PATH", path.c_str(), 1);
        // Comes after HOME, BEES_HOME and BEES_HIVE point into `root`, so a key location taken
        // from them stays in the temporary folder.
        if (!hive::write_key("deepseek", "sk-bench")) std::abort();
        fs::path repo = root / "repo";
        run({"git", "init", "-q", "-b", "main"}, repo);
        std::ofstream(repo / "README.md") << "bench\n";
        run({"git", "add", "README.md"}, repo);
        // Without a first commit HEAD names nothing, and both `rev-parse HEAD` and `worktree add
        // ... HEAD` would fail. The author and committer come from the variables set above.
        run({"git", "commit", "-q", "-m", "first"}, repo);
    }
    ~World() { fs::remove_all(root); }
};

// Built on the first call, so its setup must happen before a timed loop starts; removed at normal
// exit.
World& world() {
    static World w;
    return w;
}

void BM_FlyWithInstantClaude(benchmark::State& state) {
    World& w = world();
    int n = 0;
    for (auto _ : state) {
        std::string name = "f" + std::to_string(n++);
        if (run({BEES_PROGRAM, "fly", name, (w.root / "brief.md").string(), "--turns", "1"}, w.root / "repo") != 0)
            state.SkipWithError("bees fly failed");
    }
}
// The fixed count also keeps names unique: `n` restarts at 0 whenever the function is entered, and
// calibration runs would ask for `f0` again in the same repository.
BENCHMARK(BM_FlyWithInstantClaude)->Unit(benchmark::kMillisecond)->Iterations(40);

// The same git commands a flight and its report run, on their own.
void BM_GitWorkOfAFlight(benchmark::State& state) {
    World& w = world();
    fs::path repo = w.root / "repo";
    int n = 0;
    for (auto _ : state) {
        std::string name = "g" + std::to_string(n++);
        fs::path wt = bees::worktree_path(repo, name);
        auto root = bees::repo_root(repo);
        // Dereferenced below, so HEAD must resolve. The new branch starts at this same commit, so
        // the log and diff ranges are empty.
        auto base = bees::bee_git(repo, {"rev-parse", "HEAD"});
        (void)bees::bee_git(repo, {"rev-parse", "--verify", "--quiet", "refs/heads/bee/" + name});
        (void)bees::bee_git(repo, {"worktree", "add", "-q", "-b", "bee/" + name, wt.string(), "HEAD"});
        (void)bees::bee_git(repo, {"log", "--oneline", *base + "..bee/" + name});
        (void)bees::bee_git(repo, {"diff", "--stat", *base + "...bee/" + name});
        (void)bees::bee_git(wt, {"status", "--short"});
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_GitWorkOfAFlight)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
