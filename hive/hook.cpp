#include "hive/hook.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "hive/cli/adapter.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace hive {

namespace {

// Writes everything, retrying short and interrupted writes; how many bytes went out before any
// other failure.
std::size_t write_some(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool write_all(int fd, std::string_view data) { return write_some(fd, data) == data.size(); }

// Over the cap the payload is cut at some byte, most often inside the tool's input. What the
// call still says is read from the top-level members whose values are plain (texts, numbers,
// booleans, null) and came whole; objects and arrays are skipped, the input among them.
class TopLevelScalars {
public:
    using json = base::Json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    base::Json doc = base::Json::object();

    bool null() { return take(nullptr); }
    bool boolean(bool v) { return take(v); }
    bool number_integer(number_integer_t v) { return take(v, true); }
    bool number_unsigned(number_unsigned_t v) { return take(v, true); }
    bool number_float(number_float_t v, const string_t&) { return take(v, true); }
    bool string(string_t& v) { return take(std::move(v)); }
    bool binary(binary_t&) { return true; }
    bool start_object(std::size_t) {
        number_last_ = false;
        ++depth_;
        return true;
    }
    bool end_object() {
        number_last_ = false;
        --depth_;
        return true;
    }
    bool start_array(std::size_t) {
        number_last_ = false;
        if (depth_ == 0) return false;  // a top level that is no object says nothing
        ++depth_;
        return true;
    }
    bool end_array() {
        number_last_ = false;
        --depth_;
        return true;
    }
    bool key(string_t& k) {
        number_last_ = false;
        if (depth_ == 1) key_ = std::move(k);
        return true;
    }
    // The cut ends the parse; what was taken before it stands, except a number just before it:
    // the cut may have taken its last digits ("1" of "12"). A text, true, false or null that
    // was taken is whole.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        if (number_last_) doc.erase(key_);
        return false;
    }

private:
    template <class V>
    bool take(V&& v, bool number = false) {
        if (depth_ == 0) return false;
        number_last_ = number && depth_ == 1;
        if (depth_ == 1) doc[key_] = std::forward<V>(v);  // a repeated key: the last one wins
        return true;
    }

    bool number_last_ = false;

    int depth_ = 0;
    std::string key_;
};

std::optional<std::string> line_for(const CliAdapter& adapter, const HookInput& input, std::uint64_t now_ms) {
    // A path the agent works on may be any bytes; the call is still worth its line.
    const std::string text = base::utf8_lossy(input.payload);
    std::optional<base::Json> doc;
    if (input.cut) {
        TopLevelScalars scalars;
        base::Json::sax_parse(text, &scalars, nlohmann::detail::input_format_t::json, false);
        doc = std::move(scalars.doc);
    } else if (auto parsed = base::parse_json(text)) {
        doc = std::move(*parsed);
    }
    if (!doc) return std::nullopt;
    auto trace = adapter.parse_hook(*doc);
    // A call without a tool name is none: the readers would not count it either.
    if (!trace || trace->tool.empty()) return std::nullopt;
    trace->at = now_ms;
    trace->cli = std::string(adapter.id());
    std::string line = trace_to_line(*trace);
    // Readers skip keys they do not know; someone reading the file sees why the input is missing.
    if (input.cut) line.insert(line.size() - 1, fmt::format(R"(,"note":"the tool input is left out: the hook's input was over {} MiB")",
                                                            kMaxHookPayload >> 20));
    return line + "\n";
}

// Unix milliseconds, truncated; 0 when the clock is before 1970.
std::uint64_t wall_ms() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace

HookInput read_hook_input(int fd) {
    HookInput in;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // keep what came before the error
        }
        if (n == 0) break;
        const auto got = static_cast<std::size_t>(n);
        const std::size_t room = kMaxHookPayload - in.payload.size();
        in.payload.append(buf, std::min(got, room));
        if (got > room) in.cut = true;
    }
    return in;
}

std::optional<std::string> hook_line(std::string_view cli, const HookInput& input, std::uint64_t now_ms) {
    const CliAdapter* adapter = adapter_for(cli);
    if (!adapter) return std::nullopt;
    return line_for(*adapter, input, now_ms);
}

void run_hook(std::string_view cli, const HookInput& input) {
    const CliAdapter* adapter = adapter_for(cli);
    if (!adapter) return;
    // The CLI gets its answer before anything that can fail.
    if (auto reply = adapter->hook_reply()) write_all(STDOUT_FILENO, *reply + "\n");
    // An empty value would name the working folder, usually the user's repository.
    const auto hive = hive_env();
    if (!hive) return;
    auto line = line_for(*adapter, input, wall_ms());
    if (!line) return;
    std::filesystem::path dir(*hive);
    // The hive holds the agent's commands: for the user only.
    if (!dir.empty()) (void)base::create_dirs(dir, 0700);
    std::filesystem::path file = join(dir, "trace.jsonl");
    // Never waits: a FIFO or device planted at the path is left alone, not opened for good. A
    // symlink is not followed: the agent's lines would land in whatever file it names.
    // Read access too, to look at the last byte.
    constexpr int kFlags = O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
    bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_WRONLY | kFlags);
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Hooks append one at a time: another hook's record caught half copied would read as a torn
    // line and get a stray line feed. A lock nobody lets go of within a short wait is not waited
    // for (the hook never holds up its CLI); closing the file lets it go.
    bool locked = false;
    for (int tries = 0; tries < 100; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno != EWOULDBLOCK) break;
        ::usleep(2000);
    }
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
    const std::size_t written = write_some(fd, *line);
    if (written != 0 && written < line->size() && locked) {
        // A full disk stopped it part-way: the torn part goes, while nothing came after it.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end >= static_cast<off_t>(written) && ::fstat(fd, &st) == 0 && st.st_size == end)
            (void)::ftruncate(fd, end - static_cast<off_t>(written));
    }
    ::close(fd);
}

}  // namespace hive
