// A project's git state: a full load (history, status, files) of a generated repository with
// 100,000 files and 10,000 commits against the slowest of its queries run alone; the UI thread's
// time in apply_git_load for a 1,000-file and a 100,000-file load; and the folder walk of a
// 50,000-file folder that is no repository against a bare readdir and lstat walk.
#include <functional>

#include <dirent.h>
#include <sys/stat.h>

#include "app/git/git_state.hpp"
#include "bench_util.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 100000;
constexpr int kCommits = 10000;

fs::path make_repo() {
    // The callback returns the whole fast-import stream as one string. Its file lines refer to
    // blob marks 1 to 10.
    return bench::imported_repo("state", [] {
        std::string s = bench::fast_import_blobs(10);
        for (int c = 0; c < kCommits; ++c) {
            std::string msg = fmt::format("change {}", c);
            s += fmt::format("commit refs/heads/main\nauthor A{} <a{}@example.com> {} +0000\ncommitter Bench <bench@example.com> {} +0000\n"
                             "data {}\n{}\n",
                             c % 50, c % 50, 1700000000 + c * 60, 1700000000 + c * 60, msg.size(), msg);
            // The first commit creates all files, ten to a folder: i = 12345 is d1234/f5.txt. Each
            // later commit writes one file in a folder of its own, so commit 7 sets d0007/f0.txt
            // to blob 8.
            if (c == 0)
                for (int i = 0; i < kFiles; ++i) s += fmt::format("M 100644 :{} d{:04}/f{}.txt\n", i % 10 + 1, i / 10, i % 10);
            else
                s += fmt::format("M 100644 :{} d{:04}/f{}.txt\n", c % 10 + 1, c % 10000, 0);
            s += "\n";
        }
        return s;
    });
}

// Times the load as a whole, then each query by itself. A ratio near 1 means that the load took
// about as long as its slowest query, so the others overlapped with it or cost little.
void full_load(const git::RepoPaths& repo) {
    git_ui::GitLoadInput in{repo.top_level, "", repo, true, true, true, nullptr};
    (void)git_ui::load_repo_parts(in);  // warm the caches
    double full = bench::median_ms(3, [&] { (void)git_ui::load_repo_parts(in); });
    // The functions capture repo by reference and are run before full_load returns, while it is
    // still valid.
    struct Alone {
        const char* name;
        std::function<void()> run;
    } parts[] = {
        {"commits+graph", [&] { auto c = git::read_commits(repo.top_level, 1000); (void)git::graph_rows(*c); }},
        {"branches", [&] { (void)git::read_branches(repo); }},
        {"people", [&] { (void)git::read_people(repo.top_level); }},
        {"worktrees", [&] { (void)git::read_worktrees(repo.top_level); }},
        {"files", [&] { (void)git::read_files(repo); }},
        {"status", [&] { (void)git::read_status(repo.top_level); }},
        {"stashes", [&] { (void)git::read_stashes(repo); }},
    };
    double slowest = 0;
    const char* which = "";
    for (auto& p : parts) {
        double t = bench::median_ms(3, p.run);
        fmt::print("  {:<14} alone {:8.1f} ms\n", p.name, t);
        // Keeps the largest median and its name. Starting from 0, the first part with a measurable
        // time replaces the empty name.
        if (t > slowest) {
            slowest = t;
            which = p.name;
        }
    }
    fmt::print("full load: {:8.1f} ms  slowest part alone ({}) {:8.1f} ms  ratio {:.2f} (target <= 1.2)\n", full, which,
               slowest, full / slowest);
}

void apply_time() {
    ui::App app;
    auto state = app.new_entity<git_ui::GitState>([](ui::Context<git_ui::GitState>&) { return git_ui::GitState{}; });
    // Only the file list depends on the argument. Commits and graph rows stay at 1,000 default
    // entries for both sizes, so a difference in time comes from the files alone.
    auto load_of = [](std::size_t files) {
        git_ui::GitLoad l;
        l.status = git::RepoStatus{};
        std::vector<std::string> f;
        for (std::size_t i = 0; i < files; ++i) f.push_back(fmt::format("d{:04}/f{}.txt", i / 10, i % 10));
        // The vector is moved into a shared pointer to const, so the load can be handed on without
        // copying the paths.
        l.files = std::make_shared<const std::vector<std::string>>(std::move(f));
        l.commits = std::make_shared<const std::vector<git::Commit>>(1000);
        l.graph = std::make_shared<const std::vector<git::GraphRow>>(1000);
        return l;
    };
    auto time_apply = [&](std::size_t files) {
        constexpr int kRuns = 200;
        // Every run replaces a list of `files` entries with a new one of the same size.
        std::vector<git_ui::GitLoad> big;
        // The loads are built before timing starts, so building them is not measured. At 100,000
        // files this holds 20 million path strings at once, which matters when raising kRuns.
        for (int i = 0; i < kRuns; ++i) big.push_back(load_of(files));
        std::vector<double> t;
        for (auto& l : big) {
            double a = bench::now_ms();
            // Moving gives the load away, so each one serves a single run. The time includes the
            // entity's update call around apply_git_load.
            state.update(app, [&](git_ui::GitState& s, ui::Context<git_ui::GitState>& cx) { git_ui::apply_git_load(s, std::move(l), cx); });
            t.push_back(bench::now_ms() - a);
        }
        std::sort(t.begin(), t.end());
        // With 200 runs this is index 100, the upper of the two middle values.
        return t[t.size() / 2];
    };
    // A ratio near 1 shows that applying a load does not depend on how many files it lists, as
    // expected when a pointer changes hands and no list is copied.
    double small = time_apply(1000);
    double large = time_apply(100000);
    fmt::print("apply_git_load: 1,000 files {:.4f} ms  100,000 files {:.4f} ms  ratio {:.2f} (target <= 1.2)\n", small, large,
               large / small);
}

void folder_walk() {
    fs::path dir = bench::data_dir("state") / "plain";
    // The marker lies inside the measured folder, so it belongs to the tree that both walks cover.
    // As it is written last, an interrupted build is removed and started again.
    if (!fs::exists(dir / "ready")) {
        fs::remove_all(dir);
        for (int i = 0; i < 50000; ++i) {
            // Makes 500 folders of 100 files: i = 12345 goes to d123/f45.txt. For a folder that
            // already exists the call does nothing.
            fs::create_directories(dir / fmt::format("d{:03}", i / 100));
            std::ofstream(dir / fmt::format("d{:03}/f{}.txt", i / 100, i % 100)) << "x";
        }
        std::ofstream(dir / "ready") << "1";
    }
    std::size_t ours_n = 0, bare_n = 0;
    (void)git_ui::walk_folder_files(dir);
    // One untimed walk has just filled the file system caches, so both sides are measured warm.
    // The two file counts are printed to show whether the walks covered the same tree.
    double ours = bench::median_ms(5, [&] { ours_n = git_ui::walk_folder_files(dir).size(); });
    double bare = bench::median_ms(5, [&] { bare_n = bench::lstat_walk(dir.string(), false); });
    fmt::print("folder walk: walk_folder_files {:8.1f} ms ({} files)  bare readdir+lstat {:8.1f} ms ({} files)  ratio {:.2f} (target <= 1.3)\n",
               ours, ours_n, bare, bare_n, ours / bare);
}

}  // namespace

int main() {
    fs::path repo = make_repo();
    auto paths = git::repo_paths(repo);
    // The measurements dereference paths, so a failed lookup ends the program here with exit code
    // 1.
    if (!paths) {
        std::fprintf(stderr, "no repository at %s\n", repo.c_str());
        return 1;
    }
    full_load(*paths);
    apply_time();
    folder_walk();
}
