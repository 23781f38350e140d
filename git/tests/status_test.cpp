/*
 * Checks how the output of `git status` and `git diff --numstat` turns into a RepoStatus, first
 * from hand-made text and then from real repositories. The StatusParse tests pass NUL-ended
 * records straight to parse_status and parse_numstat, and small count maps to merge_counts. Most
 * of the Status tests build a repository in a TempDir, call read_status on its folder and compare
 * the answer with a value built through E. Entries are compared in order, so an expected list must
 * be sorted by the bytes of the path, with the staged entry before the unstaged one. Where a test
 * is a table of cases, the case name labels the failure.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "git/status.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace git {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in namespace git beside
// StatusEntry; in the unnamed namespace below it would not be found and a mismatch would print as
// raw bytes.
void PrintTo(const StatusEntry& e, std::ostream* os) {
    *os << "{" << e.path << (e.orig_path ? " <- " + *e.orig_path : "") << " +" << e.added << " -" << e.deleted
        << (e.staged ? " staged" : "") << " kind " << int(e.kind) << "}";
}
// "(none)" keeps an absent branch apart from an empty one in a failure message: the "empty head
// value" case expects "", the "detached" case expects no value.
void PrintTo(const RepoStatus& s, std::ostream* os) {
    *os << "head " << s.branch_head.value_or("(none)") << " up " << s.upstream.value_or("(none)") << " +" << s.ahead
        << " -" << s.behind << " [";
    // Goes through the printer above, so both sides of a failed comparison show their entries in
    // order.
    for (const auto& e : s.entries) PrintTo(e, os);
    *os << "]";
}
}  // namespace git

namespace {

namespace fs = std::filesystem;
using git::NumstatRecord;
using git::RepoStatus;
using git::StatusEntry;
using git::StatusKind;
using git::testing::nul_records;
using git::testing::Repo;
using git::testing::TempDir;
using K = StatusKind;

// Takes the arguments in the order the tests read best, not in the order of the fields:
// StatusEntry wants the old path second and the kind last. The counts default to 0, which is what
// parse_status must leave, since the counts are filled in later by merge_counts.
StatusEntry E(std::string path, K kind, bool staged, std::uint32_t added = 0, std::uint32_t deleted = 0,
              std::optional<std::string> orig = std::nullopt) {
    return StatusEntry{std::move(path), std::move(orig), added, deleted, staged, kind};
}

TEST(StatusParse, Records) {
    // The fields between the two status letters and the path, with the space that ends them.
    // Rename and copy records put one more field, such as R100, after these, and their old path
    // follows as a record of its own.
    const std::string h = "N... 100644 100644 100644 0123 4567 ";
    struct Case {
        const char* name;
        std::string text;
        RepoStatus want;
    };
    // The wanted values list entries, branch head, upstream, ahead and behind. An {} for the head
    // or the upstream means no value, which is not equal to "". In the overflow case 4294967296 is
    // one more than 32 bits hold and -x is no number, so neither counts and the 7 comes from the
    // second header; 4294967295 still fits and is kept.
    const Case cases[] = {
        {"modified both sides", nul_records({"1 MM " + h + "a b.txt"}),
         {{E("a b.txt", K::modified, true), E("a b.txt", K::modified, false)}, {}, {}, 0, 0}},
        {"rename staged", nul_records({"2 R. " + h + "R100 new name", "old name"}),
         {{E("new name", K::renamed, true, 0, 0, "old name")}, {}, {}, 0, 0}},
        {"rename plus edit", nul_records({"2 RM " + h + "R90 new", "old"}),
         {{E("new", K::renamed, true, 0, 0, "old"), E("new", K::modified, false)}, {}, {}, 0, 0}},
        {"copy", nul_records({"2 C. " + h + "C75 copy", "orig"}), {{E("copy", K::added, true, 0, 0, "orig")}, {}, {}, 0, 0}},
        {"rename at the end without old path", nul_records({"2 R. " + h + "R100 new"}),
         {{E("new", K::renamed, true)}, {}, {}, 0, 0}},
        {"conflict", nul_records({"u UU N... 100644 100644 100644 100644 a b c x y"}), {{E("x y", K::conflicted, false)}, {}, {}, 0, 0}},
        {"kinds", nul_records({"1 D. " + h + "d", "1 .T " + h + "t", "1 A. " + h + "n", "1 X. " + h + "q", "? u"}),
         {{E("d", K::deleted, true), E("t", K::type_changed, false), E("n", K::added, true), E("q", K::modified, true),
           E("u", K::untracked, false)},
          {}, {}, 0, 0}},
        {"malformed records skipped",
         nul_records({"1 MM too few", "2 R. 1 2 3", "u UU 1 2", "1", "1M " + h + "x", "x y", "", "?", "#", "9 z"}),
         {{}, {}, {}, 0, 0}},
        {"short letters", nul_records({"1 M " + h + "p"}), {{E("p", K::modified, true)}, {}, {}, 0, 0}},
        {"a newline in a path", nul_records({"? line\nbreak"}), {{E("line\nbreak", K::untracked, false)}, {}, {}, 0, 0}},
        {"branch header", nul_records({"# branch.oid abc", "# branch.head main", "# branch.upstream origin/main", "# branch.ab +3 -1"}),
         {{}, "main", "origin/main", 3, 1}},
        {"detached", nul_records({"# branch.head (detached)"}), {{}, {}, {}, 0, 0}},
        {"empty head value", nul_records({"# branch.head"}), {{}, "", {}, 0, 0}},
        {"ab overflow and junk", nul_records({"# branch.ab +4294967296 -x", "# branch.ab  +7  "}), {{}, {}, {}, 7, 0}},
        {"ab max", nul_records({"# branch.ab +4294967295 -0"}), {{}, {}, {}, 4294967295u, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_status(c.text), c.want) << c.name;
}

TEST(StatusParse, Numstat) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<NumstatRecord> want;
    };
    // Wanted records are path, old path, added, deleted. With -z a rename has nothing after its
    // second tab, and the next two records are the old and the new path, so "next" must be read as
    // a fresh line after them. The text cut short needs its length of 8 spelled out, because a
    // plain literal would end at the NUL inside it. 99999999999 does not fit in 32 bits and gives
    // 0, while the 5 beside it is kept.
    const Case cases[] = {
        {"plain", nul_records({"3\t1\ta.txt", "-\t-\tbin.dat"}), {{"a.txt", {}, 3, 1}, {"bin.dat", {}, 0, 0}}},
        {"rename -z", nul_records({"2\t0\t", "old", "new", "1\t1\tnext"}), {{"new", "old", 2, 0}, {"next", {}, 1, 1}}},
        {"rename cut short", std::string("2\t0\t\0old", 8), {{"", "old", 2, 0}}},
        {"leading line feeds, tabs in path", nul_records({"\n\n1\t2\tx\ty"}), {{"x\ty", {}, 1, 2}}},
        {"too few fields", nul_records({"1\t2", "junk", ""}), {}},
        {"overflow counts 0", nul_records({"99999999999\t5\tf"}), {{"f", {}, 0, 5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_numstat(c.text), c.want) << c.name;
    // A path listed twice keeps the counts of its later line.
    auto map = git::count_map(git::parse_numstat(nul_records({"1\t1\tp", "5\t6\tp"})));
    // A pair here is added, then deleted.
    EXPECT_EQ(map.at("p"), std::pair(5u, 6u));
}

TEST(StatusParse, MergeSortsAsBytesAndFillsCountsFromTheMaps) {
    TempDir tmp;
    RepoStatus st;
    // Out of order on purpose: "B" is byte 0x42 and must come before "a", byte 0x61, and the
    // staged "a" before the unstaged one although it is listed after it.
    st.entries = {E("b", K::modified, false), E("B", K::modified, true), E("a", K::modified, false),
                  E("a", K::modified, true), E("gone", K::untracked, false)};
    // "a" is in both maps with different counts, so a lookup in the wrong map shows up. "b" is in
    // neither and keeps 0 and 0; "gone" is untracked and has no file in the folder, so it stays at
    // 0 too.
    git::CountMap staged{{"a", {1, 2}}, {"B", {7, 8}}};
    git::CountMap unstaged{{"a", {3, 4}}};
    git::merge_counts(st, staged, unstaged, tmp.path());
    EXPECT_EQ(st.entries, (std::vector<StatusEntry>{E("B", K::modified, true, 7, 8), E("a", K::modified, true, 1, 2),
                                                    E("a", K::modified, false, 3, 4), E("b", K::modified, false),
                                                    E("gone", K::untracked, false)}));
}

TEST(Status, UntrackedLineCounts) {
    TempDir tmp;
    // The stream is a temporary, closed at the end of its statement, so the content is on disk
    // before the path goes back to the caller. Binary mode keeps the bytes as given.
    auto put = [&](const std::string& name, const std::string& content) {
        std::ofstream(tmp / name, std::ios::binary) << content;
        return tmp / name;
    };
    struct Case {
        const char* name;
        // A function, not a path, so that a file is made just before it is counted.
        std::function<fs::path()> make;
        std::uint32_t lines;
    };
    // A last line without a line feed still counts: "x\ny" gives 2. The size limit is 1 << 20 =
    // 1048576 bytes: 1048575 letters and a line feed are just within it and give 1, one letter
    // more gives 0. Opening a FIFO for reading normally waits for a writer, so a count that did so
    // would hang here, not fail. The link to "three" gives 1 and not 3, because the text of the
    // link is counted and the link is not followed.
    const Case cases[] = {
        {"two lines without final newline", [&] { return put("a", "x\ny"); }, 2},
        {"one line with newline", [&] { return put("b", "x\n"); }, 1},
        {"empty", [&] { return put("c", ""); }, 0},
        {"a NUL", [&] { return put("d", std::string("x\n\0y\n", 5)); }, 0},
        {"exactly 1 MiB", [&] { return put("e", std::string((1 << 20) - 1, 'x') + "\n"); }, 1},
        {"one byte more", [&] { return put("f", std::string(1 << 20, 'x') + "\n"); }, 0},
        {"a FIFO", [&] { ::mkfifo((tmp / "fifo").c_str(), 0644); return tmp / "fifo"; }, 0},
        {"a folder", [&] { fs::create_directory(tmp / "dir"); return tmp / "dir"; }, 0},
        {"missing", [&] { return tmp / "nope"; }, 0},
        {"a symlink counts its target text", [&] { put("three", "1\n2\n3\n"); fs::create_symlink("three", tmp / "ln"); return tmp / "ln"; }, 1},
        {"a dangling symlink", [&] { fs::create_symlink("nowhere/at/all", tmp / "dl"); return tmp / "dl"; }, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(git::untracked_line_count(c.make()), c.lines) << c.name;
}

// Builds a fixture in a fresh repository and checks read_status against the expected value.
TEST(Status, RealRepositories) {
    struct Case {
        const char* name;
        std::function<void(Repo&)> build;
        std::function<RepoStatus(Repo&)> want;
    };
    // The common start of most cases. The three lines of a.txt are what the counts further down
    // are measured against.
    auto base = [](Repo& r) {
        r.write("a.txt", "1\n2\n3\n");
        r.write("keep.txt", "k\n");
        r.commit("base");
    };
    const Case cases[] = {
        {"clean", base, [](Repo&) { return RepoStatus{{}, "main", {}, 0, 0}; }},
        {"MM with own counts",
         [&](Repo& r) {
             base(r);
             r.write("a.txt", "1\n2\n3\n4\n");
             r.git({"add", "a.txt"});
             r.write("a.txt", "2\n3\n4\n5\n6\n");
         },
         [](Repo&) {
             return RepoStatus{{E("a.txt", K::modified, true, 1, 0), E("a.txt", K::modified, false, 2, 1)}, "main", {}, 0, 0};
         }},
        {"staged rename plus unstaged edit",
         [&](Repo& r) {
             base(r);
             // The move is staged with its content unchanged, hence 0 and 0 and the old path on
             // the staged entry. The write after it is not staged and adds one line under the new
             // name.
             r.git({"mv", "a.txt", "b c.txt"});
             r.write("b c.txt", "1\n2\n3\nmore\n");
         },
         [](Repo&) {
             return RepoStatus{{E("b c.txt", K::renamed, true, 0, 0, "a.txt"), E("b c.txt", K::modified, false, 1, 0)},
                               "main", {}, 0, 0};
         }},
        {"deleted, added, type change, binary",
         [&](Repo& r) {
             base(r);
             // The lengths are explicit because the content starts with a NUL. That NUL also makes
             // git treat the file as binary, and numstat then prints dashes, which count as 0.
             r.write("bin.dat", std::string("\0\1\2", 3));
             r.commit("bin");
             fs::remove(r.dir() / "a.txt");
             r.write("bin.dat", std::string("\0\3\4\5", 4));
             fs::remove(r.dir() / "keep.txt");
             // A file replaced by a link is a type change: its one old line goes and the text of
             // the link comes as one new line, so 1 and 1.
             fs::create_symlink("bin.dat", r.dir() / "keep.txt");
             r.write("new.txt", "n\n");
             r.git({"add", "new.txt"});
         },
         [](Repo&) {
             return RepoStatus{{E("a.txt", K::deleted, false, 0, 3), E("bin.dat", K::modified, false, 0, 0),
                                E("keep.txt", K::type_changed, false, 1, 1), E("new.txt", K::added, true, 1, 0)},
                               "main", {}, 0, 0};
         }},
        {"copy with copy detection",
         [&](Repo& r) {
             base(r);
             // Makes `git status` look for copies as well as renames. Git takes as source a file
             // changed in the same step, so a.txt has to change too. The copy is reported as added
             // with its old path, and its three lines all count as new.
             r.git({"config", "status.renames", "copies"});
             r.write("a.txt", "1\n2\n3\nchanged\n");
             r.write("copy.txt", "1\n2\n3\n");
             r.git({"add", "-A"});
         },
         [](Repo&) {
             return RepoStatus{{E("a.txt", K::modified, true, 1, 0), E("copy.txt", K::added, true, 3, 0, "a.txt")},
                               "main", {}, 0, 0};
         }},
        {"conflict",
         [&](Repo& r) {
             base(r);
             // The file left by the merge has five lines: three conflict markers, "main" and
             // "side". Against main's one-line version four of them are new, hence 4 and 0.
             git::testing::make_conflict(r, "a.txt");
         },
         [](Repo&) { // The unstaged map holds the combined diff of the conflict.
             return RepoStatus{{E("a.txt", K::conflicted, false, 4, 0)}, "main", {}, 0, 0}; }},
        {"byte order, spaces, newline, untracked",
         [&](Repo& r) {
             base(r);
             // "Z" sorts before the small letters by byte value. The other files cover a last line
             // without a line feed, a path with a line feed in it, an empty file, and a new folder
             // that must appear as one entry with no count.
             r.write("Zeta.txt", "z\n");
             r.write("alpha beta.txt", "1\n2");
             r.write("line\nbreak", "");
             r.write("sub/deep/f", "x\n");
         },
         [](Repo&) {
             return RepoStatus{{E("Zeta.txt", K::untracked, false, 1), E("alpha beta.txt", K::untracked, false, 2),
                                E("line\nbreak", K::untracked, false, 0), E("sub/", K::untracked, false, 0)},
                               "main", {}, 0, 0};
         }},
        // A bee's checkouts under a new folder: one entry for the folder, as `git status` shows
        // it; new files in a tracked folder keep their own entries.
        {"untracked folders and checkouts inside them",
         [&](Repo& r) {
             base(r);
             r.write("src/kept.c", "k\n");
             r.commit("src");
             r.write("src/new.c", "1\n2\n");
             r.write("src/fresh/deep/x.c", "x\n");
             // The paths are relative to the repository, as git runs with -C there. Adding a
             // worktree on a new branch needs a commit to start from, which base has made.
             for (const char* bee : {"alpha", "bravo", "charlie"})
                 r.git({"worktree", "add", "-q", "-b", fmt::format("bee/{}", bee), fmt::format(".claude/worktrees/{}", bee)});
             r.write(".claude/settings.json", "{}\n");
             // A repository of its own, without a commit, inside the working tree: it shows as one
             // folder entry, like the checkouts.
             git::testing::Repo::init(r.dir() / "nested");
         },
         [](Repo&) {
             return RepoStatus{{E(".claude/", K::untracked, false, 0), E("nested/", K::untracked, false, 0),
                                E("src/fresh/", K::untracked, false, 0), E("src/new.c", K::untracked, false, 2)},
                               "main", {}, 0, 0};
         }},
        {"untracked FIFO, symlink, NUL",
         [&](Repo& r) {
             base(r);
             ::mkfifo((r.dir() / "fifo").c_str(), 0644);
             fs::create_symlink("a.txt", r.dir() / "link");
             // Four bytes, the last one a NUL. The two lines before it do not count, since a NUL
             // anywhere makes the count 0.
             r.write("nul", std::string("a\nb\0", 4));
         },
         [](Repo&) {
             // git does not list a FIFO at all.
             return RepoStatus{{E("link", K::untracked, false, 1), E("nul", K::untracked, false, 0)}, "main", {}, 0, 0};
         }},
        {"detached HEAD",
         [&](Repo& r) {
             base(r);
             // With no branch checked out the head has no value, although the commit is the same
             // as in the clean case.
             r.git({"checkout", "-q", "--detach"});
         },
         [](Repo&) { return RepoStatus{{}, {}, {}, 0, 0}; }},
        {"unborn branch",
         [](Repo& r) { r.write("first.txt", "1\n"); },
         [](Repo&) { return RepoStatus{{E("first.txt", K::untracked, false, 1)}, "main", {}, 0, 0}; }},
    };
    for (const auto& c : cases) {
        // Made inside the loop so that no case sees the files or commits of another.
        TempDir tmp;
        Repo r = Repo::init(tmp / "repo");
        c.build(r);
        auto st = git::read_status(r.dir());
        // Leaves the whole test at the first failed read, because the next line needs a value; the
        // cases after it then do not run.
        ASSERT_TRUE(st) << c.name << ": " << st.error().to_string();
        EXPECT_EQ(*st, c.want(r)) << c.name;
    }
}

TEST(Status, UpstreamAheadBehind) {
    git::testing::ClonedRepo cl;
    // Three commits made in the clone and one pushed to the origin after cloning.
    git::testing::make_clone(cl, 3, 1);
    auto st = git::read_status(cl.clone->dir());
    ASSERT_TRUE(st) << st.error().to_string();
    // An optional without a value is not equal to any plain value, so this also fails when the
    // branch is missing.
    EXPECT_EQ(st->branch_head, "main");
    EXPECT_EQ(st->upstream, "origin/main");
    EXPECT_EQ(st->ahead, 3u);
    EXPECT_EQ(st->behind, 1u);
}

TEST(Status, OnlyTheFirstThousandUntrackedFilesAreRead) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    // Four digits make byte order the same as number order, so the entry at index i is file number
    // i. Without the padding "u1000" would sort before "u2".
    for (int i = 0; i < 1001; ++i) r.write(fmt::format("u{:04}", i), "one\n");
    auto st = git::read_status(r.dir());
    ASSERT_TRUE(st);
    ASSERT_EQ(st->entries.size(), 1001u);
    // Index 999 is the thousandth file and the last one read. All the files hold one line, so the
    // 0 on the next entry means it was listed but not counted.
    EXPECT_EQ(st->entries[999].added, 1u);
    EXPECT_EQ(st->entries[1000].path, "u1000");
    EXPECT_EQ(st->entries[1000].added, 0u);
}

TEST(Status, FailureIsGitsError) {
    TempDir tmp;
    // An empty folder without a repository. Git also searches the parent folders, so the temporary
    // folder must not lie inside a repository.
    auto st = git::read_status(tmp.path());
    ASSERT_FALSE(st);
    // rfind from position 0 matches at the start alone, which makes this a "starts with" test. The
    // text pins both the arguments of the run and the first words of git's own message.
    EXPECT_EQ(st.error().to_string().rfind("git status --porcelain=v2 --branch -z --untracked-files=normal: fatal: not a git repository", 0), 0u)
        << st.error().to_string();
}

// The status runs take no optional lock: the index stays as it was, so a watcher on it does not
// feed itself. A plain `git status` after the same touch rewrites it (the control).
TEST(Status, LeavesTheIndexAlone) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    for (int i = 0; i < 20; ++i) r.write(fmt::format("f{}", i), "x\n");
    r.commit("files");
    // Moves the file times and leaves the content. The times stored in the index no longer match,
    // which is what makes a plain `git status` refresh it.
    auto touch_all = [&] {
        for (int i = 0; i < 20; ++i) {
            fs::path p = r.dir() / fmt::format("f{}", i);
            fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
        }
    };
    auto index = r.dir() / ".git/index";
    touch_all();
    // Taken after the touch, so that what follows is the work of read_status. The file time is
    // kept as well, since a rewrite with the same bytes would not show in the content.
    std::string before = git::testing::read_file(index);
    auto mtime = fs::last_write_time(index);
    ASSERT_TRUE(git::read_status(r.dir()));
    EXPECT_EQ(git::testing::read_file(index), before);
    EXPECT_EQ(fs::last_write_time(index), mtime);
    r.git({"status", "--porcelain"});
    // Shows that the touch did make the index stale; without this the two checks above could pass
    // with nothing to refresh.
    EXPECT_NE(git::testing::read_file(index), before);
}

}  // namespace

namespace {

// Loads run side by side on the pool: many at once on one repository give the same answer.
TEST(Status, ConcurrentReadsAgree) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a.txt", "1\n2\n");
    r.commit("base");
    r.write("a.txt", "1\n2\n3\n");
    r.write("new.txt", "n\n");
    // Read alone, before a thread starts, as the answer the others must match.
    auto first = git::read_status(r.dir());
    ASSERT_TRUE(first);
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized after, and each thread writes to its own
    // slot, so no lock is needed.
    std::vector<std::optional<RepoStatus>> got(8);
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            auto st = git::read_status(r.dir());
            // A failed read leaves the slot empty. An empty slot is not equal to a status, so the
            // failure shows in the comparison after the joins.
            if (st) got[i] = std::move(*st);
        });
    // The slots may be read only after this.
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, first.value());
}

}  // namespace
