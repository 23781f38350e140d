/*
 * Exercises the Cursor adapter: detection, hook installation, hook payloads and transcript lines.
 * Payloads and lines are written as JSON literals and passed through `hook` and `ingest`, which
 * give back a `Trace` or update a `Session`. Tests that depend on the home folder create a
 * `TempEnv` before they touch the adapter, because its paths and lookups start from there. Prompt
 * times are checked in seconds relative to `kJan5`.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "hive/cli/cursor.hpp"
#include "hive/session.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;
using nbtest::read_text;
using nbtest::write_text;

namespace {

const CliAdapter& cursor() { return cursor_adapter(); }

std::optional<Trace> hook(const std::string& payload) { return cursor().parse_hook(base::Json::parse(payload)); }

void ingest(Session& s, const std::string& line) { cursor().ingest_line(base::Json::parse(line), s); }

// Builds a user line with two text parts, the second holding the timestamp. With `query` false the
// first part is a plain note, which gives a line that carries a time but is no prompt.
std::string prompt_line(const std::string& stamp, bool query = true) {
    base::Json line{{"role", "user"},
              {"message",
               {{"content", base::Json::array({base::Json{{"type", "text"}, {"text", query ? "<user_query>\nfix it\n</user_query>\n" : "note"}},
                                         base::Json{{"type", "text"}, {"text", "<timestamp>" + stamp + "</timestamp>"}}})}}}};
    return line.dump();
}

// 2026-01-05 00:00:00 UTC
constexpr std::int64_t kJan5 = 1767571200;

}  // namespace

TEST(CursorAdapter, NamesReplyAndDetection) {
    nbtest::TempEnv env;
    // PATH points into the temporary root, so a cursor-agent installed on the machine cannot
    // affect detection.
    nbtest::ScopedEnv path("PATH", (env.root() / "bin").string());
    EXPECT_EQ(cursor().id(), "cursor");
    EXPECT_EQ(cursor().name(), "Cursor CLI");
    EXPECT_EQ(cursor().hook_reply(), "{}");
    EXPECT_EQ(cursor_hooks_path(), env.home() / ".cursor/hooks.json");
    // The label is the transcript's file name without its extension.
    EXPECT_EQ(cursor().transcript_label("/x/agent-transcripts/c-1.jsonl").label, "c-1");
    EXPECT_FALSE(cursor().detected());
    fs::create_directories(env.home() / ".cursor/cli-config.json");  // a folder does not count
    EXPECT_FALSE(cursor().detected());
    fs::remove(env.home() / ".cursor/cli-config.json");
    write_text(env.home() / ".cursor/cli-config.json", "{}");
    EXPECT_TRUE(cursor().detected());
    // The settings file goes away again, so the program found on PATH has to be enough by itself.
    fs::remove(env.home() / ".cursor/cli-config.json");
    write_text(env.root() / "bin/cursor-agent", "#!/bin/sh\n");
    fs::permissions(env.root() / "bin/cursor-agent", fs::perms::owner_all);
    EXPECT_TRUE(cursor().detected());
}

TEST(CursorInstall, EveryStateOfHooksJson) {
    nbtest::TempEnv env;
    const fs::path file = env.home() / ".cursor/hooks.json";
    const fs::path backup = env.home() / ".cursor/hooks.json.bees-backup";
    // The exact bytes of a fresh file: the same command under both events, two-space indentation
    // and no final newline.
    const std::string expected =
        "{\n  \"version\": 1,\n  \"hooks\": {\n    \"postToolUse\": [\n      {\n"
        "        \"command\": \"/b/bees hook --cli cursor\"\n      }\n    ],\n    \"postToolUseFailure\": [\n      {\n"
        "        \"command\": \"/b/bees hook --cli cursor\"\n      }\n    ]\n  }\n}";

    EXPECT_FALSE(cursor().hook_installed());
    // There is no file to preserve yet, so the first install creates one and makes no backup.
    auto r = cursor().install_hook("/b/bees");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->config, file);
    EXPECT_EQ(read_text(file), expected);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(cursor().hook_installed());
    // A second install finds its command present, and neither rewrites the file nor makes a
    // backup.
    ASSERT_TRUE(cursor().install_hook("/b/bees"));
    EXPECT_EQ(read_text(file), expected);
    EXPECT_FALSE(fs::exists(backup));

    // A file of only whitespace is treated like a missing one, but its bytes are still backed up
    // before they are replaced.
    write_text(file, " \n ");
    ASSERT_TRUE(cursor().install_hook("/b/bees"));
    EXPECT_EQ(read_text(file), expected);
    EXPECT_EQ(read_text(backup), " \n ");

    // A user's own settings are merged, not replaced. The existing command stays first, ours is
    // appended, the missing `postToolUseFailure` list is created, and `version` stays 2 although a
    // fresh file gets 1.
    write_text(file, R"({"hooks":{"postToolUse":[{"command":"audit"}],"stop":[]},"version":2})");
    ASSERT_TRUE(cursor().install_hook("/b/bees"));
    base::Json doc = base::Json::parse(read_text(file));
    // The file's own key order survives: `hooks` stays ahead of `version`, the reverse of a fresh
    // file.
    EXPECT_EQ(doc.begin().key(), "hooks");
    EXPECT_EQ(doc["version"], 2);
    ASSERT_EQ(doc["hooks"]["postToolUse"].size(), 2u);
    EXPECT_EQ(doc["hooks"]["postToolUse"][0]["command"], "audit");
    EXPECT_EQ(doc["hooks"]["postToolUse"][1]["command"], "/b/bees hook --cli cursor");
    EXPECT_EQ(doc["hooks"]["postToolUseFailure"].size(), 1u);
    EXPECT_TRUE(doc["hooks"].contains("stop"));

    struct Case {
        const char* text;
        const char* message;
    };
    // Shapes that cannot be merged are refused. In the last case the first list is fine and only
    // the second is wrong, and still nothing may be written, so both must be checked before the
    // file is changed.
    for (const Case& c : {Case{"[]", "Cursor hooks.json must be a JSON object; it was left as it is"},
                          Case{R"({"hooks":[]})", "`hooks` must be an object"},
                          Case{R"({"hooks":{"postToolUse":{}}})", "`hooks.postToolUse` must be an array"},
                          Case{R"({"hooks":{"postToolUse":[],"postToolUseFailure":"x"}})",
                               "`hooks.postToolUseFailure` must be an array"}}) {
        // An older backup is put in place to show that a refused install leaves it alone too.
        write_text(backup, "earlier");
        write_text(file, c.text);
        auto err = cursor().install_hook("/b/bees");
        ASSERT_FALSE(err);
        EXPECT_EQ(err.error().to_string(), file.string() + ": " + c.message);
        EXPECT_EQ(read_text(file), c.text);
        EXPECT_EQ(read_text(backup), "earlier");
    }
}

TEST(CursorHook, MapsEachToolKind) {
    struct Case {
        const char* payload;
        const char* tool;
        std::optional<fs::path> path;
        std::optional<std::string> command;
        std::optional<fs::path> cwd;
    };
    // The working folder comes from the payload's `cwd`, from `cwd` in the tool input or from the
    // first workspace root. A relative path is joined to it: "b.c" under "/root" becomes
    // "/root/b.c". Without a folder the path gets "./" in front while `cwd` stays unset, and an
    // absolute path is kept. In the LS case the number under `file_path` is passed over because it
    // is not a string.
    const Case cases[] = {
        {R"({"tool_name":"Shell","cwd":"/w","tool_input":{"command":"make"}})", "Bash", std::nullopt, "make", fs::path("/w")},
        {R"({"tool_name":"StrReplace","tool_input":{"cwd":"/in","file_path":"a.c"}})", "Edit", fs::path("/in/a.c"),
         std::nullopt, fs::path("/in")},
        {R"({"tool_name":"Edit","workspace_roots":["/root"],"tool_input":{"path":"b.c"}})", "Edit",
         fs::path("/root/b.c"), std::nullopt, fs::path("/root")},
        {R"({"tool_name":"MultiEdit","cwd":"","tool_input":{"target_file":"/abs/c.c"}})", "Edit", fs::path("/abs/c.c"),
         std::nullopt, std::nullopt},
        {R"({"tool_name":"Read","workspace_roots":[],"tool_input":{"path":"rel.txt"}})", "Read", fs::path("./rel.txt"),
         std::nullopt, std::nullopt},
        {R"({"tool_name":"LS","cwd":"/w","tool_input":{"file_path":5,"path":"","target_file":"t"}})", "Glob",
         fs::path("/w/"), std::nullopt, fs::path("/w")},
        {R"({"tool_name":"List"})", "Glob", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"Fetch","tool_input":{"command":""}})", "WebFetch", std::nullopt, "", std::nullopt},
        {R"({"tool_name":"updateTodos"})", "TodoWrite", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"","cwd":"."})", "", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"Grep","tool_input":{"command":"rg x"}})", "Grep", std::nullopt, "rg x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        auto t = hook(c.payload);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tool, c.tool);
        EXPECT_EQ(t->path, c.path);
        EXPECT_EQ(t->command, c.command);
        EXPECT_EQ(t->cwd, c.cwd);
        // The parser leaves `cli` unset and the time at 0, so a caller that needs them must fill
        // them in.
        EXPECT_FALSE(t->cli);
        EXPECT_EQ(t->at, 0u);
    }
    // Without a tool name that is a string there is no trace at all, rather than one with a blank
    // tool.
    EXPECT_FALSE(hook(R"({"tool_input":{}})"));
    EXPECT_FALSE(hook(R"({"tool_name":["Shell"]})"));
    // The command is 8193 bytes long: 8191 letters and a two-byte character. A cut after 8192
    // bytes would split that character, so the result stops at 8191.
    base::Json big{{"tool_name", "Shell"}, {"tool_input", {{"command", std::string(8191, 'a') + "\xC3\xA9"}}}};
    EXPECT_EQ(cursor().parse_hook(big)->command->size(), 8191u);
}

TEST(CursorHook, AgentIdsAndTranscripts) {
    nbtest::TempEnv env;
    // An explicit `subagent_id` names the agent directly, and the transcript path is taken as
    // given.
    auto t = hook(R"({"tool_name":"Read","subagent_id":"sa-1","subagent_type":"explore","tool_use_id":"tu-1",
                     "transcript_path":"/t/main.jsonl","conversation_id":"c-9"})");
    EXPECT_EQ(t->agent, "sa-1");
    EXPECT_EQ(t->agent_kind, "explore");
    EXPECT_EQ(t->id, "tu-1");
    EXPECT_EQ(t->transcript, fs::path("/t/main.jsonl"));
    // A kind without an agent id is dropped, so `agent_kind` is not set on a trace that has no
    // agent.
    auto kind_only = hook(R"({"tool_name":"Read","subagent_type":"explore","tool_use_id":""})");
    EXPECT_FALSE(kind_only->agent);
    EXPECT_FALSE(kind_only->agent_kind);
    EXPECT_FALSE(kind_only->id);
    // A conversation id beside a transcript path is not looked up.
    EXPECT_FALSE(hook(R"({"tool_name":"Read","transcript_path":"/t/main.jsonl","conversation_id":"c-9"})")->agent);

    // The subagent's transcript under the project's agent-transcripts.
    const fs::path project = env.home() / ".cursor/projects/home-me-my-app/agent-transcripts";
    write_text(project / "parent-a/other.jsonl", "");
    // The match lies under the second parent, so the lookup must go on past a parent folder that
    // does not hold the id.
    write_text(project / "parent-b/subagents/c-9.jsonl", "");
    auto found = hook(R"({"tool_name":"Read","conversation_id":"c-9","subagent_type":"explore","workspace_roots":["//home/me/my.app"]})");
    EXPECT_EQ(found->agent, "c-9");
    EXPECT_EQ(found->agent_kind, "explore");
    EXPECT_EQ(found->transcript, project / "parent-b/subagents/c-9.jsonl");
    auto missing = hook(R"({"tool_name":"Read","conversation_id":"c-0","workspace_roots":["/home/me/my.app"]})");
    EXPECT_FALSE(missing->agent);
    EXPECT_FALSE(missing->transcript);
    // The transcript for c-9 exists, but a workspace root that is not a string gives no project to
    // search.
    EXPECT_FALSE(hook(R"({"tool_name":"Read","conversation_id":"c-9","workspace_roots":[7]})")->agent);
    // An id that is no plain file name finds nothing, wherever it points.
    write_text(project / "parent-b/x.jsonl", "");
    EXPECT_FALSE(hook(R"({"tool_name":"Read","conversation_id":"../x","workspace_roots":["/home/me/my.app"]})")->agent);
}

TEST(CursorTranscript, PromptTimes) {
    struct Case {
        const char* stamp;
        std::optional<std::int64_t> at;
    };
    // The offset is subtracted to reach UTC: 3:04 PM is 15:04, which gives 07:04 at UTC+8 and
    // 18:34 at UTC-3:30. Twelve AM counts as hour 0 and twelve PM as hour 12. A stamp that departs
    // from the layout gives no time, and neither does a result before 1970 or an offset too large
    // to compute with.
    const Case cases[] = {
        {"Monday, Jan 5, 2026, 3:04 PM (UTC+8)", kJan5 + 7 * 3600 + 4 * 60},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC)", kJan5 + 15 * 3600 + 4 * 60},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC-3:30)", kJan5 + 18 * 3600 + 34 * 60},
        {"Monday, Jan 5, 2026, 12:30 AM (UTC)", kJan5 + 30 * 60},
        {"Monday, Jan 5, 2026, 12:30 PM (UTC)", kJan5 + 12 * 3600 + 30 * 60},
        {"Monday, Jan 5, 2026, 3:04 pm (UTC)", kJan5 + 3 * 3600 + 4 * 60},
        {"Monday, Jan 5, 2026, 3:04 (UTC+8)", std::nullopt},
        {"Monday, Jan 5, 2026, 3:04 PM UTC", std::nullopt},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC", std::nullopt},
        {"Monday, jan 5, 2026, 3:04 PM (UTC)", std::nullopt},
        {"Monday, Jan5, 2026, 3:04 PM (UTC)", std::nullopt},
        {"Monday, Jan 5, 2026", std::nullopt},
        {"Thursday, Jan 1, 1970, 12:00 AM (UTC+1)", std::nullopt},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC+9223372036854775807)", std::nullopt},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC-1:-9223372036854775808)", std::nullopt},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC+x)", std::nullopt},
        {"Monday, Jan 5, 2026, 3:04 PM (UTC+0:30)", kJan5 + 15 * 3600 + 4 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(cursor_prompt_time(std::string("x <timestamp>") + c.stamp + "</timestamp> y"), c.at);
    }
    // Both tags are required: the bare text and an unclosed tag yield nothing, although the date
    // itself is well formed.
    EXPECT_FALSE(cursor_prompt_time("Monday, Jan 5, 2026, 3:04 PM (UTC)"));
    EXPECT_FALSE(cursor_prompt_time("<timestamp>Monday, Jan 5, 2026, 3:04 PM (UTC)"));
}

TEST(CursorTranscript, PromptsResponsesAndTitle) {
    nbtest::TempEnv env;
    // Neither metadata file is usable, one for its title and the other because it is not JSON. The
    // search must skip both without failing.
    write_text(env.home() / ".cursor/chats/ws-a/conv-1/meta.json", R"({"title":""})");
    write_text(env.home() / ".cursor/chats/ws-b/conv-1/meta.json", "not json");
    Session s = open_session(env.home() / ".cursor/projects/p/agent-transcripts/conv-1.jsonl");
    ingest(s, prompt_line("Monday, Jan 5, 2026, 3:04 PM (UTC)"));
    // This line has a time but no user query, so it moves `last_at` to 16:00 and leaves the prompt
    // count at 1.
    ingest(s, prompt_line("Monday, Jan 5, 2026, 4:00 PM (UTC)", false));
    ingest(s, R"({"role":"assistant","message":{"content":[]}})");
    // An assistant line counts as a response even without a message, which is why two are expected
    // below.
    ingest(s, R"({"role":"assistant"})");
    ingest(s, R"({"role":"tool"})");
    // The query tag alone is not enough. A line without the user role adds no prompt.
    ingest(s, R"({"message":{"content":[{"text":"<user_query>"}]}})");
    EXPECT_EQ(s.prompts, 1u);
    EXPECT_EQ(s.responses, 2u);
    EXPECT_EQ(s.first_at, kJan5 + 15 * 3600 + 4 * 60);
    EXPECT_EQ(s.last_at, kJan5 + 16 * 3600);
    EXPECT_FALSE(s.title);  // no usable metadata yet: searched again on the next user line
    write_text(env.home() / ".cursor/chats/ws-c/conv-1/meta.json", R"({"title":"Fix login"})");
    // The content is not a list, so no prompt is added, but the line still triggers the title
    // search, which now finds the new metadata.
    ingest(s, R"({"role":"user","message":{"content":"not a list"}})");
    EXPECT_EQ(s.title, "Fix login");
    EXPECT_EQ(s.prompts, 1u);

    // The id matches metadata that now has a title, yet a session opened for a subagent takes
    // none.
    Session sub = open_session(env.home() / "x/subagents/conv-1.jsonl", "conv-1", std::nullopt);
    ingest(sub, prompt_line("Monday, Jan 5, 2026, 3:04 PM (UTC)"));
    EXPECT_FALSE(sub.title);
    EXPECT_TRUE(sub.events.empty());
}

TEST(CursorTranscript, SubagentTranscriptsBesideTheMain) {
    nbtest::TempDir dir;
    write_text(dir / "conv/subagents/a.jsonl", "");
    write_text(dir / "conv/subagents/b.txt", "");
    // The main transcript is never created here: only its folder is used to find `subagents`, and
    // only .jsonl files in it count.
    EXPECT_EQ(cursor().extra_transcripts(dir / "conv/conv.jsonl"), std::vector<fs::path>{dir / "conv/subagents/a.jsonl"});
    // A bare file name has no parent folder to look in, and the answer is an empty list.
    EXPECT_TRUE(cursor().extra_transcripts("conv.jsonl").empty());
}
