/*
 * Checks the Claude adapter on its three sides: hook payloads turned into a Trace, transcript
 * lines gathered into a Session, and the hook entry written into settings.json. Small helpers
 * parse JSON text and hand it to the adapter. A Session collects over successive ingest calls,
 * including the ids already seen, so later expectations in a test build on the lines fed before
 * them. The settings tests share a fixture that gives each test its own home folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "base/json.hpp"
#include "hive/cli/claude.hpp"
#include "hive/transcripts.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

namespace {

const CliAdapter& claude() { return claude_adapter(); }

// The text is parsed before the adapter sees it, so the payload cases are about shape and not
// about JSON syntax.
std::optional<Trace> hook(const std::string& payload) { return claude().parse_hook(base::Json::parse(payload)); }

// Changes the session in place; feeding the same line again is how the tests check for double
// counting.
void ingest(Session& s, const std::string& line) { claude().ingest_line(base::Json::parse(line), s); }

}  // namespace

TEST(ClaudeDir, FollowsEnvironment) {
    nbtest::TempEnv env;
    EXPECT_EQ(claude_dir(), env.home() / ".claude");
    {
        // Lives only inside the inner block, so the override is gone before the empty value is
        // tried.
        nbtest::ScopedEnv dir("CLAUDE_CONFIG_DIR", "/elsewhere");
        EXPECT_EQ(claude_dir(), fs::path("/elsewhere"));
    }
    // A variable that is set but empty counts as not set, which leads back to the folder in the
    // home directory.
    nbtest::ScopedEnv empty("CLAUDE_CONFIG_DIR", "");
    EXPECT_EQ(claude_dir(), env.home() / ".claude");
}

TEST(ClaudeHook, ParsesPayload) {
    auto t = hook(R"({"session_id":"s","transcript_path":"/t/abc.jsonl","cwd":"/p","hook_event_name":"PreToolUse",
                     "tool_name":"Edit","tool_input":{"file_path":"src/a.rs","old_string":"x"},
                     "tool_use_id":"toolu_1","agent_id":"ag","agent_type":"Explore"})");
    ASSERT_TRUE(t);
    // The payload carries neither a time nor a CLI name, and parse_hook fills in neither.
    EXPECT_EQ(t->at, 0u);
    EXPECT_FALSE(t->cli);
    EXPECT_EQ(t->tool, "Edit");
    // The relative file_path is joined to the payload's cwd.
    EXPECT_EQ(t->path, fs::path("/p/src/a.rs"));
    EXPECT_EQ(t->cwd, fs::path("/p"));
    EXPECT_EQ(t->transcript, fs::path("/t/abc.jsonl"));
    EXPECT_EQ(t->id, "toolu_1");
    EXPECT_EQ(t->agent, "ag");
    EXPECT_EQ(t->agent_kind, "Explore");
    EXPECT_FALSE(t->command);
}

TEST(ClaudeHook, PayloadCases) {
    EXPECT_FALSE(hook("[1]"));
    // tool_name must be present and be text, though empty text will do.
    EXPECT_FALSE(hook(R"({"tool_input":{}})"));
    EXPECT_FALSE(hook(R"({"tool_name":5})"));
    // A cursor_version that is not null makes the adapter refuse the payload; null counts as
    // absent.
    EXPECT_FALSE(hook(R"({"tool_name":"Read","cursor_version":"1.2"})"));
    EXPECT_TRUE(hook(R"({"tool_name":"Read","cursor_version":null})"));
    EXPECT_EQ(hook(R"({"tool_name":""})")->tool, "");
    // A file_path that is not text is passed over, and notebook_path is used in its place.
    EXPECT_EQ(hook(R"({"tool_name":"N","tool_input":{"file_path":3,"notebook_path":"/n.ipynb"}})")->path,
              fs::path("/n.ipynb"));
    // Without a cwd a relative path is joined to ".". Paths compare part by part, so "./src/a.rs"
    // and "src/a.rs" would not be equal here.
    EXPECT_EQ(hook(R"({"tool_name":"R","tool_input":{"file_path":"src/a.rs"}})")->path, fs::path("./src/a.rs"));
    EXPECT_EQ(hook(R"({"tool_name":"R","cwd":"/p","tool_input":{"file_path":"/x.rs"}})")->path, fs::path("/x.rs"));
    EXPECT_FALSE(hook(R"({"tool_name":"R","cwd":"","tool_input":"x"})")->cwd);
    // Empty ids count as missing, and an agent kind is dropped when there is no agent id to go
    // with it.
    auto no_agent = hook(R"({"tool_name":"R","agent_type":"Explore","agent_id":"","tool_use_id":""})");
    EXPECT_FALSE(no_agent->agent);
    EXPECT_FALSE(no_agent->agent_kind);
    EXPECT_FALSE(no_agent->id);
}

TEST(ClaudeHook, LongCommandIsCutAtACharacterBoundary) {
    std::string cmd(8191, 'a');
    cmd += "\xC3\xA9";  // é across bytes 8191 and 8192
    cmd += std::string(1807, 'b');
    base::Json payload{{"tool_name", "Bash"}, {"tool_input", {{"command", cmd}}}};
    auto t = claude().parse_hook(payload);
    ASSERT_TRUE(t && t->command);
    // The limit is 8192 bytes. Cutting there would keep only the first half of the é, so the cut
    // moves back to 8191.
    EXPECT_EQ(t->command->size(), 8191u);
    std::string ten(10000, 'c');
    payload["tool_input"]["command"] = ten;
    // Plain ASCII has no character to split, so the full 8192 bytes are kept.
    EXPECT_EQ(claude().parse_hook(payload)->command->size(), 8192u);
}

TEST(ClaudeTranscript, CountsResponsesOncePerMessageId) {
    Session s = open_session("/t/abc.jsonl");
    const char* line =
        R"({"type":"assistant","timestamp":"2025-01-02T03:04:05.500Z","message":{"id":"m1","model":"opus",
            "usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":3,"cache_creation_input_tokens":-1},
            "content":[{"type":"thinking","thinking":"1234567"},{"type":"tool_use","id":"c1","name":"Read","input":{}}]}})";
    // Stands for a response that appears on several transcript lines with the same message id.
    // Usage must be added once, while thinking is counted from every line.
    for (int i = 0; i < 3; ++i) ingest(s, line);
    EXPECT_EQ(s.responses, 1u);
    EXPECT_EQ(s.input_tokens, 10u);
    EXPECT_EQ(s.output_tokens, 5u);
    EXPECT_EQ(s.cache_read_tokens, 3u);
    // The negative count in the usage is taken as 0 and must not wrap round to a huge unsigned
    // number.
    EXPECT_EQ(s.cache_creation_tokens, 0u);
    EXPECT_EQ(s.model, "opus");
    EXPECT_EQ(s.thinking_tokens, 3u);  // 7 / 4 per line, three lines
    EXPECT_TRUE(s.events.empty());     // a main transcript has no events
    EXPECT_EQ(s.seen.count("call:c1"), 0u);
    // Whole seconds; the half second in the timestamp is dropped.
    EXPECT_EQ(s.first_at, 1735787045);
    // Without a message id: no response, no usage, but thinking counts; blocks are divided one by one.
    ingest(s, R"({"type":"assistant","message":{"usage":{"input_tokens":100},
                  "content":[{"type":"thinking","thinking":"abc"},{"type":"thinking","thinking":"déf"}]}})");
    EXPECT_EQ(s.responses, 1u);
    EXPECT_EQ(s.input_tokens, 10u);
    // Each block has three characters, and 3 / 4 is 0. Adding the blocks up first would give 6 / 4
    // = 1, and so would counting the four bytes of "déf".
    EXPECT_EQ(s.thinking_tokens, 3u);
    ingest(s, R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"ééééééé"}]}})");
    // Seven characters add 7 / 4 = 1; counting their 14 bytes would add 3.
    EXPECT_EQ(s.thinking_tokens, 4u);
}

TEST(ClaudeTranscript, TimesTitlesAndPrompts) {
    Session s = open_session("/t/abc.jsonl");
    ingest(s, R"({"type":"other","timestamp":"2025-01-02T03:04:05Z"})");
    ingest(s, R"({"type":"other","timestamp":"2025-01-01T03:04:05Z"})");
    ingest(s, R"({"timestamp":"bad"})");
    // The second line is a day older than the first, so first_at moves back by 86400 seconds while
    // last_at stays. Lines need not come in time order, and an unreadable time changes neither.
    EXPECT_EQ(s.first_at, 1735787045 - 86400);
    EXPECT_EQ(s.last_at, 1735787045);
    ingest(s, R"({"type":"ai-title","aiTitle":"Fix the parser"})");
    EXPECT_EQ(s.title, "Fix the parser");
    ingest(s, R"({"type":"ai-title","aiTitle":7})");
    // A title that is not text clears the earlier one instead of leaving it.
    EXPECT_FALSE(s.title);
    // "<comman" is only the beginning of a command marker, so it still counts as something the
    // user typed.
    const char* prompts[] = {
        R"({"type":"user","message":{"content":"hello"}})",
        R"({"type":"user","isMeta":false,"message":{"content":"hi"}})",
        R"({"type":"user","message":{"content":[{"type":"text","text":"x"}]}})",
        R"({"type":"user","message":{"content":"<comman"}})",
    };
    // These are lines of type user that hold no typed prompt: command output and notifications,
    // meta lines, tool results even with a text block beside them, and content of an unexpected
    // shape.
    const char* not_prompts[] = {
        R"({"type":"user","message":{"content":"<command-name>/clear</command-name>"}})",
        R"({"type":"user","message":{"content":"<local-command-stdout>"}})",
        R"({"type":"user","message":{"content":"<task-notification>"}})",
        R"({"type":"user","isMeta":true,"message":{"content":"hello"}})",
        R"({"type":"user","message":{"content":[{"type":"text"},{"type":"tool_result"}]}})",
        R"({"type":"user","message":{"content":[{"type":"image"}]}})",
        R"({"type":"user","message":{"content":5}})",
        R"({"type":"user"})",
        R"("not an object")",
    };
    for (auto* l : prompts) ingest(s, l);
    for (auto* l : not_prompts) ingest(s, l);
    EXPECT_EQ(s.prompts, 4u);
}

TEST(ClaudeTranscript, SubagentToolUseBecomesEventsOnce) {
    // The label and kind passed here make this a sub-agent's session, the sort that records
    // events.
    Session s = open_session("/t/abc/subagents/agent-a1.jsonl", "a1", "Explore");
    const char* line =
        R"({"type":"assistant","timestamp":"2025-01-02T03:04:05.250Z","cwd":"/w","message":{"id":"m1",
            "content":[{"type":"tool_use","id":"c1","name":"Read","input":{"file_path":"x.txt"}},
                       {"type":"tool_use","id":"c2","name":"Bash","input":{"command":"ls"}},
                       {"type":"tool_use","name":"NoId","input":{}}]}})";
    ingest(s, line);
    ingest(s, line);
    // Each call id gives one event, so the second pass adds nothing. The block without an id is
    // left out, as there is nothing to recognise it by.
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].tool, "Read");
    EXPECT_EQ(s.events[0].path, fs::path("/w/x.txt"));
    // Event times are in milliseconds, unlike first_at and last_at, which are in seconds.
    EXPECT_EQ(s.events[0].at, 1735787045250u);
    EXPECT_EQ(s.events[0].cli, "claude");
    EXPECT_EQ(s.events[0].agent, "a1");
    EXPECT_EQ(s.events[0].agent_kind, "Explore");
    EXPECT_EQ(s.events[0].id, "c1");
    EXPECT_EQ(s.events[1].command, "ls");
    EXPECT_EQ(s.responses, 1u);
    // Without a time the event time is 0; a block whose name is no text gives no event.
    ingest(s, R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"c3","name":"Grep"},
                                                          {"type":"tool_use","id":"c4","name":5}]}})");
    // c3 becomes an event although its message has no id and the block no input.
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[2].at, 0u);
}

TEST(ClaudeTranscript, SubagentFilesAndLabels) {
    nbtest::TempDir dir;
    fs::path main = dir / "p" / "abc.jsonl";
    fs::path sub = dir / "p" / "abc" / "subagents";
    // Only agent-*.jsonl files directly in subagents or one folder below it belong to the session.
    // The others miss on name, extension or depth.
    for (fs::path p : {sub / "agent-1.jsonl", sub / "x" / "agent-2.jsonl", sub / "notes.jsonl",
                       sub / "x" / "y" / "agent-3.jsonl", sub / "agent-4.txt"})
        nbtest::write_text(p, "");
    auto got = claude().extra_transcripts(main);
    // A directory is listed in no fixed order, so the result is sorted before it is compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<fs::path>{sub / "agent-1.jsonl", sub / "x" / "agent-2.jsonl"}));
    EXPECT_TRUE(claude().extra_transcripts(dir / "none.jsonl").empty());

    nbtest::write_text(sub / "agent-a1b2.meta.json", R"({"agentType":"Explore"})");
    // The label is what follows "agent-" in the file name; the kind comes from the .meta.json file
    // beside the transcript.
    EXPECT_EQ(claude().transcript_label(sub / "agent-a1b2.jsonl"), (TranscriptLabel{"a1b2", "Explore"}));
    nbtest::write_text(sub / "agent-a1b2.meta.json", R"({"agentType":""})");
    EXPECT_EQ(claude().transcript_label(sub / "agent-a1b2.jsonl"), (TranscriptLabel{"a1b2", std::nullopt}));
    nbtest::write_text(sub / "agent-a1b2.meta.json", "not json");
    // A meta file that does not parse costs only the kind, not the label.
    EXPECT_EQ(claude().transcript_label(sub / "agent-a1b2.jsonl").kind, std::nullopt);
    EXPECT_EQ(claude().transcript_label(sub / "agent-.jsonl").label, "");
    // Without the "agent-" prefix the whole name, less its extension, is the label.
    EXPECT_EQ(claude().transcript_label(sub / "main.jsonl").label, "main");
}

// A sub-agent's meta file that a trace line leads to but that must not be read: the label comes
// without a kind at once, and the transcripts around it are still read.
TEST(ClaudeTranscript, MetaFilesThatMustNotBeReadGiveNoKind) {
    nbtest::TempDir dir;
    fs::path main = dir / "p" / "abc.jsonl";
    fs::path sub = dir / "p" / "abc" / "subagents";
    nbtest::write_text(main, R"({"type":"user","message":{"content":"hi"}})" "\n");
    // Three files that could stall or swamp a plain read: opening a FIFO waits for a writer,
    // /dev/zero never ends, and the last one is 100 MB long.
    const std::function<void(const fs::path&)> makers[] = {
        [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
        [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
        [](const fs::path& p) {
            nbtest::write_text(p, R"({"agentType":"Explore"})");
            // Growing the file fills it with zero bytes after the valid JSON, so even a kind that
            // stands at the very start must not be taken.
            fs::resize_file(p, 100'000'000);
        },
    };
    int n = 0;
    for (const auto& make : makers) {
        const std::string stem = "agent-" + std::to_string(++n);
        // One prompt per transcript, so that the scan below can show that each was read despite
        // its meta file.
        nbtest::write_text(sub / (stem + ".jsonl"), R"({"type":"user","message":{"content":"go"}})" "\n");
        make(sub / (stem + ".meta.json"));
        EXPECT_EQ(claude().transcript_label(sub / (stem + ".jsonl")), (TranscriptLabel{std::to_string(n), std::nullopt}));
    }
    SessionTracker t = scan_sessions(main, claude());
    EXPECT_EQ(t.main.prompts, 1u);
    EXPECT_EQ(t.subagents.size(), 3u);
    for (const Session& s : t.subagents) {
        EXPECT_EQ(s.prompts, 1u) << s.path;
        EXPECT_EQ(s.agent_kind, std::nullopt) << s.path;
    }
}

// The members are initialised in the order they are declared, so env must stay ahead of settings,
// which is built from its home folder.
class ClaudeSettings : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    fs::path settings = env.home() / ".claude" / "settings.json";
    const fs::path bees = "/home/u/.nuvrin-bees/bin/bees";
};

TEST_F(ClaudeSettings, DetectedByPathOrFolder) {
    // Points the search at a folder of the test's own, so a claude program installed on the
    // machine cannot affect the result.
    nbtest::ScopedEnv path("PATH", (env.root() / "bin").string());
    EXPECT_FALSE(claude().detected());
    fs::create_directories(env.home() / ".claude");
    EXPECT_TRUE(claude().detected());
    // With the folder gone again, only the program on PATH is left to be detected.
    fs::remove(env.home() / ".claude");
    nbtest::write_text(env.root() / "bin" / "claude", "#!/bin/sh\n");
    ::chmod((env.root() / "bin" / "claude").c_str(), 0755);
    EXPECT_TRUE(claude().detected());
}

TEST_F(ClaudeSettings, InstallKeepsTheFileAndAddsPreToolUse) {
    nbtest::write_text(settings, R"({"model":"opus","hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[]}]}})");
    // An entry for PreToolUse made by something else does not count as the hook being installed.
    EXPECT_FALSE(claude().hook_installed());
    ASSERT_EQ(claude().install_hook(bees).value().config, settings);
    EXPECT_TRUE(claude().hook_installed());
    // The backup keeps the earlier text byte for byte, including its compact layout.
    EXPECT_EQ(nbtest::read_text(settings.string() + ".bees-backup"),
              R"({"model":"opus","hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[]}]}})");
    // The new entry goes after the existing one, and the keys keep their order. Only the layout of
    // the file changes, to two-space indentation.
    EXPECT_EQ(nbtest::read_text(settings), R"({
  "model": "opus",
  "hooks": {
    "PreToolUse": [
      {
        "matcher": "Bash",
        "hooks": []
      },
      {
        "matcher": "*",
        "hooks": [
          {
            "type": "command",
            "command": "/home/u/.nuvrin-bees/bin/bees hook --cli claude"
          }
        ]
      }
    ]
  }
})");
    // Installing again changes nothing.
    std::string before = nbtest::read_text(settings);
    ASSERT_TRUE(claude().install_hook(bees));
    EXPECT_EQ(nbtest::read_text(settings), before);
}

TEST_F(ClaudeSettings, ShapeErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[]", "Claude settings must be a JSON object; it was left as it is"},
        {R"({"hooks":true})", "`hooks` must be an object"},
        {R"({"hooks":{"PreToolUse":{}}})", "`hooks.PreToolUse` must be an array"},
    };
    for (const auto& c : cases) {
        nbtest::write_text(settings, c.text);
        auto r = claude().install_hook(bees);
        ASSERT_FALSE(r);
        // The message names the settings file first, so the user can tell which one to mend.
        EXPECT_EQ(r.error().to_string(), settings.string() + ": " + c.error);
        // A file with an unexpected shape is refused before anything is written.
        EXPECT_EQ(nbtest::read_text(settings), c.text);
    }
    nbtest::write_text(settings, "{,}");
    auto r = claude().install_hook(bees);
    ASSERT_FALSE(r);
    // Only the start is compared, because the parser's own wording follows it.
    EXPECT_TRUE(r.error().to_string().starts_with(settings.string() + ": not valid JSON; it was left as it is: "));
}

TEST_F(ClaudeSettings, ConfigDirFromEnvironmentAndMissingFolderCreated) {
    // Neither cfg nor the folder inside it exists yet, so the install has to create both levels.
    nbtest::ScopedEnv dir("CLAUDE_CONFIG_DIR", (env.root() / "cfg" / "claude").string());
    ASSERT_EQ(claude().install_hook(bees).value().config, env.root() / "cfg" / "claude" / "settings.json");
    EXPECT_TRUE(claude().hook_installed());
    // With the variable set, the default location in the home folder must stay untouched.
    EXPECT_FALSE(fs::exists(settings));
}
