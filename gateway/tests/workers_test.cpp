#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "gateway/workers.hpp"

using namespace gateway;
using namespace std::chrono_literals;

TEST(Workers, ThreadsAreReusedAndNeverShortOfOne) {
    Workers pool(2s);
    // One after another: the same thread or two serve them all.
    std::atomic<int> ran{0};
    for (int i = 0; i < 200; ++i) {
        pool.run([&] { ran.fetch_add(1); });
        while (ran.load() <= i) std::this_thread::yield();
    }
    EXPECT_LE(pool.threads(), 2u);

    // Tasks that wait for each other each get a thread of their own: a connection never waits
    // for another to end.
    constexpr int kBlocking = 40;
    std::latch all_started(kBlocking);
    std::atomic<int> finished{0};
    for (int i = 0; i < kBlocking; ++i) {
        pool.run([&] {
            all_started.arrive_and_wait();
            finished.fetch_add(1);
        });
    }
    for (int i = 0; i < 500 && finished.load() < kBlocking; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(finished.load(), kBlocking);

    // Idle threads end after their linger time.
    for (int i = 0; i < 400 && pool.threads() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool.threads(), 0u);
}
