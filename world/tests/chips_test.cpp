// The chips table's rules without a window: gains, banking, the idle rule and the shown numbers.
#include "world/games/chips.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace world::games {
namespace {

constexpr Nanos kSecond = 1'000'000'000;

// Leaves `writes` at its default; the gains table sets that flag for each case itself.
ChipsEvent call(std::string_view tool, std::uint8_t kind, std::uint32_t count = 1) {
    ChipsEvent e;
    e.tool = tool;
    e.kind = kind;
    e.count = count;
    return e;
}

ChipsEvent tokens(std::uint64_t thinking, std::uint64_t output) {
    ChipsEvent e;
    e.tokens = true;
    e.thinking = thinking;
    e.output = output;
    return e;
}

// Pins chips and MULT for a single call. Chips are a rate per kind times the count, with a count
// of 0 taken as 1, and the write flag lifts the rate to 25 whatever the kind.
TEST(ChipsRules, GainsOfOneCall) {
    struct Case {
        const char* what;
        std::optional<std::string> last;
        ChipsEvent event;
        bool writes;
        std::uint32_t chips, mult;
    };
    // The 6 expected for this one adds up from the other rows: 2 for the name, 1 for following
    // another Task, 1 for a count above one, which leaves 2 for the queue of 10. The chips are 3 ×
    // 30.
    ChipsEvent task = call("Task", 4, 3);
    task.backlog = 10;
    ChipsEvent retarget = call("Grep", 3);
    retarget.retargets = 2;
    ChipsEvent queued = call("Bash", 1);
    queued.backlog = 100;
    const std::vector<Case> cases = {
        {"a write by flag, twice", std::nullopt, call("Edit", 0, 2), true, 50, 1},
        {"Read by name", std::nullopt, call("Read", 255, 1), false, 10, 0},
        {"Read by name, three calls", std::nullopt, call("Read", 255, 3), false, 30, 1},
        {"free text", std::nullopt, call("Frobnicate", 255), false, 12, 0},
        {"a count of 0 counts once", std::nullopt, call("Glob", 3, 0), false, 10, 0},
        {"seek", std::nullopt, call("Grep", 3), false, 10, 0},
        {"summon", std::nullopt, call("Spawn", 4), false, 30, 0},
        {"far", std::nullopt, call("WebFetch", 5), false, 20, 0},
        {"forge", std::nullopt, call("Make", 0), false, 15, 0},
        {"chant", std::nullopt, call("Say", 6), false, 15, 0},
        {"Task after Task, queue 10", std::string("Task"), task, false, 90, 6},
        {"Agent alone", std::nullopt, call("Agent", 4), false, 30, 2},
        {"the name matches exactly", std::string("task"), call("Task", 4), false, 30, 2},
        {"retargets", std::nullopt, retarget, false, 10, 1},
        {"the queue adds at most 4", std::nullopt, queued, false, 15, 4},
    };
    for (const Case& c : cases) {
        // The table is const, so the flag goes on a copy.
        ChipsEvent e = c.event;
        e.writes = c.writes;
        const ChipsGain g = call_gain(c.last, e);
        EXPECT_EQ(g.chips, c.chips) << c.what;
        EXPECT_EQ(g.mult, c.mult) << c.what;
    }
}

TEST(ChipsRules, TokenReportsAndSaturation) {
    // One chip per 50 tokens, thinking and output together, with a floor of one: 40 tokens would
    // give 0 but count 1, and 6000 give 120.
    EXPECT_EQ(output_chips(30, 10), 1u);
    EXPECT_EQ(output_chips(5000, 1000), 120u);
    EXPECT_EQ(output_chips(0, 0), 1u);
    // The sum passes 2^64 and the quotient 2^32: both stop at the top.
    constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
    constexpr auto max32 = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(output_chips(max64, max64), max32);
    // The largest sum whose quotient still fits, so the limit is reached here by division and not
    // by clamping.
    EXPECT_EQ(output_chips(0, 50ull * max32 + 49), max32);
    // A folded call's count has no bound: 30 × 200 million would wrap a 32-bit counter.
    ChipsHand hand;
    ChipsEvent big = call("Spawn", 4, 200'000'000);
    score_event(hand, big, 0, {});
    EXPECT_EQ(hand.chips, max32);
    // The first call saturates a product; this one adds to a counter already at the top.
    score_event(hand, big, 0, {});
    EXPECT_EQ(hand.chips, max32);
    hand.mult = max32 - 1;
    ChipsEvent task = call("Task", 4, 2);
    // Task with a count of 2 adds 3 to the MULT, two more than the room left.
    score_event(hand, task, 0, {});
    EXPECT_EQ(hand.mult, max32);
    // The hand's own product, (2^32 - 1) squared, still fits in 64 bits; it is the addition to the
    // score that passes the top.
    hand.score = max64 - 5;
    ASSERT_TRUE(bank_hand(hand, 0, {}));
    EXPECT_EQ(hand.score, max64);
}

// Every field a bank touches starts at a value other than its reset value, so a forgotten reset
// shows.
TEST(ChipsRules, BankHand) {
    std::vector<std::uint64_t> cues;
    const CueSink sink = [&](std::uint64_t c) { cues.push_back(c); };
    ChipsHand hand;
    hand.chips = 40;
    hand.mult = 3;
    hand.hand_calls = 2;
    hand.score = 1000;
    hand.hands = 4;
    hand.last_tool = "Read";
    hand.last_play = LastPlay{"src/a.cpp", 7, 10, 0, 1, 0, 5, 2};
    hand.idle_since = 3;
    hand.bank_burst_done = true;
    ASSERT_TRUE(bank_hand(hand, 9 * kSecond, sink));
    // 1000 + 40 × 3. The banked figures below keep the finished hand's numbers after the live ones
    // are cleared.
    EXPECT_EQ(hand.score, 1120u);
    EXPECT_EQ(hand.hands, 5u);
    EXPECT_EQ(hand.banked, 120u);
    EXPECT_EQ(hand.banked_chips, 40u);
    EXPECT_EQ(hand.banked_mult, 3u);
    EXPECT_EQ(hand.banked_at, 9 * kSecond);
    EXPECT_EQ(hand.chips, 0u);
    // The MULT rests at 1 and not 0, since the chips are multiplied by it.
    EXPECT_EQ(hand.mult, 1u);
    EXPECT_EQ(hand.hand_calls, 0u);
    EXPECT_FALSE(hand.last_tool);
    EXPECT_FALSE(hand.last_play);
    EXPECT_FALSE(hand.idle_since);
    EXPECT_FALSE(hand.bank_burst_done);
    EXPECT_EQ(cues, std::vector<std::uint64_t>{kChipsBankCue});

    // An empty hand is never banked: no hand counted, no popup, no cue.
    const ChipsHand before = hand;
    EXPECT_FALSE(bank_hand(hand, 20 * kSecond, sink));
    EXPECT_EQ(hand.hands, before.hands);
    EXPECT_EQ(hand.banked_at, before.banked_at);
    EXPECT_EQ(cues.size(), 1u);
}

TEST(ChipsRules, TheNinthEventBanksTheEightFirst) {
    std::vector<std::uint64_t> cues;
    const CueSink sink = [&](std::uint64_t c) { cues.push_back(c); };
    ChipsHand hand;
    for (int i = 0; i < 8; ++i) score_event(hand, call("Grep", 3), i * kSecond, sink);
    // 8 × 10 chips; MULT 1 + 7 repeats.
    EXPECT_EQ(hand.hand_calls, 8u);
    EXPECT_EQ(hand.chips, 80u);
    EXPECT_EQ(hand.mult, 8u);
    EXPECT_TRUE(cues.empty());
    // Arrives at a full hand: score_event banks first, then scores the report into the new hand,
    // where 200 tokens make 4 chips.
    score_event(hand, tokens(100, 100), 8 * kSecond, sink);
    // 80 chips × MULT 8, without the ninth event's chips.
    EXPECT_EQ(hand.score, 640u);
    EXPECT_EQ(hand.hands, 1u);
    EXPECT_EQ(hand.banked_at, 8 * kSecond);
    EXPECT_EQ(hand.hand_calls, 1u);
    EXPECT_EQ(hand.chips, 4u);
    EXPECT_EQ(hand.mult, 1u);
    EXPECT_FALSE(hand.mult_at == 8 * kSecond);  // a token report raises no MULT
    EXPECT_EQ(cues, std::vector<std::uint64_t>{kChipsBankCue});
}

// idle_bank is called once a frame. The first idle frame records the time and a later one banks,
// so the order and times of these calls are the test.
TEST(ChipsRules, IdleBankWaitsFromTheFirstIdleFrame) {
    std::vector<std::uint64_t> cues;
    const CueSink sink = [&](std::uint64_t c) { cues.push_back(c); };
    ChipsHand hand;
    for (int i = 0; i < 3; ++i) score_event(hand, call("Read", 3), 0, sink);
    // Not idle: something queued, or the call still playing.
    EXPECT_FALSE(idle_bank(hand, 1, 1.0f, kSecond, sink));
    EXPECT_FALSE(idle_bank(hand, 0, 0.5f, kSecond, sink));
    EXPECT_FALSE(hand.idle_since);
    EXPECT_FALSE(idle_bank(hand, 0, 1.0f, 10 * kSecond, sink));
    EXPECT_EQ(hand.idle_since, 10 * kSecond);
    // 440 ms are not enough, while the 450 ms reached further down are.
    EXPECT_FALSE(idle_bank(hand, 0, 1.0f, 10 * kSecond + 440'000'000, sink));
    // A new event restarts the wait.
    score_event(hand, call("Read", 3), 10 * kSecond + 440'000'000, sink);
    EXPECT_FALSE(hand.idle_since);
    EXPECT_FALSE(idle_bank(hand, 0, 1.0f, 10 * kSecond + 500'000'000, sink));
    // 440 ms after the restarted wait began at 500 ms, not 940 ms after the first one.
    EXPECT_FALSE(idle_bank(hand, 0, 1.0f, 10 * kSecond + 940'000'000, sink));
    EXPECT_TRUE(idle_bank(hand, 0, 1.0f, 10 * kSecond + 950'000'000, sink));
    EXPECT_EQ(hand.hands, 1u);
    EXPECT_EQ(hand.score, 40u * 4u);  // 4 Reads, MULT 1 + 3 repeats
    EXPECT_EQ(cues, std::vector<std::uint64_t>{kChipsBankCue});
    // An empty hand is never idle.
    EXPECT_FALSE(idle_bank(hand, 0, 1.0f, 20 * kSecond, sink));
    EXPECT_FALSE(hand.idle_since);
    // A NaN progress is not a finished call.
    score_event(hand, call("Read", 3), 21 * kSecond, sink);
    // Ordered comparisons with NaN are false, so the check has to ask whether the progress reached
    // its end, not whether it is still below it.
    EXPECT_FALSE(idle_bank(hand, 0, std::numeric_limits<float>::quiet_NaN(), 21 * kSecond, sink));
    EXPECT_FALSE(hand.idle_since);
}

TEST(ChipsRules, ShownNumbersEaseAndHoldAfterABank) {
    ChipsHand hand;
    EXPECT_FALSE(ease_shown(hand, 0.016f, 0));
    EXPECT_FALSE(hand_recent(hand, 0));
    score_event(hand, call("Edit", 0, 3), 0, {});  // 3 × 15 chips (a forge without the flag), MULT + 1
    EXPECT_TRUE(hand_recent(hand, kSecond / 2));
    EXPECT_FALSE(hand_recent(hand, kSecond));
    EXPECT_TRUE(ease_shown(hand, 0.016f, 0));
    EXPECT_GT(hand.shown_chips, 0.0f);
    EXPECT_LT(hand.shown_chips, 45.0f);
    for (int i = 0; i < 200; ++i) ease_shown(hand, 0.016f, 0);
    // Exact equality holds because the easing snaps to its target once close; without that it
    // would approach 45 without resting there.
    EXPECT_EQ(hand.shown_chips, 45.0f);
    EXPECT_EQ(hand.shown_mult, 2.0f);
    ASSERT_TRUE(bank_hand(hand, kSecond, {}));
    // The new total waits 0.35 s, then counts up.
    Nanos t = kSecond;
    while (t < kSecond + 340'000'000) {
        ease_shown(hand, 0.016f, t);
        EXPECT_EQ(hand.shown_score, 0.0) << t;
        t += 16'000'000;
    }
    t = kSecond + 360'000'000;
    EXPECT_TRUE(ease_shown(hand, 0.016f, t));
    EXPECT_GT(hand.shown_score, 0.0);
    // The bank was worth 45 × 2 = 90, so the count is under way but not done.
    EXPECT_LT(hand.shown_score, 90.0);
    // The bank's popup ends after 1.8 s, snapping the score within 0.5.
    for (; t < kSecond + 2 * kSecond; t += 16'000'000) ease_shown(hand, 0.016f, t);
    EXPECT_EQ(hand.shown_score, 90.0);
    EXPECT_FALSE(hand.banked_at);
    // The shown hand has followed the bank's reset to no chips and MULT 1.
    EXPECT_EQ(hand.shown_chips, 0.0f);
    EXPECT_EQ(hand.shown_mult, 1.0f);
}

// Full amplitude at the start, nothing before it or once it has run out, and under 3 % of the
// amplitude left at 0.5.
TEST(ChipsRules, Wobble) {
    EXPECT_FLOAT_EQ(wobble(0.22f, 0), 0.22f);
    EXPECT_EQ(wobble(0.22f, 0.9f), 0.0f);
    EXPECT_EQ(wobble(0.22f, -0.1f), 0.0f);
    EXPECT_LT(std::abs(wobble(0.308f, 0.5f)), 0.308f * 0.03f);
}

}  // namespace
}  // namespace world::games
