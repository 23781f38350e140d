/*
 * Turns the kernel's inotify queue into callbacks with full paths. A table maps each watch
 * descriptor to its folder; watch() fills it on the caller's thread, and the watcher's own thread
 * keeps it up to date as folders appear, move and go. That thread polls the inotify descriptor and
 * an eventfd, reads a block of events, has take() update the table and gather paths under the
 * mutex, then calls back without the lock. Lost events make it walk the remembered roots again.
 * Destruction sets the stop flag, wakes the thread and joins it.
 */
#include "platform/watcher.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// No IN_ACCESS or IN_OPEN: the status load reads files, and a watcher woken by its own readers
// would refresh forever.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// IN_ONLYDIR refuses a path that has become something other than a folder by the time it is added.
// IN_EXCL_UNLINK ends events for files already unlinked but still held open.
constexpr std::uint32_t kFlags = IN_ONLYDIR | IN_EXCL_UNLINK;

using Descend = std::shared_ptr<const WatchDescend>;

// What is known of one watched folder. Several watch() calls can meet on it, since inotify gives a
// folder one descriptor per instance, so the flags and names only ever widen.
struct Node {
    std::string path;
    bool all = false;        // every name in it is reported
    bool recursive = false;  // folders made in it are watched too
    std::vector<std::string> names;  // else only these
    // Shared by the folders of one recursive watch; null lets every folder in.
    Descend descend;
};

// One successful watch() call, kept so that the trees can be walked again after an overflow.
struct Root {
    std::string path;
    bool recursive = false;
    Descend descend;
};

// Strictly below, by whole components: /a/b/c is under /a/b, while /a/bc is not, as its character
// at index 4 is 'c' and not a slash. A folder is not under itself.
bool under(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string join(const std::string& folder, std::string_view name) {
    std::string out = folder;
    // A folder that ends in a slash, as the root does, gets no second one: "/" and "etc" give
    // "/etc".
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace

// Held by pointer, so its address stays the same when the Watcher is moved and the thread can keep
// using it. `mutex` guards the table, the roots, `warned` and the pause flags; the callback and
// options are set before the thread starts and not changed after.
struct Watcher::Impl {
    Fd inotify;
    Fd control;  // an eventfd: stop and pause wake the thread through it
    WatchCallback callback;
    WatcherOptions options;

    mutable std::mutex mutex;
    // Keyed by watch descriptor, the only thing an event carries to tell its folder.
    std::unordered_map<int, Node> nodes;
    std::vector<Root> roots;
    bool warned = false;

    // Atomic because the loop and the destructor touch it without the mutex.
    std::atomic<bool> stop{false};
    bool paused = false;      // guarded by `mutex`
    bool pause_seen = false;  // the thread has stopped reading
    std::condition_variable pause_cv;
    std::thread thread;

    int add(const std::string& path, std::uint32_t mask) {
        if (options.add_watch) return options.add_watch(inotify.get(), path.c_str(), mask);
        return ::inotify_add_watch(inotify.get(), path.c_str(), mask);
    }

    void warn(const std::string& folder, int code) {
        // One line per watcher: when the limit is reached, every further folder would fail the
        // same way.
        if (warned) return;
        warned = true;
        std::string reason = os_message(code);
        if (code == ENOSPC) reason += " (limit fs.inotify.max_user_watches)";
        std::string line = "nuvrin-bees: file watcher: " + folder + ": " + reason + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    // Watches one folder (under `mutex`). The root of a watch call may be reached through a link;
    // nothing below it is.
    SysResult<int> add_folder(const std::string& path, bool follow, bool all, bool recursive, const Descend& descend,
                              std::string_view name) {
        std::uint32_t mask = kEvents | kFlags | (follow ? 0 : IN_DONT_FOLLOW);
        int wd = add(path, mask);
        if (wd < 0) return sys_fail("inotify_add_watch");
        // Adding a folder that is already watched returns its old descriptor, so this may find an
        // existing entry; that is why the lines below merge into it.
        Node& n = nodes[wd];
        n.path = path;  // the same folder seen again under a new name keeps the new one
        n.all = n.all || all;
        // The first recursive watch to reach a folder sets its filter; a later one leaves it as it
        // is.
        if (recursive && !n.recursive) {
            n.recursive = true;
            n.descend = descend;
        }
        if (!name.empty() && std::find(n.names.begin(), n.names.end(), name) == n.names.end())
            n.names.emplace_back(name);
        return wd;
    }

    static bool is_dir(const std::string& folder, const dirent* e) {
        if (e->d_type == DT_DIR) return true;
        // Some file systems do not fill in the type, and only then is a stat worth its cost. lstat
        // keeps a link to a folder from counting as one.
        if (e->d_type != DT_UNKNOWN) return false;
        struct stat st;
        return ::lstat(join(folder, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // Watches `top` and the folders below it that `descend` lets in (under `mutex`). Each folder
    // gets its watch before it is listed, so a sub-folder made meanwhile is seen either way.
    void walk(const std::string& top, const Descend& descend) {
        // `top` is not put to `descend` here; the callers have done that. A stack of paths instead
        // of recursion keeps deep trees off the thread's stack.
        std::vector<std::string> stack{top};
        while (!stack.empty()) {
            std::string folder = std::move(stack.back());
            stack.pop_back();
            if (auto wd = add_folder(folder, false, true, true, descend, {}); !wd) {
                warn(folder, wd.error().code);
                // The folder is not listed either, so nothing below a folder that failed is tried
                // or watched.
                continue;
            }
            DIR* dir = ::opendir(folder.c_str());
            if (!dir) continue;  // gone or unreadable: its watch (if any) still reports it
            while (const dirent* e = ::readdir(dir)) {
                std::string_view name = e->d_name;
                if (name == "." || name == "..") continue;
                if (!is_dir(folder, e)) continue;
                std::string child = join(folder, name);
                if (descend && *descend && !(*descend)(child)) continue;
                stack.push_back(std::move(child));
            }
            ::closedir(dir);
        }
    }

    // A folder moved away: its watches and those below it go; a move inside the tree is
    // watched again under the new name when its IN_MOVED_TO arrives.
    void drop_below(const std::string& folder) {
        for (auto it = nodes.begin(); it != nodes.end();) {
            if (it->second.path == folder || under(it->second.path, folder)) {
                ::inotify_rm_watch(inotify.get(), it->first);
                // Events of these descriptors may still be in the queue; with the entry gone,
                // take() passes over them instead of reporting the old path.
                it = nodes.erase(it);
            } else {
                ++it;
            }
        }
    }

    void rescan_roots() {
        for (const Root& r : roots) {
            // A watch that is not recursive has no sub-folders to find, and its own watch is still
            // in place.
            if (!r.recursive) continue;
            struct stat st;
            // stat and not lstat, as a root may be a link. A root that is gone is passed over and
            // stays in the list for the next rescan.
            if (::stat(r.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            // Folders still watched get the same descriptor back, so only the missed ones add
            // entries. The result is dropped: there is no caller to give it to.
            walk_root(r.path, r.descend);
        }
    }

    // The root of a recursive watch: reached through a link when it is one, then walked.
    SysResult<> walk_root(const std::string& path, const Descend& descend) {
        auto wd = add_folder(path, true, true, true, descend, {});
        if (!wd) return std::unexpected(wd.error());
        DIR* dir = ::opendir(path.c_str());
        // The watch is already set, so a root that cannot be listed still counts as watched.
        if (!dir) return {};
        std::vector<std::string> children;
        while (const dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if (!is_dir(path, e)) continue;
            std::string child = join(path, name);
            if (descend && *descend && !(*descend)(child)) continue;
            children.push_back(std::move(child));
        }
        ::closedir(dir);
        // Walked only after the listing is closed, so no more than one directory stream is open at
        // a time. Failures down here are warned about and do not fail the call.
        for (const std::string& c : children) walk(c, descend);
        return {};
    }

    WatchEvent take(const char* buf, std::size_t len) {
        WatchEvent ev;
        // Keeps a path from being listed twice in one read; paths stay in the order they first
        // came.
        std::unordered_set<std::string> seen;
        auto report = [&](std::string p) {
            if (seen.insert(p).second) ev.paths.emplace_back(std::move(p));
        };
        // Held for the whole block, walks included, so `descend` runs under it and must not call
        // back into the same watcher: the mutex is not recursive.
        std::lock_guard lock(mutex);
        for (std::size_t off = 0; off + sizeof(inotify_event) <= len;) {
            inotify_event e;
            std::memcpy(&e, buf + off, sizeof e);
            const char* raw_name = buf + off + sizeof(inotify_event);
            // Records vary in size, as `len` counts the name with its padding: "f0" padded to 16
            // bytes after a 16-byte header puts the next record 32 bytes on.
            off += sizeof(inotify_event) + e.len;
            // Tested before the lookup, since the overflow marker belongs to no watch.
            if (e.mask & IN_Q_OVERFLOW) {
                ev.rescan = true;
                continue;
            }
            auto it = nodes.find(e.wd);
            if (it == nodes.end()) continue;
            // The kernel has ended this watch, for instance because the folder was deleted, so the
            // descriptor means nothing any more.
            if (e.mask & IN_IGNORED) {
                nodes.erase(it);
                continue;
            }
            Node& n = it->second;
            // The name is padded with zero bytes, which strnlen cuts off. An event about the
            // watched folder itself has no name at all.
            std::string_view name(raw_name, e.len ? ::strnlen(raw_name, e.len) : 0);
            if (name.empty()) {
                if (n.all) report(n.path);  // the folder itself changed, went or moved
                continue;
            }
            if (!n.all && std::find(n.names.begin(), n.names.end(), name) == n.names.end()) continue;
            std::string path = join(n.path, name);
            if ((e.mask & IN_ISDIR) && n.recursive) {
                // For a rename of d to e in one tree, the moved-from event comes first: d and
                // d/inner are dropped here, then the moved-to event walks e and adds e and
                // e/inner. `n` survives the drop, as it is the parent.
                if (e.mask & IN_MOVED_FROM) {
                    drop_below(path);
                } else if (e.mask & (IN_CREATE | IN_MOVED_TO)) {
                    Descend d = n.descend;  // `n` may move while the walk adds nodes
                    if (!d || !*d || (*d)(path)) walk(path, d);
                }
            }
            // Reported after the walk, so whoever hears of a new folder finds it already watched.
            report(std::move(path));
        }
        // Once per read and after its last record, so the walk starts from a table that has the
        // renames and removals of this block applied.
        if (ev.rescan) rescan_roots();
        return ev;
    }

    void run() {
        alignas(inotify_event) char buf[64 * 1024];
        while (!stop.load()) {
            bool reading;
            {
                std::lock_guard lock(mutex);
                reading = !paused;
                // Acknowledged only here, between two rounds, when no read or callback is under
                // way; pause_reader waits for it.
                if (paused && !pause_seen) {
                    pause_seen = true;
                    pause_cv.notify_all();
                }
            }
            pollfd fds[2] = {{control.get(), POLLIN, 0}, {inotify.get(), POLLIN, 0}};
            // While paused only the eventfd is polled: the unread events would make poll return at
            // once, over and over.
            int r = ::poll(fds, reading ? 2 : 1, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                callback(std::unexpected(SysError{"poll", errno}));
                // Ends the thread for good; after this error no more events are delivered.
                return;
            }
            if (fds[0].revents) {
                std::uint64_t v;
                // Sets the counter back to zero, however many wakes it holds; left unread, it
                // would keep poll from ever sleeping again.
                [[maybe_unused]] auto got = ::read(control.get(), &v, sizeof v);
                continue;  // stop, pause or resume: look at the flags again first
            }
            if (!reading || !(fds[1].revents & POLLIN)) continue;
            ssize_t n = ::read(inotify.get(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                callback(std::unexpected(SysError{"read", errno}));
                return;
            }
            WatchEvent ev = take(buf, static_cast<std::size_t>(n));
            // A block can come out empty, as when only unwatched names in a file's folder changed.
            // The lock is free by now, so the callback may call watch() or watch_count().
            if (!ev.paths.empty() || ev.rescan) callback(ev);
        }
    }

    void wake() {
        // Adds to the eventfd's counter, so a wake sent while the thread is busy is still there at
        // its next poll.
        std::uint64_t one = 1;
        [[maybe_unused]] auto put = ::write(control.get(), &one, sizeof one);
    }
};

SysResult<Watcher> Watcher::create(WatchCallback callback, WatcherOptions options) {
    auto impl = std::make_unique<Impl>();
    int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0) return sys_fail("inotify_init1");
    impl->inotify.reset(in);
    int ev = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ev < 0) return sys_fail("eventfd");
    impl->control.reset(ev);
    impl->callback = std::move(callback);
    impl->options = std::move(options);
    try {
        Impl* raw = impl.get();
        // Started last, once both descriptors, the callback and the options are in place, because
        // the thread reads them without a lock.
        impl->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error& e) {
        return sys_fail("pthread_create", e.code().value());
    }
    // Linux takes 15 bytes and a terminator; a longer name would be refused whole, not shortened.
    std::string name = impl->options.thread_name.substr(0, 15);
    ::pthread_setname_np(impl->thread.native_handle(), name.c_str());
    return Watcher(std::move(impl));
}

Watcher::Watcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&& o) noexcept {
    if (this != &o) {
        // Takes over the current watcher, whose destructor stops and joins the old thread at the
        // end of this block; assigning over `impl_` directly would free the state under a running
        // thread.
        Watcher dropped(std::move(*this));
        impl_ = std::move(o.impl_);
    }
    return *this;
}

Watcher::~Watcher() {
    if (!impl_) return;
    // The flag goes first, so that the thread, once woken, is sure to see it. The join comes
    // before the state is freed.
    impl_->stop = true;
    impl_->wake();
    if (impl_->thread.joinable()) impl_->thread.join();
}

SysResult<> Watcher::watch(const std::filesystem::path& path, bool recursive, WatchDescend descend) {
    std::string p = path.lexically_normal().string();
    // "/x/d/" becomes "/x/d", so reported paths have one form and the file name is not empty; "/"
    // alone is kept.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    Descend d = descend ? std::make_shared<const WatchDescend>(std::move(descend)) : nullptr;
    // Taken before any watch is added: the thread may read an event of a new descriptor at once,
    // and has to wait until its entry exists or the event would be thrown away.
    std::lock_guard lock(impl_->mutex);
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (recursive) {
            if (auto r = impl_->walk_root(p, d); !r) return r;
        } else if (auto wd = impl_->add_folder(p, true, true, false, nullptr, {}); !wd) {
            return std::unexpected(wd.error());
        }
        // Remembered only after success, so a rescan never takes up a watch whose caller was told
        // it failed.
        impl_->roots.push_back({p, recursive, d});
        return {};
    }
    // A file, or a name not there yet: its folder, filtered by the name.
    std::filesystem::path fp(p);
    std::string folder = fp.parent_path().string();
    std::string name = fp.filename().string();
    // A bare relative name such as "HEAD" has no parent part and ends here.
    if (folder.empty() || name.empty()) return sys_fail("inotify_add_watch", ENOENT);
    if (auto wd = impl_->add_folder(folder, true, false, false, nullptr, name); !wd) return std::unexpected(wd.error());
    impl_->roots.push_back({p, false, nullptr});
    return {};
}

std::size_t Watcher::watch_count() const {
    std::lock_guard lock(impl_->mutex);
    // Counts folders, not calls: two files watched in the same folder make one.
    return impl_->nodes.size();
}

void Watcher::pause_reader(bool paused) {
    std::unique_lock lock(impl_->mutex);
    impl_->paused = paused;
    // Cleared so that the wait below needs a fresh acknowledgement and not one left from an
    // earlier pause.
    impl_->pause_seen = false;
    lock.unlock();
    impl_->wake();
    if (!paused) return;
    lock.lock();
    // The wait gives up the lock, which the thread needs to acknowledge. Pausing from inside the
    // callback would block for good, as that is the very thread waited for.
    impl_->pause_cv.wait(lock, [&] { return impl_->pause_seen || impl_->stop.load(); });
}

}  // namespace platform
