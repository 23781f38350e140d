#pragma once
// The small repository queries beside status and history: local and remote branches, stashes,
// the file list, the origin's URL, and switching to a branch (local, or remote with a tracking
// local branch made or reused).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "git/repo.hpp"

namespace git {

struct Branch {
    std::string name;  // "main", "feature/x", or a remote branch "origin/main"
    bool is_remote = false;
    bool is_head = false;
    std::optional<std::string> upstream;
    std::string author;
    std::int64_t time = 0;  // committer time, Unix seconds
    std::string subject;

    friend bool operator==(const Branch&, const Branch&) = default;
};

struct Stash {
    std::string selector;  // "stash@{0}"
    std::int64_t time = 0;
    std::string subject;

    friend bool operator==(const Stash&, const Stash&) = default;
};

std::vector<Branch> parse_branches(std::string_view text);
std::vector<Stash> parse_stashes(std::string_view text);
std::vector<std::string> parse_files(std::string_view text);

// Newest committer date first; symbolic refs (a remote's HEAD) and tags are never listed.
base::Result<std::vector<Branch>> read_branches(const RepoPaths& repo);
// Newest first.
base::Result<std::vector<Stash>> read_stashes(const RepoPaths& repo);
// Tracked and untracked, not ignored, each once, in git's order.
base::Result<std::vector<std::string>> read_files(const RepoPaths& repo);
// None when there is no origin or git cannot tell.
std::optional<std::string> origin_url(const RepoPaths& repo);
// Runs without a deadline: a checkout cut half-way would leave a half-switched tree. A refusal
// carries git's own message.
base::Result<> switch_branch(const RepoPaths& repo, const std::string& name, bool is_remote);

}  // namespace git
