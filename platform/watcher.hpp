#pragma once
// A recursive file-system change watcher on inotify: one inotify instance and one thread per
// watcher; the callback runs on that thread with the absolute paths that changed (deduplicated,
// one event per read of the queue) or with an error. Folders that appear inside a recursive watch
// are watched as they appear; symbolic links are never followed. Dropping the watcher stops and
// joins its thread, so the callback never runs after that.
//
//     auto w = NB_TRY(platform::Watcher::create([tx](const platform::WatchResult& r) { tx.send(); }));
//     NB_TRY(w.watch(hive_dir, true));
//
// Only creations, deletions, writes, attribute changes and moves are seen; reads and opens are
// not, so a reader of the watched files never wakes its own watcher.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fd.hpp"

namespace platform {

struct WatchEvent {
    std::vector<std::filesystem::path> paths;  // absolute, each once
    // Events were lost (the kernel's queue overflowed): anything under the watches may have
    // changed. The watcher has walked its trees again and watches what was missing.
    bool rescan = false;
};

using WatchResult = std::expected<WatchEvent, SysError>;
using WatchCallback = std::function<void(const WatchResult&)>;
// Whether a recursive watch enters `folder` (absolute); false keeps it and all below it out.
using WatchDescend = std::function<bool(const std::filesystem::path& folder)>;

struct WatcherOptions {
    std::string thread_name = "file watcher";  // at most 15 bytes reach the system
    // The call that adds one watch (inotify_add_watch by default): a test makes it fail.
    std::function<int(int fd, const char* path, std::uint32_t mask)> add_watch;
};

class Watcher {
public:
    static SysResult<Watcher> create(WatchCallback callback, WatcherOptions options = {});

    Watcher(Watcher&&) noexcept;
    Watcher& operator=(Watcher&&) noexcept;
    ~Watcher();

    // A folder with `recursive`: it and every folder below it that `descend` lets in (all when
    // empty), now and as they appear. A folder without `recursive`: the names directly in it.
    // Anything else (a file, a missing name): that name in its folder, so a file replaced by a
    // rename stays seen. Fails when the folder itself cannot be watched; a sub-folder that cannot
    // be is skipped, with one line on standard error per watcher.
    SysResult<> watch(const std::filesystem::path& path, bool recursive, WatchDescend descend = {});

    // The folders watched now.
    std::size_t watch_count() const;

    // Test-only: stops reading the queue (events pile up in the kernel) until resumed.
    void pause_reader(bool paused);

    struct Impl;

private:
    explicit Watcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
