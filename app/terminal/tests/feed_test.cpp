// A slot's feed with real hive folders: what is there at once, what the watcher brings, what the
// timer brings when nothing can be watched, and the ground its meadows share.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/feed/feed.hpp"
#include "app/feed/hive_watch.hpp"
#include "app/game_view/game_view.hpp"
#include "app/meadow/meadow.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "hive/trace.hpp"
#include "ui/tests/support/run_until.hpp"

namespace feed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string trace_line(const std::string& tool, std::uint64_t at) {
    hive::Trace t;
    t.at = at;
    t.tool = tool;
    return hive::trace_to_line(t) + "\n";
}

void append(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

// The loop's timers run on a clock the test moves, so only the watcher can wake it on its own.
class FeedTest : public ::testing::Test {
protected:
    nbtest::TempDir dir{"nb-feed"};
    base::FakeClock clock{1'700'000'000'000};
    ui::App app{clock, 2};

    template <class P>
    bool run_until(P pred, std::chrono::seconds limit = 20s) {
        return uitest::run_until(app, pred, limit);
    }
};

TEST_F(FeedTest, WatcherWakesTheLoopForNewTraces) {
    fs::path hive = dir / "hives" / "h-1-1";
    auto f = create_feed(app, hive, dir / "project");
    ASSERT_TRUE(f.read(app).watcher);
    EXPECT_EQ(nbtest::file_mode(hive) & 0777, 0700u);
    EXPECT_EQ(nbtest::file_mode(dir / "hives") & 0777, 0700u);
    EXPECT_TRUE(f.read(app).traces.empty());
    append(hive / "trace.jsonl", trace_line("Read", 1) + trace_line("Edit", 2));
    ASSERT_TRUE(run_until([&] { return f.read(app).traces.size() == 2; }));
    // Changes in a folder made later are seen too.
    fs::create_directories(hive / "bee" / "deep");
    append(hive / "trace.jsonl", trace_line("Bash", 3));
    ASSERT_TRUE(run_until([&] { return f.read(app).traces.size() == 3; }));
    EXPECT_EQ(f.read(app).traces.back().tool, "Bash");
}

TEST_F(FeedTest, ATraceWithoutAToolNameIsNeitherKeptNorCounted) {
    fs::path hive = dir / "hives" / "h-1-2";
    auto f = create_feed(app, hive, dir / "project");
    append(hive / "trace.jsonl", trace_line("Read", 1) + trace_line("", 2) + trace_line("Edit", 3));
    ASSERT_TRUE(run_until([&] { return f.read(app).log->calls >= 2; }));
    const Feed& feed = f.read(app);
    EXPECT_EQ(feed.log->calls, 2u);
    EXPECT_EQ(feed.total_traces, 2u);
    ASSERT_EQ(feed.traces.size(), 2u);
    EXPECT_EQ(feed.traces.front().tool, "Read");
    EXPECT_EQ(feed.traces.back().tool, "Edit");
    EXPECT_EQ(feed.first_trace_at, 1u);
}

TEST_F(FeedTest, AnUnwatchableHiveIsReadOnTheTimer) {
    // The hive's parent is a file at first: nothing can be made or watched.
    nbtest::write_text(dir / "blocked", "");
    fs::path hive = dir / "blocked" / "h";
    auto f = create_feed(app, hive, dir.path());
    EXPECT_FALSE(f.read(app).watcher);
    fs::remove(dir / "blocked");
    fs::create_directories(hive);
    append(hive / "trace.jsonl", trace_line("Read", 1));
    app.foreground().run_until_idle();
    EXPECT_TRUE(f.read(app).traces.empty());
    clock.advance_ms(2000);
    ASSERT_TRUE(run_until([&] { return f.read(app).traces.size() == 1; }));
}

TEST_F(FeedTest, ABurstLeavesOneWakeupWaiting) {
    fs::path hive = dir / "h";
    fs::create_directories(hive);
    auto [tx, rx] = ui::Channel<HiveWakeup>::create();
    auto watch = watch_hive(hive, tx);
    ASSERT_TRUE(watch);
    for (int i = 0; i < 200; ++i) nbtest::write_text(hive / ("f" + std::to_string(i)), "x");
    ASSERT_TRUE(run_until([&] { return watch->pending.load(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rx.drain().size(), 1u);
    // Once taken, the next change sends again.
    watch->taken();
    nbtest::write_text(hive / "again", "x");
    ASSERT_TRUE(run_until([&] { return watch->pending.load(); }));
    EXPECT_EQ(rx.drain().size(), 1u);
}

TEST_F(FeedTest, TracesKeptAreBoundedAndLiveRefreshesAtOnce) {
    fs::path hive = dir / "h";
    fs::create_directories(hive);
    std::string many;
    for (int i = 0; i < 12000; ++i) many += trace_line("Read", i);
    nbtest::write_text(hive / "trace.jsonl", many);
    auto f = create_feed(app, hive, dir.path());
    EXPECT_EQ(f.read(app).traces.size(), kMaxTraces);
    EXPECT_EQ(f.read(app).traces.front().at, 2000u);
    EXPECT_EQ(f.read(app).total_traces, 12000u);
    // A game view's first look takes nothing; later ones take what is new.
    auto game = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& cx) { return game_view::GameView(f, cx); });
    EXPECT_EQ(game.read(app).queued(), 0u);
    // Going live reads at once, without waiting for the loop's timer (the clock stands still).
    append(hive / "trace.jsonl", trace_line("Edit", 1));
    f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { set_live(feed, true, cx); });
    ASSERT_TRUE(run_until([&] { return !feed_passing(f.read(app)); }));
    EXPECT_EQ(f.read(app).total_traces, 12001u);
    EXPECT_TRUE(f.read(app).live);
    EXPECT_FALSE(feed_busy(f.read(app)));  // no bee flies
    app.foreground().run_until_idle();
    EXPECT_EQ(game.read(app).queued(), 1u);
}

TEST_F(FeedTest, MeadowsOfOneSeedShareOneGround) {
    fs::path hive_a = dir / "a", hive_b = dir / "b";
    auto fa = create_feed(app, hive_a, dir / "project");
    auto fb = create_feed(app, hive_b, dir / "project");
    auto fc = create_feed(app, dir / "c", dir / "other");
    auto make = [&](const ui::Entity<Feed>& f) {
        return app.new_entity<meadow::Meadow>([&](ui::Context<meadow::Meadow>& cx) { return meadow::Meadow(f, cx); });
    };
    auto m1 = make(fa);
    auto m2 = make(fb);
    auto m3 = make(fc);
    EXPECT_EQ(m1.read(app).ground(), m2.read(app).ground());
    EXPECT_NE(m1.read(app).ground(), m3.read(app).ground());
    std::weak_ptr<meadow::GroundCache> first = m1.read(app).ground();
    EXPECT_EQ(app.global<meadow::GroundCaches>().builds, 2u);  // one per seed
    ASSERT_TRUE(run_until([&] { return m1.read(app).ground()->present; }));
    const meadow::Ground expected = meadow::build_default_ground((dir / "project").native());
    ASSERT_TRUE(m1.read(app).ground()->mesh && expected.mesh);
    EXPECT_EQ(m1.read(app).ground()->mesh->positions(), expected.mesh->positions());
    // Closing one keeps the ground for the other; once none is left the next one builds again.
    m1 = {};
    EXPECT_FALSE(first.expired());
    m2 = {};
    EXPECT_TRUE(first.expired());
    auto m4 = make(fa);
    EXPECT_FALSE(m4.read(app).ground()->present);
    EXPECT_EQ(app.global<meadow::GroundCaches>().builds, 3u);
    EXPECT_EQ(app.global<meadow::GroundCaches>().by_seed.size(), 2u);
}

}  // namespace
}  // namespace feed
