/*
 * Walks the transcript folders, reads what was added to each `*.jsonl` file and adds the token
 * counts of new replies to the usage ledger. scan_transcripts drives it: transcript_roots and
 * walk_jsonl_files supply the paths, a stat compared with the stored Mark picks out the changed
 * files, and read_changed turns each of those into an Outcome, on several threads if there is
 * enough to read. Those threads touch neither the store nor each other's results; duplicate
 * removal through `store.seen` and the sums per day follow on the calling thread, in file order.
 * The store has to be loaded first, because its marks and ids decide what is new.
 */
#include "account/transcript_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <sodium.h>

#include "account/json_cursor.hpp"
#include "base/json.hpp"
#include "hive/line_reader.hpp"
#include "platform/fd.hpp"
#include "platform/system.hpp"

namespace account {
namespace fs = std::filesystem;
using detail::JsonCursor;
using detail::Number;

namespace {

// Replies at most 15 minutes apart count as continuous activity: a gap of 900'000 ms is added to
// `active`, one of 900'001 ms is not.
constexpr std::int64_t kMaxGapMs = 900'000;

// --- one line ----------------------------------------------------------------------------------

bool read_count(JsonCursor& c, std::uint64_t& v) {
    Number n;
    // Null is refused here, whereas read_text takes it as absent, so a single null count makes
    // read_line give up the entire line.
    if (c.peek() == 'n' || !c.number(n) || !n.integer || n.overflow) return false;
    // `-0` passes as zero; other negative numbers fail.
    if (n.negative && n.magnitude != 0) return false;
    v = n.magnitude;
    return true;
}

// A string member, or null for absent.
bool read_text(JsonCursor& c, std::optional<std::string>& out) {
    if (c.peek() == 'n') {
        out.reset();
        return c.literal("null");
    }
    std::string_view view;
    std::string buf;
    if (!c.string(view, buf)) return false;
    // The text is copied into `out`, so the result does not depend on `buf`, which ends with this
    // call.
    out.emplace(view);
    return true;
}

// Marks a member name as taken; false when the record already had it.
bool once(unsigned& taken, int k) {
    // Bit `k` stands for one member name, numbered by the caller. Every object parsed has its own
    // `taken`, so names are unique per object, not per line.
    if (taken & (1u << k)) return false;
    taken |= 1u << k;
    return true;
}

// Absent members keep the zero that Tokens starts with. Unknown names are skipped and may repeat.
bool read_tokens(JsonCursor& c, Tokens& t) {
    unsigned taken = 0;
    return c.object(2, [&](std::string_view key) {
        if (key == "input_tokens") return once(taken, 0) && read_count(c, t.input_tokens);
        if (key == "output_tokens") return once(taken, 1) && read_count(c, t.output_tokens);
        if (key == "cache_creation_input_tokens") return once(taken, 2) && read_count(c, t.cache_creation_input_tokens);
        if (key == "cache_read_input_tokens") return once(taken, 3) && read_count(c, t.cache_read_input_tokens);
        return c.skip_value(3);
    });
}

bool read_message(JsonCursor& c, Message& m) {
    unsigned taken = 0;
    return c.object(1, [&](std::string_view key) {
        if (key == "id") return once(taken, 0) && read_text(c, m.id);
        if (key == "usage") {
            if (!once(taken, 1)) return false;
            if (c.peek() == 'n') {
                m.usage.reset();
                return c.literal("null");
            }
            // The optional is filled before its members are read, so `"usage":{}` gives a present,
            // all-zero Tokens. read_changed then counts that line as a message with no tokens,
            // while `"usage":null` is not counted.
            m.usage.emplace();
            return read_tokens(c, *m.usage);
        }
        return c.skip_value(2);
    });
}

// --- timestamps --------------------------------------------------------------------------------

bool digits(std::string_view t, std::size_t at, std::size_t n, unsigned& v) {
    // The range is checked before any character is read, so callers may pass a position beyond the
    // end of the text and simply get false.
    if (at + n > t.size()) return false;
    v = 0;
    for (std::size_t k = at; k < at + n; ++k) {
        if (t[k] < '0' || t[k] > '9') return false;
        v = v * 10 + static_cast<unsigned>(t[k] - '0');
    }
    return true;
}

// Unix milliseconds of an RFC 3339 date-time (fractions of a millisecond dropped).
bool parse_timestamp(std::string_view t, std::int64_t& ms) {
    unsigned y, mo, d, h, mi, s;
    // The length test has to come before the direct accesses `t[4]` to `t[16]`; 19 characters
    // cover the date and time up to the seconds.
    if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d))
        return false;
    if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
    if (!digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return false;
    // Second 60 is let through for leap seconds. The arithmetic below turns 23:59:60 into 00:00:00
    // of the next day.
    if (!detail::valid_date(y, mo, d) || h > 23 || mi > 59 || s > 60) return false;
    std::size_t i = 19;
    unsigned frac_ms = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        const std::size_t first = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // Digits after the third are checked but dropped, not rounded: `.1239` gives 123.
            if (i - first < 3) frac_ms = frac_ms * 10 + static_cast<unsigned>(t[i] - '0');
            ++i;
        }
        if (i == first) return false;
        // Short fractions are scaled up to milliseconds: `.5` is read as 5, then multiplied twice
        // to 500.
        for (std::size_t k = i - first; k < 3; ++k) frac_ms *= 10;
    }
    // A time without a zone is refused, since its UTC day would be unknown.
    if (i >= t.size()) return false;
    std::int64_t offset_min = 0;
    if (t[i] == 'Z' || t[i] == 'z') {
        ++i;
    } else if (t[i] == '+' || t[i] == '-') {
        unsigned oh, om;
        // digits checks its own range, but `t[i + 3]` needs the explicit test. For `+05:30` the
        // hours are at i+1, the colon at i+3 and the minutes at i+4, six characters in all.
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om)) return false;
        if (oh > 23 || om > 59) return false;
        offset_min = (t[i] == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 60 + om);
        i += 6;
    } else {
        return false;
    }
    if (i != t.size()) return false;
    const std::int64_t days = detail::days_from_civil(y, mo, d);
    // The offset is subtracted to reach UTC: 00:30 at `+01:00` becomes 23:30 of the day before.
    const std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + s - offset_min * 60;
    ms = secs * 1000 + frac_ms;
    return true;
}

// C++ division rounds towards zero, which would put times just before 1970 on day 0. Rounding down
// gives -1 for floor_div(-1, 86'400'000), the day 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// --- one file ----------------------------------------------------------------------------------

struct Hit {
    std::int64_t day = 0;
    Tokens tokens;
    std::uint64_t id = 0;
    // Kept apart from `id` because 0 is a possible hash value. Without an id a reply cannot be
    // matched against `seen` and is counted as it stands.
    bool has_id = false;
};

// Work for one changed file. `size` and `mtime` come from the stat made before reading, so a write
// that happens during the read leaves the file different from its new mark and it is looked at
// again in the next pass.
struct Job {
    fs::path path;
    std::string key;
    Mark mark;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
};

// The result of one Job, stored at the same index, so that merging can follow file order whatever
// order the threads finish in.
struct Outcome {
    Mark mark;
    std::vector<Hit> hits;
};

// A cheap byte search that spares most work on lines without a reply. A match proves nothing, as
// both words may occur in ordinary text; read_changed still parses the line and checks its type
// and usage.
bool prefilter(std::string_view line) {
    return ::memmem(line.data(), line.size(), "\"usage\"", 7) && ::memmem(line.data(), line.size(), "assistant", 9);
}

// Reads a changed file from its mark: times every eligible line, collects the ones past
// `offset` for counting. The ids are checked against `seen` later, in file order.
Outcome read_changed(const Job& job) {
    Outcome out;
    Mark m = job.mark;
    // O_NONBLOCK keeps the open from hanging if the path has become a FIFO since it was listed.
    platform::Fd fd(::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // The offsets stay as they were, so a file with unread bytes still differs in size from
        // its mark and is tried again next pass.
        m.mtime = job.mtime;
        out.mark = m;
        return out;
    }
    // A file replaced by a longer one keeps the old offset, which then points into a line: start
    // over unless the byte before the offset still ends a line.
    if (m.offset > 0) {
        char before = 0;
        ssize_t n;
        do n = ::pread(fd.get(), &before, 1, static_cast<off_t>(m.offset - 1));
        while (n < 0 && errno == EINTR);
        // The mark is dropped when the byte was read and is not a newline; a failed or empty read
        // keeps it. Replies met again after such a restart are recognised by their ids in `seen`.
        if (n == 1 && before != '\n') m = Mark{};
    }
    // Counting and timing have separate positions, and reading starts at the earlier one. With
    // `offset` 500 and `timed` 0, the lines before byte 500 only update `last` and `active`, and
    // the lines from there on are counted as well.
    const std::uint64_t start = std::min(m.offset, m.timed);
    hive::LineReader reader(fd.get(), start, job.size);
    if (reader.seek_failed()) {
        m.mtime = job.mtime;
        out.mark = m;
        return out;
    }
    hive::LineReader::Line raw;
    while (reader.next(raw)) {
        // Moves on even for lines that are too long or not replies, so they are not examined
        // again.
        m.timed = raw.end;
        const bool counts = raw.start >= m.offset;
        if (!raw.too_long && prefilter(raw.bytes)) {
            std::optional<Line> line = read_line(raw.bytes);
            std::int64_t ms;
            if (line && line->type == "assistant" && line->timestamp && line->message && line->message->usage &&
                parse_timestamp(*line->timestamp, ms)) {
                // `last` being 0 means no earlier reply. From 1'000 to 601'000 adds 600'000 ms; a
                // jump of 1'000'000 ms adds nothing but still moves `last`. A line older than
                // `last` adds nothing, and `max` below keeps it from pulling `last` back, which
                // would count the same stretch twice.
                const std::int64_t gap = ms - m.last;
                if (m.last > 0 && gap >= 1 && gap <= kMaxGapMs) m.active += static_cast<std::uint64_t>(gap);
                m.last = std::max(m.last, ms);
                if (counts) {
                    Hit hit;
                    hit.day = floor_div(ms, 86'400'000);
                    hit.tokens = *line->message->usage;
                    // Both ids are needed for the hash; with one missing the hit stays without an
                    // id.
                    if (line->message->id && line->request_id) {
                        hit.has_id = true;
                        hit.id = seen_id(*line->message->id, *line->request_id);
                    }
                    out.hits.push_back(hit);
                }
            }
        }
        if (counts) m.offset = raw.end;
    }
    m.mtime = job.mtime;
    out.mark = m;
    return out;
}

// --- walking -----------------------------------------------------------------------------------

struct DirId {
    // Device and inode together name a folder however it was reached; inode numbers alone repeat
    // across file systems. The ordering is there for std::set.
    dev_t dev;
    ino_t ino;
    auto operator<=>(const DirId&) const = default;
};

bool jsonl_name(std::string_view name) {
    const auto dot = name.rfind('.');
    // A bare `.jsonl` is a hidden file without an extension and is left out; `a.b.jsonl` is
    // accepted. The comparison is case-sensitive.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "jsonl";
}

std::uint64_t mtime_ns(const struct stat& st) {
    // Times before 1970 become 0 instead of wrapping to a huge unsigned value.
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

// Threads pay off only for a lot of new bytes (a first pass); starting them costs more than
// reading the few appended lines of a usual pass.
unsigned worker_count(const std::vector<Job>& jobs) {
    constexpr std::uint64_t kBytesPerWorker = 16u << 20;
    std::uint64_t bytes = 0;
    // Taking `size` into the minimum keeps the unsigned subtraction from going below zero.
    for (const Job& j : jobs) bytes += j.size - std::min({j.mark.offset, j.mark.timed, j.size});
    const unsigned cores = std::min(platform::processor_count(), 8u);
    // One worker per started 16 MiB: 40 MiB gives 40 / 16 + 1 = 3, then limited by the processors,
    // by 8 and by the number of files.
    const std::uint64_t wanted = bytes / kBytesPerWorker + 1;
    return static_cast<unsigned>(std::min<std::uint64_t>({cores, wanted, jobs.size()}));
}

}  // namespace

std::optional<Line> read_line(std::string_view text) {
    Line line;
    JsonCursor c(text);
    unsigned taken = 0;
    c.ws();
    const bool ok = c.object(0, [&](std::string_view key) {
        if (key == "type") return once(taken, 0) && read_text(c, line.type);
        if (key == "timestamp") return once(taken, 1) && read_text(c, line.timestamp);
        if (key == "requestId") return once(taken, 2) && read_text(c, line.request_id);
        if (key == "message") {
            if (!once(taken, 3)) return false;
            if (c.peek() == 'n') {
                line.message.reset();
                return c.literal("null");
            }
            line.message.emplace();
            return read_message(c, *line.message);
        }
        return c.skip_value(1);
    });
    // Text after the closing brace also rejects the line, so a line holding two objects yields
    // nothing.
    if (!ok || !c.at_end()) return std::nullopt;
    return line;
}

// Uses the same parser and rounding as read_changed, so both put a given timestamp on the same
// day.
std::optional<std::pair<std::string, std::int64_t>> day_and_millis(std::string_view timestamp) {
    std::int64_t ms;
    if (!parse_timestamp(timestamp, ms)) return std::nullopt;
    return std::pair{day_text(floor_div(ms, 86'400'000)), ms};
}

std::uint64_t seen_id(std::string_view message_id, std::string_view request_id) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(message_id.data()), message_id.size());
    // The separator keeps the pairs `ab`, `c` and `a`, `bc` from hashing alike. The stored ids
    // depend on this exact input; with another layout, replies already counted would look new.
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(":"), 1);
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(request_id.data()), request_id.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    std::uint64_t id = 0;
    // Going from byte 7 down to 0 leaves digest[0] in the lowest byte: a digest starting 01 02
    // followed by zeros gives 0x0201.
    for (int b = 7; b >= 0; --b) id = (id << 8) | digest[b];
    return id;
}

std::vector<fs::path> transcript_roots() {
    std::vector<fs::path> roots{platform::home_dir() / ".claude" / "projects"};
    // trim_unicode returns nothing for invalid UTF-8, in which case the entire variable is
    // ignored.
    if (const char* env = std::getenv("CLAUDE_CONFIG_DIR"); env && *env && detail::trim_unicode(env)) {
        std::string_view rest(env);
        for (;;) {
            const auto comma = rest.find(',');
            // Blank pieces are dropped: `/a, /b,,` adds `/a/projects` and `/b/projects`.
            auto piece = detail::trim_unicode(rest.substr(0, comma));
            if (piece && !piece->empty()) roots.push_back(fs::path(std::string(*piece)) / "projects");
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    std::vector<fs::path> kept, seen;
    for (const fs::path& root : roots) {
        fs::path canon;
        if (char* real = ::realpath(root.c_str(), nullptr)) {
            canon = real;
            std::free(real);
        } else {
            // realpath fails for a folder that does not exist, so such paths are compared by their
            // cleaned-up text, without a trailing slash.
            canon = root.lexically_normal();
            if (!canon.has_filename() && canon.has_parent_path() && canon != canon.root_path()) canon = canon.parent_path();
        }
        if (std::find(seen.begin(), seen.end(), canon) != seen.end()) continue;
        seen.push_back(canon);
        // The path is kept as it was spelled, not as resolved, because the ledger's file keys are
        // built from it. Of two spellings of one folder, the first wins.
        kept.push_back(root);
    }
    return kept;
}

void walk_jsonl_files(const fs::path& folder, std::vector<fs::path>& out) {
    // An explicit stack of listed folders, so a deep tree neither exhausts the stack nor holds a
    // descriptor per level; entries keep the listing's order.
    struct Level {
        fs::path dir;
        std::vector<std::pair<std::string, unsigned char>> entries;
        std::size_t next = 0;
    };
    std::set<DirId> visited;
    std::vector<Level> stack;
    const auto enter = [&](const fs::path& dir) {
        // A starting folder that is itself a link is followed, since this open has no O_NOFOLLOW.
        platform::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !visited.insert(DirId{st.st_dev, st.st_ino}).second) return;
        // On success the stream owns the descriptor and closedir closes it, so `fd` gives it up
        // only after this check; on failure `fd` still closes it.
        DIR* d = ::fdopendir(fd.get());
        if (!d) return;
        (void)fd.release();
        Level level{dir, {}, 0};
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = e->d_type;
            // Some file systems do not report the type. Asking without following links keeps a
            // link to a folder from passing as a folder.
            if (type == DT_UNKNOWN) {
                struct stat est {};
                if (::fstatat(::dirfd(d), e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(est.st_mode) ? DT_DIR : S_ISREG(est.st_mode) ? DT_REG : S_ISLNK(est.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            level.entries.emplace_back(name, type);
        }
        ::closedir(d);
        stack.push_back(std::move(level));
    };
    enter(folder);
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        // `next` moves on before a subfolder is entered, so the loop resumes at the following
        // entry once that subfolder is finished.
        const auto& [name, type] = top.entries[top.next++];
        // Links are never followed; only regular files are transcripts (a FIFO would block).
        if (type == DT_DIR) {
            enter(top.dir / name);  // may grow the stack: `top` is not used after this
        } else if (type == DT_REG && jsonl_name(name)) {
            out.push_back(top.dir / name);
        }
    }
}

bool scan_transcripts(UsageStore& store) {
    std::vector<fs::path> files;
    for (const fs::path& root : transcript_roots()) walk_jsonl_files(root, files);

    Ledger& ledger = store.ledger;
    // Built afresh from the files found, so marks of vanished transcripts drop out; the day totals
    // they contributed stay.
    std::map<std::string, Mark, std::less<>> marks;
    std::vector<Job> jobs;
    for (const fs::path& path : files) {
        std::string key = base::utf8_lossy(path.native());
        Mark m;
        if (auto it = ledger.files.find(key); it != ledger.files.end()) m = it->second;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // The old mark is kept when stat fails, so a passing error does not send the file back
            // to its start.
            marks.insert_or_assign(std::move(key), m);
            continue;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const std::uint64_t mtime = mtime_ns(st);
        // A file shorter than what was already read cannot be the same text, so it is read from
        // the beginning.
        if (size < m.offset) m = Mark{};
        // All three conditions must hold for a skip. A file ending in an unfinished line is larger
        // than `offset` and is therefore opened again every pass.
        if (size == m.offset && mtime == m.mtime && m.timed >= m.offset) {
            marks.insert_or_assign(std::move(key), m);
            continue;
        }
        jobs.push_back(Job{path, std::move(key), m, size, mtime});
    }

    // Changed files are read in parallel; their replies are counted afterwards in file order,
    // so the outcome is that of one sequential pass.
    std::vector<Outcome> outcomes(jobs.size());
    const unsigned workers = worker_count(jobs);
    if (workers <= 1) {
        for (std::size_t i = 0; i < jobs.size(); ++i) outcomes[i] = read_changed(jobs[i]);
    } else {
        // fetch_add hands each index to one thread, and `outcomes` already has its final size, so
        // no lock is needed. `next` is declared before `pool` so that it outlives the threads,
        // which are joined when `pool` is destroyed at the end of this block.
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) outcomes[i] = read_changed(jobs[i]);
            });
    }

    bool counted = false;
    std::vector<std::uint64_t> new_ids;
    std::int64_t cached_day = INT64_MIN;
    Day* cached = nullptr;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        for (const Hit& hit : outcomes[i].hits) {
            if (hit.has_id) {
                // A reply copied into several transcripts is counted for the first file in the
                // list and skipped after that.
                if (!store.seen.insert(hit.id)) continue;
                new_ids.push_back(hit.id);
            }
            if (hit.day != cached_day || !cached) {
                // The pointer is reused for a run of hits on the same day, which requires DayMap
                // to keep its entries in place while days are added.
                cached = &ledger.days[day_text(hit.day)];
                cached_day = hit.day;
            }
            cached->input += hit.tokens.input_tokens;
            cached->output += hit.tokens.output_tokens;
            cached->cache_creation += hit.tokens.cache_creation_input_tokens;
            cached->cache_read += hit.tokens.cache_read_input_tokens;
            cached->messages += 1;
            counted = true;
        }
        marks.insert_or_assign(std::move(jobs[i].key), outcomes[i].mark);
    }

    const bool files_changed = marks != ledger.files;
    // `longest` is raised from the new marks but not lowered, so it outlasts the transcript it
    // came from.
    if (files_changed)
        for (const auto& [key, m] : marks) ledger.longest = std::max(ledger.longest, m.active);
    ledger.files = std::move(marks);
    if (files_changed || counted) save_ledger(store, new_ids);
    return counted;
}

}  // namespace account
