/*
 * Keeps an in-memory picture of a hive folder, one bee for each subfolder with a readable
 * meta.json, and brings it up to date scan by scan. open_hive sets up the state and runs the first
 * scan; each scan_hive rereads changed metadata and feeds new log bytes through read_log and
 * feed_log. A LogCursor, keyed by folder name, remembers how far a bee's log was read and, in
 * slot, where the bee stands in the vector. Slots must be rewritten whenever the bees are
 * reordered.
 */
#include "hive/hive.hpp"
#include "base/verify.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/line_reader.hpp"
#include "platform/fd.hpp"
#include "platform/system.hpp"

namespace hive {

std::size_t SeededHash::operator()(std::string_view s) const {
    // FNV-1a over the seed and the bytes, then a final mix.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    // The byte must be unsigned: a negative char would be sign-extended and flip the upper bits of
    // h as well.
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // Folds the high bits into the low ones, so that tables which pick a bucket from the low bits
    // see the whole hash.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

namespace {

constexpr std::size_t kMaxBriefBytes = 128u << 10;

std::uint64_t fresh_seed() {
    std::uint64_t seed = 0;
    platform::random_bytes({reinterpret_cast<std::uint8_t*>(&seed), sizeof seed});
    return seed;
}

// Nanoseconds let two writes within one second be told apart where the file system records them: 2
// s and 5 ns give 2000000005.
std::int64_t mtime_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A brief is at most what a command-line argument holds; a FIFO or device is never waited on.
std::string read_brief(int dirfd) {
    int fd = ::openat(dirfd, "brief.md", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    const platform::Fd owned(fd);
    auto text = base::read_open_file(fd, kMaxBriefBytes);
    // A text that the lossy conversion alters is not valid UTF-8 and counts as no brief, just like
    // a missing file.
    if (!text || base::utf8_lossy(*text) != *text) return {};
    return std::move(*text);
}

// The state is derived last, from a bee whose other fields are already set. folder is the
// directory name and may differ from meta.name.
Bee new_bee(Meta meta, std::string_view folder, int dirfd) {
    Bee bee;
    bee.meta = std::move(meta);
    bee.folder = std::string(folder);
    bee.brief = read_brief(dirfd);
    bee.state = derive_state(bee);
    return bee;
}

[[noreturn]] void broken_cursor() { NB_UNREACHABLE("cursor follows bee"); }

// Hands the complete lines in `bytes` (after what the cursor holds) to the bee; a line longer
// than the cap is dropped whole, so a log without line feeds holds at most the cap. True when a
// line came in.
bool feed_log(Bee& bee, LogCursor& cursor, std::string_view bytes) {
    // A line may arrive in pieces: "ab" is held in partial, then "c\nd" completes "abc" and leaves
    // "d" held.
    bool got = false;
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::size_t upto = nl == std::string_view::npos ? bytes.size() : nl;
        // Tested before the append, so partial never grows past the cap. From here on bytes are
        // thrown away up to the next line feed.
        if (!cursor.skipping && cursor.partial.size() + upto > kMaxLineBytes) {
            cursor.partial.clear();
            cursor.skipping = true;
        }
        if (nl == std::string_view::npos) {
            if (!cursor.skipping) cursor.partial.append(bytes);
            return got;
        }
        if (!cursor.skipping) {
            std::string_view line = bytes.substr(0, nl);
            if (!cursor.partial.empty()) {
                cursor.partial.append(line);
                // line now views partial, which may therefore be cleared only after read_run_log
                // has run.
                line = cursor.partial;
            }
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            read_run_log(bee, base::utf8_lossy(line));
            cursor.partial.clear();
            got = true;
        }
        // The line feed ends a dropped line, and the next one is read normally.
        cursor.skipping = false;
        bytes.remove_prefix(nl + 1);
    }
    return got;
}

// Where a log first met is read from: `tail` bytes before its end, or its start. A start inside
// a line drops that line.
void start_near_end(int dirfd, LogCursor& cursor, std::uint64_t tail) {
    struct stat st{};
    // UINT64_MAX asks for the whole log, which is what the fresh cursor's position already gives.
    if (tail == UINT64_MAX || ::fstatat(dirfd, "log.jsonl", &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size <= tail) return;
    cursor.offset = size - tail;
    // Assumes a start inside a line until the byte before it proves otherwise; if that byte cannot
    // be read, the first piece is dropped.
    cursor.skipping = true;
    int fd = ::openat(dirfd, "log.jsonl", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    char before = 0;
    // With 1000 bytes and a tail of 100, reading starts at 900 and byte 899 is tested: a line feed
    // there means 900 begins a whole line.
    if (::pread(fd, &before, 1, static_cast<off_t>(cursor.offset - 1)) == 1 && before == '\n') cursor.skipping = false;
    ::close(fd);
}

// Reads what log.jsonl gained since the cursor, at most `budget` bytes of it (taken off the
// budget; `behind` set when more is left), in pieces, so only a line waiting for its end is
// held; false when nothing complete came in.
bool read_log(int dirfd, Bee& bee, LogCursor& cursor, std::uint64_t& budget, bool& behind) {
    struct stat st{};
    if (::fstatat(dirfd, "log.jsonl", &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (cursor.offset < size && budget == 0) behind = true;
    // Also keeps the unsigned subtraction below from wrapping when the file is now shorter than
    // the offset.
    if (cursor.offset >= size || budget == 0) return false;
    // Compared by subtraction because offset + budget could overflow with a huge budget. Size
    // 1000, offset 200 and budget 300 give an end of 500.
    const std::uint64_t end = size - cursor.offset > budget ? cursor.offset + budget : size;
    // Swapped for a FIFO since the stat: refused, never waited on.
    int fd = ::openat(dirfd, "log.jsonl", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (struct stat now{}; ::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        ::close(fd);
        return false;
    }
    bool got = false;
    char buf[65536];
    while (cursor.offset < end) {
        ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, end - cursor.offset)),
                            static_cast<off_t>(cursor.offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size seen earlier; the offset stays at what was
        // really read.
        if (n <= 0) break;
        cursor.offset += static_cast<std::uint64_t>(n);
        budget -= static_cast<std::uint64_t>(n);
        if (feed_log(bee, cursor, std::string_view(buf, static_cast<std::size_t>(n)))) got = true;
    }
    ::close(fd);
    if (cursor.offset < size) behind = true;
    return got;
}

// The name settles equal start times, so the order does not hang on the order in which readdir
// lists folders.
bool by_start_then_name(const Bee& a, const Bee& b) {
    if (a.meta.started_at != b.meta.started_at) return a.meta.started_at < b.meta.started_at;
    return a.meta.name < b.meta.name;
}

}  // namespace

Hive open_hive(const std::filesystem::path& dir, std::uint64_t first_tail) {
    Hive hive;
    hive.dir = dir;
    hive.first_tail = first_tail;
    // The map is replaced before the first scan, since a hash function cannot be changed once keys
    // are stored under it.
    hive.cursors = decltype(hive.cursors)(0, SeededHash{fresh_seed()});
    scan_hive(hive);
    return hive;
}

// The budget is shared by all logs in one scan, so folders listed early may use it up; the rest
// set behind and are read in a later scan. Bees whose folder is gone are kept.
void scan_hive(Hive& hive, std::uint64_t budget) {
    hive.behind = false;
    DIR* d = ::opendir(hive.dir.c_str());
    if (!d) return;
    const int hive_fd = ::dirfd(d);
    bool changed = false;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // Links and unknown types pass because some file systems report no type; O_DIRECTORY below
        // makes the decision.
        if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        if (base::utf8_lossy(name) != name) continue;
        int bee_fd = ::openat(hive_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (bee_fd < 0) continue;
        struct stat meta_st{};
        if (::fstatat(bee_fd, "meta.json", &meta_st, 0) != 0) {
            ::close(bee_fd);
            continue;
        }
        const std::int64_t mtime = mtime_ns(meta_st);
        auto cursor_it = hive.cursors.find(name);
        if (cursor_it != hive.cursors.end()) {
            LogCursor& cursor = cursor_it->second;
            Bee& bee = hive.bees.at(cursor.slot);
            if (!cursor.meta_mtime || *cursor.meta_mtime != mtime) {
                if (auto meta = read_meta(hive.dir / name / "meta.json")) {
                    // The same start time means the same flight: only the metadata is replaced,
                    // and what the log has already told the bee stays.
                    if (meta->started_at == bee.meta.started_at) {
                        bee.meta = std::move(*meta);
                        bee.state = derive_state(bee);
                    } else {
                        // Flown again under the same name: start the bee over.
                        bee = new_bee(std::move(*meta), name, bee_fd);
                        // The new flight's log is read from its start, not from near its end.
                        cursor.offset = 0;
                        cursor.partial.clear();
                        cursor.skipping = false;
                    }
                    // Set only after a successful read, so a meta.json caught half-written is
                    // tried again in the next scan.
                    cursor.meta_mtime = mtime;
                    changed = true;
                }
            }
        } else {
            auto meta = read_meta(hive.dir / name / "meta.json");
            if (!meta) {
                ::close(bee_fd);
                continue;
            }
            LogCursor fresh;
            fresh.meta_mtime = mtime;
            // Taken before the push_back below, so it is the index the new bee will get.
            fresh.slot = hive.bees.size();
            start_near_end(bee_fd, fresh, hive.first_tail);
            hive.bees.push_back(new_bee(std::move(*meta), name, bee_fd));
            cursor_it = hive.cursors.emplace(std::string(name), std::move(fresh)).first;
            changed = true;
        }
        // The bee is looked up again by slot because push_back may have moved the vector's
        // storage.
        if (read_log(bee_fd, hive.bees[cursor_it->second.slot], cursor_it->second, budget, hive.behind)) changed = true;
        ::close(bee_fd);
    }
    ::closedir(d);
    if (changed && hive.bees.size() >= 2) {
        std::stable_sort(hive.bees.begin(), hive.bees.end(), by_start_then_name);
        // Sorting moved the bees, so each slot still names an old position until this loop has
        // rewritten it.
        for (std::size_t i = 0; i < hive.bees.size(); ++i) {
            auto it = hive.cursors.find(hive.bees[i].folder);
            if (it == hive.cursors.end()) broken_cursor();
            it->second.slot = i;
        }
    }
}

// Searches by the name in the metadata, not by folder, and gives the first match. The pointer is
// good only until the next scan, which may move the bees.
const Bee* find_bee(const Hive& hive, std::string_view name) {
    for (const Bee& bee : hive.bees)
        if (bee.meta.name == name) return &bee;
    return nullptr;
}

}  // namespace hive
