/*
 * Formats a frame's timings as one line of key=value pairs, reads such a line back, and appends
 * lines to a file. The format string, kKeys, kMost and the indices used by the parser all follow
 * one order, so a new key has to be added to each of them at the same place.
 */
#include "ui/window/frame_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace ui {
namespace {

using std::chrono::nanoseconds;

double ms(nanoseconds d) { return double(d.count()) / 1e6; }

// The keys of a line, in the order written; each parses as a number. Lines written before the
// last key existed end without it.
constexpr std::string_view kKeys[] = {"t",     "window", "frame",  "total", "events",
                                      "render", "layout", "paint", "submit", "task", "pixels"};
// Index of `pixels`: a line that ends after `task` still parses, and its pixel count stays 0.
constexpr std::size_t kOptionalFrom = 10;
// Each value's largest, so that none overflows what it is turned into: seconds and milliseconds
// as signed 64-bit nanoseconds, counts as unsigned 64 bits.
constexpr double kMostSeconds = 9e9, kMostMilliseconds = 9e12, kMostCount = 18446744073709549568.0;
// Matched to kKeys by index. The count limit is the largest double below 2^64, which keeps the
// later cast to 64 bits defined.
constexpr double kMost[] = {kMostSeconds,      kMostCount,        kMostCount,        kMostMilliseconds,
                            kMostMilliseconds, kMostMilliseconds, kMostMilliseconds, kMostMilliseconds,
                            kMostMilliseconds, kMostMilliseconds, kMostCount};
static_assert(std::size(kMost) == std::size(kKeys));

}  // namespace

std::string frame_log_line(const FrameRecord& r) {
    const double t = double(r.start.time_since_epoch().count()) * double(std::chrono::steady_clock::period::num) /
                     double(std::chrono::steady_clock::period::den);
    const FrameTimes& f = r.times;
    return fmt::format("t={:.6f} window={} frame={} total={:.3f} events={:.3f} render={:.3f} layout={:.3f} paint={:.3f} "
                       "submit={:.3f} task={:.3f} pixels={}",
                       t, r.window, r.frame, ms(f.total()), ms(f.events), ms(f.render), ms(f.layout), ms(f.paint),
                       ms(f.submit), ms(f.longest_task), r.pixels);
}

std::optional<FrameRecord> parse_frame_log_line(std::string_view line) {
    double values[std::size(kKeys)] = {};
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        // Optional keys may be missing only at the very end of the line; anything left over must
        // match the next key.
        if (i >= kOptionalFrom && at == line.size()) break;
        if (i > 0) {
            if (at >= line.size() || line[at] != ' ') return std::nullopt;
            ++at;
        }
        const std::string_view key = kKeys[i];
        if (line.substr(at, key.size()) != key || line.substr(at + key.size(), 1) != "=") return std::nullopt;
        at += key.size() + 1;
        const char* begin = line.data() + at;
        // Fixed format takes no exponent: "1e5" reads as 1 and the "e" then fails the check for a
        // space.
        const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), values[i], std::chars_format::fixed);
        // from_chars also accepts a minus sign, "inf" and "nan", which are turned down here.
        if (ec != std::errc() || !std::isfinite(values[i]) || values[i] < 0 || values[i] > kMost[i]) return std::nullopt;
        at += std::size_t(end - begin);
    }
    if (at != line.size()) return std::nullopt;
    // Rounds, since a decimal fraction held as a double may fall just short of the whole
    // nanosecond; 9.125 becomes 9125000.
    auto duration = [](double milliseconds) { return nanoseconds(std::llround(milliseconds * 1e6)); };
    FrameRecord r;
    r.start = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(values[0])));
    r.window = std::uint64_t(values[1]);
    r.frame = std::uint64_t(values[2]);
    // values[3], the total, is range-checked but not stored: FrameTimes::total() sums it from the
    // phases.
    r.times.events = duration(values[4]);
    r.times.render = duration(values[5]);
    r.times.layout = duration(values[6]);
    r.times.paint = duration(values[7]);
    r.times.submit = duration(values[8]);
    r.times.longest_task = duration(values[9]);
    r.pixels = std::uint64_t(values[10]);
    return r;
}

platform::SysResult<FrameLog> FrameLog::open(const std::filesystem::path& path) {
    // O_APPEND puts each write at the file's current end, also when others append to it; a file
    // created here is readable by its owner only.
    auto fd = platform::Fd::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!fd) return std::unexpected(fd.error());
    return FrameLog(std::move(*fd));
}

void FrameLog::append(const FrameRecord& r) {
    // The line feed joins the string first, so that it goes out in the same write as its line.
    const std::string line = frame_log_line(r) + "\n";
    // A full disk loses lines of a diagnostic log, never the frame.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd_.get(), line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

}  // namespace ui
