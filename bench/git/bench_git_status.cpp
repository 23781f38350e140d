// read_status on a generated repository of 100,000 files in 10,000 folders (clean; 1,000
// modified and 1,000 untracked; 20,000 modified) against git's own runs through the same runner
// (its status, and the two line-count diffs at once with it, as read_status runs them), with the
// parse, sort and merge step and the peak memory apart; then the runner's overhead over a bare
// posix_spawn and wait.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "bench_util.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 100000;

fs::path make_repo() {
    return bench::imported_repo("status", [] {
        std::string s = bench::fast_import_blobs(10);
        s += "commit refs/heads/main\nauthor Bench <bench@example.com> 1700000000 +0000\n"
             "committer Bench <bench@example.com> 1700000000 +0000\ndata 4\ninit\n";
        for (int i = 0; i < kFiles; ++i) s += fmt::format("M 100644 :{} d{:04}/f{}.txt\n", i % 10 + 1, i / 10, i % 10);
        s += "\n";
        return s;
    });
}

void clean(const fs::path& repo) {
    bench::git(repo, {"reset", "-q", "--hard", "main"});
    bench::git(repo, {"clean", "-fdq"});
}

void modify(const fs::path& repo, int n) {
    for (int i = 0; i < n; ++i) {
        fs::path p = repo / fmt::format("d{:04}/f{}.txt", (i * 5) / 10, (i * 5) % 10);
        std::ofstream(p, std::ios::app) << "changed\n";
    }
}

// In tracked folders: a new folder would be one entry, and its files would go uncounted.
void untracked(const fs::path& repo, int n) {
    for (int i = 0; i < n; ++i) std::ofstream(repo / fmt::format("d{:04}/u{}.txt", i / 10, i % 10)) << "one\ntwo\n";
}

void scenario(const fs::path& repo, const char* name) {
    const std::vector<std::string> status_args = {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=normal"};
    const std::vector<std::string> staged_args = {"diff", "--cached", "--numstat", "-z", "--no-ext-diff", "-M"};
    const std::vector<std::string> unstaged_args = {"diff-files", "--numstat", "-z", "--no-ext-diff"};
    (void)git::read_status(repo);  // warm the caches and the index
    double alone = bench::median_ms(5, [&] { (void)git::run_git(repo, status_args); });
    // git's own work in read_status: its three runs at once, as read_status starts them; with
    // many modified files the line counts of diff-files are most of it.
    double git_runs = bench::median_ms(5, [&] {
        std::thread a([&] { (void)git::run_git(repo, staged_args); });
        std::thread b([&] { (void)git::run_git(repo, unstaged_args); });
        (void)git::run_git(repo, status_args);
        a.join();
        b.join();
    });
    double numstat = bench::median_ms(5, [&] { (void)git::run_git(repo, unstaged_args); });
    bench::reset_peak();
    long rss0 = bench::rss_kib();
    std::size_t entries = 0;
    double full = bench::median_ms(5, [&] { entries = git::read_status(repo)->entries.size(); });
    long peak = bench::peak_kib() - rss0;
    std::string text = git::git_text(*git::run_git(repo, status_args));
    auto staged = git::staged_counts(repo);
    auto unstaged = git::unstaged_counts(repo);
    double merge = bench::median_ms(5, [&] {
        auto st = git::parse_status(text);
        git::merge_counts(st, staged, unstaged, repo);
    });
    fmt::print("{:<32} entries {:>6}  read_status {:8.1f} ms  status alone {:8.1f} ms ({:.2f}x)"
               "  git's three runs at once {:8.1f} ms (diff-files --numstat alone {:.1f} ms)  ratio {:.2f} (target <= 1.2)"
               "  parse+sort+merge {:6.2f} ms  peak +{} KiB\n",
               name, entries, full, alone, full / alone, git_runs, numstat, full / git_runs, merge, std::max(0L, peak));
}

void runner_overhead(const fs::path& repo) {
    // Alternating rounds, so the load of a shared machine falls on both sides alike.
    constexpr int kRounds = 10, kPerRound = 100;
    std::string dir = repo.string();
    auto bare_one = [&] {
        const char* argv[] = {"git", "--no-optional-locks", "-c", "core.quotepath=off", "-C", dir.c_str(),
                              "rev-parse", "--git-dir", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawnp(&pid, "git", &fa, nullptr, const_cast<char**>(argv), environ) == 0) {
            int st;
            waitpid(pid, &st, 0);
        }
        posix_spawn_file_actions_destroy(&fa);
    };
    std::vector<double> ours, bare;
    for (int r = 0; r < kRounds; ++r) {
        ours.push_back(bench::median_ms(1, [&] {
            for (int i = 0; i < kPerRound; ++i) (void)git::run_git(repo, {"rev-parse", "--git-dir"});
        }));
        bare.push_back(bench::median_ms(1, [&] {
            for (int i = 0; i < kPerRound; ++i) bare_one();
        }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    double o = ours[kRounds / 2] / kPerRound, b = bare[kRounds / 2] / kPerRound;
    fmt::print("runner: {} runs of rev-parse --git-dir  run_git {:.3f} ms/run  bare posix_spawn {:.3f} ms/run  ratio {:.3f} (target <= 1.1)\n",
               kRounds * kPerRound, o, b, o / b);
}

}  // namespace

int main() {
    fs::path repo = make_repo();
    clean(repo);
    scenario(repo, "clean");
    modify(repo, 1000);
    untracked(repo, 1000);
    scenario(repo, "1,000 modified, 1,000 untracked");
    clean(repo);
    modify(repo, 20000);
    scenario(repo, "20,000 modified");
    clean(repo);
    runner_overhead(repo);
}
