/*
 * Reads a working tree's state: one status run gives the entries, and two numstat runs beside it,
 * normally on threads of their own, give the added and deleted lines. read_status starts the
 * three, parse_status and parse_numstat take the records apart, and merge_counts sorts the entries
 * and joins the numbers to them by path. Untracked files are in neither numstat, so their lines
 * are counted from disk. A failed count leaves zeros, while a failed status run fails the whole
 * read.
 */
#include "git/status.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "git/runner.hpp"
#include "git/text.hpp"
#include "platform/fd.hpp"

namespace git {
namespace {

// Bounds on the counting of untracked files in one merge: a larger file counts as 0 lines, and
// files past the limit are not opened.
constexpr std::uint64_t kMaxCountedBytes = std::uint64_t{1} << 20;
constexpr std::size_t kMaxCountedFiles = 1000;

StatusKind kind_of(char letter) {
    switch (letter) {
        case 'A':
        case 'C': return StatusKind::added;
        case 'D': return StatusKind::deleted;
        case 'R': return StatusKind::renamed;
        case 'T': return StatusKind::type_changed;
        default: return StatusKind::modified;
    }
}

// One entry per side that changed, "." meaning no change: "MM" gives a staged and an unstaged
// entry, ".M" the unstaged one. For "RM" the old path goes to the staged rename only.
void add_sides(std::vector<StatusEntry>& out, std::string_view xy, std::string_view path,
               const std::optional<std::string_view>& orig) {
    auto side = [&](char letter, bool staged) {
        StatusEntry e;
        e.path = std::string(path);
        if ((letter == 'R' || letter == 'C') && orig) e.orig_path = std::string(*orig);
        e.staged = staged;
        e.kind = kind_of(letter);
        out.push_back(std::move(e));
    };
    if (xy.size() >= 1 && xy[0] != '.') side(xy[0], true);
    if (xy.size() >= 2 && xy[1] != '.') side(xy[1], false);
}

// Lines in `bytes` by the counting rule: "\n" bytes, plus one for an unterminated last line.
std::uint32_t count_lines(std::string_view bytes) {
    if (bytes.empty()) return 0;
    // A NUL byte marks the content as binary, which counts as no lines. Else "a\nb" has 2 and
    // "a\n" has 1.
    if (bytes.find('\0') != std::string_view::npos) return 0;
    std::uint64_t n = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (bytes.back() != '\n') ++n;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

}  // namespace

std::vector<NumstatRecord> parse_numstat(std::string_view text) {
    std::vector<std::string_view> records;
    text::each_record(text, [&](std::string_view r) { records.push_back(r); });
    std::vector<NumstatRecord> out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto f = text::split_n(text::drop_leading_lf(records[i]), '\t', 3);
        if (f.size() < 3) continue;
        NumstatRecord r;
        r.added = text::to_u32(f[0]);
        r.deleted = text::to_u32(f[1]);
        if (f[2].empty()) {
            // "-z" rename or copy: the old path and the new path follow as records of their own.
            if (i + 1 < records.size()) r.orig_path = std::string(records[++i]);
            // The index moves past both names, so the loop does not read them as records. The
            // counts are filed under the new path, which is the one status reports.
            if (i + 1 < records.size()) r.path = std::string(records[++i]);
        } else {
            r.path = std::string(f[2]);
        }
        out.push_back(std::move(r));
    }
    return out;
}

CountMap count_map(const std::vector<NumstatRecord>& records) {
    CountMap map;
    map.reserve(records.size());
    for (const auto& r : records) map.insert_or_assign(r.path, std::pair{r.added, r.deleted});
    return map;
}

RepoStatus parse_status(std::string_view text) {
    std::vector<std::string_view> records;
    text::each_record(text, [&](std::string_view r) { records.push_back(r); });
    RepoStatus st;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string_view r = records[i];
        if (r.size() >= 2 && r.starts_with("# ")) {
            std::string_view rest = r.substr(2);
            auto sp = rest.find(' ');
            std::string_view key = rest.substr(0, sp);
            std::string_view value = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
            if (key == "branch.head") {
                if (value == "(detached)") st.branch_head.reset();
                else st.branch_head = std::string(value);
            } else if (key == "branch.upstream") {
                st.upstream = std::string(value);
            } else if (key == "branch.ab") {
                // "+2 -1" gives ahead 2 and behind 1. Without an upstream git prints no such line,
                // and both keep their defaults.
                for (auto piece : text::split_n(value, ' ', std::string_view::npos)) {
                    if (piece.empty()) continue;
                    if (piece[0] == '+') st.ahead = text::to_u32(piece.substr(1));
                    else if (piece[0] == '-') st.behind = text::to_u32(piece.substr(1));
                }
            }
            continue;
        }
        if (r.size() < 2 || r[1] != ' ') continue;
        std::string_view rest = r.substr(2);
        switch (r[0]) {
            case '1': {
                // Seven fields come before the path (XY, submodule state, three modes, two
                // hashes). The limit of 8 leaves the spaces of a path uncut.
                auto f = text::split_n(rest, ' ', 8);
                if (f.size() < 8) break;
                add_sides(st.entries, f[0], f[7], std::nullopt);
                break;
            }
            case '2': {
                // A rename has a score field more, so the path is f[8]. Its old path is the next
                // record, taken here so that it is not read as an entry.
                auto f = text::split_n(rest, ' ', 9);
                if (f.size() < 9) break;
                std::optional<std::string_view> orig;
                if (i + 1 < records.size()) orig = records[++i];
                add_sides(st.entries, f[0], f[8], orig);
                break;
            }
            case 'u': {
                // A conflict carries four modes and three hashes, so the path is f[9]. It makes
                // one unstaged entry, whatever its XY.
                auto f = text::split_n(rest, ' ', 10);
                if (f.size() < 10) break;
                st.entries.push_back({std::string(f[9]), std::nullopt, 0, 0, false, StatusKind::conflicted});
                break;
            }
            case '?':
                st.entries.push_back({std::string(rest), std::nullopt, 0, 0, false, StatusKind::untracked});
                break;
            default: break;
        }
    }
    return st;
}

std::uint32_t untracked_line_count(const std::filesystem::path& file) {
    // O_NOFOLLOW: a link is counted as git records it, by its target text; O_NONBLOCK: a FIFO
    // opens at once and is then refused by the checks on the opened descriptor.
    auto fd = platform::Fd::open(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    // With O_NOFOLLOW a link fails to open with ELOOP. Its target, such as "a/b", has no newline
    // and counts as 1 line. readlink adds no NUL, so `n` gives the length.
    if (!fd) {
        if (fd.error().code != ELOOP) return 0;
        char target[4096];
        ssize_t n = ::readlink(file.c_str(), target, sizeof target);
        if (n <= 0) return 0;
        return count_lines(std::string_view(target, static_cast<std::size_t>(n)));
    }
    struct stat st{};
    // Asked of the descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (static_cast<std::uint64_t>(st.st_size) > kMaxCountedBytes) return 0;
    // One byte more than fstat said, to notice a file that grew past the cap since.
    std::string buf(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    // read may return less than asked, so it goes on until the end of the file or a full buffer.
    while (got < buf.size()) {
        ssize_t r = ::read(fd->get(), buf.data() + got, buf.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return 0;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got > kMaxCountedBytes) return 0;
    return count_lines(std::string_view(buf.data(), got));
}

void merge_counts(RepoStatus& status, const CountMap& staged, const CountMap& unstaged,
                  const std::filesystem::path& top_level) {
    // Puts the two entries of one path side by side, staged first.
    std::stable_sort(status.entries.begin(), status.entries.end(), [](const StatusEntry& a, const StatusEntry& b) {
        if (int c = a.path.compare(b.path); c != 0) return c < 0;
        return a.staged && !b.staged;
    });
    std::size_t counted = 0;
    for (auto& e : status.entries) {
        if (untracked_folder(e)) {
            e.added = 0;
            e.deleted = 0;
            continue;
        }
        // From the 1001st untracked file on, the entry goes to the lookup below, finds nothing in
        // `unstaged` and gets zeros.
        if (e.kind == StatusKind::untracked && counted < kMaxCountedFiles) {
            ++counted;
            e.added = untracked_line_count(top_level / e.path);
            e.deleted = 0;
            continue;
        }
        const CountMap& map = e.staged ? staged : unstaged;
        if (auto it = map.find(e.path); it != map.end()) {
            e.added = it->second.first;
            e.deleted = it->second.second;
        } else {
            e.added = 0;
            e.deleted = 0;
        }
    }
}

CountMap numstat_counts(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    auto out = run_git(folder, args);
    if (!out) return {};
    // Paths as git gave them: they must match the status paths byte for byte.
    return count_map(parse_numstat(*out));
}

CountMap staged_counts(const std::filesystem::path& folder) {
    // -M pairs renames, so the counts stand under the new path, as in the status entries.
    return numstat_counts(folder, {"diff", "--cached", "--numstat", "-z", "--no-ext-diff", "-M"});
}

CountMap unstaged_counts(const std::filesystem::path& folder) {
    // diff-files, not diff: `git diff` refreshes and rewrites the index whenever touched files
    // are in it, optional locks or not, and a watcher on the index would then feed itself.
    return numstat_counts(folder, {"diff-files", "--numstat", "-z", "--no-ext-diff"});
}

base::Result<RepoStatus> read_status(const std::filesystem::path& top_level) {
    CountMap staged, unstaged;
    // Read on the calling thread: a worker's own thread-local listing starts as null, and each
    // would list the drivers again.
    auto drivers = FilterScope::current();
    auto guarded = [&top_level, &drivers](CountMap& into, CountMap (*count)(const std::filesystem::path&)) {
        FilterScope scope(drivers);
        // An exception leaving a thread's function would end the program.
        try {
            into = count(top_level);
        } catch (...) {
            into.clear();  // a worker that fails leaves its side at zero counts
        }
    };
    std::thread a, b;
    bool a_here = false, b_here = false;
    try {
        // The workers write one map each, and this thread reads them after the joins. When a
        // thread cannot start, its flag moves the count to this thread.
        a = std::thread(guarded, std::ref(staged), &staged_counts);
    } catch (const std::system_error&) {
        a_here = true;
    }
    try {
        b = std::thread(guarded, std::ref(unstaged), &unstaged_counts);
    } catch (const std::system_error&) {
        b_here = true;
    }
    auto out = run_git(top_level, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=normal"});
    // A worker that could not start runs its count here, so its side still has numbers.
    if (a_here && out) guarded(staged, &staged_counts);
    if (b_here && out) guarded(unstaged, &unstaged_counts);
    // Joined before the error return: destroying a thread that is still joinable ends the program,
    // and the workers hold references to locals here.
    if (a.joinable()) a.join();
    if (b.joinable()) b.join();
    if (!out) return std::unexpected(std::move(out.error()));
    // Entry paths keep their bytes, so a diff asks git for the very file the status named; only
    // the branch names are text.
    RepoStatus st = parse_status(*out);
    if (st.branch_head) st.branch_head = git_text(std::move(*st.branch_head));
    if (st.upstream) st.upstream = git_text(std::move(*st.upstream));
    merge_counts(st, staged, unstaged, top_level);
    return st;
}

}  // namespace git
