#pragma once
// Incremental reading of the complete lines of a file that another program appends to: from an
// offset, up to a bound fixed before reading, through one reused buffer. A last line without
// its line feed is left for a later read, which starts again at that line's first byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hive {

inline constexpr std::size_t kMaxLineBytes = 64u << 20;

class LineReader {
public:
    // Reads `fd` (not owned) from `start` up to, not past, `end`. The descriptor's position is
    // moved to `start` first; a failed seek reads nothing.
    LineReader(int fd, std::uint64_t start, std::uint64_t end, std::size_t max_line = kMaxLineBytes);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    struct Line {
        // The bytes, the final line feed included; empty for a line longer than the limit,
        // which is passed over whole.
        std::string_view bytes;
        std::uint64_t start = 0;
        std::uint64_t end = 0;  // just past the line feed
        bool too_long = false;
    };

    // The next complete line; false at the bound, at a read error or before a line that has no
    // line feed yet. Interrupted reads are retried. The line's bytes stay valid until the next call.
    bool next(Line& line);

    // Just past the last complete line handed out (`start` before the first).
    std::uint64_t consumed() const { return consumed_; }
    bool seek_failed() const { return seek_failed_; }

private:
    bool fill();

    int fd_;
    std::uint64_t end_;
    std::size_t max_line_;
    std::uint64_t consumed_;
    std::uint64_t read_pos_;  // file offset of the buffer's end
    bool seek_failed_ = false;
    bool done_ = false;
    std::string buf_;
    std::size_t head_ = 0, tail_ = 0;  // unread bytes of buf_
    std::string line_;                 // a line that spans reads
};

}  // namespace hive
