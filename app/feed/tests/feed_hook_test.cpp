// The feed fed by the real `bees hook --cli claude` (PreToolUse payloads on standard input,
// BEES_HIVE set) and a Claude Code conversation whose subagent transcript grows meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/feed/feed.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "hive/trace.hpp"

namespace feed {
namespace {

namespace fs = std::filesystem;

void append(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class FeedHookTest : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    ui::App app{base::system_clock(), 0};
    fs::path project = env.root() / "proj";
    fs::path main = env.root() / "claude" / "conv.jsonl";
    fs::path sub = env.root() / "claude" / "conv" / "subagents" / "agent-a1.jsonl";

    // One PreToolUse call through the real hook.
    void hook(const std::string& tool, const base::Json& input, const std::string& id) {
        base::Json payload{{"session_id", "s1"},       {"transcript_path", main.string()}, {"cwd", project.string()},
                           {"hook_event_name", "PreToolUse"}, {"tool_name", tool},  {"tool_input", input},
                           {"tool_use_id", id}};
        const fs::path file = env.root() / "payload.json";
        nbtest::write_text(file, payload.dump());
        const std::string cmd = std::string(NB_BEES_PROGRAM) + " hook --cli claude < " + quoted(file);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::string tool_use(const std::string& id, const std::string& name, const base::Json& input) {
        base::Json line{{"type", "assistant"},
                        {"timestamp", "2030-01-01T00:00:00Z"},
                        {"message",
                         {{"id", "m-" + id},
                          {"model", "claude-haiku"},
                          {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
                          {"content", base::Json::array({base::Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}};
        return line.dump() + "\n";
    }
    void refresh(ui::Entity<Feed>& f) {
        f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { refresh_feed(feed, true, cx); });
    }
};

TEST_F(FeedHookTest, RealHookLinesAndAGrowingTranscriptLogEachCallOnce) {
    fs::create_directories(project);
    append(main, R"({"type":"ai-title","aiTitle":"Hooked"})" "\n");
    auto f = create_feed(app, env.hive(), project);
    hook("Read", {{"file_path", (project / "a.txt").string()}}, "toolu_1");
    hook("Bash", {{"command", "ls -la"}}, "toolu_2");
    hook("Bash", {{"command", "ls -la"}}, "toolu_2");  // the hook ran twice for one call
    refresh(f);
    EXPECT_EQ(f.read(app).log->calls, 2u);
    EXPECT_EQ(f.read(app).session_title, std::optional<std::string>("Hooked"));

    // The subagent's transcript grows while the feed follows it.
    append(sub, tool_use("toolu_3", "Edit", {{"file_path", (project / "c.txt").string()}}));
    refresh(f);
    EXPECT_EQ(f.read(app).log->calls, 3u);
    append(sub, tool_use("toolu_4", "Read", {{"file_path", (project / "d.txt").string()}}));
    append(sub, tool_use("toolu_3", "Edit", {{"file_path", (project / "c.txt").string()}}));
    refresh(f);
    refresh(f);
    const Feed& feed = f.read(app);
    ASSERT_EQ(feed.log->calls, 4u);
    std::vector<std::string> tools;
    for (const auto& e : feed.log->events) tools.push_back(e.tool);
    // The shell call is shown by what it runs.
    EXPECT_EQ(tools, (std::vector<std::string>{"Read", "LS", "Edit", "Read"}));
    EXPECT_EQ(feed.log->events[2].agent, std::optional<std::string>("a1"));
    ASSERT_TRUE(feed_session(feed));
    // Two responses: the repeated line is one message.
    EXPECT_EQ(feed_session(feed)->output_tokens, 10u);
}

// One rule on both sides of the trace: a call without a tool name is no call. The hook writes no
// line for it, and a nameless line already in the trace (an older hook's) is not counted.
TEST_F(FeedHookTest, ACallWithoutAToolNameIsNeitherWrittenNorCounted) {
    fs::create_directories(project);
    auto f = create_feed(app, env.hive(), project);
    hook("Read", {{"file_path", (project / "a.txt").string()}}, "toolu_1");
    hook("", {{"file_path", (project / "b.txt").string()}}, "toolu_2");
    const fs::path trace = env.hive() / "trace.jsonl";
    std::istringstream lines(nbtest::read_text(trace));
    std::size_t written = 0;
    for (std::string l; std::getline(lines, l);) ++written;
    EXPECT_EQ(written, 1u);

    hive::Trace nameless;
    nameless.at = 1'900'000'000'000;
    nameless.path = project / "c.txt";
    append(trace, hive::trace_to_line(nameless) + "\n");
    refresh(f);
    EXPECT_EQ(f.read(app).log->calls, 1u);
    ASSERT_EQ(f.read(app).log->events.size(), 1u);
    EXPECT_EQ(f.read(app).log->events[0].tool, "Read");
}

}  // namespace
}  // namespace feed
