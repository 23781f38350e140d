/*
 * Tests the git state entity behind the git views, from its loads and refreshes to the watcher and
 * the pane that shows a diff. A load runs on another thread through a loader function that a test
 * may supply: Latch holds loads back so that the state can be seen in mid-load, and RepoRig wraps
 * the real loader over a small repository. Results reach the state on the UI queue, so a check on
 * a new result follows pump(), while wait_calls() is enough for a load that has already been
 * started. The last tests build the whole set of views over real repositories.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/git/git_state.hpp"
#include "app/workspace/git_views.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/shell/texts.hpp"
#include "git/runner.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using git::testing::Repo;
using git::testing::TempDir;
using git_ui::GitLoad;
using git_ui::GitLoadInput;
using git_ui::GitState;

// Runs the UI queue until `done` holds, for at most 20 s of real time.
using git_ui::testing::pump;

// A loader that records each load's input and holds it until released.
class Latch {
public:
    // The loader keeps `this`, so the latch has to outlive its use. Load number n returns once
    // release() has been called n times; releases are counted, so one that comes before its load
    // is not lost. `result` runs with the mutex held and must not call the latch itself.
    git_ui::GitLoader loader(std::function<GitLoad(const GitLoadInput&)> result = {}) {
        return [this, result](const GitLoadInput& in) {
            std::unique_lock lock(mutex_);
            calls_.push_back(in);
            std::size_t mine = calls_.size();
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_ >= mine; });
            return result ? result(in) : GitLoad{};
        };
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++released_;
        cv_.notify_all();
    }
    // Blocks without running the UI queue. That suits a load started by create_git_state() or by a
    // refresh while idle; a follow-up load starts when the one before it is applied on the queue,
    // so tests wait for that with pump().
    bool wait_calls(std::size_t n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= n; });
    }
    std::vector<GitLoadInput> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // A test that leaves early through an ASSERT may have a load still waiting. Raising the count
    // far past the number of loads wakes it, so its thread does not stay blocked.
    ~Latch() {
        std::lock_guard lock(mutex_);
        released_ = 1 << 20;
        cv_.notify_all();
    }

private:
    // Guards `calls_` and `released_`, which the test and the loader threads share. One condition
    // variable serves both waits, for a new call and for a release, hence notify_all() and not
    // notify_one().
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<GitLoadInput> calls_;
    std::size_t released_ = 0;
};

std::pair<bool, bool> flags(const GitLoadInput& in) { return {in.history, in.status}; }

void refresh(ui::App& app, const ui::Entity<GitState>& s, bool history, bool status) {
    s.update(app, [&](GitState& st, ui::Context<GitState>& cx) { git_ui::refresh_git_state(st, history, status, cx); });
}

TEST(GitState, RefreshRules) {
    TempDir tmp;
    fs::create_directories(tmp / "plain");
    ui::App app;
    Latch latch;
    std::atomic<int> applied_status{0};
    auto state = git_ui::create_git_state(app, tmp / "plain", latch.loader([&](const GitLoadInput&) {
        GitLoad l;
        l.status = git::RepoStatus{};  // the same empty status every time
        ++applied_status;
        return l;
    }));
    ASSERT_TRUE(latch.wait_calls(1));
    EXPECT_EQ(flags(latch.calls()[0]), std::pair(true, true));
    EXPECT_TRUE(state.read(app).loading);

    // Requests during a load wait as the pending pair and give exactly one follow-up with both.
    refresh(app, state, true, false);
    refresh(app, state, false, true);
    EXPECT_TRUE(state.read(app).pending_history && state.read(app).pending_status);
    latch.release();
    // Applying the first result is what starts the follow-up, and that happens on the UI queue, so
    // this needs pump(). The latch then holds the follow-up back, which leaves generation 1 to be
    // read below.
    ASSERT_TRUE(pump(app, [&] { return latch.calls().size() >= 2; }));
    EXPECT_EQ(flags(latch.calls()[1]), std::pair(true, true));
    EXPECT_TRUE(state.read(app).loaded);
    EXPECT_EQ(state.read(app).status_generation, 1u);
    latch.release();
    ASSERT_TRUE(pump(app, [&] { return !state.read(app).loading; }));
    EXPECT_EQ(latch.calls().size(), 2u);
    EXPECT_EQ(state.read(app).status_generation, 2u);  // an equal status counts too

    // Both flags false while idle: nothing.
    refresh(app, state, false, false);
    app.foreground().run_until_idle();
    EXPECT_FALSE(state.read(app).loading);
    EXPECT_EQ(latch.calls().size(), 2u);
}

TEST(GitState, LoadedAfterTheFirstApplyEvenWithNothingInIt) {
    TempDir tmp;
    fs::create_directories(tmp / "plain");
    ui::App app;
    Latch latch;
    auto state = git_ui::create_git_state(app, tmp / "plain", latch.loader());
    ASSERT_TRUE(latch.wait_calls(1));
    EXPECT_FALSE(state.read(app).loaded);
    latch.release();
    ASSERT_TRUE(pump(app, [&] { return state.read(app).loaded; }));
    // The result carries no status, so the generation stays 0 although the state counts as loaded.
    // `commits` points at an empty list and not at nothing, so it can be dereferenced here.
    EXPECT_EQ(state.read(app).status_generation, 0u);
    EXPECT_TRUE(state.read(app).commits->empty());
}

TEST(GitState, DroppedStateDropsItsLoad) {
    TempDir tmp;
    fs::create_directories(tmp / "plain");
    ui::App app;
    Latch latch;
    std::atomic<bool> ran{false};
    std::optional<ui::Entity<GitState>> state =
        git_ui::create_git_state(app, tmp / "plain", latch.loader([&](const GitLoadInput&) {
            ran = true;
            GitLoad l;
            l.status = git::RepoStatus{};
            return l;
        }));
    ASSERT_TRUE(latch.wait_calls(1));
    // Expires only if the load in progress holds no strong handle to the state. The cancel flag is
    // shared with the load's input, so it can still be read after the state is gone.
    auto weak = state->downgrade();
    auto cancelled = latch.calls()[0].cancelled;
    EXPECT_FALSE(cancelled->load());
    state.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(cancelled->load());  // the load's git children stop at their next check
    // This loader ignores the flag and still returns a status. The result has no state left to go
    // to, and no second load follows it.
    latch.release();
    ASSERT_TRUE(pump(app, [&] { return ran.load(); }));
    app.foreground().run_until_idle();
    EXPECT_EQ(latch.calls().size(), 1u);
}

TEST(GitState, DroppedStateStopsTheGitOfItsLoad) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    ui::App app;
    std::atomic<bool> started{false};
    std::mutex mutex;
    std::optional<std::string> error;
    std::optional<ui::Entity<GitState>> state = git_ui::create_git_state(app, r.dir(), [&](const GitLoadInput& in) {
        started = true;
        git::CancelScope scope(in.cancelled);
        // The alias sleeps for 60 s, longer than the 20 s that pump() waits, so the test can pass
        // only when the cancel flag ends the run early.
        auto out = git::run_git(in.repo->top_level, {"-c", "alias.slow=!sleep 60", "slow"});
        std::lock_guard lock(mutex);
        error = out ? "" : out.error().to_string();
        return GitLoad{};
    });
    ASSERT_TRUE(pump(app, [&] { return started.load(); }));
    state.reset();
    ASSERT_TRUE(pump(app, [&] {
        std::lock_guard lock(mutex);
        return error.has_value();
    }));
    EXPECT_EQ(*error, "git -c alias.slow=!sleep 60 slow: cancelled");
}

// A repository with one commit, its state loaded once by the real loader. The loader captures
// `this`, so the rig must stay where it was built. `state` is declared last and thus goes first,
// before the app and the folder under it.
struct RepoRig {
    TempDir tmp;
    std::optional<Repo> repo;
    ui::App app;
    std::atomic<bool> fail_branches{false};
    std::optional<ui::Entity<GitState>> state;

    RepoRig() {
        repo.emplace(Repo::init(tmp / "repo"));
        repo->write("a.txt", "a\n");
        repo->write("sub/b.txt", "b\n");
        repo->commit("first");
        repo->git({"stash", "list"});
        state = git_ui::create_git_state(app, repo->dir(), [this](const GitLoadInput& in) {
            GitLoad l = git_ui::load_git_state(in);
            // A null part stands for one that could not be read, and the state then keeps its old
            // list. The flag is atomic because the loader's thread reads it.
            if (fail_branches) l.branches = nullptr;
            return l;
        });
        EXPECT_TRUE(pump(app, [&] { return loaded(); }));
    }
    const GitState& s() { return state->read(app); }
    // `loaded` stays true after the first load, so `!loading` is what makes a wait for a later
    // refresh meaningful. load() relies on the refresh raising `loading` before it returns.
    bool loaded() { return s().loaded && !s().loading; }
    // One refresh, run to its end.
    void load(bool history, bool status) {
        refresh(app, *state, history, status);
        EXPECT_TRUE(pump(app, [&] { return loaded(); }));
    }
};

TEST(GitState, LoadsReplaceOnlyWhatTheyRead) {
    RepoRig rig;
    EXPECT_EQ(rig.s().commits->size(), 1u);
    EXPECT_EQ(rig.s().graph->size(), 1u);
    EXPECT_EQ(rig.s().branches->size(), 1u);
    EXPECT_EQ(rig.s().people->total_commits, 1u);
    EXPECT_EQ(rig.s().worktrees.size(), 1u);
    EXPECT_TRUE(rig.s().files->empty());  // not wanted yet
    EXPECT_EQ(rig.s().status_generation, 1u);

    // The comparisons below are of shared pointers, not contents: equal means that the very same
    // list is still in place, unequal that a load put a new one there, even with the same commits
    // in it.
    auto commits = rig.s().commits;
    auto graph = rig.s().graph;
    auto branches = rig.s().branches;
    auto stashes = rig.s().stashes;
    auto people = rig.s().people;
    rig.repo->write("a.txt", "changed\n");
    auto before = git_ui::request_file_list(rig.app, *rig.state);  // a status load with files
    EXPECT_TRUE(before->empty());
    EXPECT_TRUE(pump(rig.app, [&] { return rig.loaded() && !rig.s().files->empty(); }));
    EXPECT_EQ(*rig.s().files, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(rig.s().status.entries.size(), 1u);
    EXPECT_EQ(rig.s().status_generation, 2u);
    EXPECT_EQ(rig.s().commits, commits);
    EXPECT_EQ(rig.s().graph, graph);
    EXPECT_EQ(rig.s().branches, branches);
    EXPECT_EQ(rig.s().stashes, stashes);
    EXPECT_EQ(rig.s().people, people);
    EXPECT_TRUE(before->empty());  // a reader's list is never changed in place

    rig.load(true, false);  // history only
    EXPECT_EQ(rig.s().status_generation, 2u);
    EXPECT_NE(rig.s().commits, commits);
    EXPECT_NE(rig.s().branches, branches);
    EXPECT_NE(rig.s().stashes, stashes);

    // A failing branches query keeps the old list while the rest applies.
    branches = rig.s().branches;
    commits = rig.s().commits;
    rig.fail_branches = true;
    // Git now has two branches, so a size of 1 below shows that the old list was kept.
    rig.repo->git({"branch", "topic"});
    rig.load(true, true);
    EXPECT_EQ(rig.s().branches, branches);
    EXPECT_EQ(rig.s().branches->size(), 1u);
    EXPECT_NE(rig.s().commits, commits);
    EXPECT_EQ(rig.s().status_generation, 3u);
}

TEST(GitState, FolderThatIsNoRepository) {
    TempDir tmp;
    fs::create_directories(tmp / "plain/a");
    std::ofstream(tmp / "plain/a/b.txt") << "b";
    std::ofstream(tmp / "plain/c.txt") << "c";
    ui::App app;
    auto state = git_ui::create_git_state(app, tmp / "plain");
    ASSERT_TRUE(pump(app, [&] { return state.read(app).loaded && !state.read(app).loading; }));
    EXPECT_FALSE(state.read(app).repo);
    EXPECT_FALSE(state.read(app).watcher);
    EXPECT_EQ(git_ui::branch_label(state.read(app)), std::nullopt);
    EXPECT_TRUE(state.read(app).commits->empty());
    EXPECT_TRUE(state.read(app).files->empty());
    (void)git_ui::request_file_list(app, state);
    ASSERT_TRUE(pump(app, [&] { return !state.read(app).files->empty(); }));
    EXPECT_EQ(*state.read(app).files, (std::vector<std::string>{"a/b.txt", "c.txt"}));
}

TEST(GitState, FolderWalk) {
    TempDir tmp;
    auto make = [&](const fs::path& root, std::initializer_list<const char*> files) {
        fs::create_directories(root);
        for (const char* f : files) {
            fs::create_directories((root / f).parent_path());
            std::ofstream(root / f) << "x";
        }
        return root;
    };
    // Whole names are matched: `dist` is skipped at any depth, but `distribution` and `Dist` are
    // not. The order is by the bytes of the full path: `B` comes before `a.txt`, and `a.txt`
    // before `a/z`, because a dot is 0x2E and a slash 0x2F.
    struct Case {
        const char* name;
        fs::path folder;
        std::vector<std::string> want;
    } cases[] = {
        {"dot names and the ignore list at any depth",
         make(tmp / "skip", {".env", ".git/config", "x/node_modules/y.js", "x/.hidden/z", "target/app", "x/dist/a", "keep.txt",
                             "distribution/x"}),
         {"distribution/x", "keep.txt"}},
        {"names compared with case", make(tmp / "case", {"Dist/a.txt", "Node_Modules/b"}), {"Dist/a.txt", "Node_Modules/b"}},
        {"a file in a folder", make(tmp / "nested", {"a/b.txt"}), {"a/b.txt"}},
        {"an empty folder", make(tmp / "empty", {}), {}},
        {"a backslash is a name character", make(tmp / "bs", {"a\\b.txt"}), {"a\\b.txt"}},
        {"sorted by bytes", make(tmp / "sorted", {"b", "a/z", "B", "a.txt"}), {"B", "a.txt", "a/z", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(git_ui::walk_folder_files(c.folder), c.want) << c.name;

    // Links: each real folder once, files behind links still listed.
    fs::path links = make(tmp / "links", {"sub/f.txt"});
    // The target is resolved from `sub`, so this link leads back to the folder where the walk
    // began. Following it without a record of visited folders would go through sub/up/sub/up again
    // and again.
    fs::create_directory_symlink("..", links / "sub/up");
    make(tmp / "elsewhere", {"g.txt"});
    fs::create_directory_symlink(tmp / "elsewhere", links / "away");
    fs::create_symlink(links / "sub/f.txt", links / "f-link");
    auto walked = git_ui::walk_folder_files(links);
    EXPECT_EQ(walked, (std::vector<std::string>{"away/g.txt", "f-link", "sub/f.txt"}));

    // At the cap the walk stops and the list stays as walked.
    fs::path big = tmp / "big";
    fs::create_directories(big);
    // Each temporary stream creates an empty file and closes it at once. Which ten are left out
    // depends on the order the directory gives, so just the number is checked.
    for (std::size_t i = 0; i < git_ui::kWalkCap + 10; ++i) std::ofstream(big / std::to_string(i));
    auto capped = git_ui::walk_folder_files(big);
    EXPECT_EQ(capped.size(), git_ui::kWalkCap);
}

TEST(GitState, Prefix) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("packages/web/index.js", "x\n");
    r.write("packages/api/main.go", "y\n");
    r.write("top.txt", "z\n");
    r.commit("first");
    // Reaches the repository by a path that does not start with its top level, so the prefix has
    // to come from the resolved folder: link/web gives packages/web/.
    fs::create_directory_symlink(r.dir() / "packages", tmp / "link");
    auto repo = git::repo_paths(r.dir());
    ASSERT_TRUE(repo);
    // File paths come out relative to the opened folder: with the prefix `packages/web/`,
    // packages/web/index.js is listed as index.js and the other files are left out. A folder
    // outside the repository gets no prefix and the whole list.
    struct Case {
        const char* name;
        fs::path folder;
        std::string prefix;
        std::vector<std::string> files;
    } cases[] = {
        {"the top level", r.dir(), "", {"packages/api/main.go", "packages/web/index.js", "top.txt"}},
        {"a sub-folder", r.dir() / "packages/web", "packages/web/", {"index.js"}},
        {"through a link", tmp / "link/web", "packages/web/", {"index.js"}},
        {"outside", tmp.path(), "", {"packages/api/main.go", "packages/web/index.js", "top.txt"}},
    };
    for (const auto& c : cases) {
        std::string prefix = git_ui::repo_prefix(c.folder, repo);
        EXPECT_EQ(prefix, c.prefix) << c.name;
        // By position: history off, status and files on, and no cancel flag. With history off
        // `commits` stays null, which tells a part not read from one that is empty.
        GitLoadInput in{c.folder, prefix, repo, false, true, true, nullptr};
        auto load = git_ui::load_repo_parts(in);
        ASSERT_TRUE(load.files) << c.name;
        EXPECT_EQ(*load.files, c.files) << c.name;
        EXPECT_FALSE(load.commits) << c.name;
        EXPECT_TRUE(load.worktrees) << c.name;  // read with every load
    }
    EXPECT_EQ(git_ui::repo_prefix(r.dir(), std::nullopt), "");
}

TEST(GitState, BranchLabel) {
    GitState s;
    EXPECT_EQ(git_ui::branch_label(s), std::nullopt);
    s.repo = git::RepoPaths{"/r", "/r/.git", "/r/.git"};
    s.status.branch_head = "feature/x";
    EXPECT_EQ(git_ui::branch_label(s), "feature/x");
    s.status.branch_head.reset();
    // The language is global to the process, so it is put back after the loop for the tests that
    // run later.
    const std::uint8_t was = shell::language();
    const char* detached[] = {"detached", "游离", "デタッチ"};
    for (std::uint8_t lang = 0; lang < 3; ++lang) {
        shell::set_language(lang);
        EXPECT_EQ(git_ui::branch_label(s), detached[lang]);
    }
    shell::set_language(was);
    git::Commit c;
    c.hash = "0123456789abcdef";
    c.short_hash = "0123456";
    s.commits = std::make_shared<const std::vector<git::Commit>>(std::vector{c});
    EXPECT_EQ(git_ui::branch_label(s), "0123456");
}

TEST(GitViews, BuildMakesTheStateAndSixViews) {
    TempDir tmp;
    fs::create_directories(tmp / "plain");
    ui::App app;
    Latch latch;
    auto tree = app.insert_entity(files::FileTree((tmp / "plain").string()));
    auto views = git_ui::build_git_views(tmp / "plain", tree, app, latch.loader());
    EXPECT_TRUE(views.state.read(app).loading);  // the first load runs when it returns
    ASSERT_TRUE(latch.wait_calls(1));
    EXPECT_EQ(flags(latch.calls()[0]), std::pair(true, true));
    EXPECT_FALSE(latch.calls()[0].files);

    // Made in this order; the git page is reserved before its three inner views.
    const auto& gv = views.git_view.read(app);
    // Ids grow with each entity made, so a sorted list proves the order of creation. The page
    // comes before its inner views although it holds their handles.
    std::vector<ui::EntityId> ids{views.state.id(),   views.file_search.id(), views.branch_picker.id(), views.git_view.id(),
                                  gv.changes_view.id(), gv.history_view.id(), gv.facepile_view.id()};
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(gv.git_state, views.state);
    EXPECT_EQ(gv.changes_view.read(app).git, views.state);
    EXPECT_EQ(views.file_search.read(app).tree, tree);

    // A request during the first load: a second load with the file list; a second request asks
    // for nothing.
    (void)git_ui::request_file_list(app, views.state);
    (void)git_ui::request_file_list(app, views.state);
    // The first request is waiting as status and files without history. Had the second one queued
    // anything more, a third load would show in the count of 2 below.
    latch.release();
    ASSERT_TRUE(pump(app, [&] { return latch.calls().size() >= 2; }));
    EXPECT_EQ(flags(latch.calls()[1]), std::pair(false, true));
    EXPECT_TRUE(latch.calls()[1].files);
    latch.release();
    ASSERT_TRUE(pump(app, [&] { return !views.state.read(app).loading; }));
    EXPECT_EQ(latch.calls().size(), 2u);

    git_ui::refresh_on_activate(app, views.state);
    ASSERT_TRUE(latch.wait_calls(3));
    EXPECT_EQ(flags(latch.calls()[2]), std::pair(true, true));
    EXPECT_TRUE(latch.calls()[2].files);
    latch.release();
    ASSERT_TRUE(pump(app, [&] { return !views.state.read(app).loading; }));
}

TEST(GitViews, ACommitReachesTheStateThroughTheWatcher) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a.txt", "1\n");
    r.commit("first");
    ui::App app;
    auto tree = app.insert_entity(files::FileTree(r.dir().string()));
    auto views = git_ui::build_git_views(r.dir(), tree, app);
    const auto& s = views.state.read(app);
    ASSERT_TRUE(s.watcher);
    ASSERT_TRUE(pump(app, [&] { return s.loaded && !s.loading; }));
    ASSERT_EQ(s.commits->size(), 1u);

    // Nothing in the test asks for a refresh from here on, so the new commit has to reach the
    // state through the watcher.
    r.write("a.txt", "2\n");
    std::string head = r.commit("second");
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump(app, [&] {
        // The conditions must hold together: a refresh between the write and the commit may show
        // `a.txt` as changed under the old head.
        return !s.loading && !s.commits->empty() && s.commits->front().hash == head && s.status.entries.empty();
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A repository whose config names commands: the views load, diff and refresh it without running
// any of them.
TEST(GitViews, AHostileRepositoryRunsNothingWhileTheViewsLookAtIt) {
    TempDir tmp;
    // `touch` makes no folders: without this one a command that ran would leave no marker, and the
    // empty list at the end would prove nothing.
    fs::create_directories(tmp / "markers");
    Repo r = Repo::init(tmp / "repo");
    r.write(".gitattributes", "*.txt diff=t filter=f\n");
    r.write("a.txt", "a\n");
    r.commit("first");
    auto touch = [&](const std::string& what) { return "touch '" + (tmp / "markers" / what).string() + "'"; };
    r.git({"config", "core.fsmonitor", touch("fsmonitor") + "; false"});
    r.git({"config", "diff.t.textconv", "sh -c '" + touch("textconv") + "; cat \"$0\"'"});
    r.git({"config", "filter.f.clean", "sh -c '" + touch("clean") + "; cat'"});
    r.write("a.txt", "a\nb\n");
    ui::App app;
    auto tree = app.insert_entity(files::FileTree(r.dir().string()));
    auto views = git_ui::build_git_views(r.dir(), tree, app);
    const auto& s = views.state.read(app);
    auto changes = views.git_view.read(app).changes_view;
    (void)git_ui::request_file_list(app, views.state);
    // No entry is clicked: the first one counts as selected and the pane reads its diff by itself.
    // Waiting for the diff matters, since git applies a text conversion there and not in the
    // status.
    ASSERT_TRUE(pump(app, [&] { return s.loaded && !s.loading && !s.status.entries.empty() && changes.read(app).diff; }));
    EXPECT_EQ(changes.read(app).diff->lines.size(), 3u);  // the hunk header and two lines
    r.write("a.txt", "a\nb\nc\n");  // the watcher's refresh
    ASSERT_TRUE(pump(app, [&] {
        const auto& d = changes.read(app).diff;
        return !s.loading && d && d->lines.size() == 4u;
    }));
    std::vector<std::string> markers;
    for (const auto& e : fs::directory_iterator(tmp / "markers")) markers.push_back(e.path().filename().string());
    EXPECT_EQ(markers, std::vector<std::string>{});
}

// One loose ref git refuses: the history still loads and names it.
TEST(GitViews, ABrokenRefIsNamedAboveTheHistory) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a.txt", "1\n");
    std::string head = r.commit("first");
    // Written straight to disk, since git refuses to create a ref with a control character in its
    // name. The commit it holds is valid; the name alone is what git rejects.
    std::ofstream(r.dir() / ".git/refs/heads/x\x1b") << head << "\n";
    ui::App app;
    auto tree = app.insert_entity(files::FileTree(r.dir().string()));
    auto views = git_ui::build_git_views(r.dir(), tree, app);
    const auto& s = views.state.read(app);
    ASSERT_TRUE(pump(app, [&] { return s.loaded && !s.loading; }));
    ASSERT_EQ(s.commits->size(), 1u);
    EXPECT_EQ(s.skipped_refs, std::vector<std::string>{"refs/heads/x?"});
}

}  // namespace
