/*
 * Compares parsed and freshly read file diffs with expected line lists. The parser tests feed text
 * straight in, while the reading tests set up a temporary repository or bare folder, describe one
 * side of a path as a status entry and read its diff. The short builders for header, context,
 * added and removed lines keep the expected values readable, and the printers make a failed
 * comparison legible. Limits on lines and bytes, binary detection and special files are tested at
 * or near their edges.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <fmt/format.h>

#include "git/diff.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace git {
// GoogleTest finds this printer by argument-dependent lookup, so it has to live in the namespace
// of the type it prints. A missing line number prints as "-".
void PrintTo(const DiffLine& l, std::ostream* os) {
    *os << "{" << int(l.kind) << " '" << l.text << "' " << (l.old_line ? std::to_string(*l.old_line) : "-") << "/"
        << (l.new_line ? std::to_string(*l.new_line) : "-") << "}";
}
void PrintTo(const FileDiff& d, std::ostream* os) {
    *os << (d.binary ? "binary " : "") << (d.truncated ? "truncated " : "") << (d.folder ? "folder " : "") << "[";
    for (const auto& l : d.lines) PrintTo(l, os);
    *os << "]";
}
}  // namespace git

namespace {

namespace fs = std::filesystem;
using git::DiffLine;
using git::FileDiff;
using git::StatusEntry;
using git::StatusKind;
using git::testing::paths_of;
using git::testing::Repo;
using git::testing::TempDir;
using K = git::DiffLineKind;
using std::nullopt;

// The four builders fix which numbers a line carries: none for a header, both for context, the new
// one for an added line, the old one for a removed line.
DiffLine H(std::string t) { return {std::move(t), nullopt, nullopt, K::hunk_header}; }
DiffLine Ctx(std::string t, std::uint32_t o, std::uint32_t n) { return {std::move(t), o, n, K::context}; }
DiffLine Add(std::string t, std::uint32_t n) { return {std::move(t), nullopt, n, K::added}; }
DiffLine Del(std::string t, std::uint32_t o) { return {std::move(t), o, nullopt, K::removed}; }

TEST(DiffParse, HunkStart) {
    struct Case {
        const char* range;
        std::uint32_t start;
    };
    // The sign is skipped and the number read up to the comma. What can't be read gives 0, and so
    // does a value past 32 bits: 4294967296 is one too many, 4294967295 still fits.
    const Case cases[] = {{"-12,7", 12}, {"+12,9", 12}, {"-5", 5}, {"+0,0", 0}, {"++3,1", 3}, {"-x,1", 0},
                          {"-", 0},      {"", 0},       {"-4294967296,1", 0}, {"-4294967295", 4294967295u}};
    for (const auto& c : cases) EXPECT_EQ(git::hunk_start(c.range), c.start) << c.range;
}

TEST(DiffParse, Lines) {
    struct Case {
        const char* name;
        std::string text;
        FileDiff want;
    };
    const std::string head = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";
    // Numbering starts from the hunk's ranges, and each line advances the sides it belongs to.
    // From -12 +12, the context line takes 12/12, the removed one old 13, the two added ones new
    // 13 and 14, so the next context line is 14/15. The "No newline" note takes no number. In the
    // case with two files, "done" lacks a marker but still counts as context, while a "diff " line
    // closes the hunk, so "-not in a hunk" is dropped until the next header.
    const Case cases[] = {
        {"numbered hunk with heading", head + "@@ -12,7 +12,9 @@   fn main()  \n ctx\n-old\n+new\n+more\n ctx2\n",
         {{H("fn main()"), Ctx("ctx", 12, 12), Del("old", 13), Add("new", 13), Add("more", 14), Ctx("ctx2", 14, 15)},
          false, false}},
        {"new file", head + "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n", {{H(""), Add("a", 1), Add("b", 2), Add("c", 3)}, false, false}},
        {"range without comma", head + "@@ -5 +5 @@\n-x\n+y\n", {{H(""), Del("x", 5), Add("y", 5)}, false, false}},
        {"no newline note, plus alone, empty line", head + "@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n+\n\n",
         {{H(""), Del("a", 1), Add("", 1), Ctx("", 2, 2)}, false, false}},
        {"diff line ends the hunk, a d line does not",
         head + "@@ -1 +1 @@\ndone\n-x\ndiff --git a/g b/g\n-not in a hunk\n@@ -3 +3 @@\n+z\n",
         {{H(""), Ctx("done", 1, 1), Del("x", 2), H(""), Add("z", 3)}, false, false}},
        {"combined headers stay outside", "diff --cc f\n@@@ -1,1 -1,1 +1,1 @@@\n++a\n- b\n", {{}, false, false}},
        {"binary", "diff --git a/b b/b\nBinary files a/b and b/b differ\n", {{}, true, false}},
        {"carriage returns", head + "@@ -1 +1 @@\r\n-a\r\n+b\r\n", {{H(""), Del("a", 1), Add("b", 1)}, false, false}},
        {"last line without newline", head + "@@ -1 +1 @@\n+b", {{H(""), Add("b", 1)}, false, false}},
        {"invalid UTF-8 replaced", head + "@@ -1 +1 @@\n+\xff", {{H(""), Add("\xEF\xBF\xBD", 1)}, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_diff(c.text), c.want) << c.name;
}

TEST(DiffParse, StopsAtTheLineLimit) {
    std::string text = "@@ -1 +1 @@\n";
    // The hunk header takes one of the allowed lines, so one fewer added line fills the result
    // exactly without truncating it.
    for (std::size_t i = 0; i < git::kMaxDiffLines - 1; ++i) text += "+x\n";
    auto exact = git::parse_diff(text);
    EXPECT_EQ(exact.lines.size(), git::kMaxDiffLines);
    EXPECT_FALSE(exact.truncated);
    // The note would add no line to the result, yet its mere presence past the limit sets the
    // flag.
    text += "\\ No newline at end of file\n";  // any further line counts
    auto over = git::parse_diff(text);
    EXPECT_EQ(over.lines.size(), git::kMaxDiffLines);
    EXPECT_TRUE(over.truncated);
}

// Builds the entry with zero counts; the expected diffs depend on path, side, kind and original
// path.
StatusEntry entry(std::string path, StatusKind kind, bool staged, std::optional<std::string> orig = nullopt) {
    return StatusEntry{std::move(path), std::move(orig), 0, 0, staged, kind};
}

TEST(ReadFileDiff, TrackedSides) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("f.txt", "1\n2\n3\n");
    r.write("old.txt", "a\nb\nc\nd\ne\n");
    r.write("crlf.txt", "x\r\ny\r\n");
    r.write("bin.dat", std::string("\0\1", 2));
    r.write("gone.txt", "bye\n");
    r.commit("base");
    r.write("f.txt", "1\n2\n3\nstaged\n");
    r.git({"add", "f.txt"});
    // Written after the add, so the index holds "staged" and the working tree one line more. The
    // same path now has two different diffs, and the entry's staged flag must pick the right one.
    r.write("f.txt", "1\n2\n3\nstaged\nunstaged\n");
    r.git({"mv", "old.txt", "new.txt"});
    r.write("new.txt", "a\nb\nC\nd\ne\n");
    r.git({"add", "new.txt"});
    r.write("crlf.txt", "x\r\nz\r\n");
    r.write("bin.dat", std::string("\0\2", 2));
    fs::remove(r.dir() / "gone.txt");
    r.write("added.txt", "one\ntwo");
    r.git({"add", "added.txt"});

    struct Case {
        const char* name;
        StatusEntry e;
        FileDiff want;
    };
    const Case cases[] = {
        {"staged side only", entry("f.txt", StatusKind::modified, true),
         {{H(""), Ctx("1", 1, 1), Ctx("2", 2, 2), Ctx("3", 3, 3), Add("staged", 4)}, false, false}},
        {"unstaged side only", entry("f.txt", StatusKind::modified, false),
         {{H(""), Ctx("2", 2, 2), Ctx("3", 3, 3), Ctx("staged", 4, 4), Add("unstaged", 5)}, false, false}},
        {"staged rename with an edit", entry("new.txt", StatusKind::renamed, true, "old.txt"),
         {{H(""), Ctx("a", 1, 1), Ctx("b", 2, 2), Del("c", 3), Add("C", 3), Ctx("d", 4, 4), Ctx("e", 5, 5)}, false, false}},
        {"CRLF", entry("crlf.txt", StatusKind::modified, false),
         {{H(""), Ctx("x", 1, 1), Del("y", 2), Add("z", 2)}, false, false}},
        {"binary", entry("bin.dat", StatusKind::modified, false), {{}, true, false}},
        {"deleted", entry("gone.txt", StatusKind::deleted, false), {{H(""), Del("bye", 1)}, false, false}},
        {"new without final newline", entry("added.txt", StatusKind::added, true),
         {{H(""), Add("one", 1), Add("two", 2)}, false, false}},
    };
    for (const auto& c : cases) {
        auto d = git::read_file_diff(paths_of(r), c.e);
        // Stops before the dereference below, which needs a value.
        ASSERT_TRUE(d) << c.name << ": " << d.error().to_string();
        EXPECT_EQ(*d, c.want) << c.name;
    }
}

TEST(ReadFileDiff, ConflictGivesNoLines) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a.txt", "base\n");
    r.commit("base");
    git::testing::make_conflict(r, "a.txt");
    auto d = git::read_file_diff(paths_of(r), entry("a.txt", StatusKind::conflicted, false));
    ASSERT_TRUE(d);
    // A conflicted path succeeds with the default value: no lines and no flag set, rather than an
    // error.
    EXPECT_EQ(*d, FileDiff{});
}

// Counts by scanning /proc for processes whose parent is this one. An exited child that nobody has
// waited for still has its entry there, so it counts too.
std::size_t git_children_of_us() {
    // Children of this process that are git: none may be left once a call returns.
    std::size_t n = 0;
    std::string me = std::to_string(::getpid());
    DIR* d = ::opendir("/proc");
    while (auto* e = ::readdir(d)) {
        std::string stat = git::testing::read_file(fmt::format("/proc/{}/stat", e->d_name));
        // The stat text reads "pid (name) state ppid ...". The name may itself hold spaces or
        // parentheses, so the last ")" is the reliable end of it. Entries that are no process
        // yield no such text and are skipped.
        auto paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        // Skips ") " so that the next two words are the state and the parent's id.
        std::istringstream rest(stat.substr(paren + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me && stat.find("(git)") != std::string::npos) ++n;
    }
    ::closedir(d);
    return n;
}

TEST(ReadFileDiff, HugeTrackedChangeStopsGit) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("big.txt", "");
    r.commit("empty");
    std::string big;
    // Far more output than the limit allows, so reading ends while git still has lines to write.
    for (int i = 0; i < 200000; ++i) big += fmt::format("line {}\n", i);
    r.write("big.txt", big);
    auto d = git::read_file_diff(paths_of(r), entry("big.txt", StatusKind::modified, false));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->lines.size(), git::kMaxDiffLines);
    EXPECT_TRUE(d->truncated);
    EXPECT_EQ(d->lines.back(), Add(fmt::format("line {}", git::kMaxDiffLines - 2), git::kMaxDiffLines - 1));
    // Stopping early must also end and reap the child, or it would be found here.
    EXPECT_EQ(git_children_of_us(), 0u);
}

// The folder was never initialised as a repository, so git fails, and the error must begin with
// the exact command, path included.
TEST(ReadFileDiff, TrackedErrorsComeBack) {
    TempDir tmp;
    auto d = git::read_file_diff({tmp.path(), tmp / ".git", tmp / ".git"}, entry("x", StatusKind::modified, false));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().to_string().rfind("git diff --no-color --no-ext-diff -U3 -M -- x: ", 0), 0u) << d.error().to_string();
}

TEST(ReadFileDiff, Untracked) {
    TempDir tmp;
    // No repository is created here: the paths name a .git that doesn't exist, so these results
    // have to come from the files themselves.
    git::RepoPaths repo{tmp.path(), tmp / ".git", tmp / ".git"};
    auto put = [&](const std::string& name, const std::string& content) {
        std::ofstream(tmp / name, std::ios::binary) << content;
    };
    auto lines_of = [](std::size_t n, bool final_newline = true) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "l\n";
        // Drops the last newline on request; the empty string is guarded because pop_back on it is
        // undefined.
        if (!final_newline && !s.empty()) s.pop_back();
        return s;
    };
    // Offset 8191 is the last byte of the first 8 KiB, offset 8193 lies beyond it. A NUL in the
    // first makes the file binary, one in the second leaves it text.
    std::string nul_at_8191(8191, 'a');
    nul_at_8191 += '\0';
    std::string nul_at_8193(8193, 'a');
    nul_at_8193 += '\0';
    put("nul8191", nul_at_8191);
    put("nul8193", nul_at_8193);
    std::string five;
    const std::string line256 = std::string(255, 'x') + "\n";
    while (five.size() < (5u << 20)) five += line256;
    put("five", five);
    put("l20000", lines_of(20000));
    put("l20001", lines_of(20001));
    put("crlf", "a\r\nb\r\n");
    put("nofinal", "a\nb");
    put("empty", "");
    ::mkfifo((tmp / "fifo").c_str(), 0644);
    fs::create_directory(tmp / "dir");
    fs::create_symlink("l20000", tmp / "link");

    // On an error it records a failure and returns an empty diff, so the later checks can still
    // run.
    auto get = [&](const std::string& name) {
        auto d = git::read_file_diff(repo, entry(name, StatusKind::untracked, false));
        EXPECT_TRUE(d) << name;
        return d.value_or(FileDiff{});
    };
    EXPECT_EQ(get("nul8191"), (FileDiff{{}, true, false}));
    auto text = get("nul8193");
    EXPECT_FALSE(text.binary);
    ASSERT_EQ(text.lines.size(), 1u);
    EXPECT_EQ(text.lines[0].new_line, 1u);
    auto big = get("five");
    EXPECT_TRUE(big.truncated);
    EXPECT_FALSE(big.binary);
    // The first 4 MiB are kept: 4194304 / 256 = 16384 lines. That is below 20000, so it is the
    // byte limit that truncates here and not the line limit.
    EXPECT_EQ(big.lines.size(), (4u << 20) / 256);
    EXPECT_EQ(big.lines.back().kind, K::added);
    auto exact = get("l20000");
    EXPECT_EQ(exact.lines.size(), 20000u);
    EXPECT_FALSE(exact.truncated);
    auto over = get("l20001");
    // One line over the limit: the surplus is dropped and the flag set, while exactly 20000 above
    // is complete.
    EXPECT_EQ(over.lines.size(), 20000u);
    EXPECT_TRUE(over.truncated);
    EXPECT_EQ(get("crlf"), (FileDiff{{Add("a", 1), Add("b", 2)}, false, false}));
    EXPECT_EQ(get("nofinal"), (FileDiff{{Add("a", 1), Add("b", 2)}, false, false}));
    EXPECT_EQ(get("empty"), FileDiff{});
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test. It,
    // the folder and the missing name come back as binary without an error.
    EXPECT_EQ(get("fifo"), (FileDiff{{}, true, false}));
    EXPECT_EQ(get("dir"), (FileDiff{{}, true, false}));
    EXPECT_EQ(get("missing"), (FileDiff{{}, true, false}));
    // The link shows its target's name as a single line, not the 20000 lines of the file it points
    // to.
    EXPECT_EQ(get("link"), (FileDiff{{Add("l20000", 1)}, false, false}));
}

// An untracked folder shows what is in it, as git lists it: ignored files left out, another
// repository's checkout as one path; never "binary", never the folder read as a file.
TEST(ReadFileDiff, AnUntrackedFolderListsItsFiles) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write(".gitignore", "*.log\n");
    // The commit has to come first: the worktree below branches off HEAD, which needs a commit to
    // exist.
    r.commit("ignore logs");
    r.write(".claude/settings.json", "{}\n");
    r.write(".claude/skills/one/SKILL.md", "skill\n");
    r.write(".claude/run.log", "ignored\n");
    r.git({"worktree", "add", "-q", "-b", "bee/alpha", ".claude/worktrees/alpha"});
    Repo::init(r.dir() / "nested");
    const git::RepoPaths repo{r.dir(), r.dir() / ".git", r.dir() / ".git"};
    auto folder = git::read_file_diff(repo, entry(".claude/", StatusKind::untracked, false));
    ASSERT_TRUE(folder) << folder.error().to_string();
    FileDiff want;
    want.folder = true;
    // Listed paths are relative to the folder, in order, as context lines without numbers. run.log
    // is missing because of the ignore rule, and the worktree keeps its final "/" as one entry.
    for (const char* p : {"settings.json", "skills/one/SKILL.md", "worktrees/alpha/"})
        want.lines.push_back({p, nullopt, nullopt, K::context});
    EXPECT_EQ(*folder, want);
    // A checkout of its own lists as itself: nothing inside it to show.
    auto nested = git::read_file_diff(repo, entry("nested/", StatusKind::untracked, false));
    ASSERT_TRUE(nested) << nested.error().to_string();
    FileDiff empty;
    empty.folder = true;
    EXPECT_EQ(*nested, empty);
}

}  // namespace
