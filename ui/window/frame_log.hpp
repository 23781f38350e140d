#pragma once
// The frame log: one line per drawn frame saying where the frame's time went on the UI thread,
// appended to a file. The host opens it when asked (the program when NB_FRAME_LOG names a file);
// without it no frame is timed and nothing is written. A line reads
//
//   t=5123.456789 window=1 frame=42 total=9.125 events=0.200 render=1.500 layout=2.000 paint=3.125 submit=2.300 task=0.800 pixels=5120
//
// `t` is the frame's start in seconds on the monotonic clock (the same clock in every process, so
// a driver can line frames up with what it did); the rest are milliseconds: the input handled
// since the last frame and the updates the frame flushed, the views' render functions, layout
// (renders excluded), prepaint and paint, the renderer's drawing and buffer swap, their sum, and
// the longest job the foreground executor ran since the last frame; `pixels` is how many device
// pixels the renderer redrew (0: nothing changed, nothing was presented).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.hpp"

namespace ui {

struct FrameTimes {
    std::chrono::nanoseconds events{};
    std::chrono::nanoseconds render{};
    std::chrono::nanoseconds layout{};
    std::chrono::nanoseconds paint{};
    std::chrono::nanoseconds submit{};
    std::chrono::nanoseconds longest_task{};
    std::chrono::nanoseconds total() const { return events + render + layout + paint + submit; }
};

struct FrameRecord {
    std::chrono::steady_clock::time_point start;
    std::uint64_t window = 0;
    std::uint64_t frame = 0;
    FrameTimes times;
    std::uint64_t pixels = 0;
};

// The line of `r`, without its line feed.
std::string frame_log_line(const FrameRecord& r);
// A line as written by frame_log_line (times to the microsecond); nothing for any other text.
std::optional<FrameRecord> parse_frame_log_line(std::string_view line);

class FrameLog {
public:
    // Opens (creating it) the file at `path` for appending.
    static platform::SysResult<FrameLog> open(const std::filesystem::path& path);
    // Appends the record's line in one write, so windows and processes sharing the file never
    // interleave within a line.
    void append(const FrameRecord& r);

private:
    explicit FrameLog(platform::Fd fd) : fd_(std::move(fd)) {}
    platform::Fd fd_;
};

}  // namespace ui
