// The tool table, the target and path helpers, the patch reader and the tool-call summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hive/shell.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

TEST(ToolTable, LooksUpExactNames) {
    auto read = lookup_tool("Read");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 255);
    EXPECT_EQ(read->access, ToolAccess::Read);
    auto grep = lookup_tool("Grep");
    ASSERT_TRUE(grep);
    EXPECT_EQ(grep->kind, 3);
    EXPECT_EQ(grep->access, ToolAccess::None);
    EXPECT_EQ(lookup_tool("Write")->access, ToolAccess::Write);
    EXPECT_EQ(lookup_tool("Agent")->kind, 4);
    EXPECT_EQ(lookup_tool("WebSearch")->kind, 5);
    EXPECT_EQ(lookup_tool("Move")->kind, 6);
    EXPECT_EQ(lookup_tool("TodoWrite")->kind, 255);
    EXPECT_FALSE(lookup_tool("read"));
    EXPECT_FALSE(lookup_tool("Docker"));
    EXPECT_FALSE(lookup_tool(""));
}

TEST(Targets, ClipCollapsesWhiteSpaceAndCountsCharacters) {
    // The limit is 120 characters with the ellipsis included: 200 letters become 119 plus the
    // ellipsis, while exactly 120 pass unchanged.
    EXPECT_EQ(clip_target(std::string(200, 'a')), std::string(119, 'a') + "\u2026");
    EXPECT_EQ(clip_target(std::string(120, 'a')), std::string(120, 'a'));
    EXPECT_EQ(clip_target("  a\tb  "), "a b");
    // Unicode spaces count as white space too: the no-break space, the ideographic space and the
    // line separator collapse into one space, and the trailing line ending is dropped.
    EXPECT_EQ(clip_target("a\u00a0\u3000\u2028b\r\n"), "a b");
    EXPECT_EQ(clip_target(""), "");
    EXPECT_EQ(clip_target(" \t\n"), "");
    std::string accents;
    // Each accent takes two bytes, so a limit counted in bytes would cut this text at about half
    // the wanted length.
    for (int i = 0; i < 150; ++i) accents += "\u00e9";
    std::string want;
    for (int i = 0; i < 119; ++i) want += "\u00e9";
    EXPECT_EQ(clip_target(accents), want + "\u2026");
    // The space between words counts as one character.
    std::string words = std::string(60, 'x') + "      " + std::string(60, 'y');
    // 60 letters, 1 space, 58 letters and the ellipsis make 120. White space has to collapse
    // before counting, or the six spaces would use up five more places.
    EXPECT_EQ(clip_target(words), std::string(60, 'x') + " " + std::string(58, 'y') + "\u2026");
    // Bad bytes never make bad UTF-8.
    EXPECT_EQ(clip_target("a\xff" "b"), "a\ufffd" "b");
}

// An empty side of a pair drops the separator as well. In the long case, 100 letters, 3 characters
// of separator, 16 letters and the ellipsis add up to 120.
TEST(Targets, JoinPairAndCommandText) {
    EXPECT_EQ(join_pair("", "src"), "src");
    EXPECT_EQ(join_pair("x", ""), "x");
    EXPECT_EQ(join_pair("fn  main", "src"), "fn main \u00b7 src");
    // The joined text is clipped as a whole.
    EXPECT_EQ(join_pair(std::string(100, 'p'), std::string(100, 's')),
              std::string(100, 'p') + " \u00b7 " + std::string(16, 's') + "\u2026");

    std::vector<std::string> words = {"grep", "a b", ""};
    // Words with a space, and empty words, are quoted so that the word boundaries can still be
    // seen in the text.
    EXPECT_EQ(command_text(words), "grep 'a b' ''");
    EXPECT_EQ(command_text(words, "EOF"), "grep 'a b' '' <<EOF");
    EXPECT_EQ(command_text(std::vector<std::string>{}), "");
    std::vector<std::string> spaced = {"echo", "a\u00a0b"};
    // A no-break space forces quotes just as a plain space does.
    EXPECT_EQ(command_text(spaced), "echo 'a b'");
}

// Relative words are joined to state.cwd and then cleaned up as text: none of these folders has to
// exist.
TEST(WordPaths, ResolveWordsAgainstTheWorkingDirectory) {
    SummaryState state;
    state.cwd = fs::path("/w");
    state.home = fs::path("/home/u");
    state.home_known = true;
    EXPECT_EQ(resolve_word_path(state, "src/../a.txt"), fs::path("/w/a.txt"));
    EXPECT_EQ(resolve_word_path(state, "./b"), fs::path("/w/b"));
    EXPECT_EQ(resolve_word_path(state, "a//b/./c/"), fs::path("/w/a/b/c"));
    // Going up past the root stays at the root, so /w/../../../x ends as /x.
    EXPECT_EQ(resolve_word_path(state, "../../../x"), fs::path("/x"));
    EXPECT_EQ(resolve_word_path(state, "/abs/../y"), fs::path("/y"));
    // A backslash is an ordinary character in a name here, not a separator.
    EXPECT_EQ(resolve_word_path(state, "a\\b"), fs::path("/w/a\\b"));
    EXPECT_EQ(resolve_word_path(state, "~"), fs::path("/home/u"));
    EXPECT_EQ(resolve_word_path(state, "~/x/y"), fs::path("/home/u/x/y"));
    // The home folder replaces "~" when it stands alone or before a slash; "~x" is taken as a
    // plain file name.
    EXPECT_EQ(resolve_word_path(state, "~x"), fs::path("/w/~x"));
    // These words name no single known file: an empty word, an option, and words holding pattern,
    // variable, substitution or redirect characters.
    for (const char* word : {"", "-f", "*.rs", "$HOME/x", "a?", "[ab]", "`x`", "{a,b}", "a|b", "<x", "x>"})
        EXPECT_FALSE(resolve_word_path(state, word)) << word;

    // Without a working directory a relative word cannot be placed, but an absolute one needs
    // none.
    state.cwd.reset();
    EXPECT_FALSE(resolve_word_path(state, "a.txt"));
    EXPECT_EQ(resolve_word_path(state, "/x/y.txt"), fs::path("/x/y.txt"));

    state.home.reset();
    EXPECT_FALSE(resolve_word_path(state, "~/x"));

    // Items promise absolute paths, so a relative working directory gives none.
    state.cwd = fs::path("rel");
    EXPECT_FALSE(resolve_word_path(state, "a.txt"));
}

TEST(WordPaths, HomeComesFromTheSystem) {
    nbtest::ScopedEnv home("HOME", "/home/someone");
    // No home argument is passed, so it is taken from HOME, which has to be set before the call.
    auto items = summarize_command("cat ~/notes.txt", std::nullopt);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, fs::path("/home/someone/notes.txt"));
    // A bare cd goes to the home folder, so "a" resolves there and not under /w. The cd itself
    // adds no item.
    items = summarize_command("cd; cat a", fs::path("/w"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, fs::path("/home/someone/a"));
}

TEST(PatchFiles, ReadsFileHeaders) {
    std::string patch =
        "*** Begin Patch\n*** Add File: a.txt\n+x\n*** Update File: b.txt\n@@\n*** Delete File:  c.txt \n"
        "*** Move to: d.txt\n*** End Patch\n";
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A deleted file is listed as "Edit", the "Move to" line adds no entry, and the spaces around
    // "c.txt" are trimmed.
    Pairs want = {{"Write", "a.txt"}, {"Edit", "b.txt"}, {"Edit", "c.txt"}};
    EXPECT_EQ(patch_files(patch), want);

    // With CRLF line endings the carriage return must not end up in the file name.
    std::string crlf;
    for (char c : patch) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(patch_files(crlf), want);

    // The space after the colon belongs to the header. "Add File: " therefore matches with an
    // empty name, while "Update File:" without it is skipped.
    EXPECT_EQ(patch_files("*** Add File: \n*** Update File:\nno header"), (Pairs{{"Write", ""}}));
    EXPECT_TRUE(patch_files("").empty());
    // A header on the last line counts even with no line feed after it.
    EXPECT_EQ(patch_files("*** Add File: last"), (Pairs{{"Write", "last"}}));
}

TEST(ToolCalls, SummariseOneTraceRecord) {
    Trace bash;
    bash.tool = "Bash";
    bash.command = "cargo test";
    bash.cwd = fs::path("/w");
    auto items = summarize_tool_call(bash);
    ASSERT_EQ(items.size(), 1u);
    // The fields are verb, target, path and kind. The command is recognised as a test run, so its
    // verb replaces the tool name.
    EXPECT_EQ(items[0], (ActivityItem{"Test", "cargo test", std::nullopt, 1}));

    bash.command = "echo hi";
    bash.path = fs::path("/w/p");
    items = summarize_tool_call(bash);
    ASSERT_EQ(items.size(), 1u);
    // The shell summary has nothing to show for echo, so one item is built from the trace itself:
    // tool name, command and the trace's own path.
    EXPECT_EQ(items[0], (ActivityItem{"Bash", "echo hi", fs::path("/w/p"), 6}));

    // The fallback keeps the whole command, unclipped.
    std::string long_echo = "echo " + std::string(300, 'z');
    bash.command = long_echo;
    EXPECT_EQ(summarize_tool_call(bash)[0].target, long_echo);

    // A missing command still gives one item with an empty target, so the call does not vanish
    // from the list.
    Trace no_command;
    no_command.tool = "Bash";
    items = summarize_tool_call(no_command);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (ActivityItem{"Bash", "", std::nullopt, 6}));

    Trace mcp;
    mcp.tool = "mcp__db__query";
    items = summarize_tool_call(mcp);
    ASSERT_EQ(items.size(), 1u);
    // The tool's full name serves as the verb, with kind 255 and no path.
    EXPECT_EQ(items[0], (ActivityItem{"mcp__db__query", "", std::nullopt, 255}));

    Trace read;
    read.tool = "Read";
    read.path = fs::path("/w/src/main.rs");
    items = summarize_tool_call(read);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (ActivityItem{"Read", "", fs::path("/w/src/main.rs"), 255}));

    // Only "Bash" commands are summarised as shell lines.
    Trace shell;
    shell.tool = "Shell";
    shell.command = "cargo test";
    items = summarize_tool_call(shell);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (ActivityItem{"Shell", "cargo test", std::nullopt, 255}));

    Trace many;
    many.tool = "Bash";
    many.cwd = fs::path("/w");
    std::string line;
    for (int i = 0; i < 30; ++i) line += "touch f" + std::to_string(i) + "\n";
    many.command = line;
    items = summarize_tool_call(many);
    // 30 commands meet a limit of 24 items. The first ones are kept in order, f0 to f23, and the
    // last six are dropped.
    ASSERT_EQ(items.size(), 24u);
    EXPECT_EQ(items.front().path, fs::path("/w/f0"));
    EXPECT_EQ(items.back().path, fs::path("/w/f23"));
}
