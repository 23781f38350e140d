#pragma once
// Landing or discarding bee branches in the repository that holds the current directory.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace bees {

// Merges each bee's branch with a merge commit, then removes its worktree and branch. A
// worktree that still holds uncommitted changes is kept, and the output says so.
base::Result<> merge_bees(const std::vector<std::string>& names);

// Removes each bee's worktree (changes and all) and branch, unmerged.
base::Result<> drop_bees(const std::vector<std::string>& names);

// Removes the worktree (forced, or only when clean) and then the branch. Returns false when a
// clean-only removal kept the worktree because of uncommitted changes.
base::Result<bool> remove_bee(const std::filesystem::path& root, std::string_view name, bool force = true);

}  // namespace bees
