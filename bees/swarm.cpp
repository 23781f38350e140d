/*
 * Flies a folder of briefs through a bounded pool of threads, then gives a second flight to each
 * bee that landed without a commit. run_swarm drives this: list_briefs yields the paths, fly_pool
 * returns the results sorted by bee name, and count_commits decides which bees go again. A second
 * result takes the place of the first under the same name, so the order still holds. Worker
 * threads share a queue index and a result vector, each behind its own mutex. swarm_table turns
 * the final results into text.
 */
#include "bees/swarm.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "hive/config.hpp"
#include "base/json.hpp"

namespace bees {

namespace fs = std::filesystem;
using base::Result;

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this source file.
const std::string_view REFLY_NOTE =
    "Your previous run stopped before it committed. Your half-finished work is in this worktree. Run `git status` "
    "first, then finish the task below and commit.";

namespace {

// The match is exact: `a.md` passes, while `a.MD`, `a.md.txt` and a bare `.md` (dot at index 0, so
// no name before it) do not.
bool is_brief(const std::string& file) {
    std::size_t dot = file.rfind('.');
    return dot != std::string::npos && dot != 0 && file.compare(dot + 1, std::string::npos, "md") == 0;
}

void by_name(std::vector<SwarmResult>& results) {
    std::sort(results.begin(), results.end(),
              [](const SwarmResult& a, const SwarmResult& b) { return a.bee.meta.name < b.bee.meta.name; });
}

}  // namespace

Result<std::vector<fs::path>> list_briefs(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        base::Error e = base::os_error(ec.value());
        e.with_context(fmt::format("cannot read brief directory {}", base::utf8_lossy(dir.native())));
        return std::unexpected(e);
    }
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (is_brief(it->path().filename().native())) out.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting makes the flights start in the same order
    // on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// Counts what the branch reaches and its base does not. The whole output must be digits: `12`
// gives 12, `12x` gives 0. A failed git call or empty output also gives 0, which run_swarm takes
// as no commit.
std::uint64_t count_commits(const hive::Bee& bee) {
    auto out = bee_git(bee.meta.repo, {"rev-list", "--count", fmt::format("{}..{}", bee.meta.base, bee.meta.branch)});
    if (!out || out->empty()) return 0;
    std::uint64_t n = 0;
    auto [end, err] = std::from_chars(out->data(), out->data() + out->size(), n);
    if (err != std::errc() || end != out->data() + out->size()) return 0;
    return n;
}

std::vector<SwarmResult> fly_pool(const std::vector<Flight>& flights, std::uint64_t parallel, const fs::path& hive_dir) {
    std::vector<SwarmResult> results;
    // Clamped to 1..flights.size(): parallel 0 with 3 flights gives 1 worker, 8 gives 3. With no
    // flights it is 0, so no thread starts and the result is empty.
    const std::size_t workers = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(parallel, 1), flights.size()));
    std::mutex queue_lock, results_lock;
    std::size_t next = 0;
    auto work = [&] {
        while (true) {
            const Flight* flight = nullptr;
            {
                std::lock_guard g(queue_lock);
                if (next == flights.size()) return;
                // The lock covers only taking the index, so flights overlap. The pointer stays
                // valid because nobody changes the vector while the workers run.
                flight = &flights[next++];
            }
            auto bee = fly_bee(*flight, hive_dir);
            if (!bee) {
                // One write per line keeps messages of different workers from mixing. A failed
                // flight adds no result, so run_swarm does not fly it again.
                std::string line = fmt::format("{}: {}\n", flight->name, bee.error().to_string());
                std::fwrite(line.data(), 1, line.size(), stderr);
                continue;
            }
            SwarmResult r{std::move(*bee), 0};
            // Runs git before taking the results lock, so other workers need not wait for it.
            r.commits = count_commits(r.bee);
            std::lock_guard g(results_lock);
            results.push_back(std::move(r));
        }
    };
    // Declared after the locks and the results, so the threads are joined before those are
    // destroyed, even when starting one of them throws.
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(work);
    pool.clear();  // joins
    by_name(results);
    return results;
}

Result<std::vector<SwarmResult>> run_swarm(const fs::path& dir, std::uint64_t parallel,
                                           std::optional<std::uint32_t> turns, const fs::path& hive_dir) {
    auto briefs = NB_TRY(list_briefs(dir));
    if (briefs.empty()) return base::fail("no .md briefs in {}", base::utf8_lossy(dir.native()));
    const hive::Config config = NB_TRY(hive::read_config());
    const hive::Provider* provider = config.find(config.active);
    if (!provider) return base::fail("no active provider in config.json");
    // Starts the gateway once, before any bee, when the provider needs it; each flight leases its own.
    NB_TRY(bee_endpoint(*provider));

    std::vector<Flight> flights;
    for (const auto& path : briefs) {
        Flight f;
        f.name = base::utf8_lossy(path.stem().native());
        f.brief = path;
        f.turns = turns;
        flights.push_back(std::move(f));
    }
    std::vector<SwarmResult> results = fly_pool(flights, parallel, hive_dir);

    std::vector<Flight> again;
    for (const auto& r : results) {
        if (r.commits != 0) continue;
        for (const auto& f : flights) {
            if (f.name != r.bee.meta.name) continue;
            // The copy keeps the brief and the turn limit; only the note differs from the first
            // flight.
            Flight refly = f;
            refly.note = std::string(REFLY_NOTE);
            again.push_back(std::move(refly));
            break;
        }
    }
    if (!again.empty()) {
        std::string line = fmt::format("re-flying {} bee(s) without a commit\n", again.size());
        std::fwrite(line.data(), 1, line.size(), stderr);
        for (auto& second : fly_pool(again, parallel, hive_dir)) {
            // Matching starts from the second flight's results, so a bee whose second flight
            // failed keeps its first result.
            for (auto& r : results) {
                if (r.bee.meta.name == second.bee.meta.name) {
                    r = std::move(second);
                    break;
                }
            }
        }
    }
    return results;
}

std::string swarm_table(const std::vector<SwarmResult>& results) {
    std::string out = fmt::format("{:<24} {:<9} {:>6} {:>6} {:>8}\n", "bee", "status", "turns", "secs", "commits");
    std::string merge;
    for (const auto& r : results) {
        out += fmt::format("{:<24} {:<9} {:>6} {:>6} {:>8}\n", r.bee.meta.name, hive::state_word(r.bee.state),
                           r.bee.turns, flight_secs(r.bee.meta), r.commits);
        // With a at 2 commits, b at 0 and c at 1, the hint names `a c`.
        if (r.commits != 0) merge += (merge.empty() ? "" : " ") + r.bee.meta.name;
    }
    if (!merge.empty()) out += fmt::format("\nmerge with: bees merge {}\n", merge);
    return out;
}

}  // namespace bees
