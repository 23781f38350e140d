#pragma once
// Where a project folder's repository keeps its working tree and its metadata, and the watcher
// that turns changes in it into refresh requests: a change of the metadata that names commits
// (HEAD, index, refs, packed-refs, worktrees) asks for the history and the status, any other
// change in the working tree for the status alone; build output and dependency folders (the
// ignore list) and git's own bookkeeping (objects, logs, lock files) ask for nothing.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/watcher.hpp"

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

// Folder names whose contents never ask for a refresh, compared whole with one path component.
inline constexpr std::array<std::string_view, 7> kIgnoredNames = {"dist",        "target",      ".build",      ".gradle",
                                                                   ".DS_Store",   "DerivedData", "node_modules"};

// HEAD and index of `git_dir`, refs, packed-refs and worktrees of `common_dir`, in this order:
// all five, and those of them that exist now.
std::vector<std::filesystem::path> metadata_candidates(const RepoPaths& paths);
std::vector<std::filesystem::path> watch_paths(const RepoPaths& paths);

// What a change asks for; `history` comes with `status` always.
struct RefreshPair {
    bool history = false;
    bool status = false;

    RefreshPair& operator|=(RefreshPair o) {
        history = history || o.history;
        status = status || o.status;
        return *this;
    }
    friend bool operator==(const RefreshPair&, const RefreshPair&) = default;
};

// Where refresh requests go (a channel's sender); called on the watcher's thread.
using RefreshSink = std::function<void(RefreshPair)>;

// What the watcher's callback knows, fixed at set-up.
struct WatchScope {
    std::filesystem::path git_dir;
    std::filesystem::path common_dir;
    std::filesystem::path top_level;
    // All five candidates, existing or not: a later `git pack-refs` or a first `git worktree add`
    // makes one that counts.
    std::vector<std::filesystem::path> metadata;
    RefreshSink send;
};

WatchScope make_watch_scope(const RepoPaths& paths, RefreshSink send);

// Sends one pair for an event that asks for anything (lost events ask for everything); errors
// and events of ignored paths only send nothing.
void classify_fs_event(const WatchScope& scope, const platform::WatchResult& result);

// Watches the working tree (without ignored folders and, inside its metadata folder, only refs
// and worktrees) and, for a linked worktree, its metadata outside it. None when the watcher
// cannot be made or the top level cannot be watched.
std::optional<platform::Watcher> watch_repository(const RepoPaths& paths, RefreshSink send);

// Whether `path` is `folder` or lies below it, component by component.
bool path_under(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace git
