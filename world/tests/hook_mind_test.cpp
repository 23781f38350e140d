// The mind fed from traces the real `bees hook` wrote for Claude Code payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hive/trace.hpp"
#include "platform/process.hpp"
#include "testing/temp_dir.hpp"
#include "world/mind.hpp"

namespace world {
namespace {

namespace fs = std::filesystem;

// Drives the built hook binary with Claude Code style JSON and checks what the mind makes of the
// result. payload() splices raw JSON text without escaping, so input must be a complete value and
// extra must start with a comma or be empty. The test runs one process per payload, reads the
// shared trace file back in order, feeds the traces to a single Mind and then inspects its places,
// events and agents. Call numbers in the later checks are one-based positions in the payload list,
// so reordering that list changes them.
std::string payload(const std::string& tool, const std::string& input, const std::string& extra = "") {
    return R"({"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/tmp","hook_event_name":"PreToolUse",)"
           R"("tool_name":")" + tool + R"(","tool_input":)" + input + extra + R"(,"tool_use_id":"toolu_)" + tool + "\"}";
}

TEST(HookMind, TracesFromTheRealHook) {
    nbtest::TempDir tmp("nb-world");
    const fs::path project = tmp / "proj", hive = tmp / "hive";
    fs::create_directories(project / "docs");
    fs::create_directories(hive);
    const std::string p = project.native();
    // Positions matter here: the shell line must stay fourth and the call with an agent_id
    // seventh, because the checks on e.call below name those numbers.
    const std::vector<std::string> payloads = {
        payload("Read", R"({"file_path":")" + p + R"(/docs/guide.md"})"),
        payload("Edit", R"({"file_path":")" + p + R"(/src/main.rs","old_string":"a","new_string":"b"})"),
        payload("Write", R"({"file_path":")" + p + R"(/README.md","content":"x"})"),
        payload("Bash", R"({"command":"git status && cargo test","description":"check"})"),
        payload("Grep", R"({"pattern":"fn main","path":")" + p + R"(/src"})"),
        payload("Task", R"({"description":"look around","prompt":"explore","subagent_type":"Explore"})"),
        payload("Read", R"({"file_path":")" + p + R"(/docs/guide.md"})", R"(,"agent_id":"a7","agent_type":"Explore")"),
        payload("WebFetch", R"({"url":"https://example.com/docs","prompt":"read"})"),
        payload("Read", R"({"file_path":"/etc/hostname"})"),
        payload("Read", R"({"file_path":")" + p + R"(/.git/config"})"),
        payload("Read", R"({"file_path":")" + p + R"(/.git"})"),
        payload("mcp__github__search", R"({"query":"bees"})"),
    };
    // The processes run one after another, so trace order follows payload order. The environment
    // points both the hive and the home into the temporary directory, and PATH falls back to a
    // literal because building a std::string from a null getenv result is undefined.
    for (const std::string& in : payloads) {
        auto out = platform::run({.program = NB_BIN_DIR "/bees",
                                  .args = {"hook", "--cli", "claude"},
                                  .env = {"BEES_HIVE=" + hive.native(), "HOME=" + (tmp / "home").native(),
                                          "BEES_HOME=" + (tmp / "home" / ".nuvrin-bees").native(),
                                          "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")},
                                  .input = in});
        ASSERT_TRUE(out) << out.error().message();
        ASSERT_EQ(out->status.code, 0) << out->err;
    }
    hive::TraceTail tail(hive / "trace.jsonl");
    const std::vector<hive::Trace> traces = hive::read_new_traces(tail);
    // One trace per payload has to hold before call numbers can be matched to payloads; a dropped
    // trace would shift all later ones.
    ASSERT_EQ(traces.size(), payloads.size());

    Mind m;
    for (const hive::Trace& t : traces) ingest_activity(m, t, project);

    ASSERT_TRUE(m.place_index.contains("docs"));
    ASSERT_TRUE(m.place_index.contains("docs/guide.md"));
    const Place& docs = m.places[m.place_index.at("docs")];
    const Place& guide = m.places[m.place_index.at("docs/guide.md")];
    EXPECT_TRUE(docs.is_folder);
    // Fixed coordinates pin the layout: docs and its file must land on the same spots in each run,
    // although the project lives in a temporary directory.
    EXPECT_NEAR(docs.x, 0.7999, 1e-4);
    EXPECT_NEAR(docs.y, -0.0249, 1e-4);
    EXPECT_NEAR(guide.x, 0.7398, 1e-4);
    EXPECT_NEAR(guide.y, -0.2961, 1e-4);
    // Two reads, one from the main session and one from agent a7, add up on the same place.
    EXPECT_EQ(guide.reads, 2u);
    EXPECT_EQ(m.places[m.place_index.at("src/main.rs")].writes, 1u);
    EXPECT_EQ(m.places[m.place_index.at("README.md")].writes, 1u);
    EXPECT_TRUE(m.place_index.contains(".git"));
    // Paths inside .git get no place of their own, yet the read still yields an event, labelled
    // with the full path as checked below.
    EXPECT_FALSE(m.place_index.contains(".git/config"));

    std::vector<std::string> labels;
    for (const FeedEvent& e : m.events) labels.push_back(e.tool + ":" + e.label);
    auto has = [&](const std::string& s) { return std::find(labels.begin(), labels.end(), s) != labels.end(); };
    EXPECT_TRUE(has("Read:docs/guide.md")) << testing::PrintToString(labels);
    EXPECT_TRUE(has("Edit:src/main.rs")) << testing::PrintToString(labels);
    EXPECT_TRUE(has("Write:README.md")) << testing::PrintToString(labels);
    EXPECT_TRUE(has("Read:/etc/hostname")) << testing::PrintToString(labels);
    EXPECT_TRUE(has("Read:" + p + "/.git/config")) << testing::PrintToString(labels);
    // The shell line is summarised into one event per command.
    std::size_t bash_events = 0;
    for (const FeedEvent& e : m.events) bash_events += e.call == 4;
    EXPECT_EQ(bash_events, 2u) << testing::PrintToString(labels);
    // Every call but the shell line's made one event.
    EXPECT_EQ(m.events_total, payloads.size() + 1);

    auto sub = std::find_if(m.agents.begin(), m.agents.end(), [](const AgentRecord& a) { return a.id == "a7"; });
    ASSERT_NE(sub, m.agents.end());
    EXPECT_EQ(sub->agent_kind, "Explore");
    EXPECT_EQ(sub->calls, 1u);
    // Checks both directions: call 7 must carry an agent, and the other calls must not.
    for (const FeedEvent& e : m.events) EXPECT_EQ(e.agent.has_value(), e.call == 7) << e.tool << ":" << e.label;
}

}  // namespace
}  // namespace world
