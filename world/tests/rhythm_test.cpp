// The rhythm game's rules on logs made by the real ingest: lanes, grading by how late a call is
// played, combos and their break, meters, the beat, the call classes and the queue's runs.
#include "world/games/rhythm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace world::games {
namespace {

const std::filesystem::path kRoot = "/p/proj";
// Two clocks run through these tests: the game's own time in nanoseconds, of which this is one
// second, and the wall time in milliseconds, as traces carry it.
constexpr std::uint64_t kSec = 1'000'000'000;
constexpr std::uint64_t kWall = 1'800'000'000'000;

// Returns void because gtest's ASSERT macros leave with a bare return. A failed assertion
// therefore ends this helper, not the test that called it.
void add_call(Mind& m, const std::string& tool, const std::string& file, std::uint64_t at = kWall) {
    hive::Trace t;
    t.at = at;
    t.tool = tool;
    t.path = kRoot / file;
    ASSERT_TRUE(ingest_activity(m, t, kRoot));
}

// Makes n different tools in order, so the tool named Tool3 sits in slot 3.
Mind with_tools(int n) {
    Mind m;
    for (int i = 0; i < n; ++i) add_call(m, "Tool" + std::to_string(i), "f" + std::to_string(i));
    return m;
}

RhythmInput tool_event(std::uint64_t seq, std::string_view tool, std::string_view target, float since = 0) {
    RhythmInput in;
    in.kind = RhythmInput::Kind::Tool;
    in.seq = seq;
    in.tool = tool;
    in.target = target;
    in.since = since;
    in.progress = 0;
    return in;
}

RhythmInput output_event(std::uint64_t seq, std::uint64_t think, std::uint64_t out) {
    RhythmInput in;
    in.kind = RhythmInput::Kind::Output;
    in.seq = seq;
    in.thinking = think;
    in.output = out;
    in.since = 0;
    in.progress = 0;
    return in;
}

// Holds one game with its clock and the cues it has sounded. The sink captures this, so a copied
// or moved Rig would push into the old object's list; keep it where it was made. A step does not
// advance now: tests move it by hand, independently of dt.
struct Rig {
    RhythmRules rules;
    std::vector<std::uint32_t> cues;
    RhythmCueSink sink = [this](std::uint32_t c) { cues.push_back(c); };
    std::uint64_t now = 100 * kSec;
    bool step(const Mind& m, const RhythmInput& in, std::uint64_t now_ms = kWall, float dt = 1.0f / 60) {
        return rhythm_update(rules, dt, m, in, now, now_ms, sink);
    }
};

// The first update takes the log as it stands for its baseline: the 5 tools count as seen, the 900
// tokens as spent, and event 42 as already played. Without that, opening a long log would unlock
// old lanes and sound an old call. Event 43 is the first to be judged.
TEST(RhythmRules, FirstUpdateOnlyNotesWhereTheLogStands) {
    const Mind m = with_tools(5);
    Rig r;
    RhythmInput first = tool_event(42, "Tool4", "f4");
    first.out_total = 900;
    r.step(m, first);
    EXPECT_TRUE(r.rules.started);
    EXPECT_TRUE(r.rules.notes.empty());
    EXPECT_TRUE(r.rules.fresh_slots.empty());
    EXPECT_TRUE(r.cues.empty());
    EXPECT_FALSE(r.rules.judgement);
    EXPECT_EQ(r.rules.seen_tools, 5u);
    EXPECT_EQ(r.rules.token_total, 900u);
    r.now += kSec / 60;
    r.step(m, tool_event(43, "Tool4", "f4"));
    ASSERT_TRUE(r.rules.judgement);
    EXPECT_EQ(r.cues, std::vector<std::uint32_t>{7});
    EXPECT_EQ(r.rules.combo, 1u);
}

TEST(RhythmRules, NewToolsUnlockLanesAtOneInstantAndAgeOut) {
    Mind m = with_tools(3);
    Rig r;
    r.step(m, {});
    add_call(m, "Tool3", "f3");
    add_call(m, "Tool4", "f4");
    r.now += kSec;
    r.step(m, {});
    ASSERT_EQ(r.rules.notes.size(), 2u);
    EXPECT_EQ(r.rules.notes[0].slot, 3u);
    EXPECT_EQ(r.rules.notes[1].slot, 4u);
    // Tools found in the same update share one birth time, so their notes also expire together.
    EXPECT_EQ(r.rules.notes[0].born, r.rules.notes[1].born);
    EXPECT_EQ(r.rules.fresh_slots, (std::vector<std::uint64_t>{3, 4}));
    // Exactly 2.4 s old is gone.
    r.now += 2'399'999'999;
    r.step(m, {});
    EXPECT_EQ(r.rules.notes.size(), 2u);
    r.now += 1;
    r.step(m, {});
    EXPECT_TRUE(r.rules.notes.empty());
    // A log that shrinks unlocks nothing until it passes the count seen.
    const Mind fewer = with_tools(2);
    // The count seen is a high-water mark: with only 2 tools in the log it stays at 5.
    r.step(fewer, {});
    EXPECT_EQ(r.rules.seen_tools, 5u);
}

TEST(RhythmRules, GradeByHowLongBeforeItsPlayTheCallStarted) {
    struct Case {
        const char* what;
        std::uint64_t before_ms;
        std::uint32_t cue;
        Grade grade;
    };
    // Both limits are inclusive: 800 ms is still PERFECT and 2500 ms still GREAT. The cue carries
    // the grade above its low byte, so GOOD, grade 2, gives 2 × 256 + 7 = 0x207.
    const Case cases[] = {
        {"800 ms", 800, 7, Grade::Perfect},
        {"801 ms", 801, 0x107, Grade::Great},
        {"2500 ms", 2500, 0x107, Grade::Great},
        {"2501 ms", 2501, 0x207, Grade::Good},
        {"in the future", 0, 7, Grade::Perfect},
    };
    for (const Case& c : cases) {
        Mind m;
        // Matched by mistake, this call would be 60 s old and grade GOOD. The search has to pass
        // over the later Edit, whose tool and target differ, and stop at the newest Read of a.txt.
        add_call(m, "Read", "a.txt", kWall - 60'000);  // an older call of the same tool and target
        add_call(m, "Read", "a.txt", kWall - c.before_ms);
        add_call(m, "Edit", "b.txt", kWall + 5000);
        Rig r;
        r.step(m, {});
        r.step(m, tool_event(1, "Read", "a.txt"));
        EXPECT_EQ(r.cues, std::vector<std::uint32_t>{c.cue}) << c.what;
        ASSERT_TRUE(r.rules.judgement) << c.what;
        EXPECT_EQ(*r.rules.judgement, c.grade) << c.what;
    }
    // No matching event, and a clock before 1970, grade PERFECT.
    Mind m;
    add_call(m, "Read", "a.txt", kWall - 9000);
    Rig r;
    r.step(m, {});
    // The call in the log is 9 s old and would grade GOOD if tool alone were compared. In the next
    // step the play time is 0, earlier than the call; the age then counts as none instead of
    // wrapping round to a huge unsigned number.
    r.step(m, tool_event(1, "Read", "other.txt"));
    r.step(m, tool_event(2, "Read", "a.txt"), 0);
    EXPECT_EQ(r.cues, (std::vector<std::uint32_t>{7, 7}));
    EXPECT_EQ(judgement_of(Grade::Great).text, "GREAT");
    EXPECT_EQ(judgement_of(Grade::Good).color, 13);
}

TEST(RhythmRules, LatePlayJudgesWithoutACue) {
    Mind m;
    add_call(m, "Read", "a.txt", kWall - 3000);
    Rig r;
    r.step(m, {});
    // A since of 1.2 is too late for the sound but changes nothing else: the 3000 ms still grade
    // GOOD, the combo grows, and the hit is stamped with the current time.
    r.step(m, tool_event(1, "Read", "a.txt", 1.2f));
    EXPECT_TRUE(r.cues.empty());
    EXPECT_EQ(r.rules.judgement, Grade::Good);
    EXPECT_EQ(r.rules.combo, 1u);
    EXPECT_EQ(r.rules.hit_times.size(), 1u);
    EXPECT_EQ(r.rules.last_hit, r.now);
}

TEST(RhythmRules, CombosHoldWithinEightSecondsAndBreakLoudly) {
    Mind m;
    add_call(m, "Read", "a.txt");
    Rig r;
    r.step(m, {});
    std::uint64_t seq = 0;
    for (int i = 0; i < 4; ++i) {
        r.now += 8 * kSec;  // exactly 8 s keeps the combo
        // Each play needs a new seq, as a repeated one is ignored. The wall time makes the call
        // 100 ms old, which keeps the grade PERFECT and the cue a plain 7.
        r.step(m, tool_event(++seq, "Read", "a.txt"), kWall + 100);
    }
    EXPECT_EQ(r.rules.combo, 4u);
    EXPECT_EQ(r.rules.max_combo, 4u);
    r.cues.clear();
    r.now += 8 * kSec + kSec / 10;
    r.step(m, tool_event(++seq, "Read", "a.txt"), kWall + 100);
    // Cue 8, the break of a combo of 4, comes before the cue of the call that caused it. That call
    // opens the next combo, which is why the count is 1 and not 0.
    EXPECT_EQ(r.cues, (std::vector<std::uint32_t>{8, 7}));
    EXPECT_EQ(r.rules.combo, 1u);
    EXPECT_EQ(r.rules.max_combo, 4u);
    // A combo of 3 breaks silently.
    for (int i = 0; i < 2; ++i) {
        r.now += kSec;
        r.step(m, tool_event(++seq, "Read", "a.txt"), kWall + 100);
    }
    r.cues.clear();
    r.now += 9 * kSec;
    r.step(m, tool_event(++seq, "Read", "a.txt"), kWall + 100);
    EXPECT_EQ(r.cues, std::vector<std::uint32_t>{7});
    // The combo saturates.
    r.rules.combo = std::numeric_limits<std::uint32_t>::max();
    r.now += kSec;
    r.step(m, tool_event(++seq, "Read", "a.txt"), kWall + 100);
    EXPECT_EQ(r.rules.combo, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(r.rules.max_combo, std::numeric_limits<std::uint32_t>::max());
}

TEST(RhythmRules, OutputFillsMetersAndCountsInTheBpmOnly) {
    Mind m;
    add_call(m, "Read", "a.txt");
    Rig r;
    r.step(m, {});
    r.step(m, tool_event(1, "Read", "a.txt"));
    const auto combo = r.rules.combo;
    const auto hit = r.rules.last_hit;
    r.now += kSec / 10;
    // With dt at 0 the meters do not decay, so the exact fill shows: 3000 thinking tokens fill
    // half their meter, 3000 output tokens the whole of theirs. The token total takes the output
    // alone.
    r.step(m, output_event(2, 3000, 3000), kWall, 0);
    EXPECT_FLOAT_EQ(r.rules.think_meter, 0.5f);
    EXPECT_FLOAT_EQ(r.rules.out_meter, 1.0f);
    EXPECT_EQ(r.rules.token_total, 3000u);
    EXPECT_EQ(r.rules.combo, combo);
    EXPECT_EQ(r.rules.last_hit, hit);
    EXPECT_EQ(r.rules.judgement, Grade::Perfect);
    EXPECT_EQ(r.rules.hit_times.size(), 2u);
    // The window is 8 s long, so the tool call and the output, 2 hits, make 2 × 60 / 8 = 15.
    EXPECT_EQ(rhythm_bpm(r.rules), 15u);
    EXPECT_EQ(r.cues.size(), 1u);
    // The same event again counts once; the token total saturates.
    r.step(m, output_event(2, 3000, 3000), kWall, 0);
    EXPECT_EQ(r.rules.token_total, 3000u);
    r.step(m, output_event(3, 0, std::numeric_limits<std::uint64_t>::max()), kWall, 0);
    EXPECT_EQ(r.rules.token_total, std::numeric_limits<std::uint64_t>::max());
    // Hits older than 8 s leave the window.
    r.now += 9 * kSec;
    r.step(m, {});
    EXPECT_TRUE(r.rules.hit_times.empty());
    EXPECT_EQ(rhythm_bpm(r.rules), 0u);
    // The shown combo is worked out from the current time, so it falls to 0 without waiting for
    // another call to break it.
    EXPECT_EQ(shown_combo(r.rules, r.now), 0u);
}

// The update's return value tells whether something is still moving. A pulse, a meter above its
// floor or a call in progress each make it true; the default input does not.
TEST(RhythmRules, BeatRunsWhileAnythingPlaysAndRestsAfter) {
    const Mind m = with_tools(1);
    Rig r;
    RhythmInput rest;
    EXPECT_FALSE(r.step(m, rest));
    EXPECT_EQ(r.rules.beat, 0.0f);
    RhythmInput pulsing = rest;
    pulsing.pulse = 1;
    EXPECT_TRUE(r.step(m, pulsing, kWall, 0.5f));
    EXPECT_NEAR(r.rules.beat, 0.51f, 1e-6);  // (0.9 + 0.12) × 0.5
    EXPECT_NEAR(r.rules.clock, 0.5f, 1e-6);
    EXPECT_TRUE(r.step(m, pulsing, kWall, 0.5f));
    EXPECT_NEAR(r.rules.beat, 0.02f, 1e-5);  // wraps into [0, 1)
    r.rules.out_meter = 0.004f;
    EXPECT_TRUE(r.step(m, rest, kWall, 0.05f));  // still above 0.003 after the decay
    EXPECT_FALSE(r.step(m, rest, kWall, 0.5f));
    // A meter that decays below the floor is set to exactly 0, so the game can come to rest.
    EXPECT_EQ(r.rules.out_meter, 0.0f);
    RhythmInput running = rest;
    running.progress = 0.5f;
    EXPECT_TRUE(r.step(m, running));
}

TEST(RhythmRules, CallClassFlagFirstThenNameThenKind) {
    struct Case {
        bool writes;
        const char* tool;
        std::uint8_t kind;
        std::uint8_t cls;
    };
    // The first rows show the precedence: KillShell of kind 4 is class 0 when it writes, else
    // class 2 by its name, while kind 4 under another name is class 3.
    const Case cases[] = {
        {true, "KillShell", 4, 0}, {false, "KillShell", 4, 2}, {false, "BashOutput", 3, 2}, {false, "x", 0, 2},
        {false, "x", 1, 2},        {false, "x", 2, 2},         {false, "x", 3, 1},          {false, "x", 4, 3},
        {false, "x", 5, 1},        {false, "x", 6, 2},         {false, "x", 7, 1},          {false, "x", 255, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(call_class(c.writes, c.tool, c.kind), c.cls) << c.tool << " " << int(c.kind);
}

TEST(RhythmRules, QueueRunsOfTheNewestEvents) {
    Mind m;
    add_call(m, "Read", "old.txt");
    EXPECT_TRUE(queue_runs(m, 0).empty());
    for (int i = 0; i < 20; ++i) add_call(m, "Grep", "same", kWall + static_cast<std::uint64_t>(i));
    auto one = queue_runs(m, 1);
    ASSERT_EQ(one.size(), 1u);
    // Asking for one event still gives a run of 20 calls, because they repeat the same tool and
    // target. Its time is that of the newest call, 19 ms after the first.
    EXPECT_EQ(one[0].calls, 20u);
    EXPECT_EQ(one[0].slot, 1u);
    EXPECT_EQ(one[0].start_ms, kWall + 19);
    // Alternating tools make a run each; at most 7 are handed over, the oldest of them first.
    Mind many;
    for (int i = 0; i < 12; ++i) add_call(many, i % 2 ? "Edit" : "Read", "f" + std::to_string(i), kWall + 10 * i);
    const auto runs = queue_runs(many, 10);
    // The newest 10 of the 12 events are numbers 2 to 11, each a run of its own. Keeping the
    // oldest 7 starts the list at event 2, hence 20 ms; asking for 3 starts it at event 9, hence
    // 90 ms.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs[0].start_ms, kWall + 20);  // the tenth newest event
    EXPECT_EQ(runs[0].slot, 0u);
    EXPECT_EQ(runs[1].slot, 1u);
    EXPECT_EQ(runs[1].cls, 0u);  // Edit writes
    EXPECT_EQ(queue_runs(many, 3).front().start_ms, kWall + 90);
}

// Casting a double that is out of range or NaN to an integer is undefined in C++, so these clamp
// to the target's limits and turn NaN into 0. Values in range are truncated: 12.7 gives 12.
TEST(RhythmRules, SaturatingConversions) {
    EXPECT_EQ(saturate_u64(std::nan("")), 0u);
    EXPECT_EQ(saturate_u64(-5), 0u);
    EXPECT_EQ(saturate_u64(1e300), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturate_u32(4e9 + 1e9), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(saturate_i32(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturate_i32(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturate_i32(12.7), 12);
}

}  // namespace
}  // namespace world::games
