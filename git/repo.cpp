/*
 * Asks git where a folder's repository lives and turns file changes there into refresh pairs.
 * repo_paths gives the three absolute paths the other functions take. watch_repository packs them
 * with the sink into one WatchScope, which the watcher's callback holds and reads for as long as
 * it lives, and registers the folders to watch. An event then runs through classify_fs_event,
 * which sends at most one pair. Both descend and classify_fs_event ask about metadata folders
 * before ignored names, and the two must keep agreeing, or changes in a watched folder are
 * dropped.
 */
#include "git/repo.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "git/runner.hpp"

namespace git {

namespace fs = std::filesystem;

namespace {

bool ignored(std::string_view name) {
    return std::find(kIgnoredNames.begin(), kIgnoredNames.end(), name) != kIgnoredNames.end();
}

// The components of a path, without the empty one a trailing "/" leaves.
std::vector<fs::path> parts(const fs::path& p) {
    std::vector<fs::path> out(p.begin(), p.end());
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

}  // namespace

// Compares names, not characters: "/w/repo2" is not under "/w/repo", though the string begins with
// it. Nothing is looked up on disk, so links and ".." stay as spelled, and an empty `folder`
// contains every path.
bool path_under(const fs::path& path, const fs::path& folder) {
    auto p = parts(path);
    auto f = parts(folder);
    // Needed before std::equal, which reads as many components from `p` as `f` has.
    if (f.size() > p.size()) return false;
    return std::equal(f.begin(), f.end(), p.begin(),
                      [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); });
}

std::optional<RepoPaths> repo_paths(const fs::path& folder) {
    std::error_code ec;
    fs::path where = folder;
    // A file and a missing path both go to the parent; a bare name without a parent, or the root,
    // whose parent is itself, gives none.
    if (!fs::is_directory(folder, ec)) {
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        where = folder.parent_path();
    }
    GitLimits limits;
    limits.deadline = std::chrono::seconds(10);
    // The order of the options is the order of the printed lines, and so of the fields filled at
    // the end.
    auto out = run_git(where, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"},
                       limits);
    if (!out) return std::nullopt;
    std::string text = git_text(std::move(*out));
    // Exactly three lines: a folder name holding a newline would otherwise shift them and name
    // some other folder.
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;
        std::string_view line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        rest.remove_prefix(nl + 1);
    }
    if (lines.size() != 3) return std::nullopt;
    for (const auto& l : lines)
        if (l.empty() || !fs::path(l).is_absolute()) return std::nullopt;
    return RepoPaths{lines[0], lines[1], lines[2]};
}

std::vector<fs::path> metadata_candidates(const RepoPaths& paths) {
    return {paths.git_dir / "HEAD", paths.git_dir / "index", paths.common_dir / "refs", paths.common_dir / "packed-refs",
            paths.common_dir / "worktrees"};
}

std::vector<fs::path> watch_paths(const RepoPaths& paths) {
    std::vector<fs::path> out;
    for (auto& c : metadata_candidates(paths)) {
        std::error_code ec;
        if (fs::exists(c, ec)) out.push_back(std::move(c));
    }
    return out;
}

WatchScope make_watch_scope(const RepoPaths& paths, RefreshSink send) {
    return WatchScope{paths.git_dir, paths.common_dir, paths.top_level, metadata_candidates(paths), std::move(send)};
}

void classify_fs_event(const WatchScope& scope, const platform::WatchResult& result) {
    if (!result) return;
    RefreshPair pair;
    if (result->rescan) pair = {true, true};
    for (const fs::path& p : result->paths) {
        if (pair.history) break;
        if (path_under(p, scope.git_dir) || path_under(p, scope.common_dir)) {
            // A candidate counts with what lies below it: "refs/heads/main" is under "refs", while
            // "index.lock" is another component than "index" and asks for nothing.
            if (std::any_of(scope.metadata.begin(), scope.metadata.end(), [&](const fs::path& m) { return path_under(p, m); }))
                pair = {true, true};
            continue;
        }
        auto all = parts(p);
        auto below = all.begin();
        // Names above the top level do not count: with the project in "/w/dist/app", the path
        // "/w/dist/app/src/a.c" is tested as "src" and "a.c" only.
        if (path_under(p, scope.top_level)) below += static_cast<std::ptrdiff_t>(parts(scope.top_level).size());
        bool skip = std::any_of(below, all.end(), [](const fs::path& c) { return ignored(c.native()); });
        if (!skip) pair.status = true;
    }
    if ((pair.history || pair.status) && scope.send) scope.send(pair);
}

std::optional<platform::Watcher> watch_repository(const RepoPaths& paths, RefreshSink send) {
    auto scope = std::make_shared<const WatchScope>(make_watch_scope(paths, std::move(send)));
    platform::WatcherOptions options;
    options.thread_name = "git watcher";
    auto watcher = platform::Watcher::create([scope](const platform::WatchResult& r) { classify_fs_event(*scope, r); },
                                             std::move(options));
    if (!watcher) return std::nullopt;

    // Metadata folders inside the tree: only refs and worktrees are entered, so objects and logs
    // take no watches. Ignored names count only outside them (a branch may be called "dist").
    std::vector<fs::path> meta;
    for (const fs::path* m : {&paths.git_dir, &paths.common_dir})
        if (path_under(*m, paths.top_level)) meta.push_back(*m);
    // With ".git" in `meta`, the folders ".git" and ".git/refs/heads/dist" are entered,
    // ".git/objects" and "src/dist" are not.
    auto descend = [meta](const fs::path& folder) {
        for (const fs::path& m : meta) {
            if (folder.parent_path() == m) {
                auto name = folder.filename().native();
                return name == "refs" || name == "worktrees";
            }
            if (path_under(folder, m)) return true;
        }
        return !ignored(folder.filename().native());
    };
    std::error_code ec;
    if (!fs::is_directory(paths.top_level, ec)) return std::nullopt;
    if (!watcher->watch(paths.top_level, true, descend)) return std::nullopt;

    // A linked worktree keeps its metadata elsewhere. HEAD, index and packed-refs are watched by
    // name in their folders (git replaces them by rename); refs and worktrees whole, and by name
    // while they do not exist.
    for (const fs::path& m : scope->metadata) {
        // The recursive watch above covers these already.
        if (path_under(m, paths.top_level)) continue;
        auto name = m.filename().native();
        bool folder = name == "refs" || name == "worktrees";
        (void)watcher->watch(m, folder);
    }
    return std::move(*watcher);
}

}  // namespace git
