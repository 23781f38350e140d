// The world library's two per-project costs: the mind fed 100,000 trace records against the
// shell summariser alone on the same records (target 1.3x), with its memory per 10,000 places;
// and the default ground's tile grid against the bare terrain class of every cell it reads
// (target 1.2x), with the decorations of the same rectangle reported.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.hpp"
#include "hive/shell.hpp"
#include "world/mind.hpp"
#include "world/terrain.hpp"

namespace {

using benchsupport::best_of_pair;
using benchsupport::seconds;

// The generator has a fixed seed, so each run builds the same records and both timed sides read
// one identical input.
std::vector<hive::Trace> records(std::size_t n) {
    std::mt19937 rng(20261227);
    std::vector<std::string> paths;
    const char* dirs[] = {"src", "src/core", "src/ui", "tests", "docs", "crates/a/src", "crates/b/src", "app/views"};
    // The running number in the file name keeps all 5,000 paths distinct, while i / 7 gives seven
    // consecutive files the same m number: files 0 to 6 get m0, though under randomly drawn
    // directories.
    for (int i = 0; i < 5000; ++i)
        paths.push_back(std::string("/home/u/proj/") + dirs[rng() % std::size(dirs)] + "/m" + std::to_string(i / 7) + "/file" +
                        std::to_string(i) + ".rs");
    const char* commands[] = {"git status && cargo test", "ls -la src", "grep -rn TODO src | head -20",
                              "cat src/main.rs", "npm run build", "cd app && make -j8"};
    const char* others[] = {"Grep", "Glob", "Task", "WebFetch", "TodoWrite", "mcp__github__search"};
    std::vector<hive::Trace> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        hive::Trace& t = out[i];
        t.at = 1'700'000'000'000 + i * 100;
        // One roll picks the kind of record: 0 to 3 Read, 4 and 5 Edit, 6 to 8 Bash, 9 another
        // tool, so roughly 40, 20, 30 and 10 percent.
        const unsigned roll = rng() % 10;
        if (roll < 6) {
            t.tool = roll < 4 ? "Read" : "Edit";
            // About 60,000 draws from 5,000 paths touch each path some 12 times, so repeat visits
            // far outnumber first ones.
            t.path = paths[rng() % paths.size()];
        } else if (roll < 9) {
            t.tool = "Bash";
            t.command = commands[rng() % std::size(commands)];
            t.cwd = std::filesystem::path("/home/u/proj");
        } else {
            // These records carry a tool name alone, with path, command and cwd left as
            // constructed.
            t.tool = others[rng() % std::size(others)];
        }
    }
    return out;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

}  // namespace

int main() {
    const std::filesystem::path root = "/home/u/proj";
    const std::vector<hive::Trace> traces = records(100'000);
    // sink collects results from the timed calls so that the optimiser cannot drop them as unused.
    std::size_t sink = 0, places = 0, heap = 0;
    const auto [ingest, summarize] = best_of_pair(
        9,
        [&] {
            const std::size_t before = heap_in_use();
            world::Mind mind;
            for (const hive::Trace& t : traces) world::ingest_activity(mind, t, root);
            // The second heap reading must come while mind is still alive; after the lambda
            // returns, its memory would already be released.
            heap = heap_in_use() - before;
            places = mind.places.size();
        },
        [&] {
            for (const hive::Trace& t : traces) sink += hive::summarize_tool_call(t).size();
        });
    std::printf("ingest_activity: 100,000 records %.1f ms, summarize_tool_call alone %.1f ms: %.2fx (target 1.3x)\n",
                ingest * 1e3, summarize * 1e3, ingest / summarize);
    // With 5,000 places and 4,000,000 bytes, for example, this prints 4 / 0.5 = 8 MB.
    std::printf("mind memory: %zu places, %.2f MB per 10,000 places (events, tools and links included)\n", places,
                static_cast<double>(heap) / 1e6 / (static_cast<double>(places) / 10'000.0));

    const world::World w = world::world_for_path("/home/u/proj");
    const world::CellRect ground{-24, -32, 80, 32};
    const auto [grid, kinds] = best_of_pair(
        15, [&] { sink += world::tile_grid(w, ground).size(); },
        [&] {
            // The rectangle grows by one cell on each side with both ends included: x from -25 to
            // 81 and y from -33 to 33, or 107 x 67 = 7,169 cells.
            for (std::int32_t y = ground.y0 - 1; y <= ground.y1 + 1; ++y)
                for (std::int32_t x = ground.x0 - 1; x <= ground.x1 + 1; ++x)
                    sink += static_cast<std::size_t>(world::tile_kind(w, x, y));
        });
    std::size_t decorations = 0;
    double scatter = 1e30;
    for (int i = 0; i < 15; ++i)
        scatter = std::min(scatter, seconds([&] { decorations = world::scatter_decorations(w, ground).size(); }));
    std::printf("tile_grid (-24,-32)..(80,32): %.2f ms, tile_kind of its widened rectangle alone %.2f ms: %.2fx (target 1.2x)\n",
                grid * 1e3, kinds * 1e3, grid / kinds);
    std::printf("scatter_decorations of the same rectangle: %.2f ms, %zu decorations\n", scatter * 1e3, decorations);
    // Reading sink here makes its value matter to the program's output.
    if (sink == 42) std::puts("");
}
