// The world mind: places, moves, tools, agents and the event ring, from trace records.
#include "world/mind.hpp"

#include <gtest/gtest.h>

namespace world {
namespace {

const std::filesystem::path kRoot = "/p/proj";

// Builds a trace from just the given parts. An absent path or agent stays unset rather than
// becoming empty text, and the time defaults to 1000 for tests that ignore it.
hive::Trace call(std::string tool, std::optional<std::string> path = std::nullopt, std::uint64_t at = 1000,
                 std::optional<std::string> agent = std::nullopt) {
    hive::Trace t;
    t.at = at;
    t.tool = std::move(tool);
    if (path) t.path = std::filesystem::path(*path);
    t.agent = std::move(agent);
    return t;
}

TEST(MindTest, EmptyToolChangesNothing) {
    Mind m;
    EXPECT_FALSE(ingest_activity(m, call(""), kRoot));
    EXPECT_EQ(m.calls, 0u);
    EXPECT_TRUE(m.events.empty());
}

// A nested file makes one place per path component, parent first, so docs gets index 0 and
// docs/guide.md index 1; links and current_place hold such indices. No move is recorded, because
// there was no earlier place to leave.
TEST(MindTest, ReadMakesFolderPlaceLinkAndPositions) {
    Mind m;
    ASSERT_TRUE(ingest_activity(m, call("Read", "/p/proj/docs/guide.md"), kRoot));
    ASSERT_EQ(m.places.size(), 2u);
    EXPECT_EQ(m.places[0].path, "docs");
    EXPECT_TRUE(m.places[0].is_folder);
    EXPECT_EQ(m.places[1].path, "docs/guide.md");
    EXPECT_FALSE(m.places[1].is_folder);
    EXPECT_EQ(m.places[1].reads, 1u);
    ASSERT_EQ(m.links.size(), 1u);
    EXPECT_EQ(m.links[0].from, 0u);
    EXPECT_EQ(m.links[0].to, 1u);
    EXPECT_EQ(m.current_place, 1u);
    EXPECT_TRUE(m.moves.empty());
    EXPECT_NEAR(m.places[0].x, 0.7999, 1e-4);
    EXPECT_NEAR(m.places[0].y, -0.0249, 1e-4);
    EXPECT_NEAR(m.places[1].x, 0.7398, 1e-4);
    EXPECT_NEAR(m.places[1].y, -0.2961, 1e-4);
    // A file directly under the root has no folder to create, so it adds a single place, at index
    // 2.
    ingest_activity(m, call("Read", "/p/proj/README.md"), kRoot);
    EXPECT_NEAR(m.places[2].x, -0.8205, 1e-4);
    EXPECT_NEAR(m.places[2].y, -0.0765, 1e-4);
    EXPECT_EQ(m.events.back().label, "README.md");
}

TEST(MindTest, MovesOnlyBetweenDifferentPlaces) {
    Mind m;
    ingest_activity(m, call("Read", "/p/proj/a"), kRoot);
    ingest_activity(m, call("Read", "/p/proj/a"), kRoot);
    EXPECT_TRUE(m.moves.empty());
    // The walk is a, a, b, a: the repeat adds nothing, while a to b and b to a give two moves. The
    // second carries the time of its Edit, 2000.
    ingest_activity(m, call("Read", "/p/proj/b"), kRoot);
    ingest_activity(m, call("Edit", "/p/proj/a", 2000), kRoot);
    ASSERT_EQ(m.moves.size(), 2u);
    EXPECT_EQ(m.moves[1].at, 2000u);
    EXPECT_EQ(m.places[0].writes, 1u);
    EXPECT_TRUE(m.events.back().edits);
}

TEST(MindTest, LabelsAndPlaces) {
    struct Case {
        const char* tool;
        std::optional<std::string> path;
        const char* label;
        bool place;
    };
    // A path that is not below the root keeps its raw text as label and makes no place, and the
    // root itself counts as such. /p/projx shares the letters of /p/proj but not the component.
    // Grep gets a relative label without a place; a file inside .git gets neither, although .git
    // itself gets both.
    const Case cases[] = {
        {"Grep", "/p/proj/src/x.cpp", "src/x.cpp", false},
        {"Read", "/p/proj/.git/config", "/p/proj/.git/config", false},
        {"Read", "/p/proj/.git", ".git", true},
        {"Read", "/p/proj", "/p/proj", false},
        {"Read", "/p/proj/../other/secret", "/p/proj/../other/secret", false},
        {"Read", "/p/projx/file", "/p/projx/file", false},
        {"Read", "/p/proj//sub/./f", "sub/f", true},
    };
    for (const Case& c : cases) {
        Mind m;
        ingest_activity(m, call(c.tool, c.path), kRoot);
        EXPECT_EQ(m.events.back().label, c.label) << c.tool << " " << c.path.value_or("");
        EXPECT_EQ(m.place_index.contains(c.label), c.place) << c.label;
        if (!c.place) {
            EXPECT_FALSE(m.current_place);
        }
    }
}

// Plain paths are compared as text, the others normalized first: both must give the same answers.
TEST(MindTest, LabelsAgainstRootsOfEveryShape) {
    struct Case {
        const char* root;
        const char* path;
        const char* label;
        bool place;
    };
    // What counts is where a path ends up: src/.. resolves to the root and is not below it, while
    // ./src/../b.rs resolves to b.rs. Three dots are an ordinary name, and so is a backslash
    // within one.
    const Case cases[] = {
        {"/p/proj", "/p/proj/src/a.rs", "src/a.rs", true},
        {"/p/proj", "/p/proj/src/", "src", true},
        {"/p/proj", "/p/proj/", "/p/proj/", false},
        {"/p/proj", "/p/pro", "/p/pro", false},
        {"/p/proj", "p/proj/a", "p/proj/a", false},
        {"/p/proj", "/p/proj/a\\b", "a\\b", true},
        {"/p/proj", "/p/proj/./src/../b.rs", "b.rs", true},
        {"/p/proj", "/p/proj/src/..", "/p/proj/src/..", false},
        {"/p/proj", "/p/proj/..", "/p/proj/..", false},
        {"/p/proj", "/p/proj/...", "...", true},
        {"/p/proj", "/p/proj/.hidden/x", ".hidden/x", true},
        {"/p/proj/", "/p/proj/src/a.rs", "src/a.rs", true},
        {"/p/proj/", "/p/proj", "/p/proj", false},
        {"/p//proj", "/p/proj/a", "a", true},
        {"/p/./proj", "/p/proj/a", "a", true},
        {"/p/x/../proj", "/p/proj/a", "a", true},
        {"/", "/etc/hosts", "etc/hosts", true},
        {"/", "/", "/", false},
        {"proj", "proj/a", "a", true},
        {"proj", "/proj/a", "/proj/a", false},
    };
    for (const Case& c : cases) {
        Mind m;
        ingest_activity(m, call("Read", c.path), c.root);
        EXPECT_EQ(m.events.back().label, c.label) << c.root << " " << c.path;
        EXPECT_EQ(m.current_place.has_value(), c.place) << c.root << " " << c.path;
    }
}

// Without a path the label comes from the command. An unknown tool name still makes an event, with
// kind 255.
TEST(MindTest, DetailLabelAndUnknownToolKind) {
    Mind m;
    hive::Trace t = call("WebFetch");
    t.command = "https://example.com/page";
    ingest_activity(m, t, kRoot);
    EXPECT_EQ(m.events.back().label, "https://example.com/page");
    ingest_activity(m, call("Frobnicate"), kRoot);
    EXPECT_EQ(m.events.back().kind, 255);
}

TEST(MindTest, DeepOrLongPathsStayCheap) {
    Mind m;
    std::string deep = "/p/proj";
    for (int i = 0; i < 2000; ++i) deep += "/a";
    ingest_activity(m, call("Read", deep), kRoot);
    // Each level becomes a place. The deepest path has 2000 letters with 1999 slashes between
    // them, hence 3999 characters.
    EXPECT_EQ(m.places.size(), 2000u);
    EXPECT_EQ(m.places.back().path.size(), 3999u);
    Mind n;
    std::string huge = "/p/proj";
    // This path, 600,007 characters long, makes no places at all, but the call must still leave
    // its event.
    for (int i = 0; i < 300000; ++i) huge += "/a";
    ingest_activity(n, call("Read", huge), kRoot);
    EXPECT_TRUE(n.places.empty());
    EXPECT_EQ(n.events.size(), 1u);
}

TEST(MindTest, RecentLabelsAndEventRingBounds) {
    Mind m;
    for (int i = 0; i < 401; ++i) ingest_activity(m, call("Read", "/p/proj/f" + std::to_string(i)), kRoot);
    EXPECT_EQ(m.events.size(), 400u);
    EXPECT_EQ(m.events_total, 401u);
    // Calls are numbered from 1. The 401st pushes out the first, so the ring starts at call 2
    // while events_total counts on past 400.
    EXPECT_EQ(m.events.front().call, 2u);
    const ToolStats& read = m.tools[m.tool_index.at("Read")];
    ASSERT_EQ(read.recent.size(), 16u);
    // The newest label comes first, and 16 are kept: f400 down to f385.
    EXPECT_EQ(read.recent.front(), "f400");
    EXPECT_EQ(read.recent.back(), "f385");
    EXPECT_EQ(read.calls, 401u);
}

// A call without an agent id belongs to the main agent, at index 0. Its time, 1, is the oldest,
// yet when the 33rd subagent arrives it is agent0, last seen at 10, that goes. The main and 32
// subagents remain; agents_made counts the evicted one too, but not the main.
TEST(MindTest, SubagentsEvictLeastRecentAndKeepTheMain) {
    Mind m;
    ingest_activity(m, call("Read", std::nullopt, 1), kRoot);
    for (int i = 0; i < 33; ++i) ingest_activity(m, call("Read", std::nullopt, 10 + i, "agent" + std::to_string(i)), kRoot);
    EXPECT_EQ(m.agents.size(), 33u);
    EXPECT_FALSE(m.agents[0].id);
    EXPECT_EQ(m.agents[1].id, "agent1");
    EXPECT_EQ(m.agents.back().order, 33u);
    EXPECT_EQ(m.agents_made, 33u);
}

TEST(MindTest, AssignAgentMovesOneCall) {
    Mind m;
    hive::Trace bash = call("Bash");
    bash.command = "ls a && ls b && ls c";
    bash.cwd = std::filesystem::path("/p/proj");
    ingest_activity(m, bash, kRoot);
    ASSERT_EQ(m.events.size(), 3u);
    // The command was split at && into three events of one call, number 1. They change agent
    // together, and the count moves once: the main drops from 1 to 0 and sub1 gets 1.
    assign_agent(m, 1, "sub1", "Explore");
    for (const FeedEvent& e : m.events) EXPECT_EQ(e.agent, "sub1");
    ASSERT_EQ(m.agents.size(), 2u);
    EXPECT_EQ(m.agents[0].calls, 0u);
    EXPECT_EQ(m.agents[1].calls, 1u);
    EXPECT_EQ(m.agents[1].agent_kind, "Explore");
    // A call that already has a subagent keeps it, and sub2 is not created. Call 7 does not exist,
    // so sub3 is not created either.
    assign_agent(m, 1, "sub2", std::nullopt);
    for (const FeedEvent& e : m.events) EXPECT_EQ(e.agent, "sub1");
    EXPECT_EQ(m.agents.size(), 2u);
    assign_agent(m, 7, "sub3", std::nullopt);
    EXPECT_EQ(m.agents.size(), 2u);
}

}  // namespace
}  // namespace world
