// The system clock's wall time as an unsigned count: a clock set before 1970 reads as the epoch.
#include "base/clock.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

TEST(SystemClock, WallTimeBeforeTheEpochIsZero) {
    struct Case {
        SystemClock::WallSource wall;
        std::uint64_t ms;
    };
    const Case cases[] = {
        {[] { return system_clock::time_point{} - 5s; }, 0},
        {[] { return system_clock::time_point{} - 1ns; }, 0},
        {[] { return system_clock::time_point{} - std::chrono::duration_cast<system_clock::duration>(200'000h); }, 0},
        {[] { return system_clock::time_point{}; }, 0},
        {[] { return system_clock::time_point{} + 1500ms; }, 1500},
        {[] { return system_clock::time_point{} + 1'800'000'000'123ms; }, 1'800'000'000'123},
    };
    for (const Case& c : cases) {
        const SystemClock clock(c.wall);
        EXPECT_EQ(clock.now_ms(), c.ms);
        EXPECT_EQ(clock.now_secs(), static_cast<std::int64_t>(c.ms / 1000));
    }
    // The real one is well past 2020.
    EXPECT_GT(base::system_clock().now_ms(), 1'577'836'800'000u);
}

}  // namespace
}  // namespace base
