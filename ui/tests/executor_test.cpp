/*
 * Tests the foreground queue, the background pool, timers, oneshots and channels, with the test
 * thread acting as the UI thread. Work finished elsewhere is handed to the foreground executor,
 * and the callbacks given to then and for_each run when the test pumps it. Dropping a task, timer
 * or receiver calls off delivery. Timers follow the fake clock while pool threads run in real
 * time, hence the bounded waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "ui/executor/executor.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the pool goes before the queue its results are posted
// to, and the clock goes last.
struct Executors : ::testing::Test {
    base::FakeClock clock;
    ForegroundExecutor fg{clock};
    BackgroundExecutor bg{2};

    // Runs the UI queue until `done` holds, letting the pool work in between.
    template <class Pred>
    void pump_until(Pred done) {
        // Gives up after at least 2 s without reporting it, so callers have to check the condition
        // themselves afterwards.
        for (int i = 0; i < 20000 && !done(); ++i) {
            fg.run_until_idle();
            std::this_thread::sleep_for(100us);
        }
    }
};

TEST_F(Executors, BackgroundResultArrivesOnUiThread) {
    const auto ui_thread = std::this_thread::get_id();
    std::optional<int> got;
    std::thread::id seen;
    auto task = spawn_background(bg, [] { return 6 * 7; });
    task.then(fg, [&](int v) {
        got = v;
        seen = std::this_thread::get_id();
    });
    pump_until([&] { return got.has_value(); });
    EXPECT_EQ(got, 42);
    EXPECT_EQ(seen, ui_thread);
}

TEST_F(Executors, DroppedTaskNeverDelivers) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    // These two are shared with the pool thread and so are atomic; delivered is touched only by a
    // callback on the UI queue.
    std::atomic<bool> started{false}, finished{false};
    bool delivered = false;
    {
        auto task = spawn_background(bg, [gate, &started, &finished] {
            started = true;
            gate.wait();
            finished = true;
            return 1;
        });
        task.then(fg, [&](int) { delivered = true; });
        while (!started) std::this_thread::yield();
    }  // dropped while the work is still running
    release.set_value();
    pump_until([&] { return finished.load(); });
    fg.run_until_idle();
    // finished is set before the closure returns, so a result could still be posted after the
    // first pump. The pause and second pump would catch it.
    std::this_thread::sleep_for(5ms);
    fg.run_until_idle();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(delivered);
}

TEST_F(Executors, TimersFireInDeadlineOrderAndCancelOnDrop) {
    std::vector<int> order;
    // Created before the 10 ms timer, so the order seen must come from deadlines and not from
    // creation.
    auto late = timer(fg, 30ms);
    late.then(fg, [&](std::monostate) { order.push_back(30); });
    auto early = timer(fg, 10ms);
    early.then(fg, [&](std::monostate) { order.push_back(10); });
    {
        auto dropped = timer(fg, 20ms);
        dropped.then(fg, [&](std::monostate) { order.push_back(20); });
    }
    EXPECT_EQ(fg.next_deadline(), Instant(10ms));
    fg.run_until_idle();
    EXPECT_TRUE(order.empty());
    {
        // A cancelled timer ahead of the others is no deadline.
        auto first = timer(fg, 5ms);
        EXPECT_EQ(fg.next_deadline(), Instant(5ms));
    }
    EXPECT_EQ(fg.next_deadline(), Instant(10ms));
    clock.advance_ms(15);
    fg.run_until_idle();
    EXPECT_EQ(order, (std::vector<int>{10}));
    // At 115 ms the dropped 20 ms timer is long past due as well, yet only 30 is added.
    clock.advance_ms(100);
    fg.run_until_idle();
    EXPECT_EQ(order, (std::vector<int>{10, 30}));
}

TEST_F(Executors, WakerHearsOfNewWork) {
    std::atomic<int> wakes{0};
    fg.set_waker([&](std::optional<Instant>) { ++wakes; });
    std::thread([&] { fg.post([] {}); }).join();
    EXPECT_GE(wakes.load(), 1);
    EXPECT_EQ(fg.run_ready(), 1u);
}

TEST_F(Executors, OneshotGivesValueOrNothingWhenSenderDrops) {
    auto [tx, rx] = oneshot<std::string>();
    // The outer optional tells whether the callback ran, the inner one whether a value came.
    std::optional<std::optional<std::string>> got;
    rx.then(fg, [&](std::optional<std::string> v) { got = std::move(v); });
    std::thread([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send("reply")); }).join();
    pump_until([&] { return got.has_value(); });
    EXPECT_EQ(got, std::optional<std::string>("reply"));

    auto [tx2, rx2] = oneshot<int>();
    std::optional<std::optional<int>> got2;
    rx2.then(fg, [&](std::optional<int> v) { got2 = v; });
    { auto gone = std::move(tx2); }
    fg.run_until_idle();
    // Losing the sender still runs the callback, with an empty value.
    ASSERT_TRUE(got2.has_value());
    EXPECT_FALSE(got2->has_value());
}

TEST_F(Executors, ChannelDeliversInOrderUntilReceiverDrops) {
    auto [tx, rx] = Channel<int>::create();
    std::vector<int> got;
    // Held by pointer so that the test can destroy it at a chosen moment.
    auto receiver = std::make_unique<Channel<int>::Receiver>(std::move(rx));
    receiver->for_each(fg, [&](int v) { got.push_back(v); });
    // Sends through a copy, leaving the test its own sender for the attempt after the receiver is
    // gone.
    std::thread([tx = tx] {
        for (int i = 0; i < 100; ++i) tx.send(i);
    }).join();
    fg.run_until_idle();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
    receiver.reset();
    EXPECT_FALSE(tx.send(7));
    fg.run_until_idle();
    EXPECT_EQ(got.size(), 100u);
}

}  // namespace
}  // namespace ui
