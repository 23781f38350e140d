/*
 * Tests the code that turns git's branch, stash, file and remote listings into values, and the
 * code that switches branches. The two parser tests feed hand-built text straight to the parsers
 * and need no repository. The others build a repository in a temporary folder, pass its paths to
 * the function under test and compare the result with what git itself did. Steps inside a test
 * build on one another: a branch, stash or edit made early is what a later check relies on, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "git/refs.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using git::Branch;
using git::Stash;
using git::testing::bytes;
using git::testing::fields;
using git::testing::paths_of;
using git::testing::Repo;
using git::testing::TempDir;

// Records end at a NUL byte and fields at the byte 0x1f. A record that can't be used is dropped
// without an error, so its row expects an empty list.
TEST(BranchParse, Records) {
    // Author is fixed to "Ada" here because the input rows use that name too; the rows differ in
    // the other values.
    auto b = [](std::string name, bool remote, bool head, std::optional<std::string> up, std::int64_t t,
                std::string subject) { return Branch{std::move(name), remote, head, std::move(up), "Ada", t, std::move(subject)}; };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Branch> want;
    };
    // The seven fields are full ref name, HEAD mark, upstream, author, time, subject and symbolic
    // target. A filled target drops the record, as for origin/HEAD. A subject may contain the
    // separator: "a", "b", "" after the time gives the subject a, 0x1f, b, with the last empty
    // field still read as the target. A time that doesn't parse becomes 0, as does
    // 9223372036854775808, one above the largest 64-bit value, while "+5" gives 5. Only a mark of
    // exactly "*" means HEAD, so "**" does not.
    const Case cases[] = {
        {"seven fields and the final empty record",
         fields({"refs/heads/main", "*", "origin/main", "Ada", "5", "s", ""}) + '\0',
         {b("main", false, true, "origin/main", 5, "s")}},
        {"six fields skipped", fields({"refs/heads/main", "*", "", "Ada", "5", "s"}), {}},
        {"symbolic ref skipped", fields({"refs/remotes/origin/HEAD", " ", "", "Ada", "5", "s", "refs/remotes/origin/main"}), {}},
        {"outside the prefixes", fields({"refs/tags/v1", " ", "", "Ada", "5", "s", ""}) + '\0' +
                                     fields({"refs/heads", " ", "", "Ada", "5", "s", ""}),
         {}},
        {"refs/heads/ alone is an empty name", fields({"refs/heads/", " ", "", "Ada", "5", "s", ""}),
         {b("", false, false, {}, 5, "s")}},
        {"remote keeps its slash", "\n\n" + fields({"refs/remotes/origin/feature/x", " ", "", "Ada", "5", "s", ""}),
         {b("origin/feature/x", true, false, {}, 5, "s")}},
        {"times", fields({"refs/heads/a", "", "", "Ada", "abc", "s", ""}) + '\0' + fields({"refs/heads/b", "", "", "Ada", "", "s", ""}) +
                      '\0' + fields({"refs/heads/c", "", "", "Ada", "+5", "s", ""}) + '\0' +
                      fields({"refs/heads/d", "", "", "Ada", "-5", "s", ""}) + '\0' +
                      fields({"refs/heads/e", "", "", "Ada", "9223372036854775808", "s", ""}) + '\0' +
                      fields({"refs/heads/f", "", "", "Ada", "-", "s", ""}),
         {b("a", false, false, {}, 0, "s"), b("b", false, false, {}, 0, "s"), b("c", false, false, {}, 5, "s"),
          b("d", false, false, {}, -5, "s"), b("e", false, false, {}, 0, "s"), b("f", false, false, {}, 0, "s")}},
        {"a separator in the subject keeps the branch", fields({"refs/heads/odd", "*", "", "Ada", "5", "a", "b", ""}),
         {b("odd", false, true, {}, 5, "a\x1f" "b")}},
        {"HEAD mark other than *", fields({"refs/heads/m", "**", "", "Ada", "5", "s", ""}), {b("m", false, false, {}, 5, "s")}},
    };
    // The row name is printed on a mismatch, and the loop goes on to the other rows.
    for (const auto& c : cases) EXPECT_EQ(git::parse_branches(c.text), c.want) << c.name;
}

// A stash record has just selector, time and subject. The subject is last, so it takes the rest of
// the record, separators included. A missing field or an empty selector drops the record, but an
// empty subject is kept.
TEST(StashParse, Records) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Stash> want;
    };
    // In the first row the time "x" is no number and becomes 0, yet the stash stays in the list.
    // The "\n" before the last row's record is not part of its selector.
    const Case cases[] = {
        {"two", fields({"stash@{0}", "7", "On main: two"}) + '\0' + fields({"stash@{1}", "x", "WIP"}) + '\0',
         {{"stash@{0}", 7, "On main: two"}, {"stash@{1}", 0, "WIP"}}},
        {"no third field", fields({"stash@{0}", "7"}), {}},
        {"no second field", "stash@{0}", {}},
        {"empty selector", fields({"", "7", "s"}), {}},
        {"empty subject stays", fields({"stash@{0}", "7", ""}), {{"stash@{0}", 7, ""}}},
        {"separator in the subject", "\n" + fields({"stash@{0}", "7", "a", "b"}), {{"stash@{0}", 7, "a\x1f" "b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_stashes(c.text), c.want) << c.name;
}

struct BranchFixture {
    git::testing::ClonedRepo cl;
    BranchFixture() {
        git::testing::make_clone(cl, 1, 0);
        Repo& r = *cl.clone;
        r.git({"tag", "v1"});
        // Starting a branch from a remote one would set an upstream by default; --no-track
        // prevents it, so the test has a local branch with no upstream to look at.
        r.git({"branch", "--no-track", "feature/x", "origin/feature/x"});
        // This branch gets the last commit of the fixture, which puts it first in a list sorted by
        // newest date.
        r.git({"checkout", "-q", "-b", "odd"});
        r.write("odd.txt", "o\n");
        // The subject holds the same byte that separates fields in the listing, so the real git
        // output exercises the parser's subject rule.
        r.commit(bytes({'a', 0x1f, 'b'}));
        // Leaves main as HEAD; without this, odd would carry the HEAD mark.
        r.git({"checkout", "-q", "main"});
    }
};

TEST(ReadBranches, OnAClone) {
    BranchFixture f;
    Repo& r = *f.cl.clone;
    auto branches = git::read_branches(paths_of(r));
    // The value is dereferenced below, so a failed read has to end the test here.
    ASSERT_TRUE(branches) << branches.error().to_string();
    std::vector<std::string> names;
    for (const auto& b : *branches) names.push_back(b.name);
    // Newest committer date first; origin/HEAD and the tag are not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"odd", "main", "feature/x", "origin/feature/x", "origin/main"}));
    // The indexes follow the order checked above: 0 is odd, 1 main, 2 feature/x, 3
    // origin/feature/x and 4 origin/main.
    const Branch& odd = (*branches)[0];
    EXPECT_EQ(odd.subject, bytes({'a', 0x1f, 'b'}));
    EXPECT_FALSE(odd.is_head);
    const Branch& main = (*branches)[1];
    EXPECT_TRUE(main.is_head);
    EXPECT_FALSE(main.is_remote);
    EXPECT_EQ(main.upstream, "origin/main");
    EXPECT_EQ(main.author, "Ada Fixture");
    // An empty upstream field is reported as no value, not as an empty string.
    EXPECT_EQ((*branches)[2].upstream, std::nullopt);
    EXPECT_TRUE((*branches)[3].is_remote);
    // Equal times show that the date can't decide between the two remote branches; their order
    // comes from the ref name.
    EXPECT_EQ((*branches)[3].time, (*branches)[4].time);

    // With a detached HEAD no branch is current, so no entry may carry the mark.
    r.git({"checkout", "-q", "--detach"});
    auto detached = git::read_branches(paths_of(r));
    ASSERT_TRUE(detached);
    for (const auto& b : *detached) EXPECT_FALSE(b.is_head) << b.name;

    TempDir tmp;
    // A repository without commits is a success with an empty list, whereas a folder that doesn't
    // exist is an error.
    Repo empty = Repo::init(tmp / "empty");
    auto none = git::read_branches(paths_of(empty));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(git::read_branches({tmp / "nowhere", {}, {}}));
}

// Each push puts file a back to its committed content, so the next write is a new change to stash.
// The newest stash takes index 0 and the older ones move up by one.
TEST(ReadStashes, NewestFirst) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a", "1\n");
    r.commit("base");
    r.write("a", "2\n");
    // Without -m git makes up the subject itself, which is why the check for this stash looks for
    // "WIP on main:".
    r.git({"stash", "push", "-q"});
    r.write("a", "3\n");
    r.git({"stash", "push", "-q", "-m", "with message"});
    r.write("a", "4\n");
    r.git({"stash", "push", "-q", "-m", bytes({'x', 0x1f, 'y'})});
    auto stashes = git::read_stashes(paths_of(r));
    ASSERT_TRUE(stashes) << stashes.error().to_string();
    ASSERT_EQ(stashes->size(), 3u);
    EXPECT_EQ((*stashes)[0].selector, "stash@{0}");
    EXPECT_EQ((*stashes)[0].subject, "On main: x" + bytes({0x1f}) + "y");
    EXPECT_EQ((*stashes)[1].subject, "On main: with message");
    EXPECT_EQ((*stashes)[2].selector, "stash@{2}");
    // rfind with position 0 tests for a prefix only; what follows holds a commit id, which the
    // test does not spell out.
    EXPECT_EQ((*stashes)[2].subject.rfind("WIP on main:", 0), 0u);
    // Strictly greater, so the first and the last stash must not fall in the same second.
    EXPECT_GT((*stashes)[0].time, (*stashes)[2].time);
    Repo none = Repo::init(tmp / "none");
    auto empty = git::read_stashes(paths_of(none));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A conflicted path has several index entries, one for each stage, and must still be listed once.
TEST(ReadFiles, TrackedUntrackedNotIgnoredConflictOnce) {
    TempDir tmp;
    Repo empty = Repo::init(tmp / "empty");
    auto none = git::read_files(paths_of(empty));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    Repo r = Repo::init(tmp / "repo");
    r.write(".gitignore", "*.log\n");
    r.write("c.txt", "base\n");
    r.write("dir/t.txt", "t\n");
    r.commit("base");
    git::testing::make_conflict(r, "c.txt");
    r.write("new file.txt", "n\n");
    // Matches the *.log pattern, so it must be missing from the result, while the untracked "new
    // file.txt" must be there.
    r.write("debug.log", "ignored\n");
    auto files = git::read_files(paths_of(r));
    ASSERT_TRUE(files) << files.error().to_string();
    // git's order: the untracked file first, then the index.
    EXPECT_EQ(*files, (std::vector<std::string>{"new file.txt", ".gitignore", "c.txt", "dir/t.txt"}));
}

// No origin and no such folder both give an empty optional, so the result doesn't tell the two
// apart. The URL comes back without git's closing newline.
TEST(OriginUrl, WithAndWithout) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    EXPECT_EQ(git::origin_url(paths_of(r)), std::nullopt);
    r.git({"remote", "add", "origin", "https://example.com/o/r.git"});
    EXPECT_EQ(git::origin_url(paths_of(r)), "https://example.com/o/r.git");
    EXPECT_EQ(git::origin_url({tmp / "nowhere", {}, {}}), std::nullopt);
}

TEST(SwitchBranch, LocalRemoteAndRefused) {
    git::testing::ClonedRepo cl;
    git::testing::make_clone(cl, 0, 2);  // local main is behind origin/main
    Repo& r = *cl.clone;
    auto paths = paths_of(r);
    // Kept to show later that switching by the remote name leaves the local branch where it was.
    std::string main_before = r.rev("main");
    // If both were at the same commit, the check that main did not move would prove nothing.
    ASSERT_NE(main_before, r.rev("origin/main"));

    // A remote branch with no local one: created, tracking.
    ASSERT_TRUE(git::switch_branch(paths, "origin/feature/x", true));
    EXPECT_EQ(r.rev("HEAD"), r.rev("origin/feature/x"));
    EXPECT_EQ(r.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature/x\n");
    // @{u} resolves only when the new branch has an upstream, so this proves that tracking was set
    // up.
    EXPECT_EQ(r.git({"rev-parse", "--abbrev-ref", "@{u}"}), "origin/feature/x\n");

    // origin/main while a local main exists: the local one, not moved.
    ASSERT_TRUE(git::switch_branch(paths, "origin/main", true));
    EXPECT_EQ(r.git({"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
    EXPECT_EQ(r.rev("main"), main_before);

    // A local branch.
    ASSERT_TRUE(git::switch_branch(paths, "feature/x", false));
    EXPECT_EQ(r.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature/x\n");

    // A remote name without a slash: probes refs/heads/upstream; without one git's refusal of
    // the tracking switch comes back, with one the local branch is used.
    r.git({"update-ref", "refs/remotes/upstream", r.rev("origin/main")});
    auto no_local = git::switch_branch(paths, "upstream", true);
    ASSERT_FALSE(no_local);
    // Only the start is compared: the command as run, then git's own words from "fatal:" on.
    EXPECT_EQ(no_local.error().to_string().rfind("git switch --track upstream: fatal:", 0), 0u) << no_local.error().to_string();
    r.git({"branch", "upstream", "origin/main"});
    ASSERT_TRUE(git::switch_branch(paths, "upstream", true));
    // Asks for the full ref, because a local and a remote ref now share the name upstream and the
    // short form could be lengthened to tell them apart.
    EXPECT_EQ(r.git({"symbolic-ref", "HEAD"}), "refs/heads/upstream\n");
    // From here on the name upstream means the local branch alone.
    r.git({"update-ref", "-d", "refs/remotes/upstream"});

    // Local changes in the way: git's own message, exactly.
    ASSERT_TRUE(git::switch_branch(paths, "main", false));
    // The file differs between main and upstream, so git can't switch without losing this edit.
    r.write("a.txt", "local edit\n");
    auto refused = git::switch_branch(paths, "upstream", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "git switch -- upstream: error: Your local changes to the following files would be overwritten by "
              "checkout:\n\ta.txt\nPlease commit your changes or stash them before you switch branches.\nAborting");
    // The refused switch must leave HEAD on main.
    EXPECT_EQ(r.git({"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");
}

}  // namespace
