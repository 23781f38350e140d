// Listing a folder of 100,000 entries (mixed case, some non-ASCII, 10 % folders, 1 % links) into
// tree rows, sort included, against a bare opendir/readdir loop with one stat per entry;
// opening a 10,000-entry folder at the top of a 100,000-row tree against opening it alone; and
// 1,000,000 icon lookups on the names of the files under /usr against lower-casing them alone.
// Targets: rebuild <= 1.5x the bare loop; the open in the big tree <= 1.1x the open alone; the
// icon lookup <= 2x the lower-casing.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/widgets/file_icons.hpp"
#include "app/files/file_tree.hpp"
#include "hive/shell/unicode.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void fill(const fs::path& dir, int n) {
    fs::create_directories(dir);
    const char* stems[] = {"Alpha", "beta", "\xC3\x89" "clair", "zeta", "Main", "readme", "\xCE\xA3igma", "x"};
    for (int i = 0; i < n; ++i) {
        const fs::path p = dir / (std::string(stems[i % 8]) + "_" + std::to_string(i * 7919 % n) + (i % 3 ? ".txt" : ".RS"));
        if (i % 10 == 0)
            fs::create_directory(p);
        else if (i % 100 == 1)
            fs::create_symlink(dir / "target_of_links", p);
        else
            std::ofstream(p).put('x');
    }
    fs::create_directory(dir / "target_of_links");
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class F>
double best_of(int runs, F fn) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        fn();
        best = std::min(best, seconds(Clock::now() - t0));
    }
    return best;
}

std::size_t bare_loop(const std::string& dir) {
    std::size_t n = 0;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d)) {
        struct stat st {};
        ::stat((dir + "/" + e->d_name).c_str(), &st);
        n += S_ISDIR(st.st_mode);
    }
    ::closedir(d);
    return n;
}

long rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    while (in >> k) {
        if (k == "VmRSS:") {
            in >> v;
            return v;
        }
    }
    return 0;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("bench_file_tree_" + std::to_string(::getpid()));
    fill(root / "big", 100'000);
    fill(root / "small_tree" / "aaa", 10'000);
    fill(root / "top" / "aaa", 10'000);
    fill(root / "top" / "zzz", 90'000);

    volatile std::size_t sink = 0;
    const double bare = best_of(5, [&] { sink = sink + bare_loop((root / "big").string()); });
    const long before = rss_kb();
    files::FileTree big((root / "big").string());
    const double rebuild = best_of(5, [&] { files::rebuild_tree(big); });
    const long after = rss_kb();
    std::printf("rebuild_tree 100,000 entries: %.1f ms, bare readdir+stat %.1f ms, ratio %.2f (target 1.5)\n",
                rebuild * 1e3, bare * 1e3, rebuild / bare);
    std::printf("memory per row: %.0f bytes (resident growth over %zu rows)\n",
                static_cast<double>(after - before) * 1024.0 / static_cast<double>(big.rows.size()), big.rows.size());

    // Open "aaa" alone, and at the top of a tree whose open "zzz" holds 90,000 rows.
    auto open_close = [](files::FileTree& t) {
        return best_of(5, [&] {
            files::toggle_folder(t, 0, {});
            files::finish_tree_animation(t);
            files::toggle_folder(t, 0, {});
            files::finish_tree_animation(t);
        });
    };
    files::FileTree alone((root / "small_tree").string());
    files::rebuild_tree(alone);
    files::FileTree top((root / "top").string());
    top.expanded.insert((root / "top" / "zzz").string());
    files::rebuild_tree(top);
    const double t_alone = open_close(alone);
    const double t_top = open_close(top);
    std::printf("open+close a 10,000-entry folder: %.1f ms in a %zu-row tree, %.1f ms alone, ratio %.2f (target 1.1)\n",
                t_top * 1e3, top.rows.size(), t_alone * 1e3, t_top / t_alone);
    fs::remove_all(root);

    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator() && names.size() < 200'000; it.increment(ec))
        if (!ec) names.push_back(it->path().filename().string());
    if (names.empty()) names.push_back("main.cpp");
    constexpr std::size_t kCalls = 1'000'000;
    files::file_icon_for("warm.up");
    const double lower = best_of(3, [&] {
        for (std::size_t i = 0; i < kCalls; ++i) sink = sink + hive::shell::to_lower_full(names[i % names.size()]).size();
    });
    const double icons = best_of(3, [&] {
        for (std::size_t i = 0; i < kCalls; ++i) sink = sink + files::file_icon_for(names[i % names.size()]);
    });
    std::printf("file_icon_for x1,000,000 (%zu names under /usr): %.1f ms, to_lower_full alone %.1f ms, ratio %.2f (target 2)\n",
                names.size(), icons * 1e3, lower * 1e3, icons / lower);
    return 0;
}
