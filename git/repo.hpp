#pragma once
// Where a project folder's repository keeps its working tree and its metadata.
#include <filesystem>
#include <optional>

namespace git {

struct RepoPaths {
    std::filesystem::path top_level;   // the working tree's top folder; every query runs here
    std::filesystem::path git_dir;     // this working tree's metadata (its HEAD and index)
    std::filesystem::path common_dir;  // metadata shared by all worktrees (refs, packed-refs)

    friend bool operator==(const RepoPaths&, const RepoPaths&) = default;
};

// The repository `folder` (or, when it is no folder, its parent) belongs to; none when it is not
// inside one or git cannot tell within 10 s (this runs on the UI thread while a project opens).
std::optional<RepoPaths> repo_paths(const std::filesystem::path& folder);

}  // namespace git
