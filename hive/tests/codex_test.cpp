/*
 * Checks how Codex CLI is supported, first by calling the adapter in process and then by running
 * the built `bees` program. The in-process tests follow the adapter's work: finding the Codex
 * folder, turning a hook payload into a trace, adding the hook entry to hooks.json, and folding
 * transcript lines into a Session. Tests that depend on the home folder or PATH set up a temporary
 * environment first, because the adapter resolves its files from it. The last test wires four CLIs
 * to stub programs and compares the trace line that each CLI's payload produces.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "base/json.hpp"
#include "hive/cli/codex.hpp"
#include "hive/session.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;
using nbtest::read_text;
using nbtest::write_text;

namespace {

const CliAdapter& codex() { return codex_adapter(); }

std::optional<Trace> hook(const std::string& payload) { return codex().parse_hook(base::Json::parse(payload)); }

void ingest(Session& s, const std::string& line) { codex().ingest_line(base::Json::parse(line), s); }

// The title tests put this id at the end of a transcript's file name, and the lookup matches it
// against the session index. One of them shifts it by a character, so its length of 36 matters.
const std::string kId = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// The exact text of a newly created hooks.json: two-space indent and no final line feed. The
// command is pasted in without JSON escaping, so pass only commands that hold no quotes or
// backslashes.
std::string expected_hooks(const std::string& command) {
    return "{\n  \"hooks\": {\n    \"PreToolUse\": [\n      {\n        \"hooks\": [\n          {\n"
           "            \"type\": \"command\",\n            \"command\": \"" +
           command + "\",\n            \"timeout\": 5\n          }\n        ]\n      }\n    ]\n  }\n}";
}

}  // namespace

TEST(CodexDir, FollowsCodexHome) {
    nbtest::TempEnv env;
    EXPECT_EQ(codex_dir(), env.home() / ".codex");
    // CODEX_HOME replaces the whole folder path; no ".codex" is appended to it.
    nbtest::ScopedEnv home("CODEX_HOME", "/srv/codex");
    EXPECT_EQ(codex_dir(), fs::path("/srv/codex"));
}

TEST(CodexAdapter, NamesAndDetection) {
    nbtest::TempEnv env;
    // This bin folder does not exist yet, so a codex installed on the developer's machine cannot
    // be found through PATH and make the first detection check fail.
    nbtest::ScopedEnv path("PATH", (env.root() / "bin").string());
    EXPECT_EQ(codex().id(), "codex");
    EXPECT_EQ(codex().name(), "Codex CLI");
    // The adapter has no reply for the hook to print, which is why the end-to-end codex case
    // expects empty standard output.
    EXPECT_FALSE(codex().hook_reply());
    EXPECT_TRUE(codex().extra_transcripts("/s/rollout.jsonl").empty());
    EXPECT_EQ(codex().transcript_label("/s/rollout-1.jsonl").label, "rollout-1");
    EXPECT_FALSE(codex().detected());
    // The folder alone is enough for detection, with no program on PATH.
    fs::create_directories(env.home() / ".codex");
    EXPECT_TRUE(codex().detected());
    // With the folder gone again, the next positive result can only come from the program on PATH.
    // This remove works because the folder is empty.
    fs::remove(env.home() / ".codex");
    write_text(env.root() / "bin/codex", "#!/bin/sh\n");
    fs::permissions(env.root() / "bin/codex", fs::perms::owner_all);
    EXPECT_TRUE(codex().detected());
}

TEST(CodexHook, MapsEachToolKind) {
    struct Case {
        const char* payload;
        const char* tool;
        std::optional<fs::path> path;
        std::optional<std::string> command;
    };
    // For apply_patch the first file header decides: "Add File: a.txt" under cwd "/w" gives Write
    // and /w/a.txt, and the later Update header is ignored. Other headers, or none, give Edit.
    // Header paths lose surrounding spaces and a carriage return. A missing cwd resolves "img.png"
    // to "./img.png" but an empty one to "img.png"; fs::path compares these as different. An empty
    // Bash command stays an empty string, not nullopt. An unmapped tool keeps its own name and
    // drops both path and command.
    const Case cases[] = {
        {R"({"tool_name":"apply_patch","cwd":"/w","tool_input":{"command":"*** Begin Patch\n*** Add File: a.txt\n+x\n*** Update File: b.txt\n*** End Patch\n"}})",
         "Write", fs::path("/w/a.txt"), std::nullopt},
        {R"({"tool_name":"apply_patch","cwd":"/w","tool_input":{"command":"*** Begin Patch\r\n*** Delete File:  c.txt \r\n"}})",
         "Edit", fs::path("/w/c.txt"), std::nullopt},
        {R"({"tool_name":"apply_patch","cwd":"/w","tool_input":{}})", "Edit", std::nullopt, std::nullopt},
        {R"({"tool_name":"apply_patch","tool_input":{"command":"no headers"}})", "Edit", std::nullopt, std::nullopt},
        {R"({"tool_name":"spawn_agent","tool_input":{"path":"x"}})", "Task", std::nullopt, std::nullopt},
        {R"({"tool_name":"update_plan","tool_input":{"command":"x"}})", "TodoWrite", std::nullopt, std::nullopt},
        {R"({"tool_name":"view_image","tool_input":{"path":"  /img.png  "}})", "Read", fs::path("/img.png"), std::nullopt},
        {R"({"tool_name":"view_image","tool_input":{"path":"img.png"}})", "Read", fs::path("./img.png"), std::nullopt},
        {R"({"tool_name":"view_image","cwd":"","tool_input":{"path":"img.png"}})", "Read", fs::path("img.png"), std::nullopt},
        {R"({"tool_name":"Bash","cwd":"/w","tool_input":{"command":"cargo test"}})", "Bash", std::nullopt, "cargo test"},
        {R"({"tool_name":"Bash","tool_input":{"command":""}})", "Bash", std::nullopt, ""},
        {R"({"tool_name":"mcp__fs__read","tool_input":{"path":"/a","command":"x"}})", "mcp__fs__read", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        auto t = hook(c.payload);
        // ASSERT leaves the test at once, so the dereferences below do not run on an empty
        // optional.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tool, c.tool);
        EXPECT_EQ(t->path, c.path);
        EXPECT_EQ(t->command, c.command);
        // The parser sets neither time nor CLI name. Both are present in the line that `bees hook`
        // writes, as the end-to-end test shows.
        EXPECT_EQ(t->at, 0u);
        EXPECT_FALSE(t->cli);
    }
}

TEST(CodexHook, CommonFieldsAndRejects) {
    // A payload that is not an object, or whose tool_name is absent or not a string, gives no
    // trace at all.
    EXPECT_FALSE(hook(R"([])"));
    EXPECT_FALSE(hook(R"({"tool_input":{}})"));
    EXPECT_FALSE(hook(R"({"tool_name":7})"));
    auto t = hook(R"({"tool_name":"Bash","cwd":"/w","tool_use_id":"call_1","agent_id":"a1","agent_type":"worker",
                     "transcript_path":"/nowhere/rollout.jsonl","tool_input":{"command":"ls"}})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->cwd, fs::path("/w"));
    EXPECT_EQ(t->id, "call_1");
    EXPECT_EQ(t->agent, "a1");
    EXPECT_EQ(t->agent_kind, "worker");
    EXPECT_EQ(t->transcript, fs::path("/nowhere/rollout.jsonl"));
    // Empty strings count as absent. An agent_type without an agent id is dropped too, so
    // agent_kind is set only alongside agent.
    auto bare = hook(R"({"tool_name":"Bash","cwd":"","tool_use_id":"","transcript_path":"","agent_type":"x"})");
    EXPECT_FALSE(bare->cwd);
    EXPECT_FALSE(bare->id);
    EXPECT_FALSE(bare->transcript);
    EXPECT_FALSE(bare->agent);
    EXPECT_FALSE(bare->agent_kind);
}

TEST(CodexHook, LongCommandIsCutAtACharacterBoundary) {
    base::Json payload{{"tool_name", "Bash"}, {"tool_input", {{"command", std::string(9000, 'a')}}}};
    // The limit is 8192 bytes, not characters.
    EXPECT_EQ(codex().parse_hook(payload)->command->size(), 8192u);
    // The three-byte character fills bytes 8191 to 8193, so a plain cut at 8192 would leave two
    // thirds of it. The cut moves back to 8190, which keeps the text valid UTF-8.
    payload["tool_input"]["command"] = std::string(8190, 'a') + "\xE2\x82\xAC" + "tail";  // € over byte 8192
    EXPECT_EQ(*codex().parse_hook(payload)->command, std::string(8190, 'a'));
}

TEST(CodexHook, SubagentFromTheSessionFileHeader) {
    nbtest::TempDir dir;
    // Builds a payload that names a transcript file. With an empty agent_id the adapter has to
    // look in that file's first line to learn whether a subagent is calling.
    auto payload = [&](const fs::path& transcript, const std::string& agent_id) {
        base::Json p{{"tool_name", "Bash"}, {"transcript_path", transcript.string()}, {"agent_id", agent_id}};
        return codex().parse_hook(p);
    };
    const fs::path sub = dir / "sub.jsonl";
    // The parent_thread_id marks the session as a subagent's, and its own id becomes the agent.
    // The role is preferred over the nickname, so the kind is "explorer" and not "Ada".
    write_text(sub, R"({"type":"session_meta","payload":{"id":"th-2","parent_thread_id":"th-1","agent_role":"explorer","agent_nickname":"Ada"}})"
                    "\n{\"type\":\"turn_context\"}\n");
    auto t = payload(sub, "");  // an empty agent_id counts as absent
    EXPECT_EQ(t->agent, "th-2");
    EXPECT_EQ(t->agent_kind, "explorer");

    const fs::path nick = dir / "nick.jsonl";  // no line feed: the whole file is the first line
    // An empty role falls back to the nickname.
    write_text(nick, R"({"payload":{"id":"th-3","parent_thread_id":"th-1","agent_role":"","agent_nickname":"Ada"}})");
    EXPECT_EQ(payload(nick, "")->agent_kind, "Ada");

    const fs::path main = dir / "main.jsonl";
    // Without a parent_thread_id this is a main session, so its id must not be reported as an
    // agent.
    write_text(main, R"({"payload":{"id":"th-1"}})" "\n");
    EXPECT_FALSE(payload(main, "")->agent);

    const fs::path no_id = dir / "noid.jsonl";
    // With a parent but no id there is no agent to name, and the role is then dropped as well.
    write_text(no_id, R"({"payload":{"parent_thread_id":"th-1","agent_role":"explorer"}})" "\n");
    auto none = payload(no_id, "");
    EXPECT_FALSE(none->agent);
    EXPECT_FALSE(none->agent_kind);

    const fs::path broken = dir / "broken.jsonl";
    // The second line would be a valid subagent header, but only the first line is considered.
    write_text(broken, "not json\n" R"({"payload":{"id":"x","parent_thread_id":"y"}})" "\n");
    EXPECT_FALSE(payload(broken, "")->agent);
    EXPECT_FALSE(payload(dir / "missing.jsonl", "")->agent);
    // A header line beyond 16 MiB is no header we read.
    const fs::path huge = dir / "huge.jsonl";
    // The padding alone is 17 MiB, so the line passes the limit although its JSON is valid and has
    // both ids.
    write_text(huge, R"({"payload":{"id":"th-4","parent_thread_id":"th-1","pad":")" + std::string(17u << 20, 'p') + "\"}}\n");
    EXPECT_FALSE(payload(huge, "")->agent);
    // The payload's own agent wins and the file is not needed.
    EXPECT_EQ(payload(sub, "given")->agent, "given");
}

TEST(CodexHook, ResolveToolPath) {
    // Surrounding white space, including the line feed, is trimmed before the path is joined to
    // the folder. An absolute path ignores the folder.
    EXPECT_EQ(resolve_tool_path("/w", " a/b.txt\n"), fs::path("/w/a/b.txt"));
    EXPECT_EQ(resolve_tool_path("/w", "/abs"), fs::path("/abs"));
}

// The steps share one home folder and run in order, so each step writes its own starting file, and
// a leftover backup would disturb the checks of the next one.
TEST(CodexInstall, EveryStateOfHooksJson) {
    nbtest::TempEnv env;
    const fs::path file = env.home() / ".codex/hooks.json";
    const fs::path backup = env.home() / ".codex/hooks.json.bees-backup";
    const fs::path bees = "/opt/nb/bin/bees";
    const std::string command = "/opt/nb/bin/bees hook --cli codex";

    // Missing: the folder and a file holding only the hook, no backup.
    EXPECT_FALSE(codex().hook_installed());
    auto r = codex().install_hook(bees);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->config, file);
    EXPECT_EQ(read_text(file), expected_hooks(command));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(codex().hook_installed());

    // Installed already: nothing written, no backup.
    const std::string hooked =
        R"({"hooks":{"PreToolUse":[{"hooks":[{"type":"command","command":"/old/bees hook --cli codex","timeout":9}]}]}})";
    write_text(file, hooked);
    ASSERT_TRUE(codex().install_hook(bees));
    EXPECT_EQ(read_text(file), hooked);
    EXPECT_FALSE(fs::exists(backup));

    // A mere mention of "bees hook" runs nothing: the entry is added.
    write_text(file, R"({"note":"bees hook somewhere"})");
    ASSERT_TRUE(codex().install_hook(bees));
    EXPECT_EQ(base::Json::parse(read_text(file))["hooks"]["PreToolUse"][0]["hooks"][0]["command"], command);
    EXPECT_EQ(read_text(backup), R"({"note":"bees hook somewhere"})");
    // Removed so that the next backup check sees only what the blank-file step wrote.
    fs::remove(backup);

    // Blank: backed up and replaced.
    write_text(file, "  \n\t\n");
    ASSERT_TRUE(codex().install_hook(bees));
    EXPECT_EQ(read_text(file), expected_hooks(command));
    EXPECT_EQ(read_text(backup), "  \n\t\n");

    // Existing entries and keys stay; the new entry comes last.
    write_text(file, R"({"z":1,"hooks":{"Stop":[],"PreToolUse":[{"hooks":[{"type":"command","command":"other"}]}]}})");
    ASSERT_TRUE(codex().install_hook(bees));
    base::Json doc = base::Json::parse(read_text(file));
    // Key order survives the rewrite: "z" is still first, whereas sorted keys would put "hooks"
    // before it.
    EXPECT_EQ(doc.begin().key(), "z");
    ASSERT_EQ(doc["hooks"]["PreToolUse"].size(), 2u);
    EXPECT_EQ(doc["hooks"]["PreToolUse"][0]["hooks"][0]["command"], "other");
    EXPECT_EQ(doc["hooks"]["PreToolUse"][1]["hooks"][0]["command"], command);
    // The new entry carries no matcher key, so it names no particular tool.
    EXPECT_FALSE(doc["hooks"]["PreToolUse"][1].contains("matcher"));
    EXPECT_TRUE(doc["hooks"].contains("Stop"));
}

TEST(CodexInstall, Errors) {
    nbtest::TempEnv env;
    const fs::path file = env.home() / ".codex/hooks.json";
    struct Case {
        const char* text;
        const char* message;
    };
    // A null value is refused like any other wrong type; it is not treated as a missing key that
    // may be filled in.
    const Case cases[] = {
        {"[]", "Codex hooks.json must be a JSON object; it was left as it is"},
        {R"({"hooks":[]})", "`hooks` must be an object"},
        {R"({"hooks":{"PreToolUse":{}}})", "`hooks.PreToolUse` must be an array"},
        {R"({"hooks":{"PreToolUse":null}})", "`hooks.PreToolUse` must be an array"},
        {R"({"hooks":null})", "`hooks` must be an object"},
    };
    for (const Case& c : cases) {
        write_text(file, c.text);
        auto r = codex().install_hook("/b/bees");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), file.string() + ": " + c.message);
        // A refused install must leave the user's file byte for byte as it was.
        EXPECT_EQ(read_text(file), c.text);
    }
    write_text(file, "{oops");
    auto r = codex().install_hook("/b/bees");
    ASSERT_FALSE(r);
    // Only the beginning is compared, because the parser's own description of the error follows
    // it.
    EXPECT_TRUE(r.error().to_string().starts_with(file.string() + ": not valid JSON; it was left as it is: ")) << r.error().to_string();
    EXPECT_EQ(read_text(file), "{oops");
    // The cases share one home folder, so this single check covers every failed install above.
    EXPECT_FALSE(fs::exists(env.home() / ".codex/hooks.json.bees-backup"));
}

TEST(CodexInstall, QuotesAPathTheShellWouldSplit) {
    nbtest::TempEnv env;
    ASSERT_TRUE(codex().install_hook("/opt/my tools/bees"));
    base::Json doc = base::Json::parse(read_text(env.home() / ".codex/hooks.json"));
    // Both sides depend on hook_command, so this only shows that the installer uses it. The check
    // for a leading quote below tests the quoting itself.
    EXPECT_EQ(doc["hooks"]["PreToolUse"][0]["hooks"][0]["command"], hook_command("/opt/my tools/bees", "codex"));
    EXPECT_TRUE(doc["hooks"]["PreToolUse"][0]["hooks"][0]["command"].get<std::string>().starts_with("'"));
}

TEST(CodexTranscript, TimesModelPromptsAndTokens) {
    nbtest::TempEnv env;
    Session s = open_session("/s/rollout.jsonl");
    ingest(s, R"({"timestamp":"2025-01-02T03:04:05.123Z","type":"session_meta","payload":{"id":"x"}})");
    // This line comes second but is earlier in time, so first_at must be the smallest time seen
    // and not the first one read. 03:00:00 gives 1735786800, and 03:04:05.123 is 245 whole seconds
    // later, 1735787045; the fraction is dropped.
    ingest(s, R"({"timestamp":"2025-01-02T03:00:00Z","type":"turn_context","payload":{"model":"gpt-5-codex"}})");
    EXPECT_EQ(s.first_at, 1735786800);
    EXPECT_EQ(s.last_at, 1735787045);
    EXPECT_EQ(s.model, "gpt-5-codex");
    ingest(s, R"({"type":"turn_context","payload":{"model":""}})");
    // An empty model name replaces the earlier one and is not skipped.
    EXPECT_EQ(s.model, "");

    // User messages: counted once per key, only with an input order, never when inherited.
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user","id":"m1"},"metadata":{"user_input_order":1}})");
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user","id":"m1"},"metadata":{"user_input_order":2}})");
    EXPECT_EQ(s.prompts, 1u);
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user","id":"m2"}})");
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user","id":"m3"},"metadata":{"user_input_order":null}})");
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user","id":"m4"},"metadata":{"user_input_order":1,"inherited_user_message":true}})");
    EXPECT_EQ(s.prompts, 1u);
    // The retained source's message id takes precedence over the message's own, so m9 has the key
    // m1 and is a repeat.
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user","id":"m9"},"metadata":{"user_input_order":3,"retained_source":{"id":{"message_id":"m1"}}}})");
    EXPECT_EQ(s.prompts, 1u);
    // Messages without an id cannot be matched with each other, so both count and the total goes
    // from 1 to 3.
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user"},"metadata":{"user_input_order":4}})");
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"user"},"metadata":{"user_input_order":5}})");
    EXPECT_EQ(s.prompts, 3u);
    ingest(s, R"({"type":"response_item","payload":{"type":"message","role":"assistant","id":"a1"},"metadata":{"user_input_order":6}})");
    // The assistant message above adds nothing. User message events have no key here, so two with
    // the same text both count, giving 5.
    ingest(s, R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})");
    ingest(s, R"({"type":"event_msg","payload":{"type":"user_message","message":"hi"}})");
    EXPECT_EQ(s.prompts, 5u);

    // Token totals replace the fields; a repeated total changes nothing.
    ingest(s, R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1000,"cached_input_tokens":400,"cache_write_input_tokens":7,"output_tokens":50,"reasoning_output_tokens":20,"total_tokens":1050}}}})");
    EXPECT_EQ(s.responses, 1u);
    // The reported input includes the cached part, which is taken out: 1000 - 400 = 600. Cached
    // tokens are kept in their own field.
    EXPECT_EQ(s.input_tokens, 600u);
    EXPECT_EQ(s.cache_read_tokens, 400u);
    EXPECT_EQ(s.cache_creation_tokens, 7u);
    EXPECT_EQ(s.output_tokens, 50u);
    EXPECT_EQ(s.thinking_tokens, 20u);
    // The total of 1050 equals the previous one, so the event is a repeat and its different input
    // count is ignored.
    ingest(s, R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1,"total_tokens":1050}}}})");
    EXPECT_EQ(s.responses, 1u);
    EXPECT_EQ(s.input_tokens, 600u);
    // More cached than input tokens, 5 against 9, gives 0 and not a wrapped unsigned number. The
    // absent output count resets that field from 50 to 0.
    ingest(s, R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5,"cached_input_tokens":9,"total_tokens":2000}}}})");
    EXPECT_EQ(s.responses, 2u);
    EXPECT_EQ(s.input_tokens, 0u);
    EXPECT_EQ(s.cache_read_tokens, 9u);
    EXPECT_EQ(s.output_tokens, 0u);
    // Without total_tokens the key is "total:0": only the first such event counts.
    ingest(s, R"({"type":"event_msg","payload":{"type":"token_count","info":null}})");
    ingest(s, R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":3}}}})");
    EXPECT_EQ(s.responses, 3u);
    // Had the second event counted, this would be 3.
    EXPECT_EQ(s.input_tokens, 0u);
    EXPECT_TRUE(s.events.empty());
}

TEST(CodexTranscript, TitleFromTheSessionAndTheIndex) {
    nbtest::TempEnv env;
    // The lookup must get past another session's entry, a line that contains the id but is not
    // JSON, and a name that is not a string. Lines may end in a carriage return.
    write_text(env.home() / ".codex/session_index.jsonl",
               "{\"id\":\"other\",\"thread_name\":\"no\"}\n"
               "not json but " + kId + "\r\n"
               "{\"id\":\"" + kId + "\",\"thread_name\":5}\n"
               "{\"id\":\"" + kId + "\",\"thread_name\":\"Fix the parser\"}\r\n");
    const fs::path file = "/s/2025/01/02/rollout-2025-01-02T03-04-05-" + kId + ".jsonl";
    EXPECT_EQ(codex_thread_name(file), "Fix the parser");
    EXPECT_FALSE(codex_thread_name("/s/short-id.jsonl"));
    // The last 36 characters are now the id without its first digit plus a "Z", so a partial match
    // must not yield a name.
    EXPECT_FALSE(codex_thread_name("/s/rollout-x" + kId.substr(1) + "Z.jsonl"));
    // An index that must not be read gives no name, at once.
    {
        const fs::path index = env.home() / ".codex/session_index.jsonl";
        const std::string kept = read_text(index);
        fs::remove(index);
        // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero below
        // has no end. A plain read of either would hang the test.
        ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
        EXPECT_FALSE(codex_thread_name(file));
        fs::remove(index);
        fs::create_symlink("/dev/zero", index);
        EXPECT_FALSE(codex_thread_name(file));
        fs::remove(index);
        write_text(index, kept);
    }

    Session s = open_session(file);
    // A finished task makes the session take its title from the index, as none is set yet.
    ingest(s, R"({"type":"event_msg","payload":{"type":"task_complete"}})");
    EXPECT_EQ(s.title, "Fix the parser");
    ingest(s, R"({"type":"event_msg","payload":{"type":"thread_name_updated","thread_name":"Renamed"}})");
    EXPECT_EQ(s.title, "Renamed");
    // The index still holds the old name, so a title set by a rename must not be looked up again.
    ingest(s, R"({"type":"event_msg","payload":{"type":"task_complete"}})");
    EXPECT_EQ(s.title, "Renamed");
    // A null name clears the title.
    ingest(s, R"({"type":"event_msg","payload":{"type":"thread_name_updated","thread_name":null}})");
    EXPECT_FALSE(s.title);

    // A stem shorter than an id never reads the index.
    Session short_stem = open_session("/s/rollout.jsonl");
    ingest(short_stem, R"({"type":"event_msg","payload":{"type":"task_complete"}})");
    EXPECT_FALSE(short_stem.title);
}

namespace {

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct BeesRun {
    // Stays -1 when the program did not exit normally, for example when a signal ended it.
    int status = -1;
    std::string out;
};

// The built `bees` with the given arguments and standard input, in the current environment.
BeesRun run_bees(const std::string& args, const std::string& input, const fs::path& dir) {
    write_text(dir / "stdin", input);
    // The arguments are left unquoted so that the shell splits them into words. Standard error is
    // discarded, so a failing run shows only its status and output.
    const std::string cmd = quote(NB_BIN_DIR "/bees") + " " + args + " < " + quote((dir / "stdin").string()) + " > " +
                            quote((dir / "stdout").string()) + " 2>/dev/null";
    int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_text(dir / "stdout")};
}

void stub_program(const fs::path& p) {
    write_text(p, "#!/bin/sh\nexit 0\n");
    // The stub must be executable to count as a program on PATH.
    fs::permissions(p, fs::perms::owner_all);
}

}  // namespace

// `bees wire` with the four CLIs on PATH hooks each of them; `bees hook` turns each CLI's payload
// into its trace line.
TEST(CodingClis, WireAndHookEndToEnd) {
    if (!fs::exists(NB_BIN_DIR "/bees")) GTEST_SKIP() << "bees is not built";
    nbtest::TempEnv env;
    const fs::path bin = env.root() / "stubs";
    for (const char* name : {"codex", "gemini", "opencode", "cursor-agent"}) stub_program(bin / name);
    // PATH holds only the stubs, so CLIs installed on the machine do not take part. `bees` itself
    // is started by its full path.
    nbtest::ScopedEnv path("PATH", bin.string());
    // The hooks are expected to name this path under the bees home, not the build folder's program
    // that runs the wiring.
    const fs::path bees = env.bees_home() / "bin/bees";

    auto wire = run_bees("wire", "", env.root());
    EXPECT_EQ(wire.status, 0);
    std::vector<std::string> hooked;
    std::istringstream lines(wire.out);
    // Other output of `bees wire` is skipped; the order of the "hooked" lines is part of the
    // check.
    for (std::string l; std::getline(lines, l);)
        if (l.starts_with("hooked ")) hooked.push_back(l);
    const fs::path codex_file = env.home() / ".codex/hooks.json";
    const fs::path gemini_file = env.home() / ".gemini/settings.json";
    const fs::path opencode_file = env.home() / ".config/opencode/plugins/bees-hive.js";
    const fs::path cursor_file = env.home() / ".cursor/hooks.json";
    EXPECT_EQ(hooked, (std::vector<std::string>{
                          "hooked Codex CLI \u2192 " + codex_file.string(),
                          "hooked Gemini CLI \u2192 " + gemini_file.string(),
                          "hooked OpenCode \u2192 " + opencode_file.string(),
                          "hooked Cursor CLI \u2192 " + cursor_file.string(),
                      }))
        << wire.out;
    EXPECT_EQ(read_text(codex_file), expected_hooks(bees.string() + " hook --cli codex"));
    // The redirect and the final `|| :` keep error output away from the CLI and make the hook
    // command succeed even if `bees` fails.
    EXPECT_NE(read_text(gemini_file).find(bees.string() + " hook --cli gemini 2>/dev/null || :"), std::string::npos);
    // The plugin is JavaScript, so the command is searched for as a quoted JSON string.
    EXPECT_NE(read_text(opencode_file).find(base::to_json(base::Json(bees.string() + " hook --cli opencode"))), std::string::npos);
    EXPECT_NE(read_text(cursor_file).find(bees.string() + " hook --cli cursor"), std::string::npos);
    for (const CliAdapter* a : adapters()) {
        // No claude stub is on PATH, so `bees wire` is not expected to hook it here.
        if (a->id() == "claude") continue;
        EXPECT_TRUE(a->hook_installed()) << a->id();
    }

    struct Case {
        const char* cli;
        std::string payload;
        // Exact standard output; only cursor expects an answer.
        std::string reply;
        std::string line;  // the trace line after "at"
    };
    // Pasted into the JSON below without escaping, so the temporary path must not contain quotes
    // or backslashes.
    const std::string w = (env.root() / "w").string();
    const Case cases[] = {
        {"codex", R"({"tool_name":"Bash","cwd":")" + w + R"(","tool_use_id":"c1","tool_input":{"command":"ls -la"}})", "",
         R"("cli":"codex","tool":"Bash","command":"ls -la","cwd":")" + w + R"(","id":"c1"})"},
        {"gemini", R"({"tool_name":"read_file","cwd":")" + w + R"(","tool_input":{"file_path":"a.txt"}})", "",
         R"("cli":"gemini","tool":"Read","path":")" + w + R"(/a.txt","cwd":")" + w + R"("})"},
        {"opencode", R"({"tool":"edit","args":{"filePath":"/abs/x.ts"},"cwd":")" + w + R"(","session_id":"ses_1","call_id":"k1"})", "",
         R"("cli":"opencode","tool":"Edit","path":"/abs/x.ts","cwd":")" + w + R"(","id":"k1"})"},
        {"cursor", R"({"tool_name":"Shell","cwd":")" + w + R"(","tool_input":{"command":"make"},"tool_use_id":"u1"})", "{}\n",
         R"("cli":"cursor","tool":"Bash","command":"make","cwd":")" + w + R"(","id":"u1"})"},
    };
    const fs::path trace_file = env.hive() / "trace.jsonl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cli);
        // Starting without the file lets its whole content be compared as the one line this run
        // writes.
        fs::remove(trace_file);
        auto r = run_bees(std::string("hook --cli ") + c.cli, c.payload, env.root());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.reply);
        const std::string line = read_text(trace_file);
        ASSERT_TRUE(line.starts_with("{\"at\":")) << line;
        // The time is a number, so the first comma ends it and the rest of the line can be
        // compared exactly, including field order.
        auto comma = line.find(',');
        EXPECT_EQ(line.substr(comma + 1), c.line + "\n");
        // The prefix {"at": is 6 characters long, so the digits run from there to the comma. A
        // time counted in seconds would be far below this bound.
        EXPECT_GT(std::stoull(line.substr(6, comma - 6)), 1700000000000ull);
    }
    // Cursor still gets its answer when there is no hive to write to.
    nbtest::ScopedEnv no_hive("BEES_HIVE", std::nullopt);
    EXPECT_EQ(run_bees("hook --cli cursor", "not json", env.root()).out, "{}\n");
}
