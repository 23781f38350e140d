#pragma once
// One injectable clock: production code reads the system clocks through it, tests set a fake.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace base {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time in milliseconds since 1970-01-01 UTC; 0 for any time before it.
    virtual std::uint64_t now_ms() const = 0;
    // A monotonic time in milliseconds, for deadlines and intervals.
    virtual std::uint64_t steady_ms() const = 0;
    // The same monotonic time in nanoseconds, for animation that steps by fractions of a frame.
    virtual std::uint64_t steady_ns() const { return steady_ms() * 1'000'000; }
    std::int64_t now_secs() const { return static_cast<std::int64_t>(now_ms() / 1000); }
};

class SystemClock final : public Clock {
public:
    // Where the wall time comes from; a test passes one set before 1970.
    using WallSource = std::chrono::system_clock::time_point (*)();
    explicit SystemClock(WallSource wall = &std::chrono::system_clock::now) : wall_(wall) {}
    // 0 for a wall clock set before 1970, which the unsigned count cannot hold.
    std::uint64_t now_ms() const override;
    std::uint64_t steady_ms() const override;
    std::uint64_t steady_ns() const override;

private:
    WallSource wall_;
};

// A clock that moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::uint64_t start_ms = 0) : wall_(start_ms), steady_ns_(0) {}
    std::uint64_t now_ms() const override { return wall_.load(); }
    std::uint64_t steady_ms() const override { return steady_ns_.load() / 1'000'000; }
    std::uint64_t steady_ns() const override { return steady_ns_.load(); }
    void advance_ms(std::uint64_t ms) { advance_ns(ms * 1'000'000); }
    // Moves both clocks; the wall clock keeps whole milliseconds.
    void advance_ns(std::uint64_t ns) {
        const std::uint64_t before = steady_ns_.fetch_add(ns);
        wall_ += (before + ns) / 1'000'000 - before / 1'000'000;
    }
    void set_now_ms(std::uint64_t ms) { wall_ = ms; }

private:
    std::atomic<std::uint64_t> wall_, steady_ns_;
};

// The system clock.
const Clock& system_clock();

}  // namespace base
