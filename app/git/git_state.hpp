#pragma once
// A project's git state: the status, the history with its graph rows, branches, stashes, people,
// worktrees and the file list, loaded in the background one load at a time and refreshed by the
// repository watcher, by activation of the project and by the file search's first request. The
// views read the fields on the UI thread and observe the entity; a load builds new shared lists
// and `apply_git_load` swaps the references, so a reader may keep the list it took.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/git/watch_loop.hpp"
#include "git/graph.hpp"
#include "git/people.hpp"
#include "git/refs.hpp"
#include "git/repo.hpp"
#include "git/status.hpp"
#include "git/worktree.hpp"
#include "platform/watcher.hpp"
#include "ui/app/app.hpp"

namespace git_ui {

template <class T>
using Shared = std::shared_ptr<const T>;

// What one load reads, copied when it starts.
struct GitLoadInput {
    std::filesystem::path folder;
    std::string prefix;
    std::optional<git::RepoPaths> repo;
    bool history = false;
    bool status = false;
    bool files = false;
    // Raised when the state is dropped: parts not started yet are not started.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

// One load's parts; each absent when not asked for or when its query failed.
struct GitLoad {
    std::optional<git::RepoStatus> status;
    Shared<std::vector<git::Commit>> commits;  // with `graph`: the history, both or neither
    Shared<std::vector<git::GraphRow>> graph;
    std::vector<std::string> skipped_refs;  // with `commits`: branches the history left out
    std::uint64_t history_total = 0;  // the history's commits when `commits` is cut at the cap
    Shared<std::vector<git::Branch>> branches;
    Shared<std::vector<git::Stash>> stashes;
    Shared<git::People> people;
    std::optional<std::vector<git::Worktree>> worktrees;
    Shared<std::vector<std::string>> files;
};

using GitLoader = std::function<GitLoad(const GitLoadInput&)>;

struct GitState {
    GitState() = default;
    GitState(GitState&&) noexcept = default;
    GitState& operator=(GitState&&) noexcept = default;
    ~GitState();

    std::filesystem::path folder;
    std::string prefix;  // the folder below the top level, "/"-separated with a trailing "/"; or empty
    std::optional<git::RepoPaths> repo;
    std::optional<platform::Watcher> watcher;
    WatchLoop watch_task;
    std::optional<RefreshChannel::Sender> refresh_sender;

    git::RepoStatus status;
    std::uint64_t status_generation = 0;
    Shared<std::vector<git::Commit>> commits = std::make_shared<const std::vector<git::Commit>>();
    Shared<std::vector<git::GraphRow>> graph = std::make_shared<const std::vector<git::GraphRow>>();
    std::vector<std::string> skipped_refs;  // branches git refuses, named above the history
    std::uint64_t history_total = 0;  // every commit of the history, of which `commits` holds the newest
    Shared<std::vector<git::Branch>> branches = std::make_shared<const std::vector<git::Branch>>();
    Shared<std::vector<git::Stash>> stashes = std::make_shared<const std::vector<git::Stash>>();
    Shared<git::People> people = std::make_shared<const git::People>();
    std::vector<git::Worktree> worktrees;
    Shared<std::vector<std::string>> files = std::make_shared<const std::vector<std::string>>();

    bool pending_history = false;
    bool pending_status = false;
    bool files_wanted = false;
    bool loaded = false;
    bool loading = false;

    GitLoader loader;  // load_git_state unless a test holds loads open
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// Asks for a load; one runs at a time, and requests during it wait as the pending pair.
void refresh_git_state(GitState& state, bool history, bool status, ui::Context<GitState>& cx);
// On the UI thread, inside an update of the entity: swaps in the parts present.
void apply_git_load(GitState& state, GitLoad load, ui::Context<GitState>& cx);

GitLoad load_git_state(const GitLoadInput& input);
GitLoad load_repo_parts(const GitLoadInput& input);

// The files of a folder that is no repository, relative to it, "/"-separated: dot names and the
// ignore list skipped, each real folder walked once (links to folders are followed), sorted by
// bytes; at 50,000 files the walk stops and the list stays in walk order.
inline constexpr std::size_t kWalkCap = 50'000;
std::vector<std::string> walk_folder_files(const std::filesystem::path& folder);

// The current branch's name, the newest commit's short hash when detached, or "detached";
// none without a repository.
std::optional<std::string> branch_label(const GitState& state);

// The project folder below the repository's top level ("packages/web/"), compared by real paths
// so a folder opened through a link still finds its place; empty at the top level or outside.
std::string repo_prefix(const std::filesystem::path& folder, const std::optional<git::RepoPaths>& repo);

// The state of a project folder: its repository, watcher and watcher loop, with the first load
// (history and status) running.
ui::Entity<GitState> create_git_state(ui::App& app, std::filesystem::path folder, GitLoader loader = {});

// History and status, each time the project becomes the active one.
void refresh_on_activate(ui::App& app, const ui::Entity<GitState>& state);

// The current file list; the first call switches its loading on (the list comes with the next
// load that reads the status).
Shared<std::vector<std::string>> request_file_list(ui::App& app, const ui::Entity<GitState>& state);

}  // namespace git_ui
