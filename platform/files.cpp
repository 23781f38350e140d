/*
 * Renames entries without replacing others, moves them into a freedesktop trash folder and removes
 * folder trees. move_to_trash compares the entry's device with the home trash's to pick a trash
 * folder, writes an info file that claims a name there, and then renames the entry into place.
 * remove_tree walks depth first with a stack of open folders, so names inside the tree are looked
 * up relative to a folder's descriptor. Failed system calls come back as errno through fail(), so
 * errno must be read before a cleanup call can change it.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/fd.hpp"
#include "platform/system.hpp"

namespace platform {
namespace {

std::unexpected<FileError> fail(int code) { return std::unexpected(FileError{code, os_message(code)}); }

// Purely textual: "a.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a". "/a/" also gives "/a",
// so a trailing slash has to go first.
std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute path of the entry itself: its folder resolved, its own name kept (a link stays a link).
std::optional<std::string> absolute_entry(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Resolving the whole path would follow a link at its end and name its target instead, so just
    // the folder goes through realpath.
    char* dir = ::realpath(parent_of(p).c_str(), nullptr);
    if (!dir) return std::nullopt;
    std::string out = dir;
    std::free(dir);
    if (out != "/") out += '/';
    return out + name_of(p);
}

// A folder of this user that is a real folder, made with mode 0700 when missing.
bool own_folder(const std::string& dir) {
    // An existing entry is accepted here and judged by the lstat below, which does not follow
    // links: a link to a folder, or another user's folder, is refused.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// mkdir -p with mode 0700 for what it makes.
bool make_folders(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    // Recurses upward until a folder exists, then creates on the way back: with just /home/u
    // there, /home/u/.local/share makes .local first, then share. EEXIST is fine, as another
    // process may have made it meanwhile.
    if (dir != "/" && !dir.empty() && !make_folders(parent_of(dir))) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string home_trash() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as if unset.
    std::string data = xdg && xdg[0] == '/' ? std::string(xdg) : home_dir().string() + "/.local/share";
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    return data + "/Trash";
}

// The device the home trash lives on: its own, or that of its nearest existing ancestor.
std::optional<dev_t> device_of_nearest(std::string path) {
    // The trash folder may not exist yet: for /home/u/.local/share/Trash with nothing below
    // /home/u, the device of /home/u answers.
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (path == "/" || path.empty()) return std::nullopt;
        path = parent_of(path);
    }
}

std::string unescape_mount(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // mountinfo writes a space as a backslash and three octal digits: \040 is 4 * 8 = 32. A
        // backslash with fewer than three characters after it is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The mount point holding `path` (absolute, its folder resolved): the longest one that contains it.
std::string top_directory(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line, best = "/";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        if (!(fields >> id >> parent >> devno >> root >> point)) continue;
        point = unescape_mount(point);
        // The slash test keeps /mnt/usb from matching /mnt/usb2/a. A path equal to a mount point
        // is not inside it and goes to the mount above.
        const bool inside = point == "/" || (path.compare(0, point.size(), point) == 0 && path.size() > point.size() && path[point.size()] == '/');
        if (inside && point.size() > best.size()) best = point;
    }
    return best;
}

// `$topdir/.Trash/$uid` when `.Trash` is a real sticky folder, else `$topdir/.Trash-$uid`.
std::optional<std::string> top_trash(const std::string& top) {
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::geteuid());
    struct stat st {};
    const std::string shared = base + "/.Trash";
    // The sticky bit lets users share .Trash without removing each other's folders; lstat turns
    // down a link in its place. If the user's folder in it cannot be used, the one named by uid is
    // tried.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        if (own_folder(shared + "/" + uid)) return shared + "/" + uid;
    }
    const std::string mine = base + "/.Trash-" + uid;
    if (own_folder(mine)) return mine;
    return std::nullopt;
}

std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        // write may take part of the data, so the next round goes on from done; an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string percent_encode_path(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char matters: a byte from 0x80 up could be negative as char and give a negative
    // index. 0xC3 becomes %C3, from 12 and 3.
    for (unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                          c == '_' || c == '~' || c == '/';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Undoes percent_encode_path, but also takes lowercase hex digits and unescaped bytes other than
// NUL. "a%20b" gives 2 * 16 + 0 = 32, a space; "%2" at the end fails, since two digits must
// follow.
std::optional<std::string> percent_decode_path(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (text[i] == '\0') return std::nullopt;
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

FileResult rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL) return fail(errno);
    // A file system without the flag: look once more right before the plain rename.
    struct stat st {};
    // lstat also finds a dangling link, which stat would report as missing and rename would
    // replace.
    if (::lstat(to.c_str(), &st) == 0) return fail(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
    return {};
}

FileResult rename_onto_same_file(const std::string& from, const std::string& to) {
    struct stat a {}, b {};
    if (::lstat(from.c_str(), &a) != 0) return fail(errno);
    // Nothing is found under the new name, so this is an ordinary rename that still refuses to
    // replace.
    if (::lstat(to.c_str(), &b) != 0) return rename_no_replace(from, to);
    // Device and inode together identify a file; an inode number alone can repeat across file
    // systems.
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return fail(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
    return {};
}

FileResult move_to_trash(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(errno);
    const auto entry = absolute_entry(path);
    if (!entry) return fail(errno);
    const std::string name = name_of(*entry);
    if (name.empty() || name == "." || name == "..") return fail(EINVAL);

    std::string trash, recorded;
    const std::string home = home_trash();
    const auto home_device = device_of_nearest(home);
    // A rename cannot cross devices, so the home trash serves just entries on its own device.
    if (home_device && *home_device == st.st_dev) {
        if (!make_folders(parent_of(home))) return fail(errno);
        trash = home;
        recorded = *entry;
    } else {
        const std::string top = top_directory(*entry);
        auto t = top_trash(top);
        if (!t) return std::unexpected(FileError{0, "no trash folder can take files on this drive"});
        trash = *t;
        // A top directory's trash records the path relative to that directory, so it holds
        // wherever the drive is mounted: /mnt/usb/docs/a.txt under /mnt/usb is cut at 8 + 1 and
        // gives docs/a.txt.
        recorded = entry->substr(top == "/" ? 1 : top.size() + 1);
    }
    for (const char* sub : {"", "/files", "/info"})
        if (!own_folder(trash + sub)) return std::unexpected(FileError{0, "no trash folder can take files on this drive"});

    const std::string info_text = "[Trash Info]\nPath=" + percent_encode_path(recorded) + "\nDeletionDate=" + deletion_date() + "\n";
    // Tries a.txt, then a.txt.2, a.txt.3 and so on, until the info file and the stored entry both
    // find the name free.
    for (unsigned n = 1; n < 100000; ++n) {
        const std::string stored = n == 1 ? name : name + "." + std::to_string(n);
        const std::string info = trash + "/info/" + stored + ".trashinfo";
        // The info file reserves the name.
        Fd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        // fsync puts the info text on disk before the entry moves, so that its origin is written
        // down first.
        if (!write_all(fd.get(), info_text) || ::fsync(fd.get()) != 0) {
            const int code = errno ? errno : EIO;
            ::unlink(info.c_str());
            return fail(code);
        }
        fd.reset();
        const std::string target = trash + "/files/" + stored;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
        const int code = errno;
        ::unlink(info.c_str());
        if (code == EEXIST) continue;  // a file without its info file holds the name
        return fail(code);
    }
    return fail(EEXIST);
}

FileResult remove_tree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) return fail(errno);
        return {};
    }
    struct Frame {
        DIR* dir;
        std::string name;  // in the folder below it on the stack
    };
    std::vector<Frame> stack;
    auto close_all = [&] {
        for (Frame& f : stack) ::closedir(f.dir);
        stack.clear();
    };
    auto open_folder = [](int at, const char* name) -> DIR* {
        // O_NOFOLLOW makes a link fail to open rather than lead out of the tree.
        const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return nullptr;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            const int code = errno;
            ::close(fd);
            errno = code;
        }
        return d;
    };
    DIR* root = open_folder(AT_FDCWD, path.c_str());
    if (!root) return fail(errno);
    stack.push_back({root, {}});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // readdir returns null both at the end and on an error; clearing errno first tells them
        // apart.
        errno = 0;
        const dirent* e = ::readdir(top.dir);
        if (!e) {
            if (errno != 0) {
                const int code = errno;
                close_all();
                return fail(code);
            }
            // Copied before pop_back destroys the frame. The folder's entries have been dealt with
            // by now, so it is removed through its parent's descriptor, or by path when it was the
            // root.
            const std::string name = top.name;
            ::closedir(top.dir);
            stack.pop_back();
            const int rc = stack.empty() ? ::rmdir(path.c_str()) : ::unlinkat(::dirfd(stack.back().dir), name.c_str(), AT_REMOVEDIR);
            if (rc != 0) {
                const int code = errno;
                close_all();
                return fail(code);
            }
            continue;
        }
        // A copy, as a later readdir may reuse the entry.
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const int at = ::dirfd(top.dir);
        // DT_UNKNOWN comes from file systems that do not report types, so trying to open the entry
        // decides.
        if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
            if (DIR* sub = open_folder(at, name.c_str())) {
                // This may move the frames in memory, so top must not be used after it; the next
                // round fetches it again.
                stack.push_back({sub, name});
                continue;
            }
            // Not a folder (or swapped for a link since the listing): removed as one entry.
            if (errno != ENOTDIR && errno != ELOOP) {
                const int code = errno;
                close_all();
                return fail(code);
            }
        }
        if (::unlinkat(at, name.c_str(), 0) != 0) {
            int code = errno;
            // Swapped for a folder since the listing: walk it as one.
            if (code == EISDIR) {
                if (DIR* sub = open_folder(at, name.c_str())) {
                    stack.push_back({sub, name});
                    continue;
                }
                code = errno;
            }
            close_all();
            return fail(code);
        }
    }
    return {};
}

}  // namespace platform
