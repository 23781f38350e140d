#pragma once
// The history of the local branches and HEAD, newest first in topological order, and its layout
// on lane rails: each commit gets a lane and the line segments entering and leaving its row.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace git {

struct Commit {
    std::string hash;
    std::string short_hash;
    std::vector<std::string> parents;  // first parent first; empty for a root commit
    std::string author;
    std::int64_t time = 0;  // committer time, Unix seconds
    std::string subject;
    std::vector<std::string> refs;  // "HEAD -> main", "origin/main", "tag: v1", …

    friend bool operator==(const Commit&, const Commit&) = default;
};

struct GraphEdge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint8_t colour = 0;  // 0–7

    friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

struct GraphRow {
    std::vector<GraphEdge> edges_in;   // from the top of the row, one per lane occupied before it
    std::vector<GraphEdge> edges_out;  // further parents first, then the lanes going on straight
    std::uint32_t column = 0;
    std::uint8_t colour = 0;
    std::uint32_t width = 0;  // one more than the largest lane the row touches

    friend bool operator==(const GraphRow&, const GraphRow&) = default;
};

// Records of the log format below, in order; malformed ones are skipped.
std::vector<Commit> parse_commits(std::string_view text);

// The newest `n` commits of all local branches and HEAD. An unborn branch gives an empty list;
// a log that fails while HEAD resolves gives git's error. A branch whose name git refuses (a
// loose ref file named with a control character) is left out and named in `skipped`, as git
// shows it, so one such file does not cost the whole history.
base::Result<std::vector<Commit>> read_commits(const std::filesystem::path& top_level, std::size_t n,
                                               std::vector<std::string>* skipped = nullptr);
// How many commits read_commits gives without a limit (0 on an unborn branch); an error where
// "--branches" fails (a ref git refuses), so no count is shown rather than a wrong one.
base::Result<std::uint64_t> count_commits(const std::filesystem::path& top_level);

// One row per commit. Each row costs time in proportion to the lanes it lists.
std::vector<GraphRow> graph_rows(std::span<const Commit> commits);

}  // namespace git
