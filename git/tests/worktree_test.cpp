/*
 * Checks the list of worktrees, from the porcelain text up to real linked checkouts with their
 * change counts. The WorktreeParse tests feed records to parse_worktrees and count_changes. The
 * ReadWorktrees tests build repositories with Repo and call read_worktrees through logged_runs,
 * which puts a logging script in front of git, so that they can check which folders git was
 * started in as well as the result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "git/tests/support/git_fixture.hpp"
#include "git/worktree.hpp"
#include "platform/system.hpp"

namespace {

namespace fs = std::filesystem;
using git::Worktree;
using git::testing::nul_records;
using git::testing::Repo;
using git::testing::TempDir;

// Removes the last NUL, so the text must not be empty.
std::string unterminated(std::string s) {
    s.pop_back();
    return s;
}

TEST(WorktreeParse, Listing) {
    // After the change count the flags are detached, bare, locked, prunable and main. The first
    // worktree of a listing is the main one, also when it is bare.
    Worktree main{"/r", "h1", "main", 0, false, false, false, false, true};
    // Only the refs/heads/ prefix is cut from a branch, so this one keeps its full name.
    Worktree other{"/r/w one", "h2", "refs/tags/x", 0, false, false, true, false, false};
    Worktree bare{"/b", "", std::nullopt, 0, false, true, false, false, true};
    Worktree detached{"/d", "h3", std::nullopt, 0, true, false, false, true, false};
    struct Case {
        const char* name;
        std::string text;
        std::vector<Worktree> want;
    };
    // An empty record ends a worktree, and so does one that starts with a space: the "HEAD zz"
    // after it must not replace h1. The end of the text closes the last worktree as well.
    const Case cases[] = {
        {"main and a locked one",
         nul_records({"worktree /r", "HEAD h1", "branch refs/heads/main", "", "worktree /r/w one", "HEAD h2", "branch refs/tags/x",
                      "locked reason text", ""}),
         {main, other}},
        {"without a final empty record", unterminated(nul_records({"worktree /r", "HEAD h1", "branch refs/heads/main"})), {main}},
        {"bare, then detached and prunable",
         nul_records({"worktree /b", "bare", "", "worktree /d", "HEAD h3", "detached", "prunable gitdir file points nowhere", ""}),
         {bare, detached}},
        {"keys before any worktree and unknown keys", nul_records({"HEAD x", "odd", "worktree /r", "HEAD h1", "weird 1",
                                                                  "branch refs/heads/main", " leading space ends it", "HEAD zz"}),
         {main}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_worktrees(c.text), c.want) << c.name;
}

TEST(WorktreeParse, ChangeCounts) {
    EXPECT_EQ(git::count_changes(""), 0u);
    EXPECT_EQ(git::count_changes(nul_records({" M a", "?? dir/"})), 2u);
    // Five records but three changes, as a rename and a copy each take the next record as their
    // old path. When that path is missing the rename still counts as one.
    EXPECT_EQ(git::count_changes(nul_records({"R  new", "old", "C  copy", "orig", "A  x"})), 3u);
    EXPECT_EQ(git::count_changes(nul_records({"R  new"})), 1u);
}

// Runs `f` with a wrapper before the real git on PATH that logs the -C folder of every run but
// the listings of filter drivers that come before each read-only one.
template <class F>
auto logged_runs(const TempDir& tmp, F f) {
    fs::create_directories(tmp / "bin");
    // Looked up before PATH changes. The script calls git by this full path; by name it would find
    // itself again and never end.
    auto real = platform::find_on_path("git");
    EXPECT_TRUE(real);
    {
        // The inner block closes the stream, so the script is complete on disk before it is run.
        std::ofstream w(tmp / "bin/git");
        // The script remembers the previous argument and logs the one that follows -C: `git -C /x
        // status` adds the line /x. A run with --get-regexp goes straight to git and leaves no
        // line.
        w << "#!/bin/sh\ncase \" $* \" in *' --get-regexp '*) exec '" << real->string() << "' \"$@\" ;; esac\n"
          << "prev=''\nfor a in \"$@\"; do [ \"$prev\" = -C ] && echo \"$a\" >> '" << (tmp / "runs").string()
          << "'; prev=\"$a\"; done\nexec '" << real->string() << "' \"$@\"\n";
    }
    fs::permissions(tmp / "bin/git", fs::perms::owner_all);
    // Copied into a string, since the pointer from getenv may not outlive the setenv below.
    std::string old_path = std::getenv("PATH");
    ::setenv("PATH", ((tmp / "bin").string() + ":" + old_path).c_str(), 1);
    auto out = f();
    ::setenv("PATH", old_path.c_str(), 1);
    return out;
}

// A missing file gives an empty list, so a log that was never written counts as no runs.
std::vector<std::string> read_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ReadWorktrees, LinkedDetachedLockedPrunable) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "main");
    r.write("a.txt", "a\n");
    r.write("b.txt", "b\n");
    r.commit("base");
    // Not committed, so it is the one change of the main worktree; the checkouts added next get
    // the committed content and start without changes.
    r.write("a.txt", "changed\n");
    r.git({"worktree", "add", "-q", "-b", "bee/one", (tmp / "one").string()});
    r.git({"worktree", "add", "-q", "--detach", (tmp / "detached").string()});
    r.git({"worktree", "add", "-q", "-b", "bee/locked", (tmp / "locked").string()});
    r.git({"worktree", "lock", (tmp / "locked").string()});
    r.git({"worktree", "add", "-q", "-b", "bee/gone", (tmp / "gone").string()});
    // Removed without telling git, which keeps the entry and reports it as prunable.
    fs::remove_all(tmp / "gone");
    Repo one(tmp / "one");
    one.git({"mv", "b.txt", "renamed.txt"});
    // Fifty new files in one new folder are a single change; with the staged rename that makes 2.
    for (int i = 0; i < 50; ++i) one.write(fmt::format("many/f{}.txt", i), "x\n");

    auto list = logged_runs(tmp, [&] { return git::read_worktrees(r.dir(), 2); });
    ASSERT_TRUE(list) << list.error().to_string();

    ASSERT_EQ(list->size(), 5u);
    const auto& m = (*list)[0];
    EXPECT_TRUE(m.main);
    // Git prints the resolved path, and the temporary folder may be reached through a link.
    EXPECT_EQ(m.path, fs::canonical(r.dir()));
    EXPECT_EQ(m.branch, "main");
    EXPECT_EQ(m.changes, 1u);
    EXPECT_EQ(m.head, r.rev("HEAD"));
    // Returns a reference into the list. For an unknown name it records a failure and falls back
    // to the first entry, which exists because the size was checked above.
    auto find = [&](const char* name) -> const Worktree& {
        for (const auto& w : *list)
            if (w.path.filename() == name) return w;
        ADD_FAILURE() << "no worktree " << name;
        return (*list)[0];
    };
    const auto& w1 = find("one");
    EXPECT_FALSE(w1.main);
    EXPECT_EQ(w1.branch, "bee/one");
    EXPECT_EQ(w1.changes, 2u);  // the rename once, the untracked folder once
    const auto& det = find("detached");
    EXPECT_TRUE(det.detached);
    EXPECT_EQ(det.branch, std::nullopt);
    EXPECT_EQ(det.head, r.rev("HEAD"));
    EXPECT_EQ(det.changes, 0u);
    const auto& locked = find("locked");
    EXPECT_TRUE(locked.locked);
    EXPECT_EQ(locked.changes, 0u);
    const auto& gone = find("gone");
    EXPECT_TRUE(gone.prunable);
    EXPECT_EQ(gone.changes, 0u);

    // One listing run plus one status run for each worktree but the prunable one.
    auto runs = read_lines(tmp / "runs");
    // The listing, then main, one, detached and locked.
    EXPECT_EQ(runs.size(), 5u);
    // Compared without canonical, which throws for a path that does not exist.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), (tmp / "gone").string()), 0);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), fs::canonical(tmp / "locked").string()), 1);

    // One processor: the same counts.
    auto serial = git::read_worktrees(r.dir(), 1);
    ASSERT_TRUE(serial);
    // Compares the whole list, so the order of the worktrees must not depend on how many are read
    // at once.
    EXPECT_EQ(*serial, *list);
}

TEST(ReadWorktrees, BareStartsNoStatusRun) {
    TempDir tmp;
    Repo bare = Repo::init(tmp / "bare.git", true);
    auto list = logged_runs(tmp, [&] { return git::read_worktrees(bare.dir()); });
    ASSERT_TRUE(list) << list.error().to_string();
    EXPECT_EQ(read_lines(tmp / "runs").size(), 1u);  // the listing alone
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE((*list)[0].bare);
    EXPECT_TRUE((*list)[0].main);
    EXPECT_EQ((*list)[0].changes, 0u);
    // A missing folder gives an error, not an empty list.
    EXPECT_FALSE(git::read_worktrees(tmp / "nowhere"));
}

}  // namespace
