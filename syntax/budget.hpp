#pragma once
// How much work one highlight may do, in processor time of the thread that runs it: a crafted text
// (100,000 nested parentheses, an unclosed construct) can keep the parser and the queries busy for
// minutes. Processor time, not wall time, so a loaded machine does not make ordinary texts give up.
// A budget is read on the thread that made it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>

namespace syntax {

class Budget {
public:
    // No limit.
    static Budget none() { return Budget(); }
    // `amount` of this thread's processor time from now.
    static Budget from_now(std::chrono::nanoseconds amount) { return Budget(thread_time() + amount); }
    // 1 s per MiB of text, at least 1 s and at most 5 s.
    static std::chrono::nanoseconds for_text(std::size_t bytes) {
        const auto per_mib = std::chrono::nanoseconds(std::chrono::seconds(1)) * double(bytes) / double(1 << 20);
        return std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(per_mib), kFloor, kCeiling);
    }

    bool limited() const { return until_.count() != 0; }
    bool passed() const { return limited() && thread_time() >= until_; }

    static constexpr std::chrono::nanoseconds kFloor = std::chrono::seconds(1);
    static constexpr std::chrono::nanoseconds kCeiling = std::chrono::seconds(5);

private:
    Budget() = default;
    explicit Budget(std::chrono::nanoseconds until) : until_(until) {}
    static std::chrono::nanoseconds thread_time() {
        timespec ts{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
    std::chrono::nanoseconds until_{0};
};

}  // namespace syntax
