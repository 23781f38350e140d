/*
 * Turns a status entry into a FileDiff in one of three ways: an untracked folder becomes a list of
 * paths, another untracked entry is read from disk as added lines, and the rest goes through git
 * diff. Git's output arrives in chunks that are reassembled into names or lines before use.
 * DiffParser keeps its hunk state and line numbers between calls, so lines must reach it in order.
 * Limits on lines and text stop the work early and mark the result truncated.
 */
#include "git/diff.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.hpp"
#include "git/runner.hpp"
#include "git/text.hpp"
#include "hive/keys.hpp"
#include "platform/fd.hpp"

namespace git {
namespace {

using text::valid_utf8;

std::string decoded(std::string_view s) { return valid_utf8(s) ? std::string(s) : base::utf8_lossy(s); }

// Calls `f` per line of `text`: split at "\n", a "\r" before it removed, no line after a final "\n".
template <class F>
void each_line(std::string_view text, F&& f) {
    // A "\r" goes only when a "\n" follows it: "a\r\nb\r" gives "a" and "b\r". The callback
    // returns false to stop early.
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!f(line)) return;
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

// What can't be shown as text is reported as binary with no lines, not as an error.
FileDiff unreadable() {
    FileDiff d;
    d.binary = true;
    return d;
}

FileDiff untracked_diff(const std::filesystem::path& file) {
    FileDiff d;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOFOLLOW makes a symbolic
    // link fail with ELOOP, which selects the link case below.
    auto fd = platform::Fd::open(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!fd) {
        if (fd.error().code != ELOOP) return unreadable();
        // A link shows what git records for it: its target, as one added line.
        char target[4096];
        ssize_t n = ::readlink(file.c_str(), target, sizeof target);
        if (n < 0) return unreadable();
        // readlink writes no terminating NUL, so the length must come from its result.
        d.lines.push_back({decoded(std::string_view(target, static_cast<std::size_t>(n))), std::nullopt, 1u,
                           DiffLineKind::added});
        return d;
    }
    // Checks the opened descriptor, not the path, so the file examined is the one read. Folders,
    // FIFOs and devices stop here.
    struct stat st{};
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return unreadable();
    std::string buf(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size),
                                                                       kMaxUntrackedRead)),
                    '\0');
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t r = ::read(fd->get(), buf.data() + got, buf.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return unreadable();
        // The file may have shrunk since fstat; the resize below drops the unread part, whose zero
        // bytes would otherwise make it look binary.
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    buf.resize(got);
    if (std::string_view(buf).substr(0, kBinaryProbe).find('\0') != std::string_view::npos) return unreadable();
    d.truncated = static_cast<std::uint64_t>(st.st_size) > kMaxUntrackedRead;
    std::string text = valid_utf8(buf) ? std::move(buf) : base::utf8_lossy(buf);
    std::uint32_t n = 0;
    each_line(text, [&](std::string_view line) {
        if (d.lines.size() >= kMaxDiffLines) {
            d.truncated = true;
            return false;
        }
        d.lines.push_back({std::string(line), std::nullopt, ++n, DiffLineKind::added});
        return true;
    });
    return d;
}

// The untracked, not ignored paths under the folder, as git lists them, cut at kMaxDiffLines.
base::Result<FileDiff> untracked_folder_diff(const RepoPaths& repo, const StatusEntry& entry) {
    FileDiff d;
    d.folder = true;
    std::string pending;
    auto take = [&](std::string_view path) {
        if (d.lines.size() >= kMaxDiffLines) {
            d.truncated = true;
            return false;
        }
        // With entry.path "new/", the path "new/a.txt" is listed as "a.txt"; a path equal to the
        // folder adds no line.
        if (path.starts_with(entry.path)) path.remove_prefix(entry.path.size());
        if (!path.empty()) d.lines.push_back({decoded(path), std::nullopt, std::nullopt, DiffLineKind::context});
        return true;
    };
    auto feed = [&](std::string_view chunk) {
        // A chunk can end inside a name, so the tail waits in pending: "a\0b" then "c\0" gives "a"
        // and "bc".
        pending.append(chunk);
        std::size_t start = 0;
        for (auto nul = pending.find('\0'); nul != std::string::npos; nul = pending.find('\0', start)) {
            if (!take(std::string_view(pending).substr(start, nul - start))) return false;
            start = nul + 1;
        }
        pending.erase(0, start);
        // One endless name must not take the memory either.
        if (pending.size() > kMaxDiffText) {
            d.truncated = true;
            return false;
        }
        return true;
    };
    NB_TRY(run_git_stream(repo.top_level, {"ls-files", "--others", "--exclude-standard", "-z", "--", entry.path}, feed));
    return d;
}

}  // namespace

// The start line of one side of a hunk: "-12,5" gives 12, and "+7", which has no count, gives 7.
std::uint32_t hunk_start(std::string_view range) {
    if (range.empty()) return 0;
    range.remove_prefix(1);
    range = range.substr(0, range.find(','));
    if (range.starts_with('+')) range.remove_prefix(1);
    return text::to_u32(range);
}

bool DiffParser::line(std::string_view line) {
    // Checked before adding, so a diff that exactly fills the line limit is marked truncated only
    // if another line follows.
    if (diff_.lines.size() >= kMaxDiffLines || text_bytes_ >= kMaxDiffText) {
        diff_.truncated = true;
        return false;
    }
    auto add = [&](std::string_view text, std::optional<std::uint32_t> o, std::optional<std::uint32_t> n,
                   DiffLineKind kind) {
        text_bytes_ += text.size();
        diff_.lines.push_back({decoded(text), o, n, kind});
    };
    if (line.size() >= 3 && line.starts_with("@@ ")) {
        // For "@@ -12,5 +14,6 @@ int f()" the pieces are "-12,5", "+14,6" and "@@ int f()", so
        // old_ is 12, new_ is 14 and the heading is "int f()".
        auto f = text::split_n(line.substr(3), ' ', 3);
        old_ = hunk_start(f[0]);
        new_ = f.size() > 1 ? hunk_start(f[1]) : 0;
        std::string_view heading = f.size() > 2 ? f[2] : std::string_view();
        if (heading.starts_with("@@")) heading.remove_prefix(2);
        add(hive::trim_unicode(heading), std::nullopt, std::nullopt, DiffLineKind::hunk_header);
        in_hunk_ = true;
        return true;
    }
    // Outside a hunk, "--- a/x" and "+++ b/x" are file headers; without this test they would count
    // as removed and added lines.
    if (!in_hunk_) {
        if (line.size() >= 13 && line.starts_with("Binary files ")) diff_.binary = true;
        return true;
    }
    auto context = [&](std::string_view text) {
        add(text, old_, new_, DiffLineKind::context);
        ++old_;
        ++new_;
    };
    // Git can be configured to drop the space of a blank context line; it must still advance both
    // counters.
    if (line.empty()) {
        context({});
        return true;
    }
    switch (line[0]) {
        case ' ': context(line.substr(1)); break;
        case '+': add(line.substr(1), std::nullopt, new_++, DiffLineKind::added); break;
        case '-': add(line.substr(1), old_++, std::nullopt, DiffLineKind::removed); break;
        case '\\': break;
        default:
            // Another file's section begins; its headers must be skipped until the next hunk.
            if (line.starts_with("diff ")) in_hunk_ = false;
            else context(line);
            break;
    }
    return true;
}

FileDiff parse_diff(std::string_view text) {
    DiffParser p;
    each_line(text, [&](std::string_view line) { return p.line(line); });
    return p.finish();
}

base::Result<FileDiff> read_file_diff(const RepoPaths& repo, const StatusEntry& entry) {
    if (untracked_folder(entry)) return untracked_folder_diff(repo, entry);
    if (entry.kind == StatusKind::untracked) return untracked_diff(repo.top_level / entry.path);
    // Colour codes or an external tool's output would break the parser, which decides by the first
    // bytes of a line.
    std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "-U3", "-M"};
    if (entry.staged) args.push_back("--cached");
    args.push_back("--");
    // Git needs both paths to pair a rename; given only the new one, it would show the whole file
    // as added.
    if (entry.orig_path) args.push_back(*entry.orig_path);
    args.push_back(entry.path);
    DiffParser parser;
    LineBuffer lines;
    bool full = false;
    auto feed = [&](std::string_view chunk) {
        bool go_on = lines.feed(chunk, [&](std::string_view line) {
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (parser.line(line)) return true;
            full = true;
            return false;  // stops git; the rest is never read
        });
        if (!go_on) return false;
        // One endless line must not take the memory either.
        if (lines.rest().size() > kMaxDiffText) {
            // The unfinished line is parsed up to the limit; full then keeps the rest of it from
            // being parsed again after the stream ends.
            parser.line(std::string_view(lines.rest()).substr(0, kMaxDiffText));
            parser.cut();
            full = true;
            return false;
        }
        return true;
    };
    NB_TRY(run_git_stream(repo.top_level, args, feed));
    // A last line without "\n" is still in the buffer, so it is parsed only once the stream has
    // ended.
    if (!full && !lines.rest().empty()) parser.line(lines.rest());
    return parser.finish();
}

}  // namespace git
