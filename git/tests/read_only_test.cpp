// A repository that is only looked at runs none of the commands its configuration names, and
// every path the queries hand to git means that one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "git/detail.hpp"
#include "git/diff.hpp"
#include "git/graph.hpp"
#include "git/people.hpp"
#include "git/refs.hpp"
#include "git/repo.hpp"
#include "git/runner.hpp"
#include "git/status.hpp"
#include "git/tests/support/git_fixture.hpp"
#include "git/worktree.hpp"

namespace {

namespace fs = std::filesystem;
using git::testing::Repo;
using git::testing::TempDir;

// Configures `r` (a repository's config as `git config` in `r` writes it) so that each command it
// names leaves a marker file in `markers` when it runs: the fsmonitor hook, a textconv, a clean
// and a smudge filter, an external diff and a signature check.
void arm(Repo& r, const fs::path& markers, const std::string& tag) {
    auto touch = [&](const std::string& what) { return "touch '" + (markers / (tag + "-" + what)).string() + "'"; };
    r.git({"config", "core.fsmonitor", touch("fsmonitor") + "; false"});
    r.git({"config", "diff.t.textconv", "sh -c '" + touch("textconv") + "; cat \"$0\"'"});
    r.git({"config", "diff.t.command", touch("extdiff")});
    r.git({"config", "filter.f=x.clean", "sh -c '" + touch("clean") + "; cat'"});
    r.git({"config", "filter.f=x.smudge", "sh -c '" + touch("smudge") + "; cat'"});
    r.git({"config", "log.showSignature", "true"});
    r.git({"config", "gpg.program", "sh -c '" + touch("gpg") + "'"});
    r.git({"config", "diff.submodule", "diff"});
}

std::vector<std::string> markers_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every query the views run, on the repository whose working tree is `top`.
void look_at(const fs::path& top) {
    auto paths = git::repo_paths(top);
    ASSERT_TRUE(paths);
    auto status = git::read_status(paths->top_level);
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_FALSE(status->entries.empty());
    for (const auto& e : status->entries) (void)git::read_file_diff(*paths, e);
    auto commits = git::read_commits(paths->top_level, 100);
    ASSERT_TRUE(commits) << commits.error().to_string();
    for (const auto& c : *commits) EXPECT_TRUE(git::read_commit_detail(*paths, c.hash));
    EXPECT_TRUE(git::read_branches(*paths));
    EXPECT_TRUE(git::read_stashes(*paths));
    EXPECT_TRUE(git::read_files(*paths));
    (void)git::origin_url(*paths);
    (void)git::read_people(paths->top_level);
    EXPECT_TRUE(git::read_worktrees(paths->top_level));
    git::FilterScope scope(paths->top_level);
    EXPECT_TRUE(git::read_status(paths->top_level));
}

// Files the armed commands act on: a change in the working tree and one in the index.
void change(Repo& r) {
    r.write(".gitattributes", "*.txt diff=t filter=f=x\n");
    r.write("a.txt", "a\n");
    r.write("b.txt", "b\n");
    r.commit("a");
    r.write("a.txt", "a\nb\n");
    r.write("b.txt", "b\nc\n");
    r.git({"add", "b.txt"});
}

// Plain git in `top` runs what the configuration names (the fixture is live).
void plain_git_runs_them(Repo& r) {
    (void)r.try_git({"status"});
    (void)r.try_git({"diff", "--no-ext-diff"});
    (void)r.try_git({"log", "-p"});
}

TEST(ReadOnly, TheViewsRunNothingARepositoryNames) {
    TempDir tmp;
    fs::create_directories(tmp / "markers");
    Repo r = Repo::init(tmp / "r");
    change(r);
    arm(r, tmp / "markers", "top");
    r.write("a.txt", "a\nb\nc\n");
    look_at(r.dir());
    EXPECT_EQ(markers_in(tmp / "markers"), std::vector<std::string>{});
    plain_git_runs_them(r);
    auto seen = markers_in(tmp / "markers");
    for (const char* m : {"top-fsmonitor", "top-textconv", "top-clean"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), m), seen.end()) << m;
}

// The project folder holds a ".git" file naming a repository elsewhere, whose config is armed.
TEST(ReadOnly, ThroughAGitFile) {
    TempDir tmp;
    fs::create_directories(tmp / "markers");
    Repo seed = Repo::init(tmp / "seed");
    seed.git({"commit", "-q", "--allow-empty", "-m", "seed"});
    Repo r(tmp / "p");
    seed.git({"clone", "-q", "--separate-git-dir=" + (tmp / "store.git").string(), seed.dir().string(), r.dir().string()});
    ASSERT_TRUE(fs::is_regular_file(r.dir() / ".git"));
    change(r);
    arm(r, tmp / "markers", "file");
    r.write("a.txt", "a\nb\nc\n");
    look_at(r.dir());
    EXPECT_EQ(markers_in(tmp / "markers"), std::vector<std::string>{});
    plain_git_runs_them(r);
    EXPECT_FALSE(markers_in(tmp / "markers").empty());
}

// A submodule with its own armed config and a changed file, in an armed superproject.
TEST(ReadOnly, ThroughASubmodule) {
    TempDir tmp;
    fs::create_directories(tmp / "markers");
    Repo inner = Repo::init(tmp / "inner");
    inner.write(".gitattributes", "*.txt diff=t filter=g\n");
    inner.write("s.txt", "s\n");
    inner.commit("inner");
    Repo r = Repo::init(tmp / "r");
    change(r);
    r.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.dir().string(), "sub"});
    r.commit("sub");
    Repo sub(r.dir() / "sub");
    auto touch = [&](const std::string& what) { return "touch '" + (tmp / "markers" / ("sub-" + what)).string() + "'"; };
    sub.git({"config", "core.fsmonitor", touch("fsmonitor") + "; false"});
    sub.git({"config", "filter.g.clean", "sh -c '" + touch("clean") + "; cat'"});
    sub.git({"config", "diff.t.textconv", "sh -c '" + touch("textconv") + "; cat \"$0\"'"});
    arm(r, tmp / "markers", "top");
    sub.write("s.txt", "s\nt\n");
    r.write("a.txt", "a\nb\nc\n");
    look_at(r.dir());
    EXPECT_EQ(markers_in(tmp / "markers"), std::vector<std::string>{});
    (void)r.try_git({"status"});
    (void)r.try_git({"diff"});
    auto seen = markers_in(tmp / "markers");
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& m) { return m.starts_with("sub-"); }));
}

// The listing of the drivers itself reads the configuration and starts nothing.
TEST(ReadOnly, FilterDriversAreListedOnce) {
    TempDir tmp;
    fs::create_directories(tmp / "markers");
    Repo r = Repo::init(tmp / "r");
    change(r);
    arm(r, tmp / "markers", "top");
    r.git({"config", "filter.other.process", "sh -c 'touch " + (tmp / "markers" / "process").string() + "'"});
    auto drivers = git::list_filter_drivers(r.dir());
    ASSERT_TRUE(drivers) << drivers.error().to_string();
    EXPECT_EQ(drivers->names, (std::vector<std::string>{"f=x", "other"}));
    EXPECT_EQ(markers_in(tmp / "markers"), std::vector<std::string>{});
    Repo plain = Repo::init(tmp / "plain");
    auto none = git::list_filter_drivers(plain.dir());
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_TRUE(none->names.empty());
}

// Switching a branch is asked for on purpose: the repository's hooks run as with the user's git.
TEST(ReadOnly, ASwitchRunsTheHooks) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    r.write("a.txt", "a\n");
    r.commit("a");
    r.git({"branch", "other"});
    fs::path marker = tmp / "post-checkout";
    r.write(".git/hooks/post-checkout", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(r.dir() / ".git/hooks/post-checkout", fs::perms::owner_all);
    ASSERT_TRUE(git::switch_branch(git::testing::paths_of(r), "other", false));
    EXPECT_TRUE(fs::exists(marker));
}

std::optional<git::StatusEntry> entry_of(const git::RepoStatus& st, const std::string& path) {
    for (const auto& e : st.entries)
        if (e.path == path) return e;
    return std::nullopt;
}

std::vector<std::string> added_lines(const git::FileDiff& d) {
    std::vector<std::string> out;
    for (const auto& l : d.lines)
        if (l.kind == git::DiffLineKind::added) out.push_back(l.text);
    return out;
}

// Names git would read as patterns, and a name that is not UTF-8: each diff is of that file alone.
TEST(ReadOnly, PathsAreLiteral) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    const std::string latin = "caf\xe9.txt";
    for (const std::string& name : {std::string("*"), std::string(":(exclude)a.txt"), std::string("a.txt"), latin})
        r.write(name, "one\n");
    r.commit("files");
    for (const std::string& name : {std::string("*"), std::string(":(exclude)a.txt"), std::string("a.txt"), latin})
        r.write(name, "one\n" + name + "\n");
    auto st = git::read_status(r.dir());
    ASSERT_TRUE(st) << st.error().to_string();
    for (const std::string& name : {std::string("*"), std::string(":(exclude)a.txt"), std::string("a.txt"), latin}) {
        auto e = entry_of(*st, name);
        ASSERT_TRUE(e) << git::git_text(name);
        EXPECT_EQ(e->added, 1u) << git::git_text(name);
        auto d = git::read_file_diff(git::testing::paths_of(r), *e);
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(added_lines(*d), std::vector<std::string>{git::git_text(name)}) << git::git_text(name);
    }
}

// One loose ref whose name git refuses: the history still shows every valid branch.
TEST(ReadOnly, ABrokenRefIsSkippedAndNamed) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "r");
    r.write("a.txt", "a\n");
    r.commit("a");
    r.git({"switch", "-q", "-c", "side"});
    r.write("b.txt", "b\n");
    std::string side = r.commit("on side");
    r.git({"switch", "-q", "main"});
    std::ofstream(r.dir() / ".git/refs/heads/bad\x1bname") << side << "\n";
    std::vector<std::string> skipped;
    auto commits = git::read_commits(r.dir(), 100, &skipped);
    ASSERT_TRUE(commits) << commits.error().to_string();
    ASSERT_EQ(commits->size(), 2u);
    EXPECT_EQ(commits->front().hash, side);
    EXPECT_EQ(skipped, std::vector<std::string>{"refs/heads/bad?name"});
    // Without such a ref nothing is named.
    fs::remove(r.dir() / ".git/refs/heads/bad\x1bname");
    commits = git::read_commits(r.dir(), 100, &skipped);
    ASSERT_TRUE(commits);
    EXPECT_EQ(commits->size(), 2u);
    EXPECT_TRUE(skipped.empty());
}

}  // namespace
