// The loom's rules: the intake of events into picks and cues, the reset, the energy, the weave's
// interlacing and the seed stitch's scatter.
#include "world/games/loom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace world::games {
namespace {

// Exercises the loom's state machine and its pure drawing rules without any rendering. Small
// builders make a Mind log and LoomEvents, weave_event folds these into a LoomWeaving, and the
// tests read back picks, units, energy and cues. A LoomWeaving remembers the events it has handled
// by seq, so a test that wants a new pick must pass a new seq, while repeating one checks that
// nothing is woven twice. The interlacing and scatter tests call functions of their arguments
// alone and recompute the expected values independently.
const std::filesystem::path kRoot = "/p/proj";

// A log with the given tools, each called once on a file under the project.
Mind log_of(std::initializer_list<const char*> tools) {
    Mind m;
    for (const char* t : tools) {
        hive::Trace tr;
        tr.at = 1000;
        tr.tool = t;
        // The file is named after the tool, so log_of({"Edit"}) creates the place src/Edit.cpp,
        // which the knot test looks up.
        tr.path = kRoot / "src" / (std::string(t) + ".cpp");
        ingest_activity(m, tr, kRoot);
    }
    return m;
}

// The default since and progress of 0.1 put the event inside the start cue's one-second window and
// short of completion at 0.8.
LoomEvent call(std::uint64_t seq, std::string_view tool, std::uint32_t calls = 1, bool flag = false, std::uint64_t slot = 0) {
    LoomEvent e;
    e.seq = seq;
    e.tool = tool;
    e.calls = calls;
    e.flag = flag;
    e.tool_slot = slot;
    e.since = 0.1f;
    e.progress = 0.1f;
    return e;
}

LoomEvent tokens(std::uint64_t seq, std::uint64_t thinking, std::uint64_t output = 0) {
    LoomEvent e;
    e.seq = seq;
    e.tokens = true;
    e.thinking = thinking;
    e.output = output;
    e.since = 0.1f;
    e.progress = 0.1f;
    return e;
}

struct Cues {
    std::vector<std::uint64_t> got;
    std::function<void(std::uint64_t)> fn() {
        // The returned function captures this, so the Cues object must outlive it and must not be
        // moved while it is in use.
        return [this](std::uint64_t c) { got.push_back(c); };
    }
};

TEST(LoomWeave, ToolPicksByNameFlagAndCount) {
    struct Case {
        const char* tool;
        std::uint32_t calls;
        bool flag;
        PickClass cls;
        std::uint32_t units;
        float thickness;
    } cases[] = {
        {"Read", 3, false, PickClass::Light, 3, 7.8f},     {"read", 1, false, PickClass::Plain, 1, 3.8f},
        {"Read", 1, true, PickClass::Flagged, 1, 5.4f},    {"Read", 2, true, PickClass::Flagged, 2, 10.8f},
        {"Bash", 0, false, PickClass::Plain, 1, 3.8f},     {"Bash", 9, false, PickClass::Plain, 6, 22.8f},
        {"NotebookRead", 6, false, PickClass::Light, 6, 15.6f}, {"LS", 1, false, PickClass::Light, 1, 2.6f},
    };
    // The table fixes three rules. Thickness is units times 2.6 for Light, 3.8 for Plain and 5.4
    // for Flagged, so three light units give 7.8. Units are clamped to 1 through 6, so 0 calls
    // weave one and 9 weave six, 22.8 thick. The flag wins over the light class, and names are
    // case-sensitive, as lowercase read is Plain.
    const Mind log = log_of({"Read"});
    for (const Case& c : cases) {
        LoomWeaving w;
        weave_event(w, call(1, c.tool, c.calls, c.flag), log, {});
        ASSERT_EQ(w.picks.size(), 1u) << c.tool;
        const Pick& p = w.picks[0];
        EXPECT_EQ(p.kind, PickKind::Tool);
        EXPECT_EQ(p.cls, c.cls) << c.tool << " " << c.flag;
        EXPECT_EQ(p.units, c.units) << c.calls;
        EXPECT_FLOAT_EQ(p.thickness, c.thickness) << c.tool;
        EXPECT_EQ(p.start, 0.0f);
        EXPECT_EQ(w.units_woven, c.units);
    }
}

TEST(LoomWeave, PicksAreContiguousAndCountTheirUnits) {
    const Mind log = log_of({"Read", "Edit", "Bash"});
    LoomWeaving w;
    weave_event(w, call(1, "Read", 3), log, {});
    weave_event(w, call(2, "Edit", 2, false, 1), log, {});
    weave_event(w, tokens(3, 10, 5), log, {});
    weave_event(w, call(4, "Bash", 1, false, 2), log, {});
    ASSERT_EQ(w.picks.size(), 4u);
    for (std::size_t i = 1; i < w.picks.size(); ++i)
        EXPECT_FLOAT_EQ(w.picks[i].start, w.picks[i - 1].start + w.picks[i - 1].thickness + 0.8f) << i;
    // unit_index is the number of units woven before the pick: 0, then 3 after Read, 5 after Edit,
    // and 6 because the output pick counts as one unit. Bash brings the total to 7.
    EXPECT_EQ(w.picks[1].unit_index, 3u);
    EXPECT_EQ(w.picks[2].unit_index, 5u);
    EXPECT_EQ(w.picks[2].kind, PickKind::Output);
    EXPECT_FLOAT_EQ(w.picks[2].thickness, 3.4f);
    EXPECT_EQ(w.picks[3].unit_index, 6u);
    EXPECT_EQ(w.units_woven, 7u);
}

TEST(LoomWeave, OutputEventsRaiseEnergyAndWeaveOnlyAfterATool) {
    const Mind none, one = log_of({"Read"});
    LoomWeaving w;
    // The log without tools leaves nothing to weave on, but the energy still rises by 0.5.
    weave_event(w, tokens(1, 300), none, {});
    EXPECT_FLOAT_EQ(w.energy, 0.5f);
    EXPECT_TRUE(w.picks.empty());
    EXPECT_EQ(w.units_woven, 0u);
    weave_event(w, tokens(2, 6000, 40), one, {});
    EXPECT_FLOAT_EQ(w.energy, 1.0f);  // + 0.7, capped
    ASSERT_EQ(w.picks.size(), 1u);
    EXPECT_EQ(w.picks[0].think_tokens, 6000u);
    EXPECT_EQ(w.picks[0].out_tokens, 40u);
    EXPECT_EQ(w.picks[0].tool_count, 1u);
    LoomWeaving v;
    weave_event(v, tokens(1, 6000), one, {});
    EXPECT_FLOAT_EQ(v.energy, 0.7f);
}

TEST(LoomWeave, ToolCountHashAndKnot) {
    const Mind log = log_of({"Read", "Edit", "Bash"});
    LoomWeaving w;
    weave_event(w, call(1, "Grep", 1, false, 4), log, {});
    // tool_count is the larger of the log's tools and slot + 1: here max(3, 4 + 1) = 5, which
    // keeps the slot inside the count.
    EXPECT_EQ(w.picks[0].tool_count, 5u);  // the slot is ahead of the log
    EXPECT_FALSE(w.picks[0].knot);         // no target
    EXPECT_EQ(w.picks[0].hash, pick_hash("Grep", ""));

    // FNV-1a 64 by hand over R, e, a, d, 0xFF, a; and over the name and 0xFF alone.
    const auto fnv = [](std::initializer_list<unsigned char> bytes) {
        // Offset basis and prime of 64-bit FNV-1a; each byte is xored in before the
        // multiplication, whose unsigned overflow wraps as the hash needs.
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
        return h;
    };
    // The 0xFF byte separates name from target, so "Read" with "a" hashes different bytes from a
    // tool called "Reada" with no target. It is mixed in even when the target is empty.
    EXPECT_EQ(pick_hash("Read", "a"), fnv({'R', 'e', 'a', 'd', 0xFF, 'a'}));
    EXPECT_EQ(pick_hash("Read", ""), fnv({'R', 'e', 'a', 'd', 0xFF}));

    LoomEvent e = call(2, "Edit", 1, true, 1);
    e.target = "src/Edit.cpp";
    weave_event(w, e, log, {});
    ASSERT_TRUE(w.picks[1].knot);
    // The knot sits at the x of the target's place in the log, so a target the log doesn't know,
    // as in the last case, gets none.
    EXPECT_FLOAT_EQ(w.picks[1].knot->position, log.places[log.place_index.at("src/Edit.cpp")].x);
    EXPECT_TRUE(w.picks[1].knot->flagged);
    EXPECT_EQ(w.picks[1].tool_count, 3u);
    // A new seq is required, since an event already woven would add no third pick.
    e.seq = 3;
    e.target = "elsewhere/not-a-place";
    weave_event(w, e, log, {});
    EXPECT_FALSE(w.picks[2].knot);
}

TEST(LoomWeave, CuesOncePerEventWithinASecond) {
    const Mind log = log_of({"Read"});
    struct Case {
        float since, progress;
        bool tokens;
        std::vector<std::uint64_t> first, again;
    } cases[] = {
        {0.1f, 0.1f, false, {9}, {}},
        {1.0f, 0.1f, false, {9}, {}},
        {1.01f, 0.1f, false, {}, {}},
        {0.2f, 0.8f, false, {9, 10}, {}},  // a short call: both in one frame
        {1.5f, 0.9f, false, {}, {}},       // judged late: no cue, but judged
        {std::nanf(""), 0.9f, false, {}, {}},
        {0.1f, 0.9f, true, {}, {}},
    };
    // Cue 9 marks the start and cue 10 the completion from progress 0.8 on. Both need since to be
    // at most 1.0, which a NaN fails, and token events give neither.
    for (const Case& c : cases) {
        LoomWeaving w;
        Cues cues;
        LoomEvent e = c.tokens ? tokens(7, 10) : call(7, "Read");
        e.since = c.since;
        e.progress = c.progress;
        weave_event(w, e, log, cues.fn());
        EXPECT_EQ(cues.got, c.first) << c.since << " " << c.progress;
        if (c.progress >= 0.8f) {
            // Reaching 0.8 settles the completion even when no cue sounded, so a late, NaN or
            // token event can't sound one on a following frame.
            EXPECT_EQ(w.cue_event_id, 7u);
        }
        cues.got.clear();
        weave_event(w, e, log, cues.fn());  // the same seq again
        EXPECT_EQ(cues.got, c.again);
        EXPECT_EQ(w.picks.size(), 1u);
    }
    // The completion cue comes on a later frame of the same event.
    LoomWeaving w;
    Cues cues;
    LoomEvent e = call(3, "Read");
    weave_event(w, e, log, cues.fn());
    // Progress now crosses 0.8 under the same seq: the first of these two frames gives cue 10, the
    // second nothing.
    e.progress = 0.85f;
    e.since = 0.6f;
    weave_event(w, e, log, cues.fn());
    weave_event(w, e, log, cues.fn());
    EXPECT_EQ(cues.got, (std::vector<std::uint64_t>{9, 10}));
    weave_event(w, std::nullopt, log, cues.fn());
    EXPECT_EQ(cues.got.size(), 2u);
}

TEST(LoomWeave, ResetDropsTheClothAndKeepsTheRest) {
    const Mind log = log_of({"Read", "Edit"});
    LoomWeaving w;
    // Sets the seen tool count and revision first, so that the later calls have something to
    // compare with.
    reset_cloth(w, 2, log.events_total);
    weave_event(w, call(1, "Read"), log, {});
    weave_event(w, tokens(2, 600), log, {});
    w.started = true;
    w.seen_tools = 2;
    // Unchanged counts keep the cloth. A reset needs either number to fall below the one seen, as
    // 2 tools to 1 or the revision to 0 do below.
    EXPECT_FALSE(reset_cloth(w, 2, log.events_total));
    EXPECT_EQ(w.picks.size(), 2u);
    struct Case {
        std::uint64_t tools, revision;
    } cases[] = {{1, log.events_total}, {2, 0}};
    for (const Case& c : cases) {
        LoomWeaving v = w;
        EXPECT_TRUE(reset_cloth(v, c.tools, c.revision));
        EXPECT_TRUE(v.picks.empty());
        EXPECT_EQ(v.units_woven, 0u);
        EXPECT_FALSE(v.started);
        EXPECT_EQ(v.seen_revision, c.revision);
        EXPECT_EQ(v.energy, w.energy);
        // The last event id survives along with the energy; without it the event still current
        // after a reset would be woven onto the empty cloth.
        EXPECT_EQ(v.last_event_id, 2u);
        // An event woven before the reset is not woven again.
        weave_event(v, tokens(2, 600), log, {});
        EXPECT_TRUE(v.picks.empty());
    }
    EXPECT_EQ(LoomWeaving{}.rng.state, 0x9e3779b9u);
}

TEST(LoomWeave, EnergyDecaysAndThePhaseWraps) {
    LoomWeaving w;
    w.energy = 0.005f;
    // With no time passing, 0.005 still becomes exactly 0: tiny energies are cut off instead of
    // decaying forever.
    step_energy(w, 0);
    EXPECT_EQ(w.energy, 0.0f);
    w.energy = 1;
    step_energy(w, 1);
    EXPECT_NEAR(w.energy, std::exp(-0.7f), 1e-6);
    // The step adds 0.24, and 6.44 passes two pi, about 6.283, so the phase wraps to about 0.157.
    w.shuttle_phase = 6.2f;
    step_energy(w, 0.1f);
    EXPECT_NEAR(w.shuttle_phase, 6.44f - 2 * 3.14159265f, 1e-4);
    w.energy = std::nanf("");
    step_energy(w, std::nanf(""));
    EXPECT_EQ(w.energy, 0.0f);
    EXPECT_EQ(w.shuttle_phase, 0.0f);
}

TEST(LoomWeave, InterlacingFollowsTheWeaveAndTheOwnColumns) {
    // A hash that picks each weave, with its diagonal one way or the other.
    for (std::uint64_t base = 0; base < 5; ++base) {
        for (std::uint64_t dir : {0ull, 0x80ull}) {
            Pick p;
            // Bit 7 holds the diagonal's direction and the bits from 13 up the offset. Adding
            // 0x100 touches neither here, and as 256 % 5 is 1 it reaches the wanted weave within
            // four steps.
            p.hash = (0x1234ull << 13) | dir;
            while (p.hash % 5 != base) p.hash += 0x100;
            p.tool_slot = 1;
            p.tool_count = 3;
            p.unit_index = 5;
            const Weave& wv = WEAVES[base];
            for (std::uint64_t r = 0; r < 6; ++r) {
                std::uint64_t over = 0, own_over = 0;
                for (std::uint64_t c = 0; c < 18; ++c) {
                    // Each tool owns six columns, so slot 1 of 3 has columns 6 to 11. There the
                    // pick's own four-over-one pattern replaces the chosen weave.
                    const bool own = c >= 6 && c < 12;
                    const std::int64_t period = own ? 5 : static_cast<std::int64_t>(wv.period);
                    const std::int64_t shift = dir ? -static_cast<std::int64_t>(p.unit_index + r) : static_cast<std::int64_t>(p.unit_index + r);
                    const std::int64_t offset = static_cast<std::int64_t>((p.hash >> 13) % static_cast<std::uint64_t>(period));
                    std::int64_t m = (offset + shift + static_cast<std::int64_t>(c)) % period;
                    // The remainder takes the sign of the dividend in C++, so -1 % 5 is -1 and
                    // needs the period added to become 4.
                    if (m < 0) m += period;
                    const bool expect = m < (own ? 4 : static_cast<std::int64_t>(wv.over));
                    EXPECT_EQ(weft_on_top(p, r, c), expect) << base << " " << dir << " r" << r << " c" << c;
                    (own ? own_over : over) += weft_on_top(p, r, c);
                }
                // Six neighbouring columns at period 5 meet the single under position at most
                // twice, leaving at least four over.
                EXPECT_GE(own_over, 4u);  // four over one in six columns
            }
        }
    }
    // Bit 7 and P 3: -1 reduces to 2, not -1, so column 0 lies under and column 1 over.
    Pick q;
    for (q.hash = 0x80; WEAVES[q.hash % 5].period != 3 || (q.hash >> 13) % 3 != 0 || (q.hash & 0x80) == 0; ++q.hash) {}
    // Slot 9 would own columns 54 to 59, so columns 0 and 1 follow the plain weave rule.
    q.tool_slot = 9;
    q.unit_index = 1;
    EXPECT_FALSE(weft_on_top(q, 0, 0));
    EXPECT_TRUE(weft_on_top(q, 0, 1));
    // A huge unit index never overflows the sum.
    Pick big = q;
    big.unit_index = std::numeric_limits<std::uint64_t>::max() - 1;
    for (std::uint64_t c = 0; c < 6; ++c) (void)weft_on_top(big, 5, c);
    big.hash &= ~0x80ull;
    const std::uint64_t P = WEAVES[big.hash % 5].period;
    const std::uint64_t off = (big.hash >> 13) % P;
    // The unit index is reduced before the row is added, because the maximum minus 1 plus 5 would
    // wrap and change the remainder. Clearing bit 7 can change hash % 5, so P is read from the new
    // hash.
    const std::uint64_t m = (off + (big.unit_index % P + 5) % P + 2) % P;
    EXPECT_EQ(weft_on_top(big, 5, 2), m < WEAVES[big.hash % 5].over);
}

TEST(LoomWeave, SeedStitchCountsAndScatter) {
    struct Case {
        std::uint64_t out, think, strokes, dots;
    } cases[] = {{0, 0, 2, 0}, {180, 79, 3, 0}, {2880, 1920, 48, 24}, {100000, 100000, 48, 24}, {119, 80, 2, 1}};
    // One stroke per 60 output tokens, held between 2 and 48, and one dot per 80 thinking tokens,
    // up to 24. So 180 gives 3 strokes, 119 stays at the minimum of 2, and 79 thinking tokens give
    // no dot where 80 give one.
    for (const Case& c : cases) {
        EXPECT_EQ(seed_strokes(c.out), c.strokes) << c.out;
        EXPECT_EQ(seed_dots(c.think), c.dots) << c.think;
    }
    // SplitMix64 by hand for unit 0, stroke 0: key 0.
    std::uint64_t z = 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The hash is cut to 10000 steps and scaled by the width, so a position can reach 0 but stays
    // below the width.
    EXPECT_FLOAT_EQ(seed_stroke_x(0, 0, 42), static_cast<float>(z % 10000) / 10000.0f * 42);
    for (std::uint64_t k = 0; k < 48; ++k) {
        const float x = seed_stroke_x(12, k, 84), y = seed_dot_x(12, k, 84);
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, 84.0f);
        EXPECT_GE(y, 0.0f);
        EXPECT_LT(y, 84.0f);
        // The same unit, stroke and width give the same position again, so the scatter holds still
        // between frames without being stored.
        EXPECT_EQ(x, seed_stroke_x(12, k, 84));
    }
    EXPECT_NE(seed_stroke_x(12, 0, 84), seed_stroke_x(13, 0, 84));
}

}  // namespace
}  // namespace world::games
