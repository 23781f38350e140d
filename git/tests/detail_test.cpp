/*
 * Checks how one commit's detail is parsed and read. The first test hands the header parser a
 * hand-built string; the second builds a small real repository with a root commit, a merge and a
 * rename, then reads commits back by revision and compares fields, parents and per-file counts.
 */
#include <gtest/gtest.h>

#include "git/detail.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace {

using git::CommitDetail;
using git::NumstatRecord;
using git::testing::paths_of;
using git::testing::Repo;
using git::testing::TempDir;

TEST(CommitHeader, Fields) {
    // The literals are split after the separator because a hex escape takes as many hex digits as
    // follow: "\x1fAda" would swallow the "Ada" into the escape.
    auto d = git::parse_commit_header(" abc \x1f" "Ada\x1f" "ada@x\x1f" "17\x1f" "2023-11-14 22:13:20 +0000\x1f" "p1  p2\x1f"
                                      "\n\nsubject\x1f" "still\n\n  \n");
    EXPECT_EQ(d.hash, "abc");
    EXPECT_EQ(d.author_name, "Ada");
    EXPECT_EQ(d.author_email, "ada@x");
    EXPECT_EQ(d.time, 17);
    EXPECT_EQ(d.date, "2023-11-14 22:13:20 +0000");
    EXPECT_EQ(d.parents, (std::vector<std::string>{"p1", "p2"}));
    // The body is all that follows the sixth separator, so a further 0x1f stays in it. Trailing
    // white space goes, leading blank lines stay.
    EXPECT_EQ(d.body, "\n\nsubject\x1fstill");
    auto empty = git::parse_commit_header("h\x1fn\x1f" "e\x1fnot a time");
    EXPECT_EQ(empty.time, 0);
    EXPECT_TRUE(empty.parents.empty());
    EXPECT_EQ(empty.body, "");
}

TEST(ReadCommitDetail, RootMergeRenameBinaryMessage) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    r.write("b.txt", "b\n");
    r.write("bin.dat", std::string("\0\1\2", 3));
    std::string root = r.commit("root");
    r.git({"checkout", "-q", "-b", "side"});
    r.write("side.txt", "s\n");
    std::string side = r.commit("side");
    r.git({"checkout", "-q", "main"});
    r.write("b.txt", "b\nmore\n");
    std::string main1 = r.commit("main");
    r.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    std::string merge = r.rev("HEAD");
    r.git({"mv", "a.txt", "moved.txt"});
    r.write("bin.dat", std::string("\0\3", 2));
    std::string message = "\n\nleading blanks" + git::testing::bytes({0x1f}) + "kept\n\nbody line\n\n\n";
    r.write("msg", message);
    r.git({"add", "-A", "moved.txt", "bin.dat"});
    // Verbatim cleanup keeps the blank lines around the message, which git would otherwise strip
    // before the parser could be tested on them.
    r.git({"commit", "-q", "--cleanup=verbatim", "-F", "msg"});
    std::string last = r.rev("HEAD");

    auto paths = paths_of(r);
    auto d_root = git::read_commit_detail(paths, root);
    ASSERT_TRUE(d_root) << d_root.error().to_string();
    EXPECT_EQ(d_root->hash, root);
    EXPECT_TRUE(d_root->parents.empty());
    EXPECT_EQ(d_root->files, (std::vector<NumstatRecord>{{"a.txt", {}, 8, 0}, {"b.txt", {}, 1, 0}, {"bin.dat", {}, 0, 0}}));
    EXPECT_EQ(d_root->author_name, "Ada Fixture");
    EXPECT_EQ(d_root->author_email, "ada@example.com");
    EXPECT_EQ(d_root->time, 1700000000);
    EXPECT_EQ(d_root->date, "2023-11-14 22:13:20 +0000");
    EXPECT_EQ(d_root->body, "root");

    auto d_merge = git::read_commit_detail(paths, merge);
    ASSERT_TRUE(d_merge);
    EXPECT_EQ(d_merge->parents, (std::vector<std::string>{main1, side}));
    // A merge is compared with its first parent: main already has the longer b.txt, so just the
    // side branch's file remains.
    EXPECT_EQ(d_merge->files, (std::vector<NumstatRecord>{{"side.txt", {}, 1, 0}}));

    auto d_last = git::read_commit_detail(paths, last);
    ASSERT_TRUE(d_last);
    EXPECT_EQ(d_last->body, "\n\nleading blanks" + git::testing::bytes({0x1f}) + "kept\n\nbody line");
    // The move changed no line, hence 0 and 0 with the old path kept.
    EXPECT_EQ(d_last->files, (std::vector<NumstatRecord>{{"bin.dat", {}, 0, 0}, {"moved.txt", "a.txt", 0, 0}}));

    // A short revision is shown under its full hash.
    auto d_short = git::read_commit_detail(paths, last.substr(0, 10));
    ASSERT_TRUE(d_short);
    EXPECT_EQ(d_short->hash, last);

    auto missing = git::read_commit_detail(paths, "0123456789012345678901234567890123456789");
    ASSERT_FALSE(missing);
    // rfind with position 0 tests for a prefix: the error opens with the command that failed.
    EXPECT_EQ(missing.error().to_string().rfind("git log -1 --no-color", 0), 0u) << missing.error().to_string();
    EXPECT_NE(missing.error().to_string().find("fatal: bad object"), std::string::npos) << missing.error().to_string();
}

}  // namespace
