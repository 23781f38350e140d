#include "hive/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace hive {

namespace {
constexpr std::size_t kBuffer = 64u << 10;
}

LineReader::LineReader(int fd, std::uint64_t start, std::uint64_t end, std::size_t max_line)
    : fd_(fd), end_(end), max_line_(max_line), consumed_(start), read_pos_(start) {
    if (start >= end) {
        done_ = true;
        return;
    }
    if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
        seek_failed_ = true;
        done_ = true;
    }
}

bool LineReader::fill() {
    if (done_) return false;
    if (buf_.size() != kBuffer) buf_.resize(kBuffer);
    const std::uint64_t left = end_ - read_pos_;
    const std::size_t want = left < kBuffer ? static_cast<std::size_t>(left) : kBuffer;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            done_ = true;  // a read error ends the file as if its data had ended
            return false;
        }
        head_ = 0;
        tail_ = static_cast<std::size_t>(n);
        read_pos_ += static_cast<std::uint64_t>(n);
        if (read_pos_ >= end_) done_ = true;
        return true;
    }
}

bool LineReader::next(Line& line) {
    // Bytes of the current line held over from earlier reads, and whether it outgrew the limit.
    std::uint64_t pending = 0;
    bool skipping = false;
    line_.clear();
    for (;;) {
        const char* from = buf_.data() + head_;
        const std::size_t avail = tail_ - head_;
        const void* hit = avail ? std::memchr(from, '\n', avail) : nullptr;
        if (hit) {
            const std::size_t len = static_cast<const char*>(hit) - from + 1;
            line.start = consumed_;
            line.end = consumed_ + pending + len;
            line.too_long = skipping || pending + len > max_line_;
            if (line.too_long) {
                line.bytes = {};
            } else if (pending == 0) {
                line.bytes = std::string_view(from, len);
            } else {
                line_.append(from, len);
                line.bytes = line_;
            }
            head_ += len;
            consumed_ = line.end;
            return true;
        }
        if (avail) {
            pending += avail;
            if (!skipping && pending > max_line_) {
                skipping = true;
                line_.clear();
                line_.shrink_to_fit();
            }
            if (!skipping) line_.append(from, avail);
            head_ = tail_;
        }
        if (!fill()) return false;  // the unfinished line is read again next time, from its start
    }
}

}  // namespace hive
