// match_files over the relative paths of the files under /usr and over 1,000,000 generated paths,
// 20 queries (1 to 12 characters, with "/" and capitals), against `fzf --filter` on the same list
// and queries (its output to /dev/null), in the same run; and the UI thread's share of one
// keystroke (search_files plus apply_hits) with 1,000,000 paths against 1,000.
// Targets: match_files at most 1.0x fzf's wall time per query; the keystroke at most 1.1x.
// And the whole path of a pasted query over 100,000 files, in a headless window: the Ctrl+V key,
// the match on the pool, the hits applied and their rows drawn, against `fzf --filter` of the same
// query over the same list (process start and reading the list included); target 0.5x fzf.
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
#include "app/workspace/git_views.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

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

// Paste to a settled, drawn list, against fzf on the same list; the median of each over the
// queries, five runs of each query.
void pasted(const std::vector<std::string>& paths) {
    ui::App app(base::system_clock(), 4, shell::program_assets());
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    const fs::path folder = fs::temp_directory_path() / ("nb-bench-paste-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto shared = std::make_shared<const std::vector<std::string>>(paths);
    git_ui::GitLoader loader = [shared](const git_ui::GitLoadInput& in) {
        git_ui::GitLoad load;
        if (in.files) load.files = shared;
        return load;
    };
    auto tree = app.insert_entity(files::FileTree(folder.string()));
    auto views = git_ui::build_git_views(folder, tree, app, loader);
    ui::Window window(app, ui::WindowOptions{{320, 900}}, views.file_search);
    window.draw();
    views.file_search.update(app, [&](files::FileSearch& s, ui::Context<files::FileSearch>& cx) { files::focus_search(s, window, cx); });
    while (views.state.read(app).files->size() != paths.size()) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    window.draw();
    const fs::path list = fs::temp_directory_path() / ("nb-bench-paste-list-" + std::to_string(::getpid()));
    {
        std::ofstream out(list);
        for (const auto& p : paths) out << p << '\n';
    }
    // Settled: no search runs and the hits answer this query (a query nothing matches has none).
    auto settled = [&](const std::string& q, const git_ui::Shared<std::vector<files::SearchHit>>& before) {
        const auto& s = views.file_search.read(app);
        return s.query == q && !s.pending && s.hits != before;
    };
    std::vector<double> ours, theirs;
    for (int run = 0; run < 5; ++run)
        for (const char* q : kQueries) {
            ui::clipboard(app).write_text(q);
            const auto before = views.file_search.read(app).hits;
            const auto t0 = Clock::now();
            window.key_down(*ui::Keystroke::parse("ctrl-v"));
            while (!settled(q, before)) app.foreground().run_until_idle();
            window.draw();
            ours.push_back(seconds(Clock::now() - t0));
            window.key_down(*ui::Keystroke::parse("escape"));
            window.draw();
            const std::string cmd = std::string("fzf --filter '") + q + "' < " + list.string() + " > /dev/null";
            const auto t1 = Clock::now();
            (void)std::system(cmd.c_str());
            theirs.push_back(seconds(Clock::now() - t1));
        }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double a = median(ours), b = median(theirs);
    std::printf("pasted query to a drawn list, %zu files (median of 20 queries x 5): %.1f ms, fzf --filter %.1f ms, ratio %.2f (target 0.5)\n",
                paths.size(), a * 1e3, b * 1e3, a / b);
    fs::remove(list);
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    // "paste": only the pasted query's whole path.
    if (argc > 1 && std::string(argv[1]) == "paste") {
        pasted(generated_paths(100'000));
        return 0;
    }
    const auto usr = usr_paths();
    const auto million = generated_paths(1'000'000);
    compare("/usr", usr);
    compare("generated paths", million);
    const std::vector<std::string> thousand(million.begin(), million.begin() + 1000);
    const double big = keystroke(million), small = keystroke(thousand);
    std::printf("UI thread per keystroke: %.2f us with 1,000,000 paths, %.2f us with 1,000, ratio %.2f (target 1.1)\n", big * 1e6,
                small * 1e6, big / small);
    pasted(generated_paths(100'000));
}
