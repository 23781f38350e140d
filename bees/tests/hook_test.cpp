/*
 * Runs the `bees hook` command with payloads on its standard input and checks what it adds to
 * trace.jsonl in the hive, what it prints and how it exits. The usual path is a TempEnv that
 * supplies the hive, one or more run_bees calls, then trace_lines to split the file and
 * trace_from_line or read_new_traces to read the records back. Settings made through ScopedEnv
 * must still be alive when run_bees is called. One test calls hive::hook_line directly, and
 * another forks the program itself to measure its memory. The exit status expected is 0 even where
 * nothing can be recorded.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/json.hpp"
#include "hive/hook.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "hive/trace.hpp"
#include "support/process.hpp"

using nbtest::run_bees;
namespace fs = std::filesystem;

namespace {

// Shared by most tests. The first test spells out the exact line this gives, so a value changed
// here has to change there too. The session id, the event name and the description do not reach
// the trace.
const std::string kPayload =
    R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/work/p","hook_event_name":"PreToolUse",)"
    R"("tool_name":"Bash","tool_input":{"command":"ls -la","description":"list"},"tool_use_id":"toolu_9"})";

// Splits at line feeds and marks a last line that has none, so "a\nb" gives "a" and "b<no line
// feed>" and a torn record fails an equality check. A file that ends in a line feed gives no extra
// empty entry, while a blank line in the middle shows up as an empty string and changes the count.
std::vector<std::string> trace_lines(const fs::path& hive) {
    std::vector<std::string> out;
    std::string text = nbtest::read_text(hive / "trace.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace

TEST(Hook, ClaudePayloadBecomesOneTraceLine) {
    nbtest::TempEnv env;
    // Read before the hook starts and in milliseconds, so it is a true lower bound for the time in
    // the record.
    std::uint64_t before = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count());
    auto r = run_bees({"hook", "--cli", "claude"}, nbtest::input(kPayload));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 1u);
    auto doc = base::parse_json(got[0]).value();
    std::uint64_t at = doc["at"].get<std::uint64_t>();
    EXPECT_GE(at, before);
    // Ten minutes of slack for a slow machine. The two bounds also catch a wrong unit: seconds
    // would fall below the lower one, microseconds far above the upper one.
    EXPECT_LT(at, before + 600000);
    // Compared as text, which fixes the order of the keys and the absence of spaces. Only the time
    // differs from run to run, so it is taken from the line itself.
    EXPECT_EQ(got[0], R"({"at":)" + std::to_string(at) +
                          R"(,"cli":"claude","tool":"Bash","command":"ls -la","cwd":"/work/p","transcript":"/t/s1.jsonl","id":"toolu_9"})");
    // The default id is claude; the trace reader takes the line back.
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(kPayload)).status, 0);
    // `--cli` without a value falls back to the default too, where an unknown or empty value
    // records nothing.
    EXPECT_EQ(run_bees({"hook", "--cli"}, nbtest::input(kPayload)).status, 0);
    hive::TraceTail tail(env.hive() / "trace.jsonl");
    auto traces = hive::read_new_traces(tail);
    // One line from the first run and one from each of the two runs without an id.
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[2].command, "ls -la");
}

// Each case must end quietly with status 0 and must not even create the hive folder, so the
// folder's absence is checked once after the whole loop.
TEST(Hook, WritesNothingWhenThereIsNothingToRecord) {
    nbtest::TempEnv env;
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // Ids are matched exactly, so "Claude" is as unknown as "frob". One word after the closing
    // brace makes the whole payload invalid, and an array is valid JSON but no object. The case
    // with cursor_version holds a tool name and is still not recorded, because the Claude hook
    // leaves such a payload alone.
    const Case cases[] = {
        {{"hook", "--cli", "frob"}, kPayload},
        {{"hook", "--cli", "Claude"}, kPayload},
        {{"hook", "--cli", ""}, kPayload},
        {{"hook"}, ""},
        {{"hook"}, "not json"},
        {{"hook"}, kPayload + " trailing"},
        {{"hook"}, "[1,2]"},
        {{"hook"}, R"({"tool_name":"Read","cursor_version":"1.0"})"},
        // No tool name: no call.
        {{"hook"}, R"({"session_id":"s1","hook_event_name":"PreToolUse","tool_name":"","tool_input":{"file_path":"/p/a.txt"}})"},
        {{"hook", "--cli", "gemini"}, R"({"session_id":"s1","hook_event_name":"BeforeTool","tool_name":"","tool_input":{}})"},
    };
    for (const auto& c : cases) {
        auto r = run_bees(c.args, nbtest::input(c.input));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists(env.hive()));
    // BEES_HIVE unset: nothing anywhere.
    nbtest::ScopedEnv unset("BEES_HIVE", std::nullopt);
    auto opts = nbtest::input(kPayload);
    // The hook runs in the root folder, so a fallback to a relative trace.jsonl would land exactly
    // where the next check looks.
    opts.cwd = env.root();
    EXPECT_EQ(run_bees({"hook"}, opts).status, 0);
    EXPECT_FALSE(fs::exists(env.root() / "trace.jsonl"));
    EXPECT_FALSE(fs::exists(env.bees_home()));
}

TEST(Hook, CreatesTheHiveAndTakesAnEmptyValueForUnset) {
    nbtest::TempEnv env;
    fs::path deep = env.root() / "a" / "b" / "hive";
    {
        // The inner block ends this setting before the empty value is set below. Three levels, a,
        // b and hive, are missing here and have to be created.
        nbtest::ScopedEnv hive("BEES_HIVE", deep.string());
        EXPECT_EQ(run_bees({"hook"}, nbtest::input(kPayload)).status, 0);
        EXPECT_EQ(trace_lines(deep).size(), 1u);
    }
    // An empty value would name the agent's folder, usually a repository: nothing is written.
    nbtest::ScopedEnv empty("BEES_HIVE", "");
    fs::create_directories(env.root() / "cwd");
    // Both ids are tried because they differ in output: cursor gets its `{}` reply even when
    // nothing is recorded, claude gets nothing.
    for (const char* cli : {"claude", "cursor"}) {
        auto opts = nbtest::input(kPayload);
        opts.cwd = env.root() / "cwd";
        auto r = run_bees({"hook", "--cli", cli}, opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(cli) == "cursor" ? "{}\n" : "");
    }
    // An empty path joined with trace.jsonl would be a relative name, and the file would appear in
    // this folder.
    EXPECT_TRUE(fs::is_empty(env.root() / "cwd"));
    EXPECT_FALSE(fs::exists(env.bees_home()));
}

TEST(Hook, AHiveThatIsNoAbsolutePathCountsAsUnsetWithAWarning) {
    nbtest::TempEnv env;
    fs::create_directories(env.root() / "cwd");
    // None of these starts with a slash. The tilde is taken as it stands, since it is a shell that
    // expands it and none is involved in reading the variable.
    for (const char* value : {" ", "hive", "./hive", "~/hive"}) {
        nbtest::ScopedEnv hive("BEES_HIVE", value);
        auto opts = nbtest::input(kPayload);
        opts.cwd = env.root() / "cwd";
        auto r = run_bees({"hook"}, opts);
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_NE(r.err.find("BEES_HIVE is not an absolute path"), std::string::npos) << value << ": " << r.err;
    }
    EXPECT_TRUE(fs::is_empty(env.root() / "cwd"));
}

TEST(Hook, AWriteStoppedByAFullDiskLeavesNoTornLine) {
    // The file size limit stops the write part-way, as a full disk does (EFBIG for ENOSPC).
    nbtest::TempEnv env;
    nbtest::ScopedEnv hive("BEES_HIVE", env.hive().string());
    fs::create_directories(env.hive());
    // 10,000 characters and a line feed make 10,001 bytes, so the limit set below is 10,101. The
    // record for kPayload is longer than 100 bytes, so its write can only be taken in part.
    const std::string before = std::string(10000, 'x') + "\n";
    nbtest::write_text(env.hive() / "trace.jsonl", before);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an ordinary user
    // raise the soft one again afterwards.
    small.rlim_cur = before.size() + 100;
    // By default SIGXFSZ kills a process that writes past the limit. An ignored signal stays
    // ignored across exec, and the limit is inherited as well, so the hook sees a failed or short
    // write instead. Both are put back right after the run because they bind the test process too.
    auto* was = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = run_bees({"hook"}, nbtest::input(kPayload));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, was);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole content is compared, so the bytes that did fit must have been taken away again.
    EXPECT_EQ(nbtest::read_text(env.hive() / "trace.jsonl"), before);
    // With room again the next call is one whole line after it.
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(kPayload)).status, 0);
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(hive::trace_from_line(got[1]));
}

TEST(Hook, AValueTheCutEndsOnIsDroppedNotShortened) {
    // The cut may fall inside a number ("1" of "12"): that value goes. A text or a literal at
    // the cut is whole or fails to parse, so what was taken of it stands.
    const std::string head = R"({"tool_name":"Bash","cwd":"/w","cursor_version":)";
    // Each tail is put after `"cursor_version":` with no closing brace. A lone 1 is dropped, so no
    // version is known and the call is recorded. The closed text "1.2" is complete, so the version
    // counts and nothing is recorded. The unclosed "1. does not parse, which again leaves no
    // version.
    struct Case {
        std::string tail;
        bool recorded;  // a Cursor version that was taken makes the Claude hook record nothing
    } cases[] = {
        {"1", true}, {"12.5", true}, {"-3", true}, {R"("1.2")", false}, {"true", false}, {R"("1.)", true},
    };
    for (const auto& c : cases) {
        hive::HookInput in;
        in.payload = head + c.tail;
        // Marks the payload as the front part of a longer input. The missing closing brace is then
        // expected and does not make the payload invalid.
        in.cut = true;
        EXPECT_EQ(hive::hook_line("claude", in, 1).has_value(), c.recorded) << c.tail;
    }
}

TEST(Hook, SurvivesClosedOrBrokenStandardOutput) {
    nbtest::TempEnv env;
    for (auto mode : {nbtest::Stdout::Closed, nbtest::Stdout::BrokenPipe}) {
        auto opts = nbtest::input(kPayload);
        opts.stdout_mode = mode;
        auto r = run_bees({"hook", "--cli", "claude"}, opts);
        // A signal of 0 means the process ended by itself and was not killed by SIGPIPE.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
    }
    auto got = trace_lines(env.hive());
    // One line for each of the two output modes.
    ASSERT_EQ(got.size(), 2u);
    for (auto& l : got) EXPECT_TRUE(hive::trace_from_line(l)) << l;
}

TEST(Hook, ConcurrentHooksLeaveWholeLines) {
    nbtest::TempEnv env;
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([i] {
            // Each command has its own length, 2000 to 2009, and its own letter, a to j. Two
            // records mixed into one line would no longer give ten readable lines with ten
            // different lengths.
            std::string cmd(2000 + i, 'a' + i);
            std::string payload = R"({"tool_name":"Bash","tool_input":{"command":")" + cmd + R"("}})";
            run_bees({"hook"}, nbtest::input(payload));
        });
    // Every hook has to be finished before the file is read, and a std::thread destroyed without a
    // join would end the test program.
    for (auto& t : threads) t.join();
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 10u);
    // The line count alone would not notice one record written twice and another lost. Ten
    // different lengths show that each command arrived.
    std::set<std::size_t> sizes;
    for (auto& l : got) {
        auto t = hive::trace_from_line(l);
        ASSERT_TRUE(t) << l.substr(0, 80);
        sizes.insert(t->command->size());
    }
    EXPECT_EQ(sizes.size(), 10u);
}

TEST(Hook, ReplyComesFirstAndABrokenPipeDoesNotStopTheLine) {
    nbtest::TempEnv env;
    // The tool name and payload are in Cursor's form, with the command in tool_input and the
    // folder at the top level.
    const std::string payload = R"({"tool_name":"Shell","tool_input":{"command":"make"},"cwd":"/w"})";
    auto r = run_bees({"hook", "--cli", "cursor"}, nbtest::input(payload));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{}\n");
    EXPECT_EQ(trace_lines(env.hive()).size(), 1u);
    // The reply cannot be written: no SIGPIPE death, and the line still lands.
    for (auto mode : {nbtest::Stdout::Closed, nbtest::Stdout::BrokenPipe}) {
        auto opts = nbtest::input(payload);
        opts.stdout_mode = mode;
        auto b = run_bees({"hook", "--cli", "cursor"}, opts);
        EXPECT_EQ(b.signal, 0);
        EXPECT_EQ(b.status, 0);
    }
    auto got = trace_lines(env.hive());
    // One line from the run with a working output and two from the runs without one.
    ASSERT_EQ(got.size(), 3u);
    for (auto& l : got) EXPECT_NE(l.find(R"("cli":"cursor")"), std::string::npos) << l;
    // Without a hive, or with a payload that is no JSON, the reply is still given.
    EXPECT_EQ(run_bees({"hook", "--cli", "cursor"}, nbtest::input("nope")).out, "{}\n");
    // Only the variable goes away. env.hive() still names the folder, so the count can be checked
    // again below: neither of the last two runs may have added a line.
    nbtest::ScopedEnv unset("BEES_HIVE", std::nullopt);
    EXPECT_EQ(run_bees({"hook", "--cli", "cursor"}, nbtest::input(payload)).out, "{}\n");
    EXPECT_EQ(trace_lines(env.hive()).size(), 3u);
}

TEST(Hook, RepeatedKeysInThePayloadStillWriteALine) {
    nbtest::TempEnv env;
    const std::string payload =
        R"({"cwd":"/work/p","tool_name":"Bash","tool_input":{"command":"ls","command":"make -j6","timeout":1,"timeout":2},)"
        R"("tool_use_id":"toolu_1"})";
    EXPECT_EQ(run_bees({"hook", "--cli", "claude"}, nbtest::input(payload)).status, 0);
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 1u);
    // The last value of a repeated key wins, so `ls` is replaced by `make -j6` and the payload is
    // not rejected.
    EXPECT_NE(got[0].find(R"("command":"make -j6")"), std::string::npos) << got[0];
}

TEST(Hook, ARecordAfterATornLineStartsOnAFreshLine) {
    nbtest::TempEnv env;
    fs::create_directories(env.hive());
    // The first record is whole and the second stops inside a key with no line feed, as a broken
    // write would leave it. Appended directly, the new record would become part of that text and
    // be lost with it.
    nbtest::write_text(env.hive() / "trace.jsonl", R"({"at":1,"tool":"Read"})" "\n" R"({"at":2,"cli":"claude","to)");
    EXPECT_EQ(run_bees({"hook", "--cli", "claude"}, nbtest::input(kPayload)).status, 0);
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 3u) << nbtest::read_text(env.hive() / "trace.jsonl");
    // The torn text is kept byte for byte. The hook only ends its line before it adds its own.
    EXPECT_EQ(got[1], R"({"at":2,"cli":"claude","to)");
    hive::TraceTail tail(env.hive() / "trace.jsonl");
    auto traces = hive::read_new_traces(tail);
    ASSERT_EQ(traces.size(), 2u);  // only the torn line is lost
    EXPECT_EQ(traces[1].tool, "Bash");
    // A file that ends whole gets no blank line.
    EXPECT_EQ(run_bees({"hook", "--cli", "claude"}, nbtest::input(kPayload)).status, 0);
    // Three lines and one more. A needless line feed would make five, because trace_lines keeps
    // blank lines.
    EXPECT_EQ(trace_lines(env.hive()).size(), 4u);
}

TEST(Hook, NothingThatIsNoRegularFileHoldsItUp) {
    nbtest::TempEnv env;
    fs::create_directories(env.hive());
    // A FIFO with no reader at trace.jsonl, and FIFOs at the transcript paths the adapters read.
    ASSERT_EQ(::mkfifo((env.hive() / "trace.jsonl").c_str(), 0600), 0);
    // Opening a FIFO normally waits until the other end is opened too. Nobody does that here, so a
    // plain open would hang the hook and the CLI waiting for it.
    ASSERT_EQ(::mkfifo((env.root() / "transcript.jsonl").c_str(), 0600), 0);
    const std::string fifo = (env.root() / "transcript.jsonl").string();
    struct Case {
        const char* cli;
        std::string payload;
    };
    // The claude payload names an ordinary transcript path and tests the trace FIFO alone. The
    // other two also point their transcript at a FIFO, each under the key its own CLI uses.
    const Case cases[] = {
        {"claude", kPayload},
        {"codex", R"({"tool_name":"Bash","tool_input":{"command":"ls"},"transcript_path":")" + fifo + R"("})"},
        {"opencode", R"({"tool":"bash","args":{"command":"ls"},"transcript":")" + fifo + R"("})"},
    };
    for (const auto& c : cases) {
        auto r = run_bees({"hook", "--cli", c.cli}, nbtest::input(c.payload));
        EXPECT_EQ(r.status, 0) << c.cli;
    }
    // The FIFO must still be there, neither removed nor replaced by a regular file.
    EXPECT_EQ(fs::status(env.hive() / "trace.jsonl").type(), fs::file_type::fifo);
    // With a regular trace file, the payloads whose transcript is a FIFO are still traced.
    fs::remove(env.hive() / "trace.jsonl");
    for (const auto& c : cases) EXPECT_EQ(run_bees({"hook", "--cli", c.cli}, nbtest::input(c.payload)).status, 0);
    EXPECT_EQ(trace_lines(env.hive()).size(), 3u);
}

TEST(Hook, ANewHiveAndTraceAreTheUsersAlone) {
    nbtest::TempEnv env;
    nbtest::ScopedEnv hive("BEES_HIVE", (env.root() / "new" / "hive").string());
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(kPayload)).status, 0);
    // The parent created on the way is checked as well as the hive, since the mode has to hold for
    // every new level and not just the last.
    EXPECT_EQ(nbtest::file_mode(env.root() / "new"), 0700u);
    EXPECT_EQ(nbtest::file_mode(env.root() / "new" / "hive"), 0700u);
    EXPECT_EQ(nbtest::file_mode(env.root() / "new" / "hive" / "trace.jsonl"), 0600u);
}

TEST(Hook, APathThatIsNotUtf8IsKeptWithItsBadBytesReplaced) {
    nbtest::TempEnv env;
    // A lone 0xE9 before a quote or a slash is an unfinished sequence, and 0xFF never occurs in
    // UTF-8. A C++ hex escape takes all hex digits that follow it, so the character after each one
    // must not be a hex digit.
    const std::string payload = "{\"cwd\":\"/w/caf\xe9\",\"tool_name\":\"Read\",\"tool_input\":{\"file_path\":\"/w/caf\xe9/x\xff.txt\"}}";
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(payload)).status, 0);
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 1u);
    auto t = hive::trace_from_line(got[0]);
    ASSERT_TRUE(t) << got[0];
    // Each bad byte becomes one U+FFFD and the rest of the path stays as it was, so the record is
    // valid JSON and can be read back.
    EXPECT_EQ(t->path, fs::path("/w/caf\uFFFD/x\uFFFD.txt"));
    EXPECT_EQ(t->cwd, fs::path("/w/caf\uFFFD"));
}

TEST(Hook, ASymlinkedTraceFileIsNotFollowed) {
    nbtest::TempEnv env;
    fs::create_directories(env.hive());
    const fs::path target = env.root() / "elsewhere.txt";
    nbtest::write_text(target, "mine\n");
    // A plain append would go through this link and change a file outside the hive.
    fs::create_symlink(target, env.hive() / "trace.jsonl");
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(kPayload)).status, 0);
    EXPECT_EQ(nbtest::read_text(target), "mine\n");
    // The link itself stays too: it is not swapped for a regular file.
    EXPECT_TRUE(fs::is_symlink(env.hive() / "trace.jsonl"));
    // A dangling one is not created through either.
    fs::remove(target);
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(kPayload)).status, 0);
    EXPECT_FALSE(fs::exists(target));
}

namespace {

// A payload of Claude Code whose command is `n` bytes: the tool's input comes before the id.
std::string payload_with_command(std::size_t n) {
    // The order matters for the cap test. When the command is too long, everything before
    // tool_input is still complete, while tool_use_id lies beyond the cut and is lost.
    return R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/work/p","hook_event_name":"PreToolUse",)"
           R"("tool_name":"Bash","tool_input":{"command":")" +
           std::string(n, 'x') + R"("},"tool_use_id":"toolu_9"})";
}

}  // namespace

TEST(Hook, AnInputOverTheCapIsRecordedWithoutTheToolInput) {
    nbtest::TempEnv env;
    // Just under the cap: the whole call, the command clipped as always.
    const std::string whole = payload_with_command(hive::kMaxHookPayload - 300);
    ASSERT_LE(whole.size(), hive::kMaxHookPayload);
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(whole)).status, 0);
    // Over it: the top-level values that came whole, and a word on what is missing.
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(payload_with_command(hive::kMaxHookPayload + 10))).status, 0);
    // An input whose tool name lies past the cut says nothing to record.
    EXPECT_EQ(run_bees({"hook"}, nbtest::input(R"({"tool_input":{"command":")" + std::string(hive::kMaxHookPayload, 'x') +
                                               R"("},"tool_name":"Bash"})")).status, 0);
    auto got = trace_lines(env.hive());
    // Three runs but two lines, because the last input has its tool name after the oversized
    // command.
    ASSERT_EQ(got.size(), 2u);
    auto first = hive::trace_from_line(got[0]);
    ASSERT_TRUE(first);
    // The record's own limit for a command, which applies even when the input is under the cap.
    EXPECT_EQ(first->command->size(), 8192u);
    EXPECT_EQ(first->id, "toolu_9");
    // Starting at the cli key skips the time, which differs on each run. Neither command nor id is
    // in the line, and the note stands in for them.
    EXPECT_EQ(got[1].substr(got[1].find(R"(,"cli")")),
              R"(,"cli":"claude","tool":"Bash","cwd":"/work/p","transcript":"/t/s1.jsonl",)"
              R"("note":"the tool input is left out: the hook's input was over 4 MiB"})");
    auto cut = hive::trace_from_line(got[1]);
    ASSERT_TRUE(cut) << got[1];
    EXPECT_EQ(cut->tool, "Bash");
    EXPECT_FALSE(cut->command);
}

TEST(Hook, AHugeInputIsReadInBoundedMemory) {
    // 256 MiB through a pipe, as a CLI would hand it over: the hook reads it all (the writer is
    // never left blocked) and keeps less than that in memory, whatever the size (under the
    // sanitizers about 120 MiB, the parser's copies of the 4 MiB kept). About half a second.
    nbtest::TempEnv env;
    constexpr std::size_t kTotal = std::size_t{256} << 20;
    int in[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new program, and only the copy
    // made on standard input survives. If the write end came along, the hook would hold its own
    // input open and never see the end of it.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    // Built before the fork, so that the child makes only plain system calls between fork and
    // exec. A failed exec leaves through _exit, which does not flush the test's buffers a second
    // time.
    const std::string program = nbtest::bees_program().string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), "hook", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    const std::string head = R"({"tool_name":"Bash","cwd":"/work/p","tool_input":{"command":")";
    std::string chunk(1 << 20, 'x');
    bool wrote = ::write(in[1], head.data(), head.size()) == static_cast<ssize_t>(head.size());
    // Sends 256 chunks of 1 MiB. The flag ends both loops at the first failed write and is checked
    // after the child has been collected.
    for (std::size_t sent = 0; wrote && sent < kTotal; sent += chunk.size())
        for (std::string_view rest = chunk; wrote && !rest.empty();) {
            // A pipe may take only part of a chunk, so the rest is offered again until none is
            // left.
            const ssize_t n = ::write(in[1], rest.data(), rest.size());
            wrote = n > 0;
            if (wrote) rest.remove_prefix(static_cast<std::size_t>(n));
        }
    ::close(in[1]);
    int status = 0;
    rusage usage{};
    // wait4 gives the resource use of exactly this child, where getrusage would sum up all
    // children the test program has waited for.
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(wrote);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Linux reports the peak in KiB, hence the factor of 1024. A hook that kept the whole input
    // would be over the limit of 268,435,456 bytes.
    EXPECT_LT(static_cast<std::size_t>(usage.ru_maxrss) * 1024, kTotal) << usage.ru_maxrss << " KiB";
    auto got = trace_lines(env.hive());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(R"("tool":"Bash","cwd":"/work/p","note":)"), std::string::npos) << got[0];
}
