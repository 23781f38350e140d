#pragma once
// Flies every brief of a folder, a few at a time, and once more each bee that made no commit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bees/flight.hpp"
#include "hive/bee.hpp"
#include "base/error.hpp"

namespace bees {

extern const std::string_view REFLY_NOTE;

struct SwarmResult {
    hive::Bee bee;
    std::uint64_t commits = 0;  // on the bee's branch since its base
};

// The *.md entries of a folder, in path order.
base::Result<std::vector<std::filesystem::path>> list_briefs(const std::filesystem::path& dir);

base::Result<std::vector<SwarmResult>> run_swarm(const std::filesystem::path& dir, std::uint64_t parallel,
                                                 std::optional<std::uint32_t> turns,
                                                 const std::filesystem::path& hive_dir);

// Flies with at most `parallel` at once; failures go to standard error. Sorted by bee name.
std::vector<SwarmResult> fly_pool(const std::vector<Flight>& flights, std::uint64_t parallel,
                                  const std::filesystem::path& hive_dir);

std::uint64_t count_commits(const hive::Bee& bee);

// The result table and, when some bee committed, the merge hint.
std::string swarm_table(const std::vector<SwarmResult>& results);

}  // namespace bees
