#include "base/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>
#include <vector>

namespace base {
namespace {

// The process's umask, read without changing it (umask(2) can only set it, which would race
// with other threads creating files).
mode_t current_umask() {
    auto status = read_file_opt("/proc/self/status");
    if (status) {
        auto at = status->find("\nUmask:");
        if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
    }
    return 022;
}

Result<> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Temp siblings "<prefix><pid><tail>" left by a writer that was killed: its process is gone.
// `tail` is "-" (followed by digits) or an exact ending such as ".tmp".
void remove_dead_temps(const std::filesystem::path& dir, const std::string& prefix, std::string_view tail) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? std::filesystem::path(".") : dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string_view rest = std::string_view(name).substr(prefix.size());
        const std::size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string_view::npos) continue;
        std::string_view after = rest.substr(digits);
        const bool matches = tail == "-" ? after.size() > 1 && after[0] == '-' &&
                                               after.find_first_not_of("0123456789", 1) == std::string_view::npos
                                         : after == tail;
        if (!matches) continue;
        const long pid = std::strtol(std::string(rest.substr(0, digits)).c_str(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

// A new temp file of mode 0600 beside `name` in `dir`, named uniquely so two writers (or a writer
// and a crashed one's leftover) never share one; the leftovers of dead writers are removed first.
Result<std::pair<std::filesystem::path, int>> make_temp(const std::filesystem::path& dir, const std::string& name) {
    std::string prefix(1, '.');
    prefix += name;
    prefix += ".bees-";
    remove_dead_temps(dir, prefix, "-");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp_name = prefix;
        temp_name += std::to_string(::getpid());
        temp_name += '-';
        temp_name += std::to_string(static_cast<unsigned long>(::random()) % 1000000u);
        std::filesystem::path temp = dir.empty() ? std::filesystem::path(temp_name) : dir / temp_name;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return std::pair{std::move(temp), fd};
        if (errno != EEXIST) return fail_os(errno);
    }
    return fail_os(EEXIST);
}

}  // namespace

Result<> write_file_atomic(const std::filesystem::path& path, std::string_view data, const WriteOptions& options) {
    std::filesystem::path temp;
    int fd = -1;
    if (options.temp_name.empty()) {
        // Unique per call: two writers of one file in one process never share a temp.
        // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain of string +.
        std::string old_name(1, '.');
        old_name += path.filename().string();
        old_name += '.';
        remove_dead_temps(path.parent_path(), old_name, ".tmp");  // the name an older build used
        auto made = NB_TRY(make_temp(path.parent_path(), path.filename().string()));
        temp = std::move(made.first);
        fd = made.second;
        const mode_t mode = options.exact_mode ? options.mode : (options.mode & ~current_umask());
        if (::fchmod(fd, mode) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail_os(err);
        }
    } else {
        temp = path.parent_path() / options.temp_name;
        // Never through a link planted at the temp name.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, options.mode);
        if (fd < 0) return fail_os(errno);
    }
    auto done = [&](Result<> r) {
        if (!r) {
            ::close(fd);
            ::unlink(temp.c_str());
            return r;
        }
        if (::close(fd) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return Result<>(fail_os(err));
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return Result<>(fail_os(err));
        }
        return r;
    };
    if (options.exact_mode && ::fchmod(fd, options.mode) != 0) return done(fail_os(errno));
    if (auto r = write_all(fd, data); !r) return done(r);
    if (options.sync && ::fsync(fd) != 0) return done(fail_os(errno));
    return done({});
}

Result<std::filesystem::path> final_target(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0) return fail_os(errno);
        target.resize(static_cast<std::size_t>(n));
        std::filesystem::path next(target);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return fail_os(ELOOP);
}

Result<> write_file(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    auto target = final_target(path);
    if (!target) return std::unexpected(target.error());
    const std::filesystem::path dir = target->parent_path();
    struct stat st{};
    const bool existed = ::stat(target->c_str(), &st) == 0;
    const mode_t keep = existed ? (st.st_mode & 07777) : mode;
    auto made = NB_TRY(make_temp(dir, target->filename().string()));
    const std::filesystem::path temp = made.first;
    const int fd = made.second;
    auto undo = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Result<>(fail_os(err));
    };
    if (existed) (void)::fchown(fd, st.st_uid, st.st_gid);  // best effort: only root may give a file away
    if (::fchmod(fd, existed ? keep : (mode & ~current_umask())) != 0) return undo(errno);
    if (auto r = write_all(fd, data); !r) {
        ::close(fd);
        ::unlink(temp.c_str());
        return r;
    }
    if (::fsync(fd) != 0) return undo(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail_os(err);
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail_os(err);
    }
    // The rename itself is only durable once the folder is.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_os(errno);
    std::string out;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail_os(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> read_file_opt(const std::filesystem::path& path) {
    auto r = read_file(path);
    if (!r) return std::nullopt;
    return std::move(*r);
}

namespace {

Result<platform::Fd> open_regular_with(const std::filesystem::path& path, int extra_flags) {
    // Looked at before it is opened: opening a device can act on it (a tape rewinds, a
    // terminal becomes ours without O_NOCTTY).
    struct stat before{};
    const int looked = (extra_flags & O_NOFOLLOW) ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before);
    if (looked != 0) return fail_os(errno);
    if (!S_ISREG(before.st_mode)) return fail("not a regular file");
    // O_NONBLOCK: a FIFO swapped in since would otherwise wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags);
    if (fd < 0) return fail_os(errno);
    platform::Fd owned(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail_os(errno);
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    return owned;
}

}  // namespace

Result<platform::Fd> open_regular(const std::filesystem::path& path) { return open_regular_with(path, 0); }

namespace {

Result<std::string> read_capped(const std::filesystem::path& path, std::size_t max_bytes, int extra_flags = 0) {
    platform::Fd fd = NB_TRY(open_regular_with(path, extra_flags));
    return read_open_file(fd.get(), max_bytes);
}

}  // namespace

Result<std::string> read_open_file(int fd, std::size_t max_bytes) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail_os(errno);
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail("larger than {} bytes", max_bytes);
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buf[65536];
    for (;;) {
        // Never more than one byte past the cap, whatever the file claims its size is.
        std::size_t want = std::min(sizeof buf, max_bytes + 1 - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) return fail("larger than {} bytes", max_bytes);
    }
    return out;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    return context(read_capped(path, max_bytes), display(path));
}

bool path_within(const std::filesystem::path& root, const std::filesystem::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // "/repo/" ends in an empty component
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

Result<std::string> read_regular_file_in(const std::filesystem::path& root, const std::filesystem::path& path,
                                         std::size_t max_bytes) {
    auto read = [&]() -> Result<std::string> {
        std::error_code ec;
        const std::filesystem::path real_root = std::filesystem::canonical(root, ec);
        if (ec) return fail_os(ec.value());
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        if (ec) return fail_os(ec.value());
        if (!path_within(real_root, real)) return fail("leads to {}, outside {}", display(real), display(real_root));
        return read_capped(real, max_bytes, O_NOFOLLOW);
    };
    return context(read(), display(path));
}

void test_kill_point(std::string_view point) {
    // Read each time: a process only ever stops itself here, so it is no lever for anyone else.
    const char* at = std::getenv("BEES_TEST_KILL_AT");
    if (at && point == at) ::raise(SIGKILL);
}

namespace {

std::function<int(std::string_view)>& test_hook() {
    static std::function<int(std::string_view)> hook;
    return hook;
}

// A marked step: the kill a whole-program test asks for, then an in-process test's hook.
int test_point(std::string_view point) {
    test_kill_point(point);
    const auto& hook = test_hook();
    return hook ? hook(point) : 0;
}

}  // namespace

void set_test_hook(std::function<int(std::string_view point)> hook) { test_hook() = std::move(hook); }

namespace {

// How long a save under way gets to land before an empty or changing file is refused.
constexpr std::chrono::milliseconds kSettle{150};

// What was read of a file, with what tells one version from another.
struct Version {
    bool exists = false;
    // The size and modification time were the same after the read as before it.
    bool steady = true;
    std::string bytes;
    struct stat st{};

    bool same(const Version& o) const {
        if (exists != o.exists) return false;
        if (!exists) return true;
        return st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
               st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
               bytes == o.bytes;
    }
};

Result<Version> read_version(const std::filesystem::path& target, std::size_t max_bytes) {
    Version v;
    struct stat lst{};
    if (::lstat(target.c_str(), &lst) != 0) {
        if (errno == ENOENT) return v;
        return fail_os(errno);
    }
    // Refused from its type alone: a FIFO is never opened.
    if (!S_ISREG(lst.st_mode)) return fail("not a regular file");
    platform::Fd fd = NB_TRY(open_regular(target));
    if (::fstat(fd.get(), &v.st) != 0) return fail_os(errno);
    if (static_cast<std::uint64_t>(v.st.st_size) > max_bytes) return fail("larger than {} bytes", max_bytes);
    char buf[65536];
    for (;;) {
        std::size_t want = std::min(sizeof buf, max_bytes + 1 - v.bytes.size());
        ssize_t n = ::read(fd.get(), buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_os(errno);
        }
        if (n == 0) break;
        v.bytes.append(buf, static_cast<std::size_t>(n));
        if (v.bytes.size() > max_bytes) return fail("larger than {} bytes", max_bytes);
    }
    (void)test_point("edit-read");
    struct stat after{};
    if (::fstat(fd.get(), &after) != 0) return fail_os(errno);
    v.steady = after.st_size == v.st.st_size && after.st_mtim.tv_sec == v.st.st_mtim.tv_sec &&
               after.st_mtim.tv_nsec == v.st.st_mtim.tv_nsec && v.bytes.size() == static_cast<std::size_t>(after.st_size);
    v.exists = true;
    return v;
}

// The file once a save under way has had a moment to land. A program that saves in place
// truncates first and writes after, so an empty file, or one that changes while it is read, is
// read once more after a pause and refused if it is still so.
Result<Version> read_settled(const std::filesystem::path& path, std::size_t max_bytes) {
    Version v = NB_TRY(read_version(path, max_bytes));
    if (!v.exists || (v.steady && !v.bytes.empty())) return v;
    (void)test_point("edit-pause");
    std::this_thread::sleep_for(kSettle);
    v = NB_TRY(read_version(path, max_bytes));
    if (v.exists && !v.steady) return fail("the file kept changing while it was read; it was left as it is");
    if (v.exists && v.bytes.empty())
        return fail("the file is empty, as a save in progress leaves it; it was left as it is");
    return v;
}

// A uniquely named temp beside `target` holding `data`, with the mode and owner of `like` (or
// `mode` less the umask for a new file), synced.
Result<std::filesystem::path> write_temp(const std::filesystem::path& target, std::string_view data, const Version& like,
                                         mode_t mode) {
    const std::filesystem::path dir = target.parent_path();
    auto made = NB_TRY(make_temp(dir, target.filename().string()));
    const std::filesystem::path temp = made.first;
    const int fd = made.second;
    platform::Fd owned(fd);
    auto undo = [&](int err) {
        owned.reset();
        ::unlink(temp.c_str());
        return std::unexpected(os_error(err));
    };
    if (like.exists) (void)::fchown(fd, like.st.st_uid, like.st.st_gid);  // best effort: only root may give a file away
    if (::fchmod(fd, like.exists ? (like.st.st_mode & 07777) : (mode & ~current_umask())) != 0) return undo(errno);
    const std::string_view first = data.substr(0, data.size() / 2);
    if (auto r = write_all(fd, first); !r) return undo(EIO);
    (void)test_point("edit-half");
    if (auto r = write_all(fd, data.substr(first.size())); !r) return undo(EIO);
    if (::fsync(fd) != 0) return undo(errno);
    if (::close(owned.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail_os(err);
    }
    return temp;
}

// renameat2 with flags; a test may fail it as a file system without them does.
int rename_with(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags) {
    if (const int err = test_point(flags == RENAME_EXCHANGE ? "rename-exchange" : "rename-noreplace")) {
        errno = err;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// What a file system without renameat2's flags (NFS, some FUSE) answers.
bool flags_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Puts `temp` at `target` only while nothing is there; 0, or the errno (EEXIST: something is).
int place_new(const std::filesystem::path& temp, const std::filesystem::path& target) {
    if (rename_with(temp, target, RENAME_NOREPLACE) == 0) return 0;
    if (!flags_unsupported(errno)) return errno;
    // A hard link is as atomic and never replaces either.
    if (::link(temp.c_str(), target.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
    return 0;
}

// Our text as it went to the file: which file holds it, and what it says.
struct Ours {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string bytes;

    bool at(const std::filesystem::path& p) const {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino) return false;
        auto now = read_file(p);
        return now && *now == bytes;
    }
};

using Edit = std::function<Result<std::optional<std::string>>(const std::optional<std::string>&)>;

Result<std::vector<std::string>> edit_target(const std::filesystem::path& target, std::size_t max_bytes, const Edit& edit,
                                             int tries) {
    const std::filesystem::path dir = target.parent_path();
    std::vector<std::string> notes;
    // The user's saves pushed out by our own exchanges, each with what it held when it was read.
    struct Displaced {
        std::filesystem::path path;
        Version was;
    };
    std::vector<Displaced> displaced;
    struct Clear {
        std::vector<Displaced>& list;
        bool keep = false;
        ~Clear() {
            if (!keep)
                for (const auto& d : list) ::unlink(d.path.c_str());
        }
    } clear{displaced};
    Version at_path = NB_TRY(read_settled(target, max_bytes));
    const nlink_t links = at_path.exists ? at_path.st.st_nlink : 1;
    // A save pushed out by the exchange, while the file holds our text made from an older one.
    std::optional<Version> pushed;
    std::optional<Ours> ours;
    auto rounds = [&]() -> Result<> {
        for (int round = 0; round < tries; ++round) {
            const Version& from = pushed ? *pushed : at_path;
            // Checked on the mode bits: root may write anything, but a file made read-only stays so.
            if (!pushed && at_path.exists && (at_path.st.st_mode & 0222) == 0)
                return fail("the file is read-only (mode {:04o}); it was left as it is", at_path.st.st_mode & 07777);
            if (!pushed && at_path.exists && ::access(target.c_str(), W_OK) != 0)
                return fail("this user may not write the file (it belongs to uid {}, mode {:04o}); it was left as it is",
                            at_path.st.st_uid, at_path.st.st_mode & 07777);
            std::optional<std::string> text = NB_TRY(edit(from.exists ? std::optional<std::string>(from.bytes) : std::nullopt));
            if (!text) {
                if (!pushed) return {};
                text = pushed->bytes;  // the save needs nothing: it goes back as it was
            }
            // Written, it could not be read back through the same cap.
            if (text->size() > max_bytes)
                return fail("the edited file would be {} bytes, past the {} it may hold; it was left as it is", text->size(),
                            max_bytes);
            const std::filesystem::path temp = NB_TRY(write_temp(target, *text, from, 0644));
            struct stat written{};
            (void)::lstat(temp.c_str(), &written);
            (void)test_point("edit-written");
            auto now = read_settled(target, max_bytes);
            if (!now || !now->same(at_path)) {
                ::unlink(temp.c_str());
                if (!now) return std::unexpected(now.error());
                at_path = std::move(*now);
                pushed.reset();
                continue;
            }
            (void)test_point("edit-checked");
            if (!at_path.exists) {
                if (const int err = place_new(temp, target); err != 0) {
                    ::unlink(temp.c_str());
                    if (err != EEXIST) return fail_os(err);
                    // Made in the meantime: edit what is there now.
                    at_path = NB_TRY(read_settled(target, max_bytes));
                    continue;
                }
            } else if (rename_with(temp, target, RENAME_EXCHANGE) == 0) {
                ours = Ours{written.st_dev, written.st_ino, *text};
                (void)test_point("edit-swapped");
                // The temp's name now holds what the exchange pushed out: the version checked, or a
                // save that came in the instant before, by rename or in place, edited in next round.
                auto out = read_settled(temp, max_bytes);
                if (!out || !out->exists) {
                    // A save still being written there goes back to where its program writes it.
                    if (ours->at(target) && rename_with(temp, target, RENAME_EXCHANGE) == 0) {
                        ::unlink(temp.c_str());
                        ours.reset();
                        return fail("another program saved the file while it was replaced; it was left as that program saves it");
                    }
                    displaced.push_back({temp, {}});
                    clear.keep = true;
                    return fail("a save came in while the file was replaced; it is kept as {}", display(temp));
                }
                if (!out->same(at_path)) {
                    displaced.push_back({temp, *out});
                    pushed = std::move(*out);
                    at_path = NB_TRY(read_settled(target, max_bytes));
                    continue;
                }
                ::unlink(temp.c_str());
            } else if (flags_unsupported(errno)) {
                if (::rename(temp.c_str(), target.c_str()) != 0) {
                    const int err = errno;
                    ::unlink(temp.c_str());
                    return fail_os(err);
                }
                notes.push_back(
                    "this file system cannot exchange two files, so the check just before the rename was the last "
                    "word: a save made in that instant would be replaced");
            } else {
                const int err = errno;
                ::unlink(temp.c_str());
                return fail_os(err);
            }
            // A pushed save that its program went on writing in place after it was read is
            // edited in once more rather than removed.
            bool rewritten = false;
            for (Displaced& d : displaced) {
                auto again = read_version(d.path, max_bytes);
                if (again && again->same(d.was)) continue;
                auto settled = read_settled(d.path, max_bytes);
                if (!settled || !settled->exists) {
                    clear.keep = true;
                    return fail("a save came in while the file was replaced; it is kept as {}", display(d.path));
                }
                d.was = *settled;
                pushed = std::move(*settled);
                at_path = NB_TRY(read_settled(target, max_bytes));
                rewritten = true;
                break;
            }
            if (rewritten) continue;
            // The rename gives the name a new file: the file's other names keep the old one.
            if (links > 1)
                notes.push_back(links == 2 ? std::string("the file had another name (a hard link); it still holds the text from before")
                                           : fmt::format("the file had {} other names (hard links); they still hold the "
                                                         "text from before", links - 1));
            // The rename itself is only durable once the folder is.
            int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                (void)::fsync(dfd);
                ::close(dfd);
            }
            return {};
        }
        return fail("the file kept changing while it was edited; it was left as another program saved it");
    };
    Result<> r = rounds();
    // A save pushed out and not yet edited in goes back in place of our text made from an older one.
    if (!r && pushed && !displaced.empty() && ours && ours->at(target) &&
        ::rename(displaced.back().path.c_str(), target.c_str()) == 0)
        displaced.pop_back();
    if (!r) return std::unexpected(std::move(r.error()));
    return notes;
}

}  // namespace

Result<std::vector<std::string>> edit_file(const std::filesystem::path& path, std::size_t max_bytes, const Edit& edit,
                                           int tries) {
    auto named = [&](Result<std::vector<std::string>> r) {
        // An error of `edit` may name the file already.
        if (!r && !r.error().to_string().starts_with(display(path))) r.error().with_context(display(path));
        return r;
    };
    auto target = final_target(path);
    if (!target) return named(std::unexpected(target.error()));
    return named(edit_target(*target, max_bytes, edit, tries));
}

Result<> append_file(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0) return fail_os(errno);
    auto r = write_all(fd, data);
    ::close(fd);
    return r;
}

Result<> create_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("{} (os error {})", ec.message(), ec.value());
    return {};
}

Result<> create_dirs(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) return {};
    struct stat st{};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return fail_os(ENOTDIR);
    }
    std::filesystem::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir)
        if (auto r = create_dirs(parent, mode); !r) return r;
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fail_os(errno);
    return {};
}

}  // namespace base
