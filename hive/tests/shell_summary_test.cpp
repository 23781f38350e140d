// Command lines an agent runs, and the activity items each one must give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hive/shell.hpp"
#include "hive/shell/lex.hpp"

using namespace hive;
namespace fs = std::filesystem;

namespace {

// One item as it must come out. The path is checked as strictly as the other two fields: leaving
// it out says the item must carry no path, not that the path does not matter.
struct Expect {
    std::string verb;
    std::string target;
    std::optional<std::string> path = std::nullopt;
};

// A command line, the items it must give in that order, and the folder it starts in. Expected
// paths such as /w/a.txt come from the default cwd; passing std::nullopt as the third value stands
// for a caller that does not know the folder.
struct Case {
    std::string line;
    std::vector<Expect> items;
    std::optional<std::string> cwd = "/w";
};

// Lists what really came out, for the failure text. An empty result is spelled (none), so it
// cannot be taken for a missing message.
std::string show(const std::vector<ActivityItem>& items) {
    std::string out;
    for (const auto& it : items) {
        out += "  [" + it.verb + "] \"" + it.target + "\"";
        if (it.path) out += " @ " + it.path->string();
        out += "\n";
    }
    return out.empty() ? "  (none)\n" : out;
}

// Runs a table with /home/u as the home folder, which is where a bare cd or a ~ leads. The ASSERT
// on the count returns from here at the first row whose count is wrong, so later rows of that
// table go unchecked; it also keeps the inner loop from indexing past the end of c.items.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::optional<fs::path> cwd;
        if (c.cwd) cwd = fs::path(*c.cwd);
        auto items = summarize_command(c.line, cwd, fs::path("/home/u"));
        // The trace lasts until the end of this loop turn, so a failure in any check below names
        // the command line and the full result.
        SCOPED_TRACE("line: " + c.line + "\ngot:\n" + show(items));
        ASSERT_EQ(items.size(), c.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].verb, c.items[i].verb) << "item " << i;
            EXPECT_EQ(items[i].target, c.items[i].target) << "item " << i;
            // Comparing whole optionals catches a path that should be absent as well as one that
            // is wrong.
            std::optional<fs::path> want;
            if (c.items[i].path) want = fs::path(*c.items[i].path);
            EXPECT_EQ(items[i].path, want) << "item " << i;
        }
    }
}

// Numbers the copies from 1 and puts the separator between them, not after the last: prefix "cat
// f", n 3 and sep "; " give "cat f1; cat f2; cat f3".
std::string repeat_commands(const std::string& prefix, int n, const std::string& sep) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) out += sep;
        out += prefix + std::to_string(i);
    }
    return out;
}

// The line as one single-quoted shell word.
std::string sh_quoted(const std::string& s) {
    // Nothing can be escaped inside single quotes, so an inner quote closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// A # opens a comment only at the start of a word, so a#b stays whole, and a quote left open runs
// to the end of the line. Inside double quotes a backslash goes away before a quote but stays
// before q. A word with an expansion keeps its source text as the target and has no path, because
// its value is unknown here; commands inside $(...) give no items of their own.
TEST(ShellSummary, WordsCommentsAndQuotes) {
    check({
        {"", {}},
        {"   # only a comment\n\t# another  ", {}},
        {"ls # list files", {{"LS", "."}}},
        {"echo a#b", {}},
        {"cat a#b", {{"Read", "a#b", "/w/a#b"}}},
        {"grep \"foo bar", {{"Grep", "foo bar"}}},
        {"cat 'it''s' \"x\\\"y\" a\\ b", {{"Read", "its", "/w/its"}, {"Read", "x\"y", "/w/x\"y"}, {"Read", "a b", "/w/a b"}}},
        {"cat \"a\\qb\"", {{"Read", "a\\qb", "/w/a\\qb"}}},
        {"echo $(rm -rf x)", {}},
        {"cat `ls x`", {{"Read", "`ls x`"}}},
        {"cat ${DIR}/a", {{"Read", "${DIR}/a"}}},
        {"cat $(dirname $(pwd))/f", {{"Read", "$(dirname $(pwd))/f"}}},
        // A backslash is an ordinary path character here.
        {"cat dir\\\\file", {{"Read", "dir\\file", "/w/dir\\file"}}},
    });
}

// A backslash before a newline vanishes together with it, also inside double quotes, where a and b
// on two lines join to ab. A lone backslash at the very end adds no word either. A word that is
// really empty still exists: cat skips it as a file, while docker shows it as ''.
TEST(ShellSummary, LineContinuationsMakeNoEmptyWords) {
    check({
        {"docker run \\\n  --rm image", {{"Docker", "docker run --rm image"}}},
        {"cat a.txt \\", {{"Read", "a.txt", "/w/a.txt"}}},
        {"cat \"a\\\nb\"", {{"Read", "ab", "/w/ab"}}},
        {"git \\\n  status", {{"Git", "status"}}},
        {"cat log | grep x \\\n", {{"Read", "log", "/w/log"}}},
        {"cat \"\"", {}},
        {"docker \"\"", {{"Docker", "docker ''"}}},
    });
}

// A cd moves the folder for the commands after it, but as one side of a pipe it does not: with
// /proj as the start, "cd src && cat main.rs" reads /proj/src/main.rs and "cd src | cat main.rs"
// reads /proj/main.rs. The cd itself gives no item.
TEST(ShellSummary, WorkingDirectory) {
    // A target that cannot be known, such as $DIR, makes the folder unknown, so later relative
    // files lose their path instead of getting a wrong one. An absolute cd makes it known again
    // even if the caller gave none. Paths are normalised, so /abs/x/.. plus a is /abs/a; cd - and
    // popd leave the folder as it was.
    check({
        {"cd src && cat main.rs", {{"Read", "main.rs", "/proj/src/main.rs"}}, "/proj"},
        {"cd src | cat main.rs", {{"Read", "main.rs", "/proj/main.rs"}}, "/proj"},
        {"cd - && cat a", {{"Read", "a", "/w/a"}}},
        {"cd && cat a", {{"Read", "a", "/home/u/a"}}},
        {"cd ~/p && cat a", {{"Read", "a", "/home/u/p/a"}}},
        {"cd $DIR && cat a", {{"Read", "a"}}},
        {"cd /abs/x/.. ; cat a", {{"Read", "a", "/abs/a"}}},
        {"pushd lib >/dev/null; cat a", {{"Read", "a", "/w/lib/a"}}},
        {"(cd sub; make test)", {{"Test", "make test"}}},
        {"(cd sub; cat x)", {{"Read", "x", "/w/sub/x"}}},
        {"cat a.txt", {{"Read", "a.txt"}}, std::nullopt},
        {"cd /x && cat a.txt", {{"Read", "a.txt", "/x/a.txt"}}, std::nullopt},
        {"sh -c 'cd deep' && cat a", {{"Read", "a", "/w/deep/a"}}},
        {"popd; cat a", {{"Read", "a", "/w/a"}}},
    });
}

// Keywords, assignments and wrapper commands are stepped over until the real command is found. A
// wrapper's options must be skipped along with their values: in "timeout -s KILL 30 pytest -q"
// KILL belongs to -s and 30 is the duration, so pytest is what gets classified.
TEST(ShellSummary, KeywordsAssignmentsAndWrappers) {
    // 1X=2 is no assignment, as a variable name cannot begin with a digit, so it is treated as the
    // command. "command -v ls" looks a name up without running it and gives nothing, and so does a
    // wrapper with no command behind it.
    check({
        {"if [ -f a.txt ]; then cat a.txt; fi", {{"Read", "a.txt", "/w/a.txt"}}},
        {"for f in *.md; do wc -l \"$f\"; done", {{"Read", "$f"}}},
        {"while true; do cat log; done", {{"Read", "log", "/w/log"}}},
        {"FOO=1 BAR=2 make test", {{"Test", "make test"}}},
        {"1X=2 make", {{"1X=2", "1X=2 make"}}},
        {"sudo -u root make test", {{"Test", "make test"}}},
        {"/usr/bin/env -u X FOO=1 cargo test", {{"Test", "cargo test"}}},
        {"timeout 30 pytest -q", {{"Test", "pytest -q"}}},
        {"timeout -s KILL 30 pytest -q", {{"Test", "pytest -q"}}},
        {"time -p nice -n 5 make", {{"Build", "make"}}},
        {"xargs -0 -n 1 grep foo", {{"Grep", "foo"}}},
        {"nohup -- node server.js", {{"Node", "node server.js"}}},
        {"command ls src", {{"LS", "src"}}},
        {"command -v ls", {}},
        {"exec", {}},
        {"! grep -q x a.txt", {{"Grep", "x · a.txt"}}},
    });
}

// A redirect to a file adds its own item after those of the command: > gives Write and >> gives
// Edit. Input redirects, /dev/null and copies of descriptors such as 2>&1 or >&- add nothing.
// After >& the next word decides: 2 is a descriptor, both.log is a file.
TEST(ShellSummary, Redirections) {
    // A digit is a descriptor only when it touches the operator, so in "echo 2 > x" the 2 is an
    // argument. A redirect with no target is dropped without harm to the next command, as "cmd >
    // ;cat a" shows.
    check({
        {"npm test 2>&1 | tee log.txt", {{"Test", "npm test"}, {"Write", "log.txt", "/w/log.txt"}}},
        {"echo hi > out.txt", {{"Write", "out.txt", "/w/out.txt"}}},
        {"echo hi >> out.txt", {{"Edit", "out.txt", "/w/out.txt"}}},
        {"echo hi>out.txt", {{"Write", "out.txt", "/w/out.txt"}}},
        {"cmd > /dev/null", {{"Cmd", "cmd"}}},
        {"cmd 2>/dev/null", {{"Cmd", "cmd"}}},
        {"cmd &> all.log", {{"Cmd", "cmd"}, {"Write", "all.log", "/w/all.log"}}},
        {"cmd &>> all.log", {{"Cmd", "cmd"}, {"Edit", "all.log", "/w/all.log"}}},
        {"cmd &>| clobber.log", {{"Cmd", "cmd"}, {"Write", "clobber.log", "/w/clobber.log"}}},
        {"cmd &>&2", {{"Cmd", "cmd"}}},
        {"cmd >& both.log", {{"Cmd", "cmd"}, {"Write", "both.log", "/w/both.log"}}},
        {"cmd >&2", {{"Cmd", "cmd"}}},
        {"cmd >&-", {{"Cmd", "cmd"}}},
        {"cmd >>&3", {{"Cmd", "cmd"}}},
        {"cmd >| forced", {{"Cmd", "cmd"}, {"Write", "forced", "/w/forced"}}},
        {"cmd < in.txt <> rw.txt <<< word 0<&3", {{"Cmd", "cmd"}}},
        {"cmd >", {{"Cmd", "cmd"}}},
        {"cmd > ;cat a", {{"Cmd", "cmd"}, {"Read", "a", "/w/a"}}},
        {"> only.txt", {{"Write", "only.txt", "/w/only.txt"}}},
        {"cmd 2> err.log 1>out.log", {{"Cmd", "cmd"}, {"Write", "err.log", "/w/err.log"}, {"Write", "out.log", "/w/out.log"}}},
        {"echo 2 > x", {{"Write", "x", "/w/x"}}},
        {"cat a > $OUT", {{"Read", "a", "/w/a"}, {"Write", "$OUT"}}},
    });
}

// The body of a here-document is data and must not be read as commands, so "body > y.txt" writes
// nothing. Lexing goes on after the end word; if that never comes, the rest of the text belongs to
// the body and the final ls is not reported. With <<- leading tabs before the end word are
// ignored, two documents on a line are read in order, and CRLF line ends still match.
TEST(ShellSummary, HereDocuments) {
    // For apply_patch the patch text is searched, whether it comes as a body or as an argument:
    // Add File gives Write, Update File and Delete File give Edit. With no such header the command
    // line itself becomes the target.
    check({
        {"cat <<'EOF' > notes.md\nhello world\nEOF\nls src", {{"Write", "notes.md", "/w/notes.md"}, {"LS", "src"}}},
        {"cat <<\"EOF\" | cat > x\nbody > y.txt\nEOF", {{"Write", "x", "/w/x"}}},
        {"python3 - <<EOF\nprint(1)\nEOF", {{"Python", "python3 - <<EOF"}}},
        {"cat <<-END > t\n\tline\n\tEND\nls", {{"Write", "t", "/w/t"}, {"LS", "."}}},
        {"cat <<EOF\nnever ends\nls", {}},
        {"cat <<A <<B\na\nA\nb\nB\nls", {{"LS", "."}}},
        {"cat <<EOF\r\nx\r\nEOF\r\nls", {{"LS", "."}}},
        {"cat <<EOF", {}},
        {"apply_patch <<'EOF'\n*** Begin Patch\n*** Add File: a.txt\n+x\n*** Delete File: old/b.txt\n*** End Patch\nEOF",
         {{"Write", "a.txt", "/w/a.txt"}, {"Edit", "old/b.txt", "/w/old/b.txt"}}},
        {"apply_patch <<EOF\nnothing here\nEOF", {{"Edit", "apply_patch <<EOF"}}},
        {"apply_patch '*** Begin Patch\n*** Update File: src/m.rs\n*** End Patch'", {{"Edit", "src/m.rs", "/w/src/m.rs"}}},
    });
}

// A grep that filters a pipe and names no file is left out, as it would only repeat what the first
// command read; once it names extra.log it counts again. An empty command between two pipes is
// passed over.
TEST(ShellSummary, PipelinesAndSeparators) {
    check({
        {"cat log | grep error", {{"Read", "log", "/w/log"}}},
        {"cat log | grep error extra.log", {{"Read", "log", "/w/log"}, {"Grep", "error · extra.log"}}},
        {"git status; git diff && cargo build || make & ls |& cat a",
         {{"Git", "status"}, {"Git", "diff"}, {"Build", "cargo build"}, {"Build", "make"}, {"LS", "."},
          {"Read", "a", "/w/a"}}},
        {"a | | b", {{"A", "a"}, {"B", "b"}}},
    });
}

// The script given to -c is lexed in place of the shell, so its items appear as if typed directly,
// followed by redirects on the outer command. The c may sit in a cluster such as -lc or -ec, and
// -o takes pipefail as its value. Without -c the verb is the script's file name, or Bash if there
// is none.
TEST(ShellSummary, ShellScripts) {
    // Quotes the command again for each layer, since every sh strips one level. Four layers must
    // still reach deep.txt and a fifth must give nothing, which pins the nesting limit from both
    // sides.
    std::string deep = "cat deep.txt";
    for (int i = 0; i < 4; ++i) deep = "sh -c " + sh_quoted(deep);
    std::string deeper = "sh -c " + sh_quoted(deep);
    check({
        {"bash -lc 'rm -rf build'", {{"Delete", "build"}}},
        {"sh -c \"cat a; cat b\" > out", {{"Read", "a", "/w/a"}, {"Read", "b", "/w/b"}, {"Write", "out", "/w/out"}}},
        {"bash -o pipefail -c 'ls'", {{"LS", "."}}},
        {"bash --norc -ec 'ls'", {{"LS", "."}}},
        {deep, {{"Read", "deep.txt", "/w/deep.txt"}}},
        {deeper, {}},
        {"bash -c", {{"Bash", "bash -c"}}},
        {"bash", {{"Bash", "bash"}}},
        {"bash scripts/deploy.sh prod", {{"deploy.sh", "bash scripts/deploy.sh prod"}}},
        {"/bin/zsh -x run.zsh", {{"run.zsh", "/bin/zsh -x run.zsh"}}},
    });
}

// Two limits apply: at most 24 items for a line and at most 120 characters for a target.
TEST(ShellSummary, ItemCapAndClip) {
    std::string thirty = repeat_commands("cat f", 30, "; ");
    auto items = summarize_command(thirty, fs::path("/w"), fs::path("/h"));
    // Thirty commands give one item each; the first 24 are kept, so the last one left is f24 at
    // index 23.
    ASSERT_EQ(items.size(), 24u);
    EXPECT_EQ(items[23].target, "f24");

    // The lexer itself stops starting commands at 24 items but keeps what one command gives.
    SummaryState chained;
    chained.cwd = fs::path("/w");
    shell::lex_command(chained, thirty, 0);
    EXPECT_EQ(chained.items.size(), 24u);

    SummaryState single;
    single.cwd = fs::path("/w");
    std::string one = "cat " + repeat_commands("g", 30, " ");
    shell::lex_command(single, one, 0);
    EXPECT_EQ(single.items.size(), 30u);
    // The same single command is cut to 24 here, so callers of summarize_command get the cap even
    // where the lexer goes past it.
    EXPECT_EQ(summarize_command(one, fs::path("/w"), fs::path("/h")).size(), 24u);

    std::string word(200, 'x');
    auto clipped = summarize_command("cat " + word, fs::path("/w"), fs::path("/h"));
    ASSERT_EQ(clipped.size(), 1u);
    // 119 letters and the ellipsis make 120 characters, though 122 bytes in UTF-8, so the limit
    // must not be counted in bytes. Clipping is for display; the path keeps all 200 letters.
    EXPECT_EQ(clipped[0].target, std::string(119, 'x') + "\u2026");
    EXPECT_EQ(clipped[0].path, fs::path("/w/" + word));
}

// Commands that merely print or set something give no item. For the rest, option values must not
// pass for files: "tail -n 20 +5 log.txt" reads log.txt alone. After -- a word like -odd is a file
// again, yet a word that begins with a dash gets no path. Tools that act on several files either
// give one item per file, as cat and touch do, or one joined target, as rm and ls do.
TEST(ShellSummary, Classifier) {
    check({
        {"echo done", {}},
        {"export X=1", {}},
        {"sort out.txt", {}},
        {"[ -f x ]", {}},
        {"cat a.txt b.txt", {{"Read", "a.txt", "/w/a.txt"}, {"Read", "b.txt", "/w/b.txt"}}},
        {"cat", {}},
        {"cat - x", {{"Read", "-"}, {"Read", "x", "/w/x"}}},
        {"tail -n 20 +5 log.txt", {{"Read", "log.txt", "/w/log.txt"}}},
        {"head -c 5 -- -odd", {{"Read", "-odd"}}},
        {"bat -r 1:5 --style plain a.rs", {{"Read", "a.rs", "/w/a.rs"}}},
        {"ls", {{"LS", "."}}},
        {"ls -la src tests", {{"LS", "src tests"}}},
        {"du -d 1 src", {{"LS", "src"}}},
        {"tree -L 2", {{"LS", "."}}},
        {"rm -rf build dist", {{"Delete", "build dist"}}},
        {"rm", {{"Delete", ""}}},
        {"mv a b c dest/", {{"Move", "a b c \u2192 dest/"}}},
        {"cp x", {{"Move", "x"}}},
        {"cp -t dest a b", {{"Move", "a \u2192 b"}}},
        {"touch a b", {{"Write", "a", "/w/a"}, {"Write", "b", "/w/b"}}},
        {"touch -d now a", {{"Write", "a", "/w/a"}}},
        {"tee -a log.txt", {{"Edit", "log.txt", "/w/log.txt"}}},
        {"tee log.txt", {{"Write", "log.txt", "/w/log.txt"}}},
        {"mkdir -p -m 755 a/b c", {{"Write", "a/b c"}}},
        {"locate foo.h", {{"Glob", "foo.h"}}},
        {"patch -p1 -i fix.diff src/a.c", {{"Edit", "src/a.c", "/w/src/a.c"}}},
        {"patch -p1 < fix.diff", {{"Edit", "patch -p1"}}},
        {"curl -s https://example.com/x -o out", {{"WebFetch", "https://example.com/x"}}},
        {"curl -o out.txt example", {{"WebFetch", "out.txt"}}},
        {"wget", {{"WebFetch", ""}}},
        {"gh pr create --fill", {{"GitHub", "pr create --fill"}}},
        {"fd -e rs main src lib", {{"Glob", "main · src lib"}}},
        {"fd", {{"Glob", ""}}},
        {"gcc -O2 -o app main.c", {{"Build", "gcc -O2 -o app main.c"}}},
        {"pytest -q tests/", {{"Test", "pytest -q tests/"}}},
        {"eslint .", {{"Lint", "eslint ."}}},
        {"make -j 8 test", {{"Test", "make -j 8 test"}}},
        {"make build-prod", {{"Build", "make build-prod"}}},
        {"make CC=gcc 4", {{"Build", "make CC=gcc 4"}}},
        {"make", {{"Build", "make"}}},
        {"just lint_all", {{"Lint", "just lint_all"}}},
        {"./gradlew :app:testDebugUnitTest", {{"Test", "./gradlew :app:testDebugUnitTest"}}},
        {"gradle ktlintCheck", {{"Lint", "gradle ktlintCheck"}}},
        {"mvn package", {{"Build", "mvn package"}}},
        {"mvn -P TEST package", {{"Build", "mvn -P TEST package"}}},
        {"xcodebuild -scheme App test", {{"Test", "xcodebuild -scheme App test"}}},
        {"xcodebuild build-for-testing", {{"Test", "xcodebuild build-for-testing"}}},
        {"xcodebuild test-without-building", {{"Test", "xcodebuild test-without-building"}}},
        {"xcodebuild archive", {{"Build", "xcodebuild archive"}}},
        {"brew install jq", {{"Install", "brew install jq"}}},
        {"brew list", {{"Brew", "brew list"}}},
        {"apt-get -y install curl", {{"Install", "apt-get -y install curl"}}},
        {"npx -p pkg tsc --noEmit", {{"Lint", "tsc --noEmit"}}},
        {"npx -- jest", {{"Test", "jest"}}},
        {"npx", {}},
        {"npx npx npx vitest", {{"Test", "vitest"}}},
        {"python3.12 -m pytest", {{"Test", "python3.12 -m pytest"}}},
        {"pythonw", {{"Python", "pythonw"}}},
        {"pyth", {{"Pyth", "pyth"}}},
        {"git.exe status", {{"Git.exe", "git.exe status"}}},
        {"GIT status", {{"GIT", "GIT status"}}},
        {"$EDITOR file", {{"Bash", "$EDITOR file"}}},
        {"/usr/local/bin/terraform plan", {{"terraform", "/usr/local/bin/terraform plan"}}},
        {"./scripts/deploy.sh", {{"deploy.sh", "./scripts/deploy.sh"}}},
        {"docker ps -a", {{"Docker", "docker ps -a"}}},
        {"\u00e9macs x", {{"\u00c9macs", "\u00e9macs x"}}},
        {"\u00dftool", {{"SStool", "\u00dftool"}}},
    });
}

// The target is the pattern, a middle dot, then the places searched. A pattern from -e or --regexp
// replaces the first operand, and of several the first is shown. With -f the patterns sit in a
// file, so the operands are all places. rg --files lists names instead of searching text and so
// counts as Glob.
TEST(ShellSummary, SearchTools) {
    check({
        {"grep -rn needle src tests", {{"Grep", "needle · src tests"}}},
        {"rg -e foo -e bar", {{"Grep", "foo"}}},
        {"grep --regexp=x", {{"Grep", "x"}}},
        {"grep -f pats.txt a.txt", {{"Grep", "a.txt"}}},
        {"grep", {{"Grep", ""}}},
        {"grep -- -x- file", {{"Grep", "-x- · file"}}},
        {"grep -A 3 --include '*.rs' TODO .", {{"Grep", "TODO · ."}}},
        {"rg -t rust -g '!target' 'fn main' crates", {{"Grep", "fn main · crates"}}},
        {"egrep 'a|b' x.log", {{"Grep", "a|b · x.log"}}},
        {"rg --files -g '*.rs' src", {{"Glob", "*.rs · src"}}},
        {"rg --files", {{"Glob", ""}}},
        {"rg --files --glob=*.md", {{"Glob", "*.md"}}},
        {"find . -name '*.md' -type f", {{"Glob", "*.md · ."}}},
        {"find -name x", {{"Glob", "x"}}},
        {"find src lib -iname '*.h' -o -path '*/gen/*' -delete", {{"Glob", "*.h */gen/* · src lib"}}},
        {"find", {{"Glob", ""}}},
        {"git grep foo", {{"Grep", "foo"}}},
        {"cat x | git grep foo", {{"Read", "x", "/w/x"}, {"Grep", "foo"}}},
        {"git ls-files src", {{"Glob", "ls-files src"}}},
        {"git ls-tree -r HEAD", {{"Glob", "ls-tree -r HEAD"}}},
    });
}

TEST(ShellSummary, TextToolsReadingAndEditing) {
    // Sed and perl count as edits when they work in place, also with the i inside a cluster like
    // -Ei.bak. An in-place edit that names no file falls back to the whole command; a plain filter
    // without a file gives nothing.
    check({
        {"jq '.items[]' data.json", {{"Read", "data.json", "/w/data.json"}}},
        {"jq -f prog.jq a.json b.json", {{"Read", "a.json", "/w/a.json"}, {"Read", "b.json", "/w/b.json"}}},
        {"jq --arg k v . in.json", {{"Read", "in.json", "/w/in.json"}}},
        {"jq -r .name", {}},
        {"yq -L 4 .a c.yaml", {{"Read", "c.yaml", "/w/c.yaml"}}},
        {"awk '{print $1}' file.txt", {{"Read", "file.txt", "/w/file.txt"}}},
        {"awk -v n=1 -f prog.awk x=2 in.txt", {{"Read", "in.txt", "/w/in.txt"}}},
        {"awk", {}},
        {"gawk -F: '{print}' /etc/passwd", {{"Read", "/etc/passwd", "/etc/passwd"}}},
        {"sed -n '1,5p' a.txt", {{"Read", "a.txt", "/w/a.txt"}}},
        {"sed -i 's/a/b/' a.txt b.txt", {{"Edit", "a.txt", "/w/a.txt"}, {"Edit", "b.txt", "/w/b.txt"}}},
        {"sed -i -e 's/a/b/' c.txt", {{"Edit", "c.txt", "/w/c.txt"}}},
        {"sed -i 's/a/b/'", {{"Edit", "sed -i s/a/b/"}}},
        {"sed -E 's/x/y/g'", {}},
        {"sed -Ei.bak 's/x/y/' f", {{"Edit", "f", "/w/f"}}},
        {"sed --in-place=.orig --expression=s/a/b/ g", {{"Edit", "g", "/w/g"}}},
        {"perl -pi -e 's/a/b/' x.txt", {{"Edit", "x.txt", "/w/x.txt"}}},
        {"perl -pie 's/a/b/' y.txt", {{"Edit", "y.txt", "/w/y.txt"}}},
        {"perl -i script.pl z.txt", {{"Edit", "z.txt", "/w/z.txt"}}},
        {"perl -pi -e 's/a/b/'", {{"Edit", "perl -pi -e s/a/b/"}}},
        {"perl script.pl", {{"Perl", "perl script.pl"}}},
        {"perl", {{"Perl", "perl"}}},
    });
}

// Options before the subcommand are dropped together with their values, so -C repo or --git-dir
// .git never reaches the target, which starts at the subcommand. Words that need quotes get them
// back, and runs of spaces shrink to one.
TEST(ShellSummary, Git) {
    check({
        {"git -C repo -c core.pager=cat log --oneline", {{"Git", "log --oneline"}}},
        {"git status", {{"Git", "status"}}},
        {"git --no-pager diff --stat", {{"Git", "diff --stat"}}},
        {"git --git-dir .git --work-tree . show HEAD", {{"Git", "show HEAD"}}},
        {"git commit -m 'fix the   thing'", {{"Git", "commit -m 'fix the thing'"}}},
        {"git", {{"Git", ""}}},
        {"git -C", {{"Git", ""}}},
        {"git checkout -b x <<EOF\nEOF", {{"Git", "checkout -b x"}}},
    });
}

// The script name picks the verb by its leading part, so test:unit is Test and lint:fix is Lint; a
// script with no known word is Run. Yarn runs scripts without the word run, hence my-task is Run
// but "npm whoami" stays Npm. Behind dlx, x or exec another tool runs, and that tool is classified
// and shown without the launcher.
TEST(ShellSummary, JavaScriptTools) {
    check({
        {"npm test", {{"Test", "npm test"}}},
        {"npm run test:unit", {{"Test", "npm run test:unit"}}},
        {"pnpm build", {{"Build", "pnpm build"}}},
        {"yarn lint:fix", {{"Lint", "yarn lint:fix"}}},
        {"yarn", {{"Install", "yarn"}}},
        {"yarn --frozen-lockfile", {{"Install", "yarn --frozen-lockfile"}}},
        {"npm", {{"Npm", "npm"}}},
        {"npm run", {{"Run", "npm run"}}},
        {"npm run --silent dev", {{"Run", "npm run --silent dev"}}},
        {"npm run my-thing", {{"Run", "npm run my-thing"}}},
        {"yarn my-task", {{"Run", "yarn my-task"}}},
        {"npm whoami", {{"Npm", "npm whoami"}}},
        {"npm ci", {{"Install", "npm ci"}}},
        {"bun scripts/gen.ts", {{"Run", "bun scripts/gen.ts"}}},
        {"deno task check", {{"Lint", "deno task check"}}},
        {"pnpm dlx create-vite app", {{"Create-vite", "create-vite app"}}},
        {"pnpm dlx", {}},
        {"bun x --bun vitest run", {{"Test", "vitest run"}}},
        {"npm exec -- eslint .", {{"Lint", "eslint ."}}},
    });
}

// The subcommand decides, after a toolchain word such as +nightly is skipped. With no subcommand,
// or one that has no verb of its own, the verb is the tool's name, as for "dotnet publish".
TEST(ShellSummary, BuildToolsWithSubCommands) {
    check({
        {"cargo +nightly build --release", {{"Build", "cargo +nightly build --release"}}},
        {"cargo clippy", {{"Lint", "cargo clippy"}}},
        {"cargo run", {{"Run", "cargo run"}}},
        {"cargo nextest run", {{"Test", "cargo nextest run"}}},
        {"go mod tidy", {{"Install", "go mod tidy"}}},
        {"go vet ./...", {{"Lint", "go vet ./..."}}},
        {"go test -run TestX ./pkg", {{"Test", "go test -run TestX ./pkg"}}},
        {"dotnet publish", {{"Dotnet", "dotnet publish"}}},
        {"cargo", {{"Cargo", "cargo"}}},
        {"cargo --version", {{"Cargo", "cargo --version"}}},
        {"cargo ''", {{"Cargo", "cargo ''"}}},
        {"flutter test", {{"Test", "flutter test"}}},
    });
}

// A module run with -m is classified like the tool of that name, but the target keeps the whole
// line. The launchers uv run, uvx and pipx run are dropped instead. In "uvx --from ruff ruff
// check" the first ruff is the value of --from and the second is the tool.
TEST(ShellSummary, PythonTools) {
    check({
        {"python3 -m pytest -q", {{"Test", "python3 -m pytest -q"}}},
        {"python -m pip install -r req.txt", {{"Install", "python -m pip install -r req.txt"}}},
        {"python -m pip list", {{"Python", "python -m pip list"}}},
        {"python -m venv .venv", {{"Python", "python -m venv .venv"}}},
        {"python -m", {{"Python", "python -m"}}},
        {"python -m mypy src", {{"Lint", "python -m mypy src"}}},
        {"python -m build", {{"Build", "python -m build"}}},
        {"python manage.py test", {{"Python", "python manage.py test"}}},
        {"py", {{"Python", "py"}}},
        {"uv run pytest", {{"Test", "pytest"}}},
        {"uv run --with rich -- python x.py", {{"Python", "python x.py"}}},
        {"uvx --from ruff ruff check", {{"Lint", "ruff check"}}},
        {"uvx", {}},
        {"uv pip install x", {{"Install", "uv pip install x"}}},
        {"uv sync", {{"Install", "uv sync"}}},
        {"poetry build", {{"Build", "poetry build"}}},
        {"uv venv", {{"Uv", "uv venv"}}},
        {"uv --version", {{"Uv", "uv --version"}}},
        {"pipx run black .", {{"Lint", "black ."}}},
    });
}

// The kind is separate from the verb and compared as a bare number, so changing the values of the
// kinds fails here. One tool can give two kinds, as cargo build and cargo test do, and two tools
// can share one.
TEST(ShellSummary, KindsFollowTheToolTable) {
    auto kinds = [](const std::string& line) {
        std::vector<int> out;
        for (const auto& it : summarize_command(line, fs::path("/w"), fs::path("/h"))) out.push_back(it.kind);
        return out;
    };
    // The braces matter: they make a list holding the one value 255, where parentheses would make
    // 255 zeros.
    EXPECT_EQ(kinds("cat a"), std::vector<int>{255});
    EXPECT_EQ(kinds("grep x y"), std::vector<int>{3});
    EXPECT_EQ(kinds("git status"), std::vector<int>{2});
    EXPECT_EQ(kinds("cargo build"), std::vector<int>{0});
    EXPECT_EQ(kinds("cargo test"), std::vector<int>{1});
    EXPECT_EQ(kinds("curl https://x"), std::vector<int>{5});
    EXPECT_EQ(kinds("docker ps"), std::vector<int>{6});
    EXPECT_EQ(kinds("bash deploy.sh"), std::vector<int>{6});
}
