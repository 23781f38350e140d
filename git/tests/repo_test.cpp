/*
 * Tests how a folder is resolved to a repository's paths and how file system events become refresh
 * requests. A request is a pair of flags, one for history and one for status. The classification
 * tests use made-up paths and touch no disk. The watcher tests run real git operations, collect
 * the pairs sent by a live watcher behind a mutex and wait for the expected one. Their setup comes
 * before the watcher starts, so that its changes are not mistaken for the ones being tested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "git/diff.hpp"
#include "git/graph.hpp"
#include "git/repo.hpp"
#include "git/status.hpp"
#include "git/tests/support/git_fixture.hpp"
#include "git/worktree.hpp"

namespace {

namespace fs = std::filesystem;
using git::RefreshPair;
using git::RepoPaths;
using git::testing::Repo;
using git::testing::TempDir;

TEST(RepoPaths, Table) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("src/a.c", "x\n");
    r.commit("first");
    // A linked worktree has its own top level and its own git folder, but shares the common folder
    // with the main one.
    r.git({"worktree", "add", "-q", (tmp / "linked").string(), "-b", "side"});
    Repo bare = Repo::init(tmp / "bare.git", true);
    fs::create_directories(tmp / "plain");
    // The results are compared with resolved paths; the temporary folder may itself be reached
    // through a symbolic link.
    const fs::path top = fs::canonical(r.dir());
    // In an ordinary repository the git folder and the common folder are the same.
    const RepoPaths ordinary{top, top / ".git", top / ".git"};
    const fs::path linked = fs::canonical(tmp / "linked");
    // A path that isn't a folder is replaced by its parent, once. So src/nothing resolves through
    // src, but gone/nothing leads to gone, which doesn't exist either, and gives no paths. A bare
    // repository has no top level and also gives none.
    struct Case {
        const char* name;
        fs::path folder;
        std::optional<RepoPaths> want;
    } cases[] = {
        {"top level", r.dir(), ordinary},
        {"sub-folder", r.dir() / "src", ordinary},
        {"a file: its folder", r.dir() / "src/a.c", ordinary},
        {"a missing name: its folder", r.dir() / "src/nothing", ordinary},
        {"a missing folder's child", r.dir() / "gone/nothing", std::nullopt},
        {"outside any repository", tmp / "plain", std::nullopt},
        {"bare repository", bare.dir(), std::nullopt},
        {"linked worktree", tmp / "linked", RepoPaths{linked, top / ".git/worktrees/linked", top / ".git"}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::repo_paths(c.folder), c.want) << c.name;
}

TEST(RepoPaths, WatchPathsAreTheOnesThatExist) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    auto paths = git::testing::paths_of(r);
    const fs::path g = paths.git_dir;
    // Before the first commit there is no index, no packed-refs and no worktrees folder, so just
    // two of the five candidates remain.
    EXPECT_EQ(git::watch_paths(paths), (std::vector<fs::path>{g / "HEAD", g / "refs"}));
    // The next four steps create the missing ones: the commit writes the index, pack-refs writes
    // packed-refs, and adding a worktree makes the worktrees folder.
    r.write("a", "1\n");
    r.commit("one");
    r.git({"pack-refs", "--all"});
    r.git({"worktree", "add", "-q", (tmp / "w").string()});
    // Once all candidates exist, filtering removes nothing and keeps their order.
    EXPECT_EQ(git::watch_paths(paths), git::metadata_candidates(paths));
    EXPECT_EQ(git::metadata_candidates(paths),
              (std::vector<fs::path>{g / "HEAD", g / "index", g / "refs", g / "packed-refs", g / "worktrees"}));
}

// Runs one event through the classifier and returns the pair it sent, or nothing if it stayed
// silent.
std::optional<RefreshPair> classify(const git::WatchScope& base, std::vector<fs::path> paths, bool rescan = false) {
    std::optional<RefreshPair> sent;
    int sends = 0;
    // Works on a copy, so the scopes shared by the table rows keep their own send function.
    git::WatchScope scope = base;
    scope.send = [&](RefreshPair p) {
        sent = p;
        ++sends;
    };
    git::classify_fs_event(scope, platform::WatchEvent{std::move(paths), rescan});
    // An event can hold many paths, but their effects are merged into at most one pair.
    EXPECT_LE(sends, 1);
    return sent;
}

TEST(ClassifyFsEvent, Table) {
    // The repository lies below a folder named like an ignored one: only names below its top
    // level count.
    const fs::path top = "/tmp/target/app";
    const fs::path g = top / ".git";
    // The sink can be null because classify puts its own in place before any event is handled.
    const auto scope = git::make_watch_scope({top, g, g}, nullptr);
    const fs::path main_top = "/tmp/main";
    // Here the three folders all differ: HEAD and index lie in the worktree's own git folder, refs
    // and packed-refs in the shared one.
    const auto linked = git::make_watch_scope({"/tmp/wt", main_top / ".git/worktrees/wt", main_top / ".git"}, nullptr);
    // A change to the watched metadata asks for history and status, a change to a working file for
    // status alone.
    const RefreshPair both{true, true}, status{false, true};
    struct Case {
        const char* name;
        // A reference, so both scopes have to outlive the table, as they do here.
        const git::WatchScope& scope;
        std::vector<fs::path> paths;
        std::optional<RefreshPair> want;
        // Set only in the "lost events" row: when events were dropped, the paths can't be relied
        // on, so both parts are refreshed even with an empty list.
        bool rescan = false;
    } cases[] = {
        {"index", scope, {g / "index"}, both},
        {"a ref file", scope, {g / "refs/heads/main"}, both},
        {"a branch named like an ignored folder", scope, {g / "refs/heads/dist/x"}, both},
        {"HEAD", scope, {g / "HEAD"}, both},
        {"packed-refs made later", scope, {g / "packed-refs"}, both},
        {"worktrees made later", scope, {g / "worktrees/w/HEAD"}, both},
        {"index.lock", scope, {g / "index.lock"}, std::nullopt},
        {"objects", scope, {g / "objects/ab/cdef"}, std::nullopt},
        {"logs/HEAD", scope, {g / "logs/HEAD"}, std::nullopt},
        {"FETCH_HEAD", scope, {g / "FETCH_HEAD"}, std::nullopt},
        {"the metadata folder itself", scope, {g}, std::nullopt},
        {"src/main.c", scope, {top / "src/main.c"}, status},
        {"the top level itself", scope, {top}, status},
        {"web/node_modules/x.js", scope, {top / "web/node_modules/x.js"}, std::nullopt},
        {"target/debug/app", scope, {top / "target/debug/app"}, std::nullopt},
        {"a/.DS_Store", scope, {top / "a/.DS_Store"}, std::nullopt},
        {"distribution/x", scope, {top / "distribution/x"}, status},
        {"Dist/x: names compared as bytes", scope, {top / "Dist/x"}, status},
        {"a backslash is a name character", scope, {top / "target\\x"}, status},
        {"a file and HEAD in one event", scope, {top / "src/main.c", g / "HEAD"}, both},
        {"only ignored paths", scope, {top / "dist/a", top / "node_modules/b", g / "ORIG_HEAD"}, std::nullopt},
        {"lost events", scope, {}, both, true},
        {"linked worktree: its HEAD", linked, {main_top / ".git/worktrees/wt/HEAD"}, both},
        {"linked worktree: its index", linked, {main_top / ".git/worktrees/wt/index"}, both},
        {"linked worktree: packed-refs", linked, {main_top / ".git/packed-refs"}, both},
        {"linked worktree: shared objects", linked, {main_top / ".git/objects/pack/x"}, std::nullopt},
        {"linked worktree: a file", linked, {"/tmp/wt/src/a.c"}, status},
    };
    // Ignored names are matched as whole path components: distribution/x is not dist, and
    // refs/heads/dist/x still counts because the ignore list doesn't apply to metadata.
    for (const auto& c : cases) EXPECT_EQ(classify(c.scope, c.paths, c.rescan), c.want) << c.name;

    // The helper above builds events only, so the error case calls the classifier directly.
    git::WatchScope counting = scope;
    int sends = 0;
    counting.send = [&](RefreshPair) { ++sends; };
    git::classify_fs_event(counting, std::unexpected(platform::SysError{"read", 5}));
    EXPECT_EQ(sends, 0);  // errors are dropped
}

// The pairs a repository watcher sends.
class Pairs {
public:
    // The returned function keeps a pointer to this object, so the object must outlive the
    // watcher. The tests declare it before the watcher, which means it is destroyed after it.
    git::RefreshSink sink() {
        return [this](RefreshPair p) {
            // The sink may be called from another thread than the one waiting.
            std::lock_guard lock(mutex_);
            pairs_.push_back(p);
            cv_.notify_all();
        };
    }
    // Waits for a pair equal to `want` and takes everything received so far.
    std::vector<RefreshPair> wait_for(RefreshPair want) {
        std::unique_lock lock(mutex_);
        // The predicate looks at the stored pairs first, so one that came before the call ends the
        // wait at once. Twenty seconds is just the limit for a failure.
        bool ok = cv_.wait_for(lock, std::chrono::seconds(20),
                               [&] { return std::find(pairs_.begin(), pairs_.end(), want) != pairs_.end(); });
        EXPECT_TRUE(ok) << "no pair (" << want.history << ", " << want.status << ")";
        // Returns the other pairs too, which lets a test check that nothing else was sent, and
        // leaves the list empty for the next wait.
        return std::exchange(pairs_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RefreshPair> pairs_;
};

const RefreshPair kBoth{true, true};
const RefreshPair kStatus{false, true};

TEST(WatchRepository, GitOperationsReachTheSink) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("src/main.c", "int main;\n");
    // Made before the watcher starts, so the count below also shows that an existing ignored
    // folder is skipped.
    fs::create_directories(r.dir() / "target/debug");
    r.write(".gitignore", "target/\n");
    r.commit("first");
    auto paths = git::repo_paths(r.dir());
    ASSERT_TRUE(paths);
    Pairs pairs;
    auto watcher = git::watch_repository(*paths, pairs.sink());
    ASSERT_TRUE(watcher);
    // top, src, .git, .git/refs and its heads and tags: no objects, logs or target.
    EXPECT_EQ(watcher->watch_count(), 6u);

    // Written before the marker folder: had it been reported, its pair would appear in the exact
    // comparison below as an extra entry.
    r.write("target/debug/app", "build output");
    fs::create_directory(r.dir() / "src/marker");  // one event, so one pair
    EXPECT_EQ(pairs.wait_for(kStatus), std::vector<RefreshPair>{kStatus});  // the target write sent nothing
    r.write("src/main.c", "int main(void);\n");
    pairs.wait_for(kStatus);

    // The steps run in order and depend on it: topic must exist before it is checked out, and main
    // is checked out again before topic is deleted.
    struct Step {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"commit", [&] { r.commit("second"); }},
        {"branch", [&] { r.git({"branch", "topic"}); }},
        {"checkout", [&] { r.git({"checkout", "-q", "topic"}); }},
        {"stash", [&] { r.write("src/main.c", "changed\n"); r.git({"stash", "-q"}); }},
        {"branch -D", [&] { r.git({"checkout", "-q", "main"}); r.git({"branch", "-q", "-D", "topic"}); }},
        {"pack-refs --all", [&] { r.git({"pack-refs", "--all"}); }},
        {"worktree add", [&] { r.git({"worktree", "add", "-q", (tmp / "w").string()}); }},
        {"add", [&] { r.write("new.txt", "n\n"); r.git({"add", "new.txt"}); }},
    };
    for (const auto& s : steps) {
        s.act();
        // One git command can cause several pairs; the wait ends when one with both flags is among
        // them, and the others don't matter.
        auto got = pairs.wait_for(kBoth);
        EXPECT_FALSE(got.empty()) << s.name;
    }
}

TEST(WatchRepository, LinkedWorktreeSeesEveryCommit) {
    TempDir tmp;
    Repo main = Repo::init(tmp / "main");
    main.write("a", "1\n");
    main.commit("first");
    main.git({"worktree", "add", "-q", (tmp / "linked").string(), "-b", "side"});
    // Wraps the folder that git has just created instead of initialising a new repository.
    Repo linked(tmp / "linked");
    auto paths = git::repo_paths(linked.dir());
    ASSERT_TRUE(paths);
    // Makes sure this really is a linked worktree; with equal folders the test would repeat the
    // ordinary case.
    ASSERT_NE(paths->git_dir, paths->common_dir);
    Pairs pairs;
    auto watcher = git::watch_repository(*paths, pairs.sink());
    ASSERT_TRUE(watcher);
    // A watch tied to the old file would be lost with the first rename, so one round would not be
    // enough to show that later commits are seen.
    for (int i = 0; i < 3; ++i) {  // HEAD and the branch are replaced by rename each time
        linked.write("a", std::to_string(i) + "\n");
        linked.commit("commit " + std::to_string(i));
        pairs.wait_for(kBoth);
    }
    main.write("b", "in the main worktree\n");
    main.commit("elsewhere");  // moves refs/heads/main in the shared metadata
    pairs.wait_for(kBoth);
}

// If loading data changed a watched file, each refresh would cause the next one and the program
// would never come to rest.
TEST(WatchRepository, OurOwnLoadsWakeNothing) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a.txt", "1\n");
    r.commit("first");
    // A changed file makes git status compare contents, a case where git may otherwise write a
    // refreshed index back.
    r.write("a.txt", "2\n");
    r.write("untracked.txt", "u\nv\n");
    auto paths = git::repo_paths(r.dir());
    ASSERT_TRUE(paths);
    Pairs pairs;
    auto watcher = git::watch_repository(*paths, pairs.sink());
    ASSERT_TRUE(watcher);
    auto status = git::read_status(paths->top_level);
    ASSERT_TRUE(status) << status.error().to_string();
    ASSERT_TRUE(git::read_commits(paths->top_level, 100));
    git::StatusEntry untracked{"untracked.txt", std::nullopt, 0, 0, false, git::StatusKind::untracked};
    ASSERT_TRUE(git::read_file_diff(*paths, untracked));
    ASSERT_TRUE(git::read_worktrees(paths->top_level));
    // Marks the end of the loads: events caused by them would come first, so a list holding just
    // this one pair shows they caused none.
    fs::create_directory(r.dir() / "marker");  // one event, so one pair
    EXPECT_EQ(pairs.wait_for(kStatus), std::vector<RefreshPair>{kStatus});
}

TEST(WatchRepository, NoTopLevelNoWatcher) {
    TempDir tmp;
    // There is no folder to watch, so the call yields no watcher and the sink can be null.
    EXPECT_FALSE(git::watch_repository({tmp / "gone", tmp / "gone/.git", tmp / "gone/.git"}, nullptr));
}

}  // namespace
