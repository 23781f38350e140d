// The file tree's removals: remove_tree of a 100,000-entry folder tree against `rm -rf` of an
// identical copy in the same run (target 1.3x), and move_to_trash of a 1 GiB file against that
// of a 1 KiB file (target 1.2x: a move, never a copy). Runs in a temporary folder, with the
// trash under a data folder of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 100 folders of 10 folders of 99 files, plus the folders: 100,000 entries with the top.
void fill(const fs::path& top) {
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 10; ++b) {
            const fs::path d = top / std::to_string(a) / std::to_string(b);
            fs::create_directories(d);
            for (int f = 0; f < 99; ++f) {
                const int fd = ::open((d / ("f" + std::to_string(f))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
}

template <class F>
double timed(F fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/nb-bench-tree-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    bool ok = true;

    fill(dir / "ours");
    fill(dir / "theirs");
    ::sync();
    const double ours = timed([&] {
        if (!platform::remove_tree((dir / "ours").string())) std::fprintf(stderr, "remove_tree failed\n");
    });
    const double theirs = timed([&] { (void)platform::run(platform::Command{"rm", {"-rf", (dir / "theirs").string()}}); });
    std::printf("bench_tree_commands: remove_tree of 100,000 entries %.0f ms, rm -rf %.0f ms: %.2fx (target 1.3x)\n", ours * 1e3,
                theirs * 1e3, ours / theirs);
    ok = ok && ours / theirs <= 1.3;

    {
        std::ofstream(dir / "small") << std::string(1024, 's');
        const int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string chunk(1 << 20, 'b');
        for (int i = 0; i < 1024 && fd >= 0; ++i)
            if (::write(fd, chunk.data(), chunk.size()) < 0) break;
        if (fd >= 0) ::close(fd);
    }
    ::sync();  // the new file's bytes on disk first: the trash's own cost is measured, not their writeback
    std::ofstream(dir / "warm") << "w";
    (void)platform::move_to_trash((dir / "warm").string());  // the trash folders exist from here on
    // Best of five each: the file goes to the trash and is moved back between runs.
    auto best_trash = [&](const char* name) {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            best = std::min(best, timed([&] { (void)platform::move_to_trash((dir / name).string()); }));
            fs::rename(dir / "data" / "Trash" / "files" / name, dir / name);
            fs::remove(dir / "data" / "Trash" / "info" / (std::string(name) + ".trashinfo"));
        }
        return best;
    };
    const double small = best_trash("small");
    const double big = best_trash("big");
    std::printf("bench_tree_commands: move_to_trash of 1 GiB %.3f ms, of 1 KiB %.3f ms: %.2fx (target 1.2x)\n", big * 1e3, small * 1e3,
                big / small);
    ok = ok && big / small <= 1.2;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
