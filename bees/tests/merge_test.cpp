/*
 * Checks bees::merge_bees and bees::drop_bees against a real git repository in a temporary World.
 * A test flies its bees first, which gives each one a branch, a worktree and a folder in the hive,
 * then runs the command through captured and compares its result, its output and the state git is
 * left in. The commands get only names and find the repository through the current directory. What
 * the tests protect is the user's work: a refused or failed merge leaves the branches it did not
 * land.
 */
#include "bees/merge.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "bees/flight.hpp"
#include "hive/hive.hpp"
#include "support/flight_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using beetest::write;

class MergeDrop : public ::testing::Test {
protected:
    beetest::World w;

    // The ASSERT macros return from the function they stand in and work only where that returns
    // void, so this helper has to stay void.
    void fly(const std::string& name) {
        bees::Flight f{name, w.brief(name + ".md", "brief " + name), {}, 5};
        auto bee = bees::fly_bee(f, w.hive());
        ASSERT_TRUE(bee) << bee.error().to_string();
    }
    // Repeats the layout the flights use, so bee a is in .claude/worktrees/bee-a. The two have to
    // change together.
    fs::path wt(const std::string& name) { return w.repo() / ".claude" / "worktrees" / ("bee-" + name); }
    bool branch_exists(const std::string& name) {
        // The full name under refs/heads keeps a tag or another ref with the same short name from
        // matching.
        return beetest::run({"git", "rev-parse", "--verify", "--quiet", "refs/heads/bee/" + name}, w.repo()).status == 0;
    }
    // Runs f with standard output captured.
    template <class F>
    std::pair<base::Result<>, std::string> captured(F&& f) {
        testing::internal::CaptureStdout();
        base::Result<> r = f();
        // This call also ends the capture, and only one can be active at a time. The result is
        // therefore handed back unchecked, so that a failure cannot skip this line.
        return {r, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(MergeDrop, MergeLandsEachBranchAndCleansUp) {
    fly("a");
    fly("b");
    auto [r, out] = captured([] { return bees::merge_bees({"a", "b"}); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(out, "merged bee/a\nmerged bee/b\n");
    // The newest commit comes first, so the bees were merged in the order given. Main has not
    // moved when a is merged, so git could have fast-forwarded; the subject shows that a merge
    // commit is made all the same.
    EXPECT_EQ(w.git({"log", "--format=%s", "-n", "2"}), "merge: bee b\nmerge: bee a");
    EXPECT_TRUE(fs::exists(w.repo() / "bee_a.txt"));
    EXPECT_FALSE(fs::exists(wt("a")));
    EXPECT_FALSE(branch_exists("a"));
    // The hive keeps both bees.
    EXPECT_EQ(hive::open_hive(w.hive()).bees.size(), 2u);
}

TEST_F(MergeDrop, MergeKeepsAWorktreeWithUncommittedChanges) {
    fly("a");
    // A file git does not track counts as an uncommitted change too.
    write(wt("a") / "scratch.txt", "unsaved work");
    auto [r, out] = captured([] { return bees::merge_bees({"a"}); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(out, "merged bee/a\nkept " + wt("a").string() + ": it has uncommitted changes\n");
    EXPECT_EQ(beetest::read(wt("a") / "scratch.txt"), "unsaved work");
    // The branch is still checked out in the kept worktree, and git does not delete a branch in
    // that state.
    EXPECT_TRUE(branch_exists("a"));
}

TEST_F(MergeDrop, MergeFailuresStopAtTheFailingName) {
    fly("a");
    fly("b");
    fly("c");
    // main gets its own version of b's file: merging b conflicts.
    write(w.repo() / "bee_b.txt", "main's version\n");
    // Both sides now add the same file with different content and no common ancestor, which git
    // calls an add/add conflict.
    w.git({"add", "bee_b.txt"});
    w.git({"commit", "-q", "-m", "conflicting"});
    auto [r, out] = captured([] { return bees::merge_bees({"a", "b", "c"}); });
    ASSERT_FALSE(r);
    // git's own conflict lines, not the command line.
    EXPECT_EQ(r.error().to_string(), "b conflicts, merge aborted: CONFLICT (add/add): Merge conflict in bee_b.txt");
    // The merge of a happened before the failure and is not undone.
    EXPECT_EQ(out, "merged bee/a\n");
    // Status 1 means MERGE_HEAD does not exist, so the conflicting merge was aborted and not left
    // half done.
    EXPECT_EQ(beetest::run({"git", "rev-parse", "-q", "--verify", "MERGE_HEAD"}, w.repo()).status, 1);
    EXPECT_EQ(w.git({"status", "--porcelain", "--untracked-files=no"}), "");
    EXPECT_TRUE(fs::exists(wt("b")));
    EXPECT_TRUE(branch_exists("b"));
    // c would have merged without trouble, but it comes after the failing name and is not tried.
    EXPECT_TRUE(branch_exists("c"));
}

TEST_F(MergeDrop, MergeRefusesMissingBranchesAndMergesInProgress) {
    auto [missing, out] = captured([] { return bees::merge_bees({"ghost"}); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "branch bee/ghost does not exist");

    fly("a");
    // The user's own merge, stopped by a conflict, must survive.
    w.git({"checkout", "-q", "-b", "side"});
    // Both branches change the same line of README.md, so the merge below has to stop.
    write(w.repo() / "README.md", "side\n");
    w.git({"commit", "-q", "-am", "side"});
    w.git({"checkout", "-q", "main"});
    write(w.repo() / "README.md", "main\n");
    w.git({"commit", "-q", "-am", "main"});
    // The failure is wanted here: it leaves the repository in the middle of a merge.
    EXPECT_NE(beetest::run({"git", "merge", "side"}, w.repo()).status, 0);
    auto [busy, out2] = captured([] { return bees::merge_bees({"a"}); });
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().to_string(),
              "a merge is already in progress in " + w.repo().string() + "; finish or abort it first");
    // Status 0 this time: MERGE_HEAD is still there, so the user's merge was not aborted.
    EXPECT_EQ(beetest::run({"git", "rev-parse", "-q", "--verify", "MERGE_HEAD"}, w.repo()).status, 0);
    EXPECT_TRUE(branch_exists("a"));
}

TEST_F(MergeDrop, MergeRefusesWhileGitIsInTheMiddleOfSomething) {
    fly("a");
    // Two commits on main and one on side that all change README.md.
    auto commit = [&](const std::string& text) {
        write(w.repo() / "README.md", text);
        w.git({"commit", "-q", "-am", text});
    };
    w.git({"checkout", "-q", "-b", "side"});
    commit("side\n");
    w.git({"checkout", "-q", "main"});
    commit("main one\n");
    commit("main two\n");
    const std::string repo = w.repo().string();
    struct Case {
        std::vector<std::string> start;  // git arguments that leave the operation stopped
        std::vector<std::string> end;
        std::string error;
    };
    // The rebase stops because `false` fails after the replayed commit. The cherry-pick and the
    // revert stop on README.md conflicts, and a bisect is in progress as soon as it starts. A
    // detached HEAD is no operation, but there is no branch to merge into.
    const Case cases[] = {
        {{"rebase", "-x", "false", "HEAD~1"}, {"rebase", "--abort"},
         "a rebase is in progress in " + repo + "; finish it or run `git rebase --abort` first"},
        {{"cherry-pick", "side"}, {"cherry-pick", "--abort"},
         "a cherry-pick is in progress in " + repo + "; finish it or run `git cherry-pick --abort` first"},
        {{"revert", "--no-edit", "HEAD~1"}, {"revert", "--abort"},
         "a revert is in progress in " + repo + "; finish it or run `git revert --abort` first"},
        {{"bisect", "start"}, {"bisect", "reset"},
         "a bisect is in progress in " + repo + "; end it with `git bisect reset` first"},
        {{"checkout", "-q", "--detach"}, {"checkout", "-q", "main"},
         "HEAD is detached in " + repo + "; check out the branch to merge into first"},
    };
    const std::string head = w.git({"rev-parse", "HEAD"});
    for (const auto& c : cases) {
        std::vector<std::string> start{"git"};
        start.insert(start.end(), c.start.begin(), c.start.end());
        // The status is not checked, because the rebase, the cherry-pick and the revert are meant
        // to stop with an error.
        beetest::run(start, w.repo());
        auto [r, out] = captured([] { return bees::merge_bees({"a"}); });
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().to_string(), c.error);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(branch_exists("a")) << c.error;
        EXPECT_TRUE(fs::exists(wt("a"))) << c.error;
        std::vector<std::string> end{"git"};
        end.insert(end.end(), c.end.begin(), c.end.end());
        ASSERT_EQ(beetest::run(end, w.repo()).status, 0) << c.error;
        // Ending the operation must lead back to the same commit, or the next case would start
        // from a different history.
        EXPECT_EQ(w.git({"rev-parse", "HEAD"}), head);
    }
    // The same call now succeeds, so the refusals above came from the repository's state alone and
    // left nothing behind.
    auto [r, out] = captured([] { return bees::merge_bees({"a"}); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(branch_exists("a"));
}

TEST_F(MergeDrop, AFailureThatIsNoConflictIsNotCalledOne) {
    fly("a");
    // The file is not committed, so git refuses before the merge begins and there is nothing to
    // abort.
    write(w.repo() / "bee_a.txt", "untracked, in the way\n");
    auto [r, out] = captured([] { return bees::merge_bees({"a"}); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("cannot merge bee/a: error: The following untracked working tree files "
                                                  "would be overwritten by merge:"))
        << r.error().to_string();
    EXPECT_EQ(beetest::read(w.repo() / "bee_a.txt"), "untracked, in the way\n");
    EXPECT_TRUE(branch_exists("a"));
}

TEST_F(MergeDrop, DropRemovesOnlyItsOwnStaleWorktreeRecord) {
    fly("a");
    w.git({"worktree", "add", "-q", (w.root() / "elsewhere").string(), "-b", "user-branch"});
    // Git now holds two records whose folders are gone. A general `git worktree prune` would
    // delete both, but only the one for a may go.
    fs::remove_all(w.root() / "elsewhere");  // the user's stale record, on a disk not mounted now
    fs::remove_all(wt("a"));
    auto [r, out] = captured([] { return bees::drop_bees({"a"}); });
    ASSERT_TRUE(r) << r.error().to_string();
    const std::string list = w.git({"worktree", "list", "--porcelain"});
    EXPECT_NE(list.find((w.root() / "elsewhere").string()), std::string::npos) << list;
    EXPECT_EQ(list.find(wt("a").string()), std::string::npos) << list;
    EXPECT_FALSE(branch_exists("a"));
}

TEST_F(MergeDrop, NamesAreCheckedBeforeAnyGitRuns) {
    fly("a");
    // Both functions have the same signature, so one loop covers them through function pointers.
    for (auto op : {&bees::merge_bees, &bees::drop_bees}) {
        // The valid name comes first on purpose. If names were checked one at a time, a would
        // already be merged or dropped when the bad one is reached.
        auto [r, out] = captured([&] { return op({"a", "../../x"}); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "bee name `../../x` must be letters, digits, `-`, `_` or `.`");
        EXPECT_EQ(out, "");
        EXPECT_TRUE(branch_exists("a"));
        EXPECT_TRUE(fs::exists(wt("a")));
    }
}

TEST_F(MergeDrop, DropDiscardsWorkAndIsIdempotent) {
    fly("a");
    fly("b");
    write(wt("a") / "scratch.txt", "thrown away");
    fs::remove_all(wt("b"));  // gone already: only the branch goes
    // The second a finds neither worktree nor branch, and it is still reported as dropped and not
    // as an error.
    auto [r, out] = captured([] { return bees::drop_bees({"a", "b", "a"}); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(out, "dropped bee/a\ndropped bee/b\ndropped bee/a\n");
    EXPECT_FALSE(fs::exists(wt("a")));
    EXPECT_FALSE(branch_exists("a"));
    EXPECT_FALSE(branch_exists("b"));
    // Dropping removes the worktree and the branch but not the bee's folder in the hive.
    EXPECT_EQ(hive::open_hive(w.hive()).bees.size(), 2u);
}

TEST_F(MergeDrop, OutsideARepository) {
    fs::create_directories(w.root() / "plain");
    fs::current_path(w.root() / "plain");
    auto [r, out] = captured([] { return bees::drop_bees({"a"}); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("not inside a git repository: ")) << r.error().to_string();
}

}  // namespace
