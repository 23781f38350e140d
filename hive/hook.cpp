#include "hive/hook.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hive/cli/adapter.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace hive {

namespace {

// Writes everything, retrying short and interrupted writes; false on any other failure.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> line_for(const CliAdapter& adapter, std::string_view payload, std::uint64_t now_ms) {
    auto doc = base::parse_json(payload);
    if (!doc) return std::nullopt;
    auto trace = adapter.parse_hook(*doc);
    if (!trace) return std::nullopt;
    trace->at = now_ms;
    trace->cli = std::string(adapter.id());
    return trace_to_line(*trace) + "\n";
}

// Unix milliseconds, truncated; 0 when the clock is before 1970.
std::uint64_t wall_ms() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace

std::optional<std::string> hook_line(std::string_view cli, std::string_view payload, std::uint64_t now_ms) {
    const CliAdapter* adapter = adapter_for(cli);
    if (!adapter) return std::nullopt;
    return line_for(*adapter, payload, now_ms);
}

void run_hook(std::string_view cli, std::string_view payload) {
    const CliAdapter* adapter = adapter_for(cli);
    if (!adapter) return;
    // The CLI gets its answer before anything that can fail.
    if (auto reply = adapter->hook_reply()) write_all(STDOUT_FILENO, *reply + "\n");
    const char* hive = std::getenv("BEES_HIVE");
    if (!hive) return;
    auto line = line_for(*adapter, payload, wall_ms());
    if (!line) return;
    std::filesystem::path dir(hive);
    // The hive holds the agent's commands: for the user only.
    if (!dir.empty()) (void)base::create_dirs(dir, 0700);
    std::filesystem::path file = join(dir, "trace.jsonl");
    // Never waits: a FIFO or device planted at the path is left alone, not opened for good.
    // Read access too, to look at the last byte.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0600);
    bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Hooks append one at a time: another hook's record caught half copied would read as a torn
    // line and get a stray line feed. A lock nobody lets go of within a short wait is not waited
    // for (the hook never holds up its CLI); closing the file lets it go.
    for (int tries = 0; tries < 100 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++tries)
        ::usleep(2000);
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    // A record starts on a fresh line: after a torn last line (a writer killed mid-append) only
    // that line is lost, not this one glued onto it.
    if (readable && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line->insert(line->begin(), '\n');
    }
    // One write call for the whole line, so concurrent hooks never interleave inside a line.
    write_all(fd, *line);
    ::close(fd);
}

}  // namespace hive
