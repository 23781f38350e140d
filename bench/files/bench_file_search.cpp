// match_files over the relative paths of the files under /usr and over 1,000,000 generated paths,
// 20 queries (1 to 12 characters, with "/" and capitals), against `fzf --filter` on the same list
// and queries (its output to /dev/null), in the same run; and the UI thread's share of one
// keystroke (search_files plus apply_hits) with 1,000,000 paths against 1,000.
// Targets: match_files at most 1.0x fzf's wall time per query; the keystroke at most 1.1x.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/files/file_search.hpp"
#include "app/git/git_views.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kQueries[] = {"m",    "rs",        "main",  "src/",     "lib/x",    "Make",        "READ",
                                    "sh/b", "py",        "test_", "bin/ba",   "share/do", "Cargo",       "index.js",
                                    "a/b/c", "locale/de", "fsrc", "Makefile", "include/c", "doc/READMEmd"};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> usr_paths() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec)) out.push_back(fs::relative(it->path(), "/usr", ec).string());
    }
    return out;
}

std::vector<std::string> generated_paths(std::size_t n) {
    const char* dirs[] = {"src", "lib", "app", "docs", "test", "include", "share", "Build", "vendor", "tools"};
    const char* stems[] = {"main", "index", "parser", "Makefile", "README", "config", "util", "view", "state", "a"};
    const char* exts[] = {".rs", ".cpp", ".hpp", ".js", ".py", ".md", "", ".json"};
    std::vector<std::string> out;
    out.reserve(n);
    std::uint32_t x = 0x9e3779b9u;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::string p;
        const int depth = 1 + static_cast<int>(next() % 4);
        for (int d = 0; d < depth; ++d) p += std::string(dirs[next() % 10]) + "/";
        p += std::string(stems[next() % 10]) + "_" + std::to_string(i) + exts[next() % 8];
        out.push_back(std::move(p));
    }
    return out;
}

// Best of three wall times.
template <class F>
double best(F fn) {
    double b = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        fn();
        b = std::min(b, seconds(Clock::now() - t0));
    }
    return b;
}

void compare(const char* what, const std::vector<std::string>& paths) {
    const fs::path list = fs::temp_directory_path() / ("nb-bench-search-" + std::to_string(::getpid()));
    {
        std::ofstream out(list);
        for (const auto& p : paths) out << p << '\n';
    }
    double worst = 0, sum_ours = 0, sum_fzf = 0;
    for (const char* q : kQueries) {
        const double ours = best([&] { (void)files::match_files(q, paths); });
        const std::string cmd = std::string("fzf --filter '") + q + "' < " + list.string() + " > /dev/null";
        const double theirs = best([&] { (void)std::system(cmd.c_str()); });
        worst = std::max(worst, ours / theirs);
        sum_ours += ours, sum_fzf += theirs;
    }
    fs::remove(list);
    std::printf("match_files over %s (%zu paths), 20 queries: %.1f ms, fzf --filter %.1f ms; worst query ratio %.2f (target 1.0)\n",
                what, paths.size(), sum_ours * 1e3, sum_fzf * 1e3, worst);
}

// The UI thread's part of one keystroke, averaged over the queries.
double keystroke(const std::vector<std::string>& paths) {
    ui::App app(base::system_clock(), 4);
    const fs::path folder = fs::temp_directory_path() / ("nb-bench-search-dir-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto shared = std::make_shared<const std::vector<std::string>>(paths);
    git_ui::GitLoader loader = [shared](const git_ui::GitLoadInput& in) {
        git_ui::GitLoad load;
        if (in.files) load.files = shared;
        return load;
    };
    auto tree = app.insert_entity(files::FileTree(folder.string()));
    auto views = git_ui::build_git_views(folder, tree, app, loader);
    (void)git_ui::request_file_list(app, views.state);
    while (views.state.read(app).files->size() != paths.size()) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto hits = std::make_shared<const std::vector<files::SearchHit>>(files::match_files("main", paths));
    // The matches wait until the timing is over, so the pool's work does not share the cores
    // with the UI thread being timed.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    files::set_match_files_hook([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    });
    double total = 0;
    int n = 0;
    for (int round = 0; round < 50; ++round)
        for (const char* q : kQueries) {
            views.file_search.update(app, [&](files::FileSearch& s, ui::Context<files::FileSearch>& cx) {
                s.query = q;
                const auto t0 = Clock::now();
                files::search_files(s, cx);
                files::apply_hits(s, hits, cx);
                total += seconds(Clock::now() - t0);
                s.pending.reset();
            });
            ++n;
        }
    {
        std::lock_guard l(m);
        open = true;
    }
    cv.notify_all();
    files::set_match_files_hook({});
    fs::remove_all(folder);
    return total / n;
}

}  // namespace

int main() {
    const auto usr = usr_paths();
    const auto million = generated_paths(1'000'000);
    compare("/usr", usr);
    compare("generated paths", million);
    const std::vector<std::string> thousand(million.begin(), million.begin() + 1000);
    const double big = keystroke(million), small = keystroke(thousand);
    std::printf("UI thread per keystroke: %.2f us with 1,000,000 paths, %.2f us with 1,000, ratio %.2f (target 1.1)\n", big * 1e6,
                small * 1e6, big / small);
}
