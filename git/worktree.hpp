#pragma once
// The repository's worktrees as git lists them (the main one first) with the number of changed
// paths in each; the counts run side by side, at most one git child per processor.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace git {

struct Worktree {
    std::filesystem::path path;
    std::string head;                   // empty for a bare repository
    std::optional<std::string> branch;  // "refs/heads/" removed; absent when detached or bare
    std::uint64_t changes = 0;          // 0 for bare and prunable ones and when unreadable
    bool detached = false;
    bool bare = false;
    bool locked = false;
    bool prunable = false;
    bool main = false;

    friend bool operator==(const Worktree&, const Worktree&) = default;
};

// "worktree list --porcelain -z", changes left at 0.
std::vector<Worktree> parse_worktrees(std::string_view text);
// Changed paths in "status --porcelain -z": a rename or copy counts once.
std::uint64_t count_changes(std::string_view text);

// `processors` 0 asks the system.
base::Result<std::vector<Worktree>> read_worktrees(const std::filesystem::path& top_level, unsigned processors = 0);

}  // namespace git
