/*
 * Checks the per-transcript session state and the time parser. A session remembers seen ids and
 * collects events from agent traces, and both stores have a size limit that the tests fill up to
 * directly. The time functions keep no state and give no value for text they cannot read.
 */
#include <gtest/gtest.h>

#include "hive/session.hpp"

using namespace hive;

TEST(Session, MarkSeen) {
    Session s = open_session("/t.jsonl");
    // An empty id is not reported as new, even the first time, and is not stored.
    EXPECT_FALSE(mark_seen(s, ""));
    EXPECT_FALSE(mark_seen(s, ""));
    EXPECT_TRUE(mark_seen(s, "a"));
    EXPECT_FALSE(mark_seen(s, "a"));
    EXPECT_EQ(s.seen.size(), 1u);
}

TEST(Session, MarkSeenForgetsAboveTheLimit) {
    for (const char* id : {"new", "old", ""}) {
        Session s = open_session("/t.jsonl");
        for (int i = 0; i < 65535; ++i) s.seen.insert("id" + std::to_string(i));
        s.seen.insert("old");
        ASSERT_EQ(s.seen.size(), 65536u);
        // The set is full at 65536 entries, and it is emptied before the id is looked up. So "old"
        // counts as new again and is the one entry left, while the empty id still returns false
        // and leaves nothing.
        bool fresh = mark_seen(s, id);
        if (*id) {
            EXPECT_TRUE(fresh) << id;
            EXPECT_EQ(s.seen.size(), 1u);
        } else {
            EXPECT_FALSE(fresh);
            EXPECT_TRUE(s.seen.empty());
        }
    }
}

TEST(Session, AddEvent) {
    Trace t;
    t.tool = "Read";
    t.at = 7;
    Session main = open_session("/main.jsonl");
    // This session was opened without an agent id, so the event is dropped.
    add_event(main, t, "claude");
    EXPECT_TRUE(main.events.empty());

    Session sub = open_session("/agent-x.jsonl", "x", "Explore");
    add_event(sub, t, "claude");
    Trace own = t;
    // A kind on the trace itself wins over the session's "Explore", which fills in when the trace
    // has none.
    own.agent_kind = "Plan";
    add_event(sub, own, "codex");
    ASSERT_EQ(sub.events.size(), 2u);
    EXPECT_EQ(sub.events[0].cli, "claude");
    EXPECT_EQ(sub.events[0].agent, "x");
    EXPECT_EQ(sub.events[0].agent_kind, "Explore");
    EXPECT_EQ(sub.events[0].at, 7u);
    EXPECT_EQ(sub.events[1].agent_kind, "Plan");

    // At 4096 events the list is full, and one more does not make it grow.
    sub.events.resize(4096);
    add_event(sub, t, "claude");
    EXPECT_EQ(sub.events.size(), 4096u);
}

TEST(Session, ParseTime) {
    const std::int64_t base = 1735787045;  // 2025-01-02T03:04:05Z
    EXPECT_EQ(parse_time_secs("2025-01-02T03:04:05Z"), base);
    // The offset is not applied: "+09:00" gives the same seconds as "Z" or no zone at all.
    EXPECT_EQ(parse_time_secs("2025-01-02T03:04:05.5+09:00"), base);
    EXPECT_EQ(parse_time_secs("2025-01-02 03:04:05"), base);
    EXPECT_EQ(parse_time_secs("1970-01-01T00:00:00"), 0);
    EXPECT_EQ(parse_time_secs("2024-02-29T12:00:00"), 1709208000);
    // A field may carry a plus sign, so "+1" reads as month 1, but "0-" below is no number.
    EXPECT_EQ(parse_time_secs("2025-+1-02T03:04:05"), base);
    EXPECT_FALSE(parse_time_secs("2025-01-02T03:04:0"));
    EXPECT_FALSE(parse_time_secs("2025-01-02T03:04:xx"));
    EXPECT_FALSE(parse_time_secs("2025-0--02T03:04:05"));
    EXPECT_FALSE(parse_time_secs("1969-12-31T23:59:59"));
    EXPECT_FALSE(parse_time_secs("2025-01-02T03:04:\xC3\xA9"));   // a field boundary inside a character
    EXPECT_FALSE(parse_time_secs("2025-01-\xC3\xA9T03:04:05"));
    // The fraction is read by decimal place: ".5" is 500 ms, ".05" is 50 ms, and digits after the
    // third are cut, so ".123456" gives 123.
    EXPECT_EQ(parse_time_ms("2025-01-02T03:04:05.5+09:00"), base * 1000 + 500);
    EXPECT_EQ(parse_time_ms("2025-01-02T03:04:05.123456Z"), base * 1000 + 123);
    EXPECT_EQ(parse_time_ms("2025-01-02T03:04:05.05Z"), base * 1000 + 50);
    EXPECT_EQ(parse_time_ms("2025-01-02T03:04:05.Z"), base * 1000);
    EXPECT_EQ(parse_time_ms("2025-01-02T03:04:05Z"), base * 1000);
    EXPECT_FALSE(parse_time_ms("short"));
}
