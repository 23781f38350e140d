#pragma once
// Ranking candidate texts (file paths, branch rows) against what the user types. The work is
// split into chunks scored on worker threads; a match inside the last path component counts
// double, long candidates pay a small penalty, and the hits come back in one total order, so the
// result never depends on the number of processors or on thread timing.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/fuzzy_score.hpp"

namespace git {

struct FuzzyHit {
    std::vector<std::uint64_t> positions;  // matched characters (scalar values), ascending
    std::uint64_t index = 0;               // into the candidate list
    std::int64_t score = 0;

    friend bool operator==(const FuzzyHit&, const FuzzyHit&) = default;
};

struct WorkerHit {
    std::int64_t score = 0;
    std::uint64_t index = 0;
};

inline constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// At most `limit` hits, best first. `processors` 0 asks the system.
std::vector<FuzzyHit> fuzzy_match(std::string_view pattern, std::span<const std::string> candidates,
                                  std::uint64_t limit, unsigned processors = 0);
std::vector<FuzzyHit> fuzzy_match(std::string_view pattern, std::span<const std::string_view> candidates,
                                  std::uint64_t limit, unsigned processors = 0);

// The hits of one chunk, in candidate order; indices are chunk × chunk_size + i.
std::vector<WorkerHit> match_chunk(const Pattern& pattern, std::span<const std::string> chunk,
                                   std::size_t chunk_number, std::size_t chunk_size);
std::vector<WorkerHit> match_chunk(const Pattern& pattern, std::span<const std::string_view> chunk,
                                   std::size_t chunk_number, std::size_t chunk_size);

// Characters up to and including the last "/" (0 without one). "\" does not count.
std::uint64_t file_name_start(std::string_view text);

}  // namespace git
