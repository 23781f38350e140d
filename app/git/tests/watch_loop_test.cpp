/*
 * Drives the watch loop through a channel on a fake clock and compares the time and content of
 * each refresh it makes. The expected times show the rule: a refresh comes 350 ms after a change,
 * and a further change during that wait adds another whole wait. Pairs a few milliseconds apart
 * count as one change, and what they ask for is combined.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/git/watch_loop.hpp"
#include "base/clock.hpp"

namespace {

using git::RefreshPair;
using git_ui::RefreshChannel;

struct Refresh {
    std::uint64_t at_ms;
    RefreshPair pair;
    friend bool operator==(const Refresh&, const Refresh&) = default;
};

// gtest finds this by argument lookup and uses it to print a refresh when a comparison fails.
void PrintTo(const Refresh& r, std::ostream* os) { *os << r.at_ms << " ms (" << r.pair.history << ", " << r.pair.status << ")"; }

// A loop on a manual executor with a fake clock, driven one millisecond step at a time.
struct Rig {
    base::FakeClock clock;
    ui::ForegroundExecutor fg{clock};
    std::optional<RefreshChannel::Sender> tx;
    std::vector<Refresh> refreshes;
    bool gone = false;
    // Declared last so that it is destroyed first, while the members its callback uses still
    // exist.
    git_ui::WatchLoop loop;

    Rig() {
        auto [s, r] = RefreshChannel::create();
        tx.emplace(std::move(s));
        loop = git_ui::git_watch_loop(fg, std::move(r), [this](RefreshPair p) {
            // Recorded before the answer is given, so the refresh that finds the target gone is
            // still in the list.
            refreshes.push_back({clock.steady_ms(), p});
            return !gone;
        });
    }
    // Runs until `until_ms`, sending `pair` at each of `sends` (in ms, ascending).
    void run(std::uint64_t until_ms, const std::vector<std::pair<std::uint64_t, RefreshPair>>& sends = {}) {
        // Send times are matched exactly: one earlier than the clock would never go out, and would
        // hold back those after it. The clock ends at until_ms + 1, and a second run carries on
        // from there.
        std::size_t next = 0;
        while (clock.steady_ms() <= until_ms) {
            while (next < sends.size() && sends[next].first == clock.steady_ms()) tx->send(sends[next++].second);
            fg.run_until_idle();
            clock.advance_ms(1);
        }
    }
};

const RefreshPair kStatus{false, true};
const RefreshPair kBoth{true, true};

TEST(WatchLoop, OnePairRefreshesOnceAfterTheWait) {
    Rig rig;
    rig.run(2000, {{0, kStatus}});
    EXPECT_EQ(rig.refreshes, (std::vector<Refresh>{{350, kStatus}}));
}

TEST(WatchLoop, PairsOfOneChangeDoNotExtendTheWait) {
    Rig rig;
    rig.run(2000, {{0, kStatus}, {0, kStatus}, {3, kBoth}, {20, kStatus}});
    // The pair at 3 ms joins the first change; the one at 20 ms adds a second wait, so 350 + 350 =
    // 700.
    EXPECT_EQ(rig.refreshes, (std::vector<Refresh>{{700, kBoth}}));  // the pair at 20 ms is a new change

    Rig one;
    one.run(2000, {{0, kStatus}, {2, kStatus}, {9, kBoth}});
    EXPECT_EQ(one.refreshes, (std::vector<Refresh>{{350, kBoth}}));
}

TEST(WatchLoop, TenPairsApartGatherIntoOne) {
    Rig rig;
    std::vector<std::pair<std::uint64_t, RefreshPair>> sends;
    for (int i = 0; i < 10; ++i) sends.push_back({100u * i, i == 4 ? kBoth : kStatus});
    rig.run(3000, sends);
    // Pairs arrive up to 900 ms, within the third wait (700 to 1050). The fourth stays quiet and
    // ends at 4 * 350 = 1400. The one history request, at 400 ms, survives the merging.
    EXPECT_EQ(rig.refreshes, (std::vector<Refresh>{{1400, kBoth}}));
}

TEST(WatchLoop, SteadyStreamIsCappedAtThreeSeconds) {
    Rig rig;
    std::vector<std::pair<std::uint64_t, RefreshPair>> sends;
    for (std::uint64_t t = 0; t < 5000; t += 100) sends.push_back({t, kStatus});
    rig.run(8000, sends);
    ASSERT_EQ(rig.refreshes.size(), 2u);
    EXPECT_GE(rig.refreshes[0].at_ms, 3000u);
    // Leaves room for one wait already under way when the three seconds are up.
    EXPECT_LE(rig.refreshes[0].at_ms, 3350u);
    // The next burst starts its own window with the first pair after the refresh.
    EXPECT_GT(rig.refreshes[1].at_ms, 5000u);
    EXPECT_LE(rig.refreshes[1].at_ms, rig.refreshes[0].at_ms + 3350u);
}

TEST(WatchLoop, SeparateBurstsRefreshSeparately) {
    Rig rig;
    rig.run(3000, {{0, kBoth}, {1000, kStatus}, {1100, kStatus}});
    // The pair at 1100 falls in the wait that began at 1000, so the second refresh comes at 1000 +
    // 2 * 350.
    EXPECT_EQ(rig.refreshes, (std::vector<Refresh>{{350, kBoth}, {1700, kStatus}}));
}

TEST(WatchLoop, EndsWhenTheTargetIsGoneOrTheLoopDropped) {
    Rig rig;
    rig.gone = true;
    rig.run(1000, {{0, kStatus}, {500, kStatus}});
    EXPECT_EQ(rig.refreshes, (std::vector<Refresh>{{350, kStatus}}));
    EXPECT_FALSE(rig.loop.running());
    EXPECT_FALSE(rig.tx->send(kStatus));  // nobody receives any more

    Rig dropped;
    dropped.run(100, {{0, kStatus}});
    // Dropped at 101 ms, in the middle of the wait, so the pending refresh must never come.
    dropped.loop = {};
    dropped.run(1000);
    EXPECT_TRUE(dropped.refreshes.empty());
    EXPECT_FALSE(dropped.tx->send(kStatus));
}

}  // namespace
