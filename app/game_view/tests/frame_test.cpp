// The pure steps of the frame loop: how long an event stays current, the hit cue it sends and the
// agents counted as active.
#include "app/game_kit/frame.hpp"
#include "app/game_view/games.hpp"

#include <gtest/gtest.h>

namespace game_view {
namespace {

// `key` becomes `tool_index`, which event_dwell compares with the last key played to tell a repeat
// from a new tool. The count and the agent slot keep their defaults, which the cue checks below
// rely on.
feed::CallEntry call(std::string tool, std::size_t key, std::uint8_t kind = 0) {
    feed::CallEntry e;
    e.tool = std::move(tool);
    e.tool_index = key;
    e.kind = kind;
    return e;
}

feed::CallEntry tokens() {
    feed::CallEntry e;
    e.tokens = true;
    e.output = 40;
    return e;
}

TEST(EventDwell, ShrinksWithTheQueueDownToItsFloors) {
    struct Case {
        const char* what;
        feed::CallEntry entry;
        std::size_t waiting;
        std::optional<std::uint64_t> last_key;
        double want;
    };
    const Case cases[] = {
        {"tokens, nothing waiting", tokens(), 0, std::nullopt, 0.30},
        {"tokens, a long queue", tokens(), 100, 3, 0.14},
        {"the same tool again", call("Read", 3), 0, 3, 0.55},
        {"the same tool, 10 waiting", call("Read", 3), 10, 3, 0.55 / 3.2},
        {"the same tool, floor", call("Read", 3), 40, 3, 0.14},
        {"a new tool, nothing waiting", call("Edit", 4), 0, 3, 0.9},
        {"a new tool, 8 waiting", call("Edit", 4), 8, 3, 0.9 / 2.76},
        {"a new tool, 10 waiting", call("Edit", 4), 10, 3, 0.28125},
        {"a new tool, floor past 8 waiting", call("Edit", 4), 30, 3, 0.182},
        {"no tool played yet", call("Read", 3), 0, std::nullopt, 0.9},
    };
    for (const Case& c : cases) EXPECT_NEAR(event_dwell(c.entry, c.waiting, c.last_key), c.want, 1e-9) << c.what;
}

// A known name wins over the kind: "Read" with kind 3 is class 0, while "Other" with kind 3 is
// class 13. Names are case-sensitive, and the prefix needs both underscores, so "mcp_x" falls back
// to its kind.
TEST(HitCue, ClassByNameThenByKind) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint8_t cls;
    };
    const Case cases[] = {
        {"Read", 0, 0},       {"Read", 3, 0},         {"Edit", 255, 1},     {"MultiEdit", 0, 1},   {"NotebookEdit", 0, 1},
        {"Write", 0, 2},      {"Bash", 0, 3},         {"Grep", 0, 4},       {"Glob", 0, 5},        {"LS", 0, 5},
        {"Task", 0, 6},       {"Agent", 0, 6},        {"WebFetch", 0, 7},   {"WebSearch", 0, 8},   {"TodoWrite", 0, 9},
        {"mcp__x", 0, 15},    {"mcp__", 3, 15},       {"mcp_x", 3, 13},     {"read", 255, 16},     {"Other", 0, 10},
        {"Other", 1, 11},     {"Other", 2, 12},       {"Other", 3, 13},     {"Other", 4, 6},       {"Other", 5, 7},
        {"Other", 6, 14},     {"Other", 255, 16},     {"mcp_", 6, 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool_class(c.name, c.kind), c.cls) << c.name << " kind " << int(c.kind);
        const std::uint64_t cue = hit_cue(call(c.name, 0, c.kind));
        // The class sits from bit 16, the agent slot from bit 8 and the call count from bit 32.
        // Here the slot is 0 and the count 1, both defaults of the entry.
        EXPECT_EQ(cue, std::uint64_t{c.cls} << 16 | std::uint64_t{1} << 32) << c.name;
    }
}

TEST(HitCue, SlotIsCappedAndFoldedCallsRideInTheHighHalf) {
    feed::CallEntry e = call("Bash", 0);
    // 300 doesn't fit the slot's eight bits. It has to be capped at 255: plain truncation would
    // give 44, another agent's slot, and an unmasked shift would reach into the class bits.
    e.label.slot = 300;
    e.count = 2;
    EXPECT_EQ(hit_cue(e), std::uint64_t{3} << 16 | std::uint64_t{255} << 8 | std::uint64_t{2} << 32);
    e.label.slot = 7;
    // The largest 32-bit count fills the high half exactly, without disturbing the class or slot
    // below it.
    e.count = 0xFFFFFFFFu;
    EXPECT_EQ(hit_cue(e), std::uint64_t{3} << 16 | std::uint64_t{7} << 8 | std::uint64_t{0xFFFFFFFFu} << 32);
    EXPECT_EQ(hit_cue(tokens()), kTokensCue);
}

TEST(ActiveAgents, AMinuteInclusiveAndTheFutureCounts) {
    world::Mind log;
    // Larger than the one-minute window, so a `last_at` of 0 is simply an old time and isn't
    // counted.
    const std::uint64_t now = 10'000'000;
    for (std::uint64_t at : {now - 60'000, now - 60'001, now + 5'000, now, std::uint64_t{0}})
        log.agents.push_back(world::AgentRecord{.last_at = at});
    // The three are the agent seen exactly 60'000 ms ago, the one stamped 5 s ahead and the one
    // seen now; one more millisecond of age drops an agent.
    EXPECT_EQ(active_agents(log, now), 3u);
    EXPECT_EQ(active_agents(world::Mind{}, now), 0u);
}

// Compares addresses, so each mode must return the very object its named member owns, not merely a
// game of the same type.
TEST(Games, TheTableFollowsGameModeWhateverTheStorageOrder) {
    Games g;
    EXPECT_EQ(&g.by_mode(shell::GameMode::Westworld), g.westworld.get());
    EXPECT_EQ(&g.by_mode(shell::GameMode::Factory), g.factory.get());
    EXPECT_EQ(&g.by_mode(shell::GameMode::Chips), g.chips.get());
    EXPECT_EQ(&g.by_mode(shell::GameMode::Rhythm), g.rhythm.get());
    EXPECT_EQ(&g.by_mode(shell::GameMode::Loom), g.loom.get());
    // An out-of-range mode wraps instead of indexing past the table: 7 % 5 = 2, the position of
    // Chips.
    EXPECT_EQ(&g.by_mode(static_cast<shell::GameMode>(7)), g.chips.get());  // modulo 5
}

TEST(GamesCellDeathTest, OverlappingBorrowsStop) {
    GamesCell cell;
    {
        // The borrow lasts as long as the returned guard, so it needs a name; the inner braces end
        // it before the check that the cell is free again.
        auto a = cell.borrow_mut();
        EXPECT_TRUE(cell.borrowed());
    }
    EXPECT_FALSE(cell.borrowed());
    // The statement runs in a child process, so its abort doesn't end the test run. The second
    // borrow overlaps the first, still held by `a`, and the message on stderr must match the text
    // given.
    EXPECT_DEATH(
        {
            auto a = cell.borrow_mut();
            auto b = cell.borrow_mut();
        },
        "games borrowed");
}

}  // namespace
}  // namespace game_view
