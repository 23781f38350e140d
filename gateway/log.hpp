#pragma once
// The gateway's lines on standard error: whole lines under one lock, the access line with its
// path escaped and cut, a limit on how many refused requests are logged each second, and a cap
// on `gateway.log` (when standard error is that file) that keeps one previous file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace gateway {

inline constexpr std::size_t kLoggedPathLimit = 256;
inline constexpr std::uint64_t kLogCap = 10u << 20;  // 10 MiB
inline constexpr unsigned kRefusedPerSecond = 5;

// Writes one whole line; a line never mixes with another thread's.
void log_line(std::string_view line);

// When standard error is `<gateway_dir>/gateway.log`, it is moved to `gateway.log.1` once it
// passes `cap` bytes and a fresh file takes its place. Otherwise nothing is capped.
void cap_log_file(const std::filesystem::path& gateway_dir, std::uint64_t cap = kLogCap);

// A request path for the access line: control bytes escaped, at most 256 bytes of the path kept
// (at a character boundary), a cut path marked with "…" and its length.
std::string logged_path(std::string_view path);

// Decides which refused requests get an access line: the first few in each second. Those left
// out are counted and reported in one line when the next is logged (or at `flush`).
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit RefusalLog(unsigned per_second = kRefusedPerSecond) : per_second_(per_second) {}
    // True when this refusal may be logged; `report` then receives any count line to write first.
    bool admit(Clock::time_point now, std::string& report);
    // The count line for refusals left out so far (empty when none).
    std::string flush(Clock::time_point now);

private:
    std::string take_report();
    std::mutex m_;
    unsigned per_second_;
    Clock::time_point window_{};
    unsigned in_window_ = 0;
    std::uint64_t left_out_ = 0;
};

}  // namespace gateway
