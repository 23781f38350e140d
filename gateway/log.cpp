/*
 * Writes log lines to descriptor 2 and limits the size of the log file behind it. log_line and
 * cap_log_file share one mutex, which covers both the write and the swap of descriptor 2 to a
 * fresh file. Until cap_log_file has recognised standard error as the log file, lines are written
 * without a size check. RefusalLog has its own mutex and hands its count line back as text rather
 * than writing it.
 */
#include "gateway/log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/text.hpp"

namespace gateway {
namespace {

std::mutex g_log_mutex;

struct CapState {
    bool active = false;
    std::filesystem::path dir;
    std::filesystem::path file;
    std::uint64_t cap = kLogCap;
};
CapState g_cap;  // guarded by g_log_mutex

void write_whole(std::string_view line) {
    while (!line.empty()) {
        ssize_t n = ::write(2, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Under g_log_mutex. Other gateways may append to the same file: the directory lock keeps two of
// them from moving it at once, and a file already moved by another is only reopened here.
void rotate_if_full() {
    struct stat mine{};
    if (::fstat(2, &mine) != 0 || static_cast<std::uint64_t>(mine.st_size) < g_cap.cap) return;
    int dir = ::open(g_cap.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    if (::flock(dir, LOCK_EX) == 0) {
        struct stat named{};
        // Compares inode and device because the name may already belong to a fresh file from
        // another gateway. Renaming that one would overwrite the full log just kept as ".1".
        bool same = ::stat(g_cap.file.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev;
        if (same) {
            std::filesystem::path previous = g_cap.file;
            previous += ".1";
            ::rename(g_cap.file.c_str(), previous.c_str());
        }
        int fresh = ::open(g_cap.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // If the open fails, descriptor 2 stays on the old file and logging goes on there.
        if (fresh >= 0) {
            ::dup2(fresh, 2);
            ::close(fresh);
        }
        ::flock(dir, LOCK_UN);
    }
    ::close(dir);
}

}  // namespace

void log_line(std::string_view line) {
    std::lock_guard lock(g_log_mutex);
    write_whole(line);
    if (g_cap.active) rotate_if_full();
}

void cap_log_file(const std::filesystem::path& gateway_dir, std::uint64_t cap) {
    std::lock_guard lock(g_log_mutex);
    std::filesystem::path file = gateway_dir / "gateway.log";
    struct stat err{}, named{};
    // A terminal, a pipe or a different file on descriptor 2 leaves the cap off.
    g_cap.active = ::fstat(2, &err) == 0 && S_ISREG(err.st_mode) && ::stat(file.c_str(), &named) == 0 &&
                   named.st_ino == err.st_ino && named.st_dev == err.st_dev;
    g_cap.dir = gateway_dir;
    g_cap.file = file;
    g_cap.cap = cap;
    if (g_cap.active) rotate_if_full();
}

std::string logged_path(std::string_view path) {
    if (path.size() <= kLoggedPathLimit) return escape_controls(path);
    // The path is longer than the limit here, so path[cut] exists. If a three-byte character fills
    // bytes 255 to 257, path[256] is a continuation byte and the cut moves back to 255, dropping
    // the character whole.
    std::size_t cut = kLoggedPathLimit;
    // Back up over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format("{}… ({} bytes)", escape_controls(path.substr(0, cut)), path.size());
}

std::string RefusalLog::take_report() {
    if (left_out_ == 0) return {};
    std::string line = fmt::format("{} more refused request{} not logged\n", left_out_, left_out_ == 1 ? "" : "s");
    left_out_ = 0;
    return line;
}

// With a limit of 5, eight refusals within one second give five true results and three counted
// ones. The first refusal after that second opens a new window and receives "3 more refused
// requests not logged".
bool RefusalLog::admit(Clock::time_point now, std::string& report) {
    std::lock_guard lock(m_);
    if (now - window_ >= std::chrono::seconds(1)) {
        window_ = now;
        in_window_ = 0;
    }
    if (in_window_ >= per_second_) {
        ++left_out_;
        return false;
    }
    ++in_window_;
    report = take_report();
    return true;
}

std::string RefusalLog::flush(Clock::time_point now) {
    std::lock_guard lock(m_);
    // While the window is open the count may still grow, so it is kept for a later call.
    if (now - window_ < std::chrono::seconds(1)) return {};
    return take_report();
}

}  // namespace gateway
