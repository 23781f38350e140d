// The Game View's queue: what a sync takes from the log, how entries fold, and agent labels.
#include "app/feed/consumer.hpp"

#include <gtest/gtest.h>

#include "hive/tests/support/temp_env.hpp"

namespace feed {
namespace {

// The path is placed under /p, the project root the fixture's feed uses, which is why the tests
// can expect bare targets such as "x.txt" for "/p/x.txt". With no agent given, the call counts as
// the main agent's.
hive::Trace read(const std::string& path, std::uint64_t at = 1000, std::optional<std::string> agent = std::nullopt) {
    hive::Trace t;
    t.at = at;
    t.tool = "Read";
    t.path = std::filesystem::path("/p/" + path);
    t.agent = std::move(agent);
    return t;
}

// The name and the index come from the same number, so two entries share a tool exactly when their
// numbers match: 7 gives "T7" with index 7.
CallEntry entry(std::size_t tool, std::string target) {
    CallEntry e;
    e.tool = "T" + std::to_string(tool);
    e.tool_index = tool;
    e.target = std::move(target);
    return e;
}

struct ConsumerTest : ::testing::Test {
    Feed feed{"/nonexistent/hive", "/p"};
    // Goes straight into the log, so a test decides exactly which calls exist between two syncs.
    void add(const hive::Trace& t) { world::ingest_activity(*feed.log, t, feed.project_root); }
};

TEST_F(ConsumerTest, FirstSyncQueuesNothing) {
    for (int i = 0; i < 450; ++i) add(read("f" + std::to_string(i)));
    FeedConsumer c;
    EXPECT_TRUE(sync_from_feed(c, feed));
    EXPECT_TRUE(c.queue.empty());
    // The total counts calls ever logged, not those still held: it reaches 450 though the log
    // keeps 400. The second sync finds it unchanged and reports no news.
    EXPECT_EQ(c.seen_total, 450u);
    EXPECT_FALSE(sync_from_feed(c, feed));
}

TEST_F(ConsumerTest, LostEventsCountTowardTheFirstEntry) {
    for (int i = 0; i < 400; ++i) add(read("old" + std::to_string(i)));
    FeedConsumer c;
    sync_from_feed(c, feed);
    // The log keeps 400 events, so f0 to f49 are gone by the next sync and f50 is the oldest left.
    for (int i = 0; i < 450; ++i) add(read("f" + std::to_string(i)));
    EXPECT_TRUE(sync_from_feed(c, feed));
    // All one tool: from 17 entries on they fold, so count the calls instead of the entries.
    ASSERT_FALSE(c.queue.empty());
    std::uint64_t calls = 0;
    for (const CallEntry& e : c.queue) calls += e.count;
    EXPECT_EQ(calls, 450u);
    EXPECT_EQ(c.queue.front().target, "f50");
    // 50 lost calls plus f50 itself. The other 399 calls fold into later entries, which brings the
    // sum to 450.
    EXPECT_EQ(c.queue.front().count, 51u);
}

TEST_F(ConsumerTest, FirstEntryOfABurstIsPushedLostPlusOne) {
    FeedConsumer c;
    sync_from_feed(c, feed);
    for (int i = 0; i < 450; ++i) add(read("same"));
    sync_from_feed(c, feed);
    ASSERT_EQ(c.queue.size(), 1u);
    // The first surviving event enters with 51, and the 399 after it have the same tool and
    // target, so they add one each to that entry.
    EXPECT_EQ(c.queue.front().count, 450u);
}

TEST(PushCallEntry, Folding) {
    FeedConsumer c;
    for (int i = 0; i < 3; ++i) push_call_entry(c, entry(1, "a"));
    ASSERT_EQ(c.queue.size(), 1u);
    EXPECT_EQ(c.queue[0].count, 3u);

    // Past 16 entries a call joins a recent entry of its tool, among the last 8.
    FeedConsumer d;
    // Seventeen different tools, so nothing folds and the queue is just past the 16-entry limit.
    for (std::size_t i = 0; i < 17; ++i) push_call_entry(d, entry(100 + i, "x"));
    push_call_entry(d, entry(7, "t0"));
    push_call_entry(d, entry(200, "y"));
    push_call_entry(d, entry(7, "t1"));
    push_call_entry(d, entry(7, "t2"));
    ASSERT_EQ(d.queue.size(), 19u);
    // t0 opened the entry at index 17, and t1 and t2 joined it across the "y" entry: three calls,
    // two changes of target, and the newest target shown.
    EXPECT_EQ(d.queue[17].count, 3u);
    EXPECT_EQ(d.queue[17].retargets, 2u);
    EXPECT_EQ(d.queue[17].target, "t2");
    // Too far back while 64 or fewer: appended.
    push_call_entry(d, entry(100, "x2"));
    // Tool 100 sits at index 0, while the last 8 of 19 entries are indexes 11 to 18.
    EXPECT_EQ(d.queue.size(), 20u);
    // From 65 entries on any entry of the tool takes it.
    while (d.queue.size() < 65) push_call_entry(d, entry(1000 + d.queue.size(), "z"));
    push_call_entry(d, entry(101, "w"));
    EXPECT_EQ(d.queue.size(), 65u);
    // Tool 101 is at index 1, far outside the last 8, yet it takes the call because the queue
    // holds 65 entries.
    EXPECT_EQ(d.queue[1].count, 2u);

    // Token entries merge.
    CallEntry tokens;
    tokens.tokens = true;
    tokens.output = 5;
    push_call_entry(d, tokens);
    // The output of 5 is still set, so the second push brings 5 more output along with 2 thinking.
    tokens.thinking = 2;
    push_call_entry(d, tokens);
    EXPECT_EQ(d.queue.back().output, 10u);
    EXPECT_EQ(d.queue.back().thinking, 2u);
}

TEST_F(ConsumerTest, AgentLabels) {
    add(read("a", 1000, "agent-with-long-id"));
    // The call just added registered the agent, so the back of the list is the one to name. Its
    // kind then replaces the id as label text.
    feed.log->agents.back().agent_kind = "Explore";
    EXPECT_EQ(agent_label(*feed.log, std::nullopt), (AgentLabel{"main", 0}));
    EXPECT_EQ(agent_label(*feed.log, "abc"), (AgentLabel{"abc", 12}));
    EXPECT_EQ(agent_label(*feed.log, ""), (AgentLabel{"", 6}));
    EXPECT_EQ(agent_label(*feed.log, "abcdefghijkl").text, "abcdefg");
    EXPECT_EQ(agent_label(*feed.log, "agent-with-long-id"), (AgentLabel{"Explore", 1}));
    // The cut at seven counts characters, not bytes: seven of these take 14 bytes. The next check
    // has an invalid byte become U+FFFD.
    EXPECT_EQ(agent_label_text(std::string("ééééééééé"), std::nullopt), "ééééééé");
    EXPECT_EQ(agent_label_text(std::string("ab\xff"), std::nullopt), "ab\xEF\xBF\xBD");
}

TEST_F(ConsumerTest, EventsBecomeLabelledEntries) {
    FeedConsumer c;
    sync_from_feed(c, feed);
    add(read("x.txt", 1000, "s1"));
    sync_from_feed(c, feed);
    ASSERT_EQ(c.queue.size(), 1u);
    EXPECT_EQ(c.queue[0].tool, "Read");
    EXPECT_EQ(c.queue[0].target, "x.txt");
    EXPECT_EQ(c.queue[0].label, (AgentLabel{"s1", 1}));
    world::FeedEvent unknown;
    unknown.tool = "Nope";
    // A tool name alone is not enough for an entry; the result is empty for this hand-built event.
    EXPECT_FALSE(to_call_entry(*feed.log, unknown));
}

// A sync folds the events in place; the queue must be the one their entries pushed one by one give.
TEST_F(ConsumerTest, SyncFoldsLikePushingEachEntry) {
    const char* tools[] = {"Read", "Edit", "Grep", "Glob", "Write", "Frobnicate", "Read"};
    const std::optional<std::string> agents[] = {std::nullopt, "s1", "s2"};
    FeedConsumer c;
    sync_from_feed(c, feed);
    // Copied after the first sync, so both consumers start from the same total and an empty queue.
    FeedConsumer expected = c;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; ++i) {
            hive::Trace t = read("f" + std::to_string(i % 23), 1000 + i, agents[(i / 5) % 3]);
            // Works out to (i / 3) % 7, so a tool runs for three calls, or six where the two
            // "Read" slots meet. Agents change every five calls, which splits some of those runs
            // between agents.
            t.tool = tools[(i * 7 + i / 3) % 7];
            add(t);
        }
        const std::uint64_t before = expected.seen_total;
        sync_from_feed(c, feed);
        // The reference: each new event's entry pushed in turn (none was lost: 300 < 400 held).
        const auto& events = feed.log->events;
        const std::uint64_t fresh = feed.log->events_total - before;
        // Both values are unsigned, so a larger fresh count would wrap the start index below.
        ASSERT_LE(fresh, events.size());
        for (std::size_t i = events.size() - fresh; i < events.size(); ++i) {
            auto e = to_call_entry(*feed.log, events[i]);
            ASSERT_TRUE(e);
            push_call_entry(expected, *e);
        }
        // Pushing entries by hand bypasses the sync, so the total is moved here; the next round
        // reads it to find its new events.
        expected.seen_total = feed.log->events_total;
        ASSERT_EQ(c.queue.size(), expected.queue.size()) << "round " << round;
        for (std::size_t i = 0; i < c.queue.size(); ++i) {
            const CallEntry& a = c.queue[i];
            const CallEntry& b = expected.queue[i];
            EXPECT_EQ(a.tool, b.tool) << i;
            EXPECT_EQ(a.target, b.target) << i;
            EXPECT_EQ(a.label, b.label) << i;
            EXPECT_EQ(a.tool_index, b.tool_index) << i;
            EXPECT_EQ(a.writes, b.writes) << i;
            EXPECT_EQ(a.kind, b.kind) << i;
            EXPECT_EQ(a.count, b.count) << i;
            EXPECT_EQ(a.retargets, b.retargets) << i;
        }
    }
}

}  // namespace
}  // namespace feed
