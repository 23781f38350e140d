#pragma once
// The working-tree status: every changed, untracked and conflicted path split into its staged
// and unstaged side with their line counts, and the branch header. One `git status` run and two
// numstat runs go side by side; untracked files are counted from disk, safely and bounded. A
// folder that holds nothing tracked is one untracked entry, as `git status` shows it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace git {

enum class StatusKind : std::uint8_t {
    modified = 0,
    added = 1,  // a copy counts as added
    deleted = 2,
    renamed = 3,
    untracked = 4,
    conflicted = 5,
    type_changed = 6,
};

struct StatusEntry {
    std::string path;                      // relative to the top level, "/" separators, git's bytes
                                           // (not always UTF-8: shown through `git_text`)
    std::optional<std::string> orig_path;  // before a rename or copy, on that side only
    std::uint32_t added = 0;
    std::uint32_t deleted = 0;
    bool staged = false;
    StatusKind kind = StatusKind::modified;

    friend bool operator==(const StatusEntry&, const StatusEntry&) = default;
};

// An untracked folder: git names it with a final "/" (a whole new folder, or another repository's
// checkout inside this one).
inline bool untracked_folder(const StatusEntry& e) { return e.kind == StatusKind::untracked && e.path.ends_with('/'); }

struct RepoStatus {
    std::vector<StatusEntry> entries;  // by path as bytes; the staged side of a path first
    std::optional<std::string> branch_head;  // absent when detached
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;

    friend bool operator==(const RepoStatus&, const RepoStatus&) = default;
};

struct NumstatRecord {
    std::string path;  // the new path of a rename or copy
    std::optional<std::string> orig_path;
    std::uint32_t added = 0;  // 0 and 0 for a binary file
    std::uint32_t deleted = 0;

    friend bool operator==(const NumstatRecord&, const NumstatRecord&) = default;
};

using CountMap = std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>>;

// git's "--numstat -z" listing, in order. Never fails; malformed records are skipped.
std::vector<NumstatRecord> parse_numstat(std::string_view text);
// Path → (added, deleted); a later record of the same path wins.
CountMap count_map(const std::vector<NumstatRecord>& records);

// Entries (in git's order) and branch header of "status --porcelain=v2 --branch -z".
RepoStatus parse_status(std::string_view text);

// Sorts the entries and fills their counts: untracked files (the first 1000 in path order)
// counted under `top_level`, untracked folders at 0, every other entry from the map of its side.
void merge_counts(RepoStatus& status, const CountMap& staged, const CountMap& unstaged,
                  const std::filesystem::path& top_level);

// Lines of an untracked file: 0 for anything but a regular file of at most 1 MiB without a NUL;
// a symbolic link counts its target text, as git records it. Never blocks on a FIFO or device.
std::uint32_t untracked_line_count(const std::filesystem::path& file);

// Runs git's numstat with `args` and maps its counts; a failed run gives an empty map.
CountMap numstat_counts(const std::filesystem::path& folder, const std::vector<std::string>& args);
CountMap staged_counts(const std::filesystem::path& folder);
CountMap unstaged_counts(const std::filesystem::path& folder);

base::Result<RepoStatus> read_status(const std::filesystem::path& top_level);

}  // namespace git
