/*
 * Turns the chrono clocks into plain unsigned counts, with wall time going through the replaceable
 * source.
 */
#include "base/clock.hpp"

#include <chrono>

namespace base {

std::uint64_t SystemClock::now_ms() const {
    using namespace std::chrono;
    // The cast drops any fraction of a millisecond.
    const auto ms = duration_cast<milliseconds>(wall_().time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::uint64_t SystemClock::steady_ms() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t SystemClock::steady_ns() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Built on the first call, which the language makes thread-safe, and shared by every caller after
// that.
const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace base
