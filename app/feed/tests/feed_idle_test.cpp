// An idle hive on the fake clock: the loop's polls that find nothing new notify no observer and
// ask the window that shows the feed for no frame; a new trace line, a bee or its landing do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/feed/feed.hpp"
#include "hive/bee_writer.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace feed {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kT0 = 1735786800000;  // 2025-01-02T03:00:00Z

// Shows the feed as a card would: re-rendered whenever the feed notifies.
struct FeedView : ui::View<FeedView> {
    ui::Entity<Feed> feed;
    ui::Subscription observed;
    int notified = 0;
    FeedView(ui::Entity<Feed> f, ui::Context<FeedView>& cx) : feed(std::move(f)) {
        observed = cx.observe(feed, [](FeedView& self, ui::Context<FeedView>& c) {
            ++self.notified;
            c.notify();
        });
    }
    ui::AnyElement render(ui::Window&, ui::Context<FeedView>& cx) {
        const Feed& f = feed.read(cx.app());
        return ui::div().size_full().child(std::to_string(f.total_traces) + " " + std::to_string(f.hive.bees.size()));
    }
};

class FeedIdleTest : public ::testing::Test {
protected:
    nbtest::TempDir dir{"nb-feed-idle"};
    base::FakeClock clock{kT0 + 3'600'000};
    ui::App app{clock, 0};
    fs::path hive_dir = dir / "hive";
    ui::Entity<Feed> feed;
    ui::Entity<FeedView> view;
    std::unique_ptr<ui::Window> window;
    int frames_asked = 0;

    void SetUp() override {
        // A bee that already landed and a traced call: the polls have something to read again.
        hive::Meta m;
        m.name = "done";
        m.started_at = kT0 / 1000;
        m.finished_at = kT0 / 1000 + 30;
        m.exit_code = 0;
        fs::create_directories(hive_dir / "done");
        ASSERT_TRUE(hive::write_meta(hive_dir / "done", m));
        line();
        feed = create_feed(app, hive_dir, dir / "proj");
        view = app.new_entity<FeedView>([&](ui::Context<FeedView>& cx) { return FeedView(feed, cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{400, 300}}, view);
        window->on_frame_requested([this] { ++frames_asked; });
        // The landed bee's bar eases to its place first: until it rests, each step is news.
        for (int i = 0; i < 1000; ++i) feed.update(app, [](Feed& f, ui::Context<Feed>& cx) { refresh_feed(f, false, cx); });
        app.foreground().run_until_idle();
        window->draw();
        frames_asked = 0;
        view.update(app, [](FeedView& v, auto&) { v.notified = 0; });
    }
    void TearDown() override {
        window.reset();
        view = {};
        feed = {};
        app.foreground().run_until_idle();
    }
    void line() {
        hive::Trace t;
        t.at = kT0 + 1;
        t.tool = "Read";
        t.path = dir / "proj" / "a";
        std::ofstream(hive_dir / "trace.jsonl", std::ios::app) << hive::trace_to_line(t) << "\n";
    }
    // Each step waits for a reload it started to be taken in from the pool.
    void pass_ms(std::uint64_t ms) {
        for (std::uint64_t i = 0; i < ms; i += 10) {
            clock.advance_ms(10);
            app.foreground().run_until_idle();
            while (feed_passing(feed.read(app))) {
                std::this_thread::yield();
                app.foreground().run_until_idle();
            }
        }
    }
    int notified() { return view.read(app).notified; }
};

TEST_F(FeedIdleTest, PollsThatFindNothingNewNotifyNobodyAndAskForNoFrame) {
    const std::uint64_t frames = window->frame_count();
    // Ten idle polls, each also rescanning the bees and reading trace.jsonl again.
    pass_ms(20'000);
    EXPECT_EQ(notified(), 0);
    EXPECT_EQ(frames_asked, 0);
    EXPECT_FALSE(window->needs_frame());
    EXPECT_EQ(window->frame_count(), frames);
    // Live but with no bee in flight: still nothing.
    feed.update(app, [](Feed& f, ui::Context<Feed>& cx) { set_live(f, true, cx); });
    pass_ms(5'000);
    EXPECT_EQ(notified(), 0);
    EXPECT_EQ(frames_asked, 0);

    // A new trace line: the next poll notifies once and the window wants its frame.
    line();
    pass_ms(2'100);
    EXPECT_EQ(feed.read(app).total_traces, 2u);
    EXPECT_EQ(notified(), 1);
    EXPECT_TRUE(window->needs_frame());
    window->draw();
    pass_ms(6'000);
    EXPECT_EQ(notified(), 1);
    EXPECT_FALSE(window->needs_frame());

    // A new bee in flight: noticed, and its progress keeps the observers told while it moves.
    hive::Meta m;
    m.name = "flying";
    m.started_at = clock.now_ms() / 1000;
    fs::create_directories(hive_dir / "flying");
    ASSERT_TRUE(hive::write_meta(hive_dir / "flying", m));
    pass_ms(2'100);
    EXPECT_EQ(feed.read(app).hive.bees.size(), 2u);
    EXPECT_GE(notified(), 2);
}

}  // namespace
}  // namespace feed
