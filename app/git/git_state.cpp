/*
 * Loads a project's git data off the UI thread and folds the results back into its GitState.
 * refresh_git_state merges requests into the pending pair and hands a copied input to the loader
 * on a background thread. The repository loader spreads its queries over threads, and a part that
 * fails stays absent. apply_git_load then swaps in the parts that came, clears `loading` and asks
 * again, so requests made during a load are served by one further load. Dropping the state raises
 * the shared cancel flag, which the loader checks before it starts another part.
 */
#include "app/git/git_state.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "app/shell/texts.hpp"
#include "git/runner.hpp"

namespace git_ui {

namespace fs = std::filesystem;

namespace {

// The same number tells whether the list was cut, so a history of exactly 1000 commits costs the
// extra count query too.
constexpr std::size_t kHistoryLength = 1000;

constexpr shell::TextRecord kDetached{"detached", "游离", "デタッチ"};

// Compares one name, not a path, and applies to files and folders alike; a skipped folder hides
// everything below it.
bool skipped_name(std::string_view name) {
    return name.starts_with('.') ||
           std::find(git::kIgnoredNames.begin(), git::kIgnoredNames.end(), name) != git::kIgnoredNames.end();
}

// One part of a load on a thread of its own; when no thread can be started it runs here. A part
// that throws is absent.
class Part {
public:
    // The filter drivers are read here, on the thread that builds the part, and set again in run()
    // on the new one. The thread starts in the body, once the members it reads are built.
    template <class F>
    Part(std::shared_ptr<const std::atomic<bool>> cancelled, F fn)
        : cancelled_(std::move(cancelled)), drivers_(git::FilterScope::current()), fn_(std::move(fn)) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // thread_ stays empty in this case, so the later join() does nothing.
            run();
        }
    }
    // The thread holds `this`, so a part must stay where it was built. Deleting the copy also
    // rules out the move, which is why load_repo_parts emplaces each part into its optional.
    Part(const Part&) = delete;
    ~Part() { join(); }
    // May be called twice, by the loader and then by the destructor. Destroying a std::thread that
    // is still joinable would end the process.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        git::CancelScope scope(cancelled_);  // the git children stop when the state goes
        git::FilterScope filters(drivers_);
        // An exception that left the thread's function would end the process too.
        try {
            fn_();
        } catch (...) {
        }
    }
    std::shared_ptr<const std::atomic<bool>> cancelled_;
    std::shared_ptr<const git::FilterDrivers> drivers_;
    std::function<void()> fn_;
    std::thread thread_;
};

// A failed query becomes null, which apply_git_load skips, so the list from the earlier load stays
// on show.
template <class T>
Shared<T> share(base::Result<T> r) {
    if (!r) return nullptr;
    return std::make_shared<const T>(std::move(*r));
}

}  // namespace

// A state that was moved from has a null flag, so moving it does not cancel the loads of the one
// that took over.
GitState::~GitState() {
    if (cancelled) cancelled->store(true);
}

// Needs `in.repo` set. Each part writes fields of `out` that no other part touches, so no lock is
// needed until the joins. `out` is declared before the parts and so outlives their threads even
// when an exception unwinds.
GitLoad load_repo_parts(const GitLoadInput& in) {
    GitLoad out;
    const git::RepoPaths& repo = *in.repo;
    auto stopped = [&] { return in.cancelled && in.cancelled->load(); };
    std::optional<git::FilterScope> filters;  // one listing of the filter drivers for every part
    // Must come before the first part, since each copies the current drivers as it is built.
    if (!stopped()) filters.emplace(repo.top_level);
    std::optional<Part> history, branches, people, worktrees, files;
    if (in.history && !stopped()) {
        history.emplace(in.cancelled, [&] {
            auto commits = git::read_commits(repo.top_level, kHistoryLength, &out.skipped_refs);
            if (!commits) return;
            // The rows are computed from the commits, so this comes before the list is moved out
            // below.
            auto rows = git::graph_rows(*commits);
            out.graph = std::make_shared<const std::vector<git::GraphRow>>(std::move(rows));
            // A list cut at the cap says how much it left out.
            if (commits->size() >= kHistoryLength)
                if (auto total = git::count_commits(repo.top_level)) out.history_total = *total;
            out.commits = std::make_shared<const std::vector<git::Commit>>(std::move(*commits));
        });
        branches.emplace(in.cancelled, [&] { out.branches = share(git::read_branches(repo)); });
        people.emplace(in.cancelled, [&] { out.people = std::make_shared<const git::People>(git::read_people(repo.top_level)); });
    }
    // Worktrees hang on no request flag: every load of a repository reads them.
    if (!stopped()) {
        worktrees.emplace(in.cancelled, [&] {
            if (auto w = git::read_worktrees(repo.top_level)) out.worktrees = std::move(*w);
        });
    }
    if (in.files && !stopped()) {
        files.emplace(in.cancelled, [&] {
            auto all = git::read_files(repo);
            if (!all) return;
            std::vector<std::string> kept;
            if (in.prefix.empty()) {
                kept = std::move(*all);
            } else {
                // With the prefix "packages/web/", "packages/web/src/a.ts" is kept as "src/a.ts"
                // and "packages/api/b.ts" is dropped.
                for (auto& f : *all)
                    if (f.starts_with(in.prefix)) kept.push_back(f.substr(in.prefix.size()));
            }
            out.files = std::make_shared<const std::vector<std::string>>(std::move(kept));
        });
    }
    // Status and stashes run on the calling thread, beside the parts, so it needs a cancel scope
    // of its own.
    git::CancelScope scope(in.cancelled);
    if (in.status && !stopped()) {
        try {
            if (auto s = git::read_status(repo.top_level)) out.status = std::move(*s);
        } catch (...) {
        }
    }
    if (in.history && !stopped()) {
        try {
            out.stashes = share(git::read_stashes(repo));
        } catch (...) {
        }
    }
    // The threads write to `out` by reference. Their destructors would join too late, after the
    // return value has been made.
    for (auto* p : {&history, &branches, &people, &worktrees, &files})
        if (*p) (*p)->join();
    return out;
}

GitLoad load_git_state(const GitLoadInput& in) {
    if (in.repo) return load_repo_parts(in);
    GitLoad out;
    if (in.files) out.files = std::make_shared<const std::vector<std::string>>(walk_folder_files(in.folder));
    return out;
}

// Goes depth first with a stack of its own instead of recursion. A root that is no folder gives an
// empty list, and a subfolder that cannot be opened is passed over.
std::vector<std::string> walk_folder_files(const fs::path& folder) {
    std::vector<std::string> out;
    // Each real folder once: a link to "." or ".." would list the same files again and again, and
    // a link to "/" the whole disk.
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    seen.insert({st.st_dev, st.st_ino});
    std::vector<std::pair<std::string, std::string>> stack{{folder.string(), ""}};  // (path, relative)
    while (!stack.empty()) {
        auto [path, rel] = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::opendir(path.c_str());
        if (!dir) continue;
        while (const dirent* e = ::readdir(dir)) {
            std::string name = git::git_text(e->d_name);
            if (name == "." || name == ".." || skipped_name(name)) continue;
            // The path for the system calls keeps the raw bytes of the name, while the relative
            // path uses what git_text made of them.
            std::string child = path + "/" + e->d_name;
            std::string child_rel = rel.empty() ? name : rel + "/" + name;
            struct stat cs;
            // stat follows links, so a link to a folder is walked. A broken link fails here and is
            // listed as a file.
            if (::stat(child.c_str(), &cs) == 0 && S_ISDIR(cs.st_mode)) {
                // A folder met a second time is neither walked nor listed.
                if (seen.insert({cs.st_dev, cs.st_ino}).second) stack.emplace_back(std::move(child), std::move(child_rel));
                continue;
            }
            out.push_back(std::move(child_rel));
            if (out.size() >= kWalkCap) {
                ::closedir(dir);
                return out;
            }
        }
        ::closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// If history and status are asked for separately during a load, both flags wait and one load
// serves them together.
void refresh_git_state(GitState& state, bool history, bool status, ui::Context<GitState>& cx) {
    state.pending_history = state.pending_history || history;
    state.pending_status = state.pending_status || status;
    if (state.loading || (!state.pending_history && !state.pending_status)) return;
    GitLoadInput in;
    in.folder = state.folder;
    in.prefix = state.prefix;
    in.repo = state.repo;
    // Taking the flags clears them, so whatever is set from now on belongs to the next load.
    in.history = std::exchange(state.pending_history, false);
    in.status = std::exchange(state.pending_status, false);
    in.files = in.status && state.files_wanted;
    in.cancelled = state.cancelled;
    state.loading = true;
    GitLoader loader = state.loader ? state.loader : GitLoader(load_git_state);
    // Dropped with the state: the continuation only holds a weak handle.
    cx.spawn_background([loader = std::move(loader), in = std::move(in)] { return loader(in); },
                        [](GitState& s, GitLoad load, ui::Context<GitState>& c) { apply_git_load(s, std::move(load), c); })
        .detach();
}

void apply_git_load(GitState& state, GitLoad load, ui::Context<GitState>& cx) {
    // The replaced values are freed on the pool: dropping a 100,000-path list is the one cost of
    // a load that grows with the repository.
    std::vector<std::shared_ptr<const void>> retired;
    // Skipping null keeps the state's shared lists non-null from their empty defaults on, and
    // readers such as branch_label dereference them unchecked.
    auto swap_in = [&retired](auto& field, auto& value) {
        if (!value) return;
        retired.push_back(std::exchange(field, std::move(value)));
    };
    if (load.status) {
        retired.push_back(std::make_shared<const git::RepoStatus>(std::exchange(state.status, std::move(*load.status))));
        // Part of the diff's key: a fresh status makes the changes pane read its diff again even
        // if the entry looks the same.
        ++state.status_generation;
    }
    // The history part sets the graph first, so a failure between the two leaves a graph alone;
    // that must not be paired with the old commits.
    if (load.commits && load.graph) {
        swap_in(state.commits, load.commits);
        swap_in(state.graph, load.graph);
        state.skipped_refs = std::move(load.skipped_refs);
        // The total is 0 unless the list was cut: 240 commits with total 0 give 240, while 1000
        // commits with total 5321 give 5321.
        state.history_total = std::max<std::uint64_t>(load.history_total, state.commits->size());
    }
    swap_in(state.branches, load.branches);
    swap_in(state.stashes, load.stashes);
    swap_in(state.people, load.people);
    swap_in(state.files, load.files);
    if (load.worktrees) state.worktrees = std::move(*load.worktrees);
    cx.app().background().post([retired = std::move(retired)] {});
    state.loaded = true;
    // Must be cleared before the refresh below, which returns at once while a load is marked as
    // running.
    state.loading = false;
    cx.notify();
    refresh_git_state(state, false, false, cx);  // the requests that came during the load
}

std::optional<std::string> branch_label(const GitState& state) {
    if (!state.repo) return std::nullopt;
    if (state.status.branch_head) return *state.status.branch_head;
    if (!state.commits->empty()) return state.commits->front().short_hash;
    return std::string(shell::ui_text(kDetached));
}

// Skips as many path parts as the top level has: "/home/me/app" has four, counting "/", so
// "/home/me/app/packages/web" leaves "packages/web/". The closing "/" stops the prefix from
// matching files in "packages/web2".
std::string repo_prefix(const fs::path& folder, const std::optional<git::RepoPaths>& repo) {
    if (!repo) return {};
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) real = folder;
    if (!git::path_under(real, repo->top_level)) return {};
    std::string text;
    auto top_parts = std::distance(repo->top_level.begin(), repo->top_level.end());
    if (!repo->top_level.empty() && repo->top_level.filename().empty()) --top_parts;  // a trailing "/"
    auto it = real.begin();
    std::advance(it, top_parts);
    for (; it != real.end(); ++it) {
        if (it->empty()) continue;
        text += git::git_text(it->string());
        text += '/';
    }
    return text;
}

ui::Entity<GitState> create_git_state(ui::App& app, fs::path folder, GitLoader loader) {
    return app.new_entity<GitState>([&](ui::Context<GitState>& cx) {
        GitState s;
        s.repo = git::repo_paths(folder);
        // Reads `folder`, so it comes before the move below.
        s.prefix = repo_prefix(folder, s.repo);
        s.folder = std::move(folder);
        s.loader = std::move(loader);
        auto [tx, rx] = RefreshChannel::create();
        if (s.repo) s.watcher = git::watch_repository(*s.repo, [tx](git::RefreshPair p) { tx.send(p); });
        s.refresh_sender.emplace(std::move(tx));
        ui::App* a = &app;
        // The loop holds the entity weakly, so watching does not keep the state alive.
        s.watch_task = git_watch_loop(app.foreground(), std::move(rx), [a, weak = cx.weak_entity()](git::RefreshPair p) {
            return weak.update(*a, [&](GitState& st, ui::Context<GitState>& c) { refresh_git_state(st, p.history, p.status, c); });
        });
        refresh_git_state(s, true, true, cx);
        return s;
    });
}

void refresh_on_activate(ui::App& app, const ui::Entity<GitState>& state) {
    state.update(app, [](GitState& s, ui::Context<GitState>& cx) { refresh_git_state(s, true, true, cx); });
}

Shared<std::vector<std::string>> request_file_list(ui::App& app, const ui::Entity<GitState>& state) {
    return state.update(app, [](GitState& s, ui::Context<GitState>& cx) {
        if (!s.files_wanted) {
            // Set before the refresh, which reads it to decide whether files are loaded. If a load
            // is already running, the request waits and the follow-up load brings the list; until
            // then the caller gets the present one.
            s.files_wanted = true;
            refresh_git_state(s, false, true, cx);
        }
        return s.files;
    });
}

}  // namespace git_ui
