/*
 * Checks how briefs are listed, how a swarm is flown and how its result table is laid out. Each
 * test gets a fresh World from the fixture, so no brief, mode or flight record carries over. The
 * flight tests write briefs and modes first, call run_swarm inside the test process, then compare
 * the returned results with the records the fake claude left behind. The table test needs no
 * flight and builds its results by hand.
 */
#include "bees/swarm.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/flight_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using beetest::read;
using hive::BeeState;

class Swarm : public ::testing::Test {
protected:
    beetest::World w;

    std::vector<std::string> names(const std::vector<bees::SwarmResult>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(r.bee.meta.name);
        return out;
    }
};

TEST_F(Swarm, BriefsAreMdFilesInPathOrder) {
    w.brief("b.md", "b");
    w.brief("a.md", "a");
    // The upper-case extension is expected to be left out, so matching is case-sensitive. `.md`
    // alone is left out too: std::filesystem treats it as a name without an extension.
    w.brief("c.MD", "c");
    w.brief(".md", "hidden");
    w.brief("d.txt", "d");
    w.brief("e.x.md", "e");
    // A directory with a matching name is listed as well. It fails only later, when a swarm tries
    // to read it as a brief.
    fs::create_directories(w.briefs() / "sub.md");
    auto briefs = bees::list_briefs(w.briefs());
    ASSERT_TRUE(briefs);
    std::vector<std::string> files;
    for (const auto& p : *briefs) files.push_back(p.filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"a.md", "b.md", "e.x.md", "sub.md"}));

    auto missing = bees::list_briefs(w.root() / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(),
              "cannot read brief directory " + (w.root() / "nope").string() + ": No such file or directory (os error 2)");
}

TEST_F(Swarm, EmptyFolderFailsBeforeTheProviderIsLookedAt) {
    fs::create_directories(w.briefs());
    w.brief("notes.txt", "x");
    // With the key gone, a provider check made first would produce a different error, so the
    // message below proves the order.
    fs::remove(w.bees_home() / "keys" / "deepseek.key");
    auto r = bees::run_swarm(w.briefs(), 2, std::nullopt, w.hive());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "no .md briefs in " + w.briefs().string());
}

TEST_F(Swarm, FliesEveryBriefAndReFliesBeesWithoutACommitOnce) {
    for (const char* n : {"a", "b", "c", "d"}) w.brief(std::string(n) + ".md", std::string("# ") + n + "\n");
    // This brief and the directory below cannot fly. Each is reported on stderr and missing from
    // the results, and the other four still fly.
    w.brief("bad name.md", "x");
    fs::create_directories(w.briefs() / "sub.md");
    w.mode("b", "nocommit");       // never commits: flown twice, listed with 0
    w.mode("c", "nocommit-once");  // commits on its second flight
    w.mode("d", "slow");
    testing::internal::CaptureStderr();
    auto r = bees::run_swarm(w.briefs(), 2, 7, w.hive());
    // Capture ends before the first assertion, so a failing ASSERT cannot leave stderr redirected.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(names(*r), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_NE(err.find("bad name: bee name `bad name` must be letters, digits, `-`, `_` or `.`\n"), std::string::npos);
    EXPECT_NE(err.find("sub: cannot read brief " + (w.briefs() / "sub.md").string() + ": "), std::string::npos) << err;
    // The two are b and c; a and d committed on their first flight.
    EXPECT_NE(err.find("re-flying 2 bee(s) without a commit\n"), std::string::npos) << err;

    EXPECT_EQ(w.runs("a"), 1);
    EXPECT_EQ(w.runs("b"), 2);
    EXPECT_EQ(w.runs("c"), 2);
    EXPECT_EQ(w.runs("d"), 1);
    // Argument 1 is the prompt, with the note placed ahead of the unchanged brief. Argument 6 is
    // the 7 given to run_swarm above, which must survive into the second flight.
    EXPECT_EQ(w.args("b", 2)[1], std::string(bees::REFLY_NOTE) + "\n\n# b\n");
    EXPECT_EQ(w.args("b", 2)[6], "7");
    EXPECT_EQ(read(w.hive() / "c" / "brief.md"), std::string(bees::REFLY_NOTE) + "\n\n# c\n");
    // An upper bound, because how far flights overlap depends on timing.
    EXPECT_LE(w.max_concurrency(), 2);

    // b stays in the results with 0 commits after its second flight, while c reaches 1. That is
    // also why the merge line leaves out b.
    std::uint64_t want[] = {1, 0, 1, 1};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*r)[i].commits, want[i]) << i;
    EXPECT_EQ(bees::swarm_table(*r).substr(bees::swarm_table(*r).find("\nmerge")), "\nmerge with: bees merge a c d\n");
    // Every flight's claude saw only its own log.
    for (const char* n : {"a", "b", "c", "d"}) {
        for (const auto& [fd, target] : w.fds(n)) {
            // Descriptors 0 to 2 are the standard streams, where a flight's own log may be
            // attached. A log on a higher number would have leaked in from the swarm.
            if (fd <= 2) continue;
            EXPECT_EQ(target.find("log.jsonl"), std::string::npos) << n << " " << target;
        }
    }
}

TEST_F(Swarm, ParallelCapHolds) {
    for (int i = 0; i < 6; ++i) {
        std::string n = "p" + std::to_string(i);
        w.brief(n + ".md", n);
        w.mode(n, "slow");
    }
    // A cap of 0 must act as 1: all six bees fly, one at a time. The slow mode gives flights time
    // to overlap if the cap were not kept.
    auto one = bees::run_swarm(w.briefs(), 0, std::nullopt, w.hive());
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 6u);
    EXPECT_EQ(w.max_concurrency(), 1);
}

TEST_F(Swarm, TableLayout) {
    auto result = [](std::string name, BeeState state, std::uint32_t turns, std::uint64_t secs, std::uint64_t commits) {
        bees::SwarmResult r;
        r.bee.meta.name = std::move(name);
        r.bee.meta.started_at = 1000;
        // The secs column comes from the difference of the two times: 1000 and 1095 print as 95.
        r.bee.meta.finished_at = 1000 + secs;
        r.bee.state = state;
        r.bee.turns = turns;
        r.commits = commits;
        return r;
    };
    std::vector<bees::SwarmResult> rs{result("alpha", BeeState::Returned, 12, 95, 2),
                                      result("a-very-long-bee-name-over-24", BeeState::Lost, 3, 7, 0)};
    // The 28-character name overflows its 24-character column. It is printed whole and pushes the
    // rest of its row to the right.
    EXPECT_EQ(bees::swarm_table(rs),
              "bee                      status     turns   secs  commits\n"
              "alpha                    returned      12     95        2\n"
              "a-very-long-bee-name-over-24 lost           3      7        0\n"
              "\nmerge with: bees merge alpha\n");
    rs.resize(1);
    // Without a single commit there is nothing to merge, so the closing line disappears. An empty
    // list prints the header alone.
    rs[0].commits = 0;
    EXPECT_EQ(bees::swarm_table(rs).find("merge with"), std::string::npos);
    EXPECT_EQ(bees::swarm_table({}), "bee                      status     turns   secs  commits\n");
}

}  // namespace
