/*
 * Exercises the Gemini adapter: its settings folder, hook installation, hook payloads and the
 * reading of session records. JSON literals go through `hook` to give a `Trace` and through
 * `ingest` to update a `Session`. Records build on each other within one session, because a later
 * record may repeat messages that were already counted, so the order of the `ingest` calls
 * matters. Session times are in seconds, event times in milliseconds.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "hive/cli/gemini.hpp"
#include "hive/session.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;
using nbtest::read_text;
using nbtest::write_text;

namespace {

const CliAdapter& gemini() { return gemini_adapter(); }

std::optional<Trace> hook(const std::string& payload) { return gemini().parse_hook(base::Json::parse(payload)); }

void ingest(Session& s, const std::string& line) { gemini().ingest_line(base::Json::parse(line), s); }

}  // namespace

TEST(GeminiDir, FollowsGeminiCliHome) {
    nbtest::TempEnv env;
    EXPECT_EQ(gemini_dir(), env.home() / ".gemini");
    // The variable replaces the home folder, not the settings folder, so ".gemini" is still
    // appended.
    nbtest::ScopedEnv home("GEMINI_CLI_HOME", "/srv/g");
    EXPECT_EQ(gemini_dir(), fs::path("/srv/g/.gemini"));
}

TEST(GeminiAdapter, NamesAndDetection) {
    nbtest::TempEnv env;
    // PATH leads into the temporary root, which keeps programs installed on the machine out of the
    // detection.
    nbtest::ScopedEnv path("PATH", (env.root() / "bin").string());
    EXPECT_EQ(gemini().id(), "gemini");
    EXPECT_EQ(gemini().name(), "Gemini CLI");
    // Unlike the Cursor adapter, which answers "{}", this one has no reply to print.
    EXPECT_FALSE(gemini().hook_reply());
    EXPECT_FALSE(gemini().detected());
    // The settings folder by itself is enough for detection, with no file in it.
    fs::create_directories(env.home() / ".gemini");
    EXPECT_TRUE(gemini().detected());
}

TEST(GeminiHook, MapsEachToolKind) {
    struct Case {
        const char* payload;
        const char* tool;
        std::optional<fs::path> path;
        std::optional<std::string> command;
        std::optional<fs::path> cwd;
    };
    // `dir_path` changes the working folder: "src" under "/r" gives "/r/src", and an absolute one
    // takes over completely. It does not affect `file_path`, which is joined to the payload's
    // `cwd`, so write_file gives "/r/b.txt" while its working folder is "/r/sub". Names are
    // matched by exact case, and an unknown one such as "Read_File" is passed through unchanged.
    const Case cases[] = {
        {R"({"tool_name":"run_shell_command","cwd":"/r","tool_input":{"command":"ls","dir_path":"src"}})", "Bash",
         std::nullopt, "ls", fs::path("/r/src")},
        {R"({"tool_name":"read_file","tool_input":{"file_path":"a.txt"}})", "Read", fs::path("./a.txt"), std::nullopt,
         std::nullopt},
        {R"({"tool_name":"read_file","cwd":"/r","tool_input":{"file_path":"/abs/a.txt"}})", "Read",
         fs::path("/abs/a.txt"), std::nullopt, fs::path("/r")},
        {R"({"tool_name":"list_directory","tool_input":{"dir_path":"/x"}})", "LS", std::nullopt, std::nullopt,
         fs::path("/x")},
        {R"({"tool_name":"list_directory","cwd":"/r","tool_input":{"dir_path":"/x"}})", "LS", std::nullopt,
         std::nullopt, fs::path("/x")},
        {R"({"tool_name":"write_file","cwd":"/r","tool_input":{"file_path":"b.txt","dir_path":"sub"}})", "Write",
         fs::path("/r/b.txt"), std::nullopt, fs::path("/r/sub")},
        {R"({"tool_name":"replace","cwd":"/r","tool_input":{"file_path":"c.rs"}})", "Edit", fs::path("/r/c.rs"),
         std::nullopt, fs::path("/r")},
        {R"({"tool_name":"glob","tool_input":{"pattern":"*.rs"}})", "Glob", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"grep_search"})", "Grep", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"search_file_content"})", "Grep", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"web_fetch"})", "WebFetch", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"google_web_search"})", "WebSearch", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"write_todos"})", "TodoWrite", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"invoke_agent"})", "Task", std::nullopt, std::nullopt, std::nullopt},
        {R"({"tool_name":"Read_File","cwd":"","tool_input":{"command":""}})", "Read_File", std::nullopt, "",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        auto t = hook(c.payload);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tool, c.tool);
        EXPECT_EQ(t->path, c.path);
        EXPECT_EQ(t->command, c.command);
        EXPECT_EQ(t->cwd, c.cwd);
        EXPECT_FALSE(t->id);
        EXPECT_FALSE(t->agent);
        EXPECT_FALSE(t->cli);
    }
    // The tool name must be a string inside an object. A missing name, a null or a bare JSON
    // string gives no trace.
    EXPECT_FALSE(hook(R"({"tool_input":{}})"));
    EXPECT_FALSE(hook(R"({"tool_name":null})"));
    EXPECT_FALSE(hook(R"("read_file")"));
    EXPECT_EQ(hook(R"({"tool_name":"x","transcript_path":"/t/s.jsonl"})")->transcript, fs::path("/t/s.jsonl"));
    EXPECT_FALSE(hook(R"({"tool_name":"x","transcript_path":""})")->transcript);
    // The two-byte character at the end spans bytes 8192 and 8193. The limit falls inside it, so
    // the whole character is dropped and 8191 bytes remain.
    base::Json big{{"tool_name", "run_shell_command"}, {"tool_input", {{"command", std::string(8191, 'a') + "\xC3\xA9"}}}};
    EXPECT_EQ(gemini().parse_hook(big)->command->size(), 8191u);
}

TEST(GeminiInstall, EveryStateOfSettings) {
    nbtest::TempEnv env;
    const fs::path file = env.home() / ".gemini/settings.json";
    const fs::path backup = env.home() / ".gemini/settings.json.bees-backup";
    // The installed command discards its error output and ends in `|| :`, which makes the shell
    // report success even when the program is missing or fails.
    const std::string expected =
        "{\n  \"hooks\": {\n    \"BeforeTool\": [\n      {\n        \"matcher\": \"*\",\n        \"hooks\": [\n"
        "          {\n            \"type\": \"command\",\n            \"name\": \"nuvrin-bees\",\n"
        "            \"command\": \"/b/bees hook --cli gemini 2>/dev/null || :\",\n"
        "            \"timeout\": 5000\n          }\n        ]\n      }\n    ]\n  }\n}";

    auto r = gemini().install_hook("/b/bees");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->config, file);
    EXPECT_EQ(read_text(file), expected);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(gemini().hook_installed());

    ASSERT_TRUE(gemini().install_hook("/b/bees"));  // installed: untouched
    EXPECT_EQ(read_text(file), expected);
    EXPECT_FALSE(fs::exists(backup));

    // Blank settings are filled in as if the file were new, but the old content is still kept in
    // the backup.
    write_text(file, "\n");
    ASSERT_TRUE(gemini().install_hook("/b/bees"));
    EXPECT_EQ(read_text(file), expected);
    EXPECT_EQ(read_text(backup), "\n");

    // Other settings and the user's own matcher stay, and our entry goes after them.
    write_text(file, R"({"theme":"dark","hooks":{"BeforeTool":[{"matcher":"x"}]}})");
    ASSERT_TRUE(gemini().install_hook("/b/bees"));
    base::Json doc = base::Json::parse(read_text(file));
    EXPECT_EQ(doc["theme"], "dark");
    ASSERT_EQ(doc["hooks"]["BeforeTool"].size(), 2u);
    EXPECT_EQ(doc["hooks"]["BeforeTool"][0]["matcher"], "x");
    // The backup now holds the text from just before this install. The newline saved by the
    // earlier one has been replaced.
    EXPECT_EQ(read_text(backup), R"({"theme":"dark","hooks":{"BeforeTool":[{"matcher":"x"}]}})");

    struct Case {
        const char* text;
        const char* message;
    };
    // A null `BeforeTool` is refused like other wrong types and is not taken for a missing list.
    for (const Case& c : {Case{"3", "Gemini settings must be a JSON object; it was left as it is"},
                          Case{R"({"hooks":"x"})", "`hooks` must be an object"},
                          Case{R"({"hooks":{"BeforeTool":null}})", "`hooks.BeforeTool` must be an array"}}) {
        write_text(file, c.text);
        auto err = gemini().install_hook("/b/bees");
        ASSERT_FALSE(err);
        EXPECT_EQ(err.error().to_string(), file.string() + ": " + c.message);
        EXPECT_EQ(read_text(file), c.text);
    }
}

TEST(GeminiTranscript, MessagesCountOnceAcrossRecords) {
    Session s = open_session("/g/chats/session-2025-01-02T03-04-ab12cd34.jsonl");
    // The header record supplies both times: 03:04:05 becomes 1735787045 and 03:10:00 becomes
    // 1735787400.
    ingest(s, R"({"sessionId":"ab12cd34-x","startTime":"2025-01-02T03:04:05Z","lastUpdated":"2025-01-02T03:10:00Z","messages":[]})");
    EXPECT_EQ(s.first_at, 1735787045);
    EXPECT_EQ(s.last_at, 1735787400);
    ingest(s, R"({"id":"u1","timestamp":"2025-01-02T03:05:00Z","type":"user","content":"hi"})");
    // Cached tokens are part of the reported input and are taken out, while tool tokens are added:
    // 100 - 30 + 2 = 72. Output includes the thoughts, 20 + 5 = 25, and the thoughts are also
    // counted separately.
    ingest(s, R"({"id":"g1","timestamp":"2025-01-02T03:06:00Z","type":"gemini","model":"gemini-2.5-pro",
                 "tokens":{"input":100,"cached":30,"output":20,"thoughts":5,"tool":2}})");
    EXPECT_EQ(s.prompts, 1u);
    EXPECT_EQ(s.responses, 1u);
    EXPECT_EQ(s.model, "gemini-2.5-pro");
    EXPECT_EQ(s.input_tokens, 72u);
    EXPECT_EQ(s.cache_read_tokens, 30u);
    EXPECT_EQ(s.output_tokens, 25u);
    EXPECT_EQ(s.thinking_tokens, 5u);
    EXPECT_EQ(s.cache_creation_tokens, 0u);

    // A full record repeating the same messages adds nothing but applies model and title again.
    ingest(s, R"({"$set":{"summary":"Refactor","messages":[
                 {"id":"u1","type":"user"},
                 {"id":"g1","type":"gemini","model":"gemini-2.5-flash","tokens":{"input":100}},
                 {"id":"g2","type":"gemini","tokens":{"input":5,"cached":9,"output":"x"}}]}})");
    EXPECT_EQ(s.title, "Refactor");
    EXPECT_EQ(s.prompts, 1u);
    EXPECT_EQ(s.responses, 2u);
    EXPECT_EQ(s.model, "gemini-2.5-flash");
    EXPECT_EQ(s.input_tokens, 72u);
    EXPECT_EQ(s.cache_read_tokens, 39u);

    ingest(s, R"({"$set":{"summary":"Only a title"}})");
    EXPECT_EQ(s.title, "Only a title");
    // Records with `$patch` or `$rewindTo` are skipped whole. Otherwise the earlier start and the
    // later update in these two would move the session's times, and the summary would replace the
    // title.
    ingest(s, R"({"$patch":{"summary":"no"},"startTime":"2020-01-01T00:00:00Z"})");
    ingest(s, R"({"$rewindTo":"g1","lastUpdated":"2030-01-01T00:00:00Z"})");
    EXPECT_EQ(s.title, "Only a title");
    EXPECT_EQ(s.first_at, 1735787045);
    EXPECT_EQ(s.last_at, 1735787400);
    // A message that is neither a prompt nor a response still shows activity, so it moves
    // `last_at` to 04:00 without changing the counts.
    ingest(s, R"({"id":"i1","type":"info","timestamp":"2025-01-02T04:00:00Z"})");
    EXPECT_EQ(s.last_at, 1735790400);
    EXPECT_EQ(s.responses, 2u);
    // Main sessions make no events.
    ingest(s, R"({"id":"g3","type":"gemini","toolCalls":[{"id":"c1","name":"read_file","args":{"file_path":"/a"}}]})");
    EXPECT_TRUE(s.events.empty());
}

TEST(GeminiTranscript, SubagentToolCallsBecomeEvents) {
    // The agent id passed here makes this a subagent session, and that is what turns its tool
    // calls into events.
    Session s = open_session("/g/chats/ab12cd34-agent/sub.jsonl", "sub", std::nullopt);
    // A call needs both an id and a name: c3 has no name and the glob call has no id, so two
    // events remain. A call without its own time takes that of the message, so c1 is stamped 250
    // ms past the second and c2 uses its own 500 ms.
    ingest(s, R"({"id":"g1","timestamp":"2025-01-02T03:04:05.250Z","type":"gemini","toolCalls":[
                 {"id":"c1","name":"read_file","args":{"file_path":"/w/a.txt"}},
                 {"id":"c2","name":"run_shell_command","args":{"command":"ls"},"timestamp":"2025-01-02T03:04:06.5Z"},
                 {"id":"c3","args":{}},
                 {"name":"glob"}]})");
    // The message g1 has been taken already, so its repeat adds no events, not even for c3, which
    // has a name this time.
    ingest(s, R"({"$set":{"messages":[{"id":"g1","type":"gemini","toolCalls":[{"id":"c1","name":"read_file"},{"id":"c3","name":"glob"}]}]}})");
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].tool, "Read");
    EXPECT_EQ(s.events[0].path, fs::path("/w/a.txt"));
    EXPECT_EQ(s.events[0].id, "c1");
    EXPECT_EQ(s.events[0].at, 1735787045250u);
    EXPECT_EQ(s.events[0].cli, "gemini");
    EXPECT_EQ(s.events[0].agent, "sub");
    EXPECT_EQ(s.events[1].tool, "Bash");
    EXPECT_EQ(s.events[1].command, "ls");
    EXPECT_EQ(s.events[1].at, 1735787046500u);
    EXPECT_EQ(s.responses, 1u);

    Session untimed = open_session("/g/x.jsonl", "x", "kind");
    // Neither the message nor the call has a time. The event is still made, with 0 as its time.
    ingest(untimed, R"({"id":"g1","type":"gemini","toolCalls":[{"id":"c1","name":"glob"}]})");
    ASSERT_EQ(untimed.events.size(), 1u);
    EXPECT_EQ(untimed.events[0].at, 0u);
    EXPECT_EQ(untimed.events[0].agent_kind, "kind");
}

TEST(GeminiTranscript, SubagentFilesBesideTheMainSession) {
    nbtest::TempDir dir;
    const fs::path chats = dir / "chats";
    // The last part of this name, ab12cd34, ties the session to its subagent folders. A folder
    // belongs to it when its name is that id, alone or followed by a dash and more text.
    const fs::path main = chats / "session-2025-01-02T03-04-ab12cd34.jsonl";
    write_text(main, "");
    write_text(chats / "ab12cd34-explore/one.jsonl", "");
    write_text(chats / "ab12cd34-explore/notes.txt", "");
    write_text(chats / "ab12cd34/two.jsonl", "");
    write_text(chats / "ffffffff-other/three.jsonl", "");
    write_text(chats / "ab12cd34-file.jsonl", "");  // a file, not a folder
    auto found = gemini().extra_transcripts(main);
    // Folder listings come in no fixed order, so the result is sorted before it is compared. The
    // plain id sorts ahead of the one with a suffix.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<fs::path>{chats / "ab12cd34/two.jsonl", chats / "ab12cd34-explore/one.jsonl"}));
    EXPECT_TRUE(gemini().extra_transcripts(chats / "session-abc.jsonl").empty());
    // Beginning with the same eight characters is not enough: a session with this longer name does
    // not get the folders of ab12cd34.
    EXPECT_TRUE(gemini().extra_transcripts(chats / "ab12cd345.jsonl").empty());
    // The folder does not exist at all, which gives an empty list and not an error.
    EXPECT_TRUE(gemini().extra_transcripts(dir / "missing/x-ab12cd34.jsonl").empty());
    EXPECT_EQ(gemini().transcript_label(chats / "ab12cd34/two.jsonl").label, "two");
}
