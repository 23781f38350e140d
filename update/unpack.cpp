/*
 * Unpacks a gzip-compressed tar into a folder it creates, accepting only files, folders and
 * symlinks that stay inside it. Each entry is read, checked by name, kind and declared size, given
 * a new path, mode and owner, and handed to libarchive's disk writer before the next one is read.
 * Symlinks are tested twice: each one's text as it arrives, then all of them together after the
 * last entry, when the whole set is known. An error returns at once and leaves what was already
 * written, so the caller has to deal with a partly filled folder.
 */
#include "update/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace update {
namespace {

// Frees the handle on every return path, which the many early refusals in unpack_release depend
// on; DiskWriter does the same for the output side.
struct ReadArchive {
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};
struct DiskWriter {
    archive* a = archive_write_disk_new();
    ~DiskWriter() { archive_write_free(a); }
};

std::string_view why(archive* a) {
    // libarchive gives null when it has recorded no message, and a string_view must not be built
    // from that.
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

std::unexpected<base::Error> refuse(std::string_view entry, std::string_view reason) {
    return base::fail("archive: {}: {}", entry, reason);
}

// The entry's name relative to the version folder, without "./" pieces; empty for the folder
// itself. Absolute names and ".." are refused by the caller.
std::string relative_name(std::string_view name) {
    // Empty pieces go as well: "./bin//bees" becomes "bin/bees", and "./" becomes "". The link map
    // is keyed by this form.
    std::string out;
    while (!name.empty()) {
        auto slash = name.find('/');
        auto piece = name.substr(0, slash);
        if (!piece.empty() && piece != ".") {
            if (!out.empty()) out += '/';
            out += piece;
        }
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return out;
}

bool has_dotdot(std::string_view name) {
    while (true) {
        auto slash = name.find('/');
        // Only a whole piece counts: "a/../b" is refused, while "a..b" is an ordinary name.
        if (name.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) return false;
        name.remove_prefix(slash + 1);
    }
}

// A symlink at `name` whose target, read from the link's folder, stays inside the version folder.
bool target_stays_inside(std::string_view name, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // The link's folder is as deep as its name has slashes, which holds only for names already
    // cleaned by relative_name. For share/program the depth is 1, so "../bin/nuvrin_bees" goes 1,
    // 0, 1, 2 and passes, while "../../x" reaches -1.
    int depth = 0;
    for (char c : name)
        if (c == '/') ++depth;
    while (!target.empty()) {
        auto slash = target.find('/');
        auto piece = target.substr(0, slash);
        if (piece == "..") {
            // Tested at each step, so a target that climbs out and comes back in is refused too.
            if (--depth < 0) return false;
        } else if (!piece.empty() && piece != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// The views point into `path`, whose text must outlive the result. ".." is kept for walk_inside to
// handle.
std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto piece = path.substr(0, slash);
        if (!piece.empty() && piece != ".") out.push_back(piece);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// Produces the same form as relative_name, so the result can be looked up in the link map.
std::string joined(const std::vector<std::string>& at) {
    std::string out;
    for (const auto& p : at) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Follows `target` from the folder `at` as the system would, through the release's own links
// (name → target, both relative to the version folder): false when it climbs out of the folder
// or takes more than 40 links (a loop).
bool walk_inside(const std::map<std::string, std::string>& links, std::vector<std::string>& at, std::string_view target,
                 int& budget) {
    for (auto piece : pieces(target)) {
        if (piece == "..") {
            if (at.empty()) return false;
            // Dropping the last piece is right because `at` holds a place with its links already
            // followed.
            at.pop_back();
            continue;
        }
        at.emplace_back(piece);
        auto link = links.find(joined(at));
        if (link == links.end()) continue;
        if (--budget < 0) return false;
        // The link's own name comes off because its target is read from the folder it sits in. The
        // call leaves `at` where the link leads, and the remaining pieces go on from there: with a
        // -> b/c, "a/../x" ends at b/x, not at x.
        at.pop_back();
        if (!walk_inside(links, at, link->second, budget)) return false;
    }
    return true;
}

// Every link, resolved with all the others, ends inside the version folder: each one's text
// alone says nothing once another link stands on its way.
base::Result<> links_stay_inside(const std::map<std::string, std::string>& links) {
    for (const auto& [name, target] : links) {
        std::vector<std::string> at;
        for (auto piece : pieces(name)) at.emplace_back(piece);
        // Walking starts in the link's folder. There is always a piece to drop, since links with
        // an empty name are not stored.
        at.pop_back();
        // Each link gets a new budget, shared by its nested calls. A link to itself uses up 40
        // steps and is refused at the next, which also bounds the recursion.
        int budget = 40;
        if (!walk_inside(links, at, target, budget)) return refuse(name, "symlink out of the release");
    }
    return {};
}

}  // namespace

base::Result<> unpack_release(const std::filesystem::path& archive_path, const std::filesystem::path& dest,
                              const UnpackLimits& limits) {
    // mkdir fails on a folder that already exists, so a release is not unpacked over older
    // contents. The parent must be there already.
    if (::mkdir(dest.c_str(), 0755) != 0) return base::fail("cannot create {}: {}", dest.string(), base::os_message(errno));
    ReadArchive in;
    archive_read_support_filter_gzip(in.a);
    archive_read_support_format_tar(in.a);
    if (archive_read_open_filename(in.a, archive_path.c_str(), 65536) != ARCHIVE_OK)
        return base::fail("archive: {}", why(in.a));
    // The options make the writer apply modes without the umask and refuse to write through a
    // symlink that an earlier entry put on the path.
    DiskWriter out;
    // Names are made absolute below, so absolute names and ".." are refused before that.
    archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::uint64_t entries = 0, bytes = 0;
    std::map<std::string, std::string> links;
    for (;;) {
        archive_entry* e = nullptr;
        int r = archive_read_next_header(in.a, &e);
        if (r == ARCHIVE_EOF) break;
        // libarchive's codes grow more negative with severity, so warnings pass and only worse
        // results stop the work.
        if (r < ARCHIVE_WARN) return base::fail("archive: {}", why(in.a));
        const char* raw_name = archive_entry_pathname(e);
        const std::string shown = raw_name ? raw_name : "";
        // Counted before any other check, so the "./" entry uses up one of the allowed entries
        // too.
        if (++entries > limits.max_entries) return refuse(shown, fmt::format("more than {} entries", limits.max_entries));
        if (shown.empty()) return refuse(shown, "no name");
        if (shown.front() == '/') return refuse(shown, "absolute name");
        if (has_dotdot(shown)) return refuse(shown, "name with \"..\"");
        // This comes before the kind is looked at, because a hard link can carry the type of a
        // regular file and would be taken for one.
        if (archive_entry_hardlink(e)) return refuse(shown, "hard link");
        const std::string name = relative_name(shown);
        const auto type = archive_entry_filetype(e);
        mode_t mode = 0;
        if (type == AE_IFDIR) {
            mode = 0755;
        } else if (type == AE_IFREG) {
            // Only the execute bits of the archived mode matter: 0700 becomes 0755, 0600 becomes
            // 0644, and setuid bits are dropped.
            mode = (archive_entry_perm(e) & 0111) ? 0755 : 0644;
            const auto size = archive_entry_size(e);
            // `bytes` never exceeds the limit, so the subtraction cannot wrap, as adding a huge
            // size could. With a limit of 100 and 60 used, 40 more pass and 41 are refused, before
            // any of that entry's data is written.
            if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_bytes - bytes)
                return refuse(shown, fmt::format("more than {} bytes in all", limits.max_bytes));
            bytes += static_cast<std::uint64_t>(size);
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(e);
            if (!target || !target_stays_inside(name, target)) return refuse(shown, "symlink out of the release");
            if (!name.empty()) links[name] = target;
            mode = 0777;
        } else {
            return refuse(shown, "not a file, folder or symlink");
        }
        if (name.empty()) {
            if (type != AE_IFDIR) return refuse(shown, "no name");
            // Nothing is written for it, so the archive cannot change the mode mkdir gave the
            // folder.
            continue;  // the version folder itself
        }
        archive_entry_set_pathname(e, (dest / name).c_str());
        archive_entry_set_perm(e, mode);
        archive_entry_set_uid(e, ::geteuid());
        archive_entry_set_gid(e, ::getegid());
        if (archive_write_header(out.a, e) < ARCHIVE_WARN) return refuse(shown, why(out.a));
        if (type == AE_IFREG && archive_entry_size(e) > 0) {
            const void* block = nullptr;
            size_t len = 0;
            la_int64_t offset = 0;
            for (;;) {
                int rb = archive_read_data_block(in.a, &block, &len, &offset);
                if (rb == ARCHIVE_EOF) break;
                if (rb < ARCHIVE_WARN) return refuse(shown, why(in.a));
                // The offset is passed along so that the holes of a sparse file stay in place.
                if (archive_write_data_block(out.a, block, len, offset) < ARCHIVE_WARN)
                    return refuse(shown, why(out.a));
            }
        }
        if (archive_write_finish_entry(out.a) < ARCHIVE_WARN) return refuse(shown, why(out.a));
    }
    // Closing carries out work the writer put off, such as final folder modes, so it can still
    // fail and is checked here instead of being left to the destructor.
    if (archive_write_close(out.a) < ARCHIVE_WARN) return base::fail("archive: {}", why(out.a));
    // This has to wait for the last entry, since a link may lead through another that comes later
    // in the archive.
    return links_stay_inside(links);
}

}  // namespace update
