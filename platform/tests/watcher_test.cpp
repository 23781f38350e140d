/*
 * Drives a real inotify watcher on temporary folders and checks which paths it reports and how
 * many folders it holds. A test makes a Tmp folder, an Events collector and a watcher, changes the
 * tree, then waits on the collector, which the watcher's thread fills. Silence is tested by
 * writing a marker in a watched folder and waiting for it: whatever was queued earlier has been
 * handled by then. The collector is declared before the watcher, so it is destroyed after the
 * thread that calls into it has been joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/watcher.hpp"

namespace fs = std::filesystem;
using platform::WatchEvent;
using platform::WatchResult;
using platform::Watcher;

namespace {

struct Tmp {
    fs::path path;
    Tmp() {
        // mkdtemp replaces the X's in place, so it needs a writable string and not a path's
        // constant buffer.
        std::string t = (fs::temp_directory_path() / "nb-watch-XXXXXX").string();
        path = fs::path(::mkdtemp(t.data()));
    }
    ~Tmp() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const fs::path& p) const { return path / p; }
};

// The temporary stream closes at the end of the statement, so the text is on file and the close
// event queued before this returns. An existing file is truncated first.
void write(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

// Every event the watcher delivers, with a wait for a path to show up. A marker file written
// after an action is the barrier for "nothing else came": inotify keeps its events in order.
class Events {
public:
    // The lambda keeps a pointer to this object and runs on the watcher's thread, hence the lock;
    // the object must stay in place and outlive the watcher.
    platform::WatchCallback callback() {
        return [this](const WatchResult& r) {
            std::lock_guard lock(mutex_);
            if (r) events_.push_back(*r); else errors_.push_back(r.error().message());
            cv_.notify_all();
        };
    }

    // Returns at once when the path came earlier, so a test that wants a fresh event for the same
    // path calls clear() first. The 20 seconds only bound a failing run, which gets false.
    bool wait_for(const fs::path& p) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_locked(p); });
    }
    // The overflow marker is the last event of a full queue: once it is read, the queue is empty.
    bool wait_for_rescan() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::any_of(events_.begin(), events_.end(), [](const WatchEvent& e) { return e.rescan; });
        });
    }
    bool seen(const fs::path& p) {
        std::lock_guard lock(mutex_);
        return seen_locked(p);
    }
    // Any path at or below `folder`.
    bool seen_below(const fs::path& folder) {
        std::lock_guard lock(mutex_);
        // The slash added for the comparison keeps a sibling out: for folder /t/d, /t/d/f matches
        // and /t/dd does not.
        std::string f = folder.string();
        for (const auto& e : events_)
            for (const auto& p : e.paths)
                if (p.string() == f || p.string().starts_with(f + "/")) return true;
        return false;
    }
    std::vector<WatchEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    // Forgets the events only; collected errors stay.
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    // The caller holds `mutex_`. It is not recursive, so the waits, which already own it, must use
    // this and not seen().
    bool seen_locked(const fs::path& p) const {
        for (const auto& e : events_)
            if (std::find(e.paths.begin(), e.paths.end(), p) != e.paths.end()) return true;
        return false;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<WatchEvent> events_;
    std::vector<std::string> errors_;
};

Watcher make(Events& ev, platform::WatcherOptions opts = {}) {
    auto w = Watcher::create(ev.callback(), std::move(opts));
    EXPECT_TRUE(w) << w.error().message();
    return std::move(*w);
}

// Writes a fresh marker and waits for it.
void barrier(Events& ev, const fs::path& folder) {
    // Counts across all tests of the process, so no marker name comes twice and an earlier marker
    // cannot satisfy a later wait.
    static int n = 0;
    fs::path m = folder / ("marker-" + std::to_string(++n));
    // `folder` itself must be watched, or the marker is never reported and the wait runs out.
    write(m);
    ASSERT_TRUE(ev.wait_for(m)) << m;
}

}  // namespace

TEST(Watcher, FileChangesAreReportedWithAbsolutePaths) {
    Tmp t;
    write(t / "old");
    write(t / "gone");
    write(t / "mode");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t.path, true));
    struct Case {
        const char* what;
        std::function<void()> act;
        fs::path expect;
    } cases[] = {
        {"create", [&] { write(t / "new"); }, t / "new"},
        {"modify", [&] { std::ofstream(t / "old", std::ios::app) << "more"; }, t / "old"},
        {"chmod", [&] { ::chmod((t / "mode").c_str(), 0600); }, t / "mode"},
        {"delete", [&] { fs::remove(t / "gone"); }, t / "gone"},
        {"rename: old name", [&] { fs::rename(t / "old", t / "renamed"); }, t / "old"},
        {"rename: new name", [] {}, t / "renamed"},
    };
    // The cases run in order on one tree and build on each other: the fifth renames the file the
    // second modified, and the sixth does nothing but check the other half of that rename.
    for (auto& c : cases) {
        c.act();
        EXPECT_TRUE(ev.wait_for(c.expect)) << c.what;
    }
    EXPECT_TRUE(ev.errors().empty());
}

TEST(Watcher, FoldersMadeLaterAreWatched) {
    Tmp t;
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t.path, true));
    fs::create_directories(t / "a/b/c");
    EXPECT_TRUE(ev.wait_for(t / "a"));
    barrier(ev, t.path);  // every folder of the chain is watched once this is through
    write(t / "a/b/c/file");
    EXPECT_TRUE(ev.wait_for(t / "a/b/c/file"));
    // The root, a, a/b and a/b/c. The thread walks a new folder before it delivers the event that
    // names it.
    EXPECT_EQ(w.watch_count(), 4u);
}

TEST(Watcher, RenamedFolderIsWatchedUnderItsNewName) {
    Tmp t;
    fs::create_directories(t / "d/inner");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t.path, true));
    fs::rename(t / "d", t / "e");
    EXPECT_TRUE(ev.wait_for(t / "e"));
    barrier(ev, t.path);
    // The rename itself rightly reports the old name d. Clearing after the barrier leaves only
    // what the writes below cause, so any path under d would come from a stale watch.
    ev.clear();
    write(t / "e/f");
    write(t / "e/inner/g");
    EXPECT_TRUE(ev.wait_for(t / "e/f"));
    EXPECT_TRUE(ev.wait_for(t / "e/inner/g"));
    barrier(ev, t.path);
    EXPECT_FALSE(ev.seen_below(t / "d"));
    // The root, e and e/inner: the watches are moved over, not added to those of the old name.
    EXPECT_EQ(w.watch_count(), 3u);
}

TEST(Watcher, FolderMovedOutFallsSilent) {
    Tmp t;
    fs::create_directories(t / "tree/d/inner");
    fs::create_directories(t / "outside");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t / "tree", true));
    EXPECT_EQ(w.watch_count(), 3u);
    // The target folder is not watched, so the watcher gets the moved-from half alone and has
    // nothing to watch again.
    fs::rename(t / "tree/d", t / "outside/d");
    EXPECT_TRUE(ev.wait_for(t / "tree/d"));
    write(t / "outside/d/f");
    write(t / "outside/d/inner/g");
    barrier(ev, t / "tree");
    EXPECT_FALSE(ev.seen_below(t / "outside"));
    // Only tree is left; the watches of d and d/inner went with the move.
    EXPECT_EQ(w.watch_count(), 1u);
}

TEST(Watcher, LinksAreNeverWalked) {
    Tmp t;
    fs::create_directories(t / "tree/sub");
    fs::create_directories(t / "elsewhere");
    // A link back to its own parent: following it would walk tree/sub/up/sub/up and so on without
    // end.
    fs::create_directory_symlink("..", t / "tree/sub/up");
    fs::create_directory_symlink(t / "elsewhere", t / "tree/away");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t / "tree", true));
    EXPECT_EQ(w.watch_count(), 2u);  // tree and tree/sub
    write(t / "elsewhere/f");
    barrier(ev, t / "tree");
    EXPECT_FALSE(ev.seen_below(t / "elsewhere"));
    EXPECT_FALSE(ev.seen_below(t / "tree/away"));
}

TEST(Watcher, DescendKeepsFoldersOut) {
    Tmp t;
    fs::create_directories(t / "keep");
    fs::create_directories(t / "skip/deep");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t.path, true, [](const fs::path& p) { return p.filename() != "skip"; }));
    // The root and keep. Refusing skip also leaves out skip/deep, which is never offered to the
    // filter.
    EXPECT_EQ(w.watch_count(), 2u);
    write(t / "skip/deep/f");
    fs::create_directories(t / "keep/skip/x");  // made later: kept out too
    // The folder must have been judged before the next write; otherwise silence about that file
    // could just mean it came before a watch was set.
    barrier(ev, t.path);
    write(t / "keep/skip/x/f");
    barrier(ev, t.path);
    EXPECT_FALSE(ev.seen_below(t / "skip/deep"));
    EXPECT_FALSE(ev.seen_below(t / "keep/skip/x"));
    EXPECT_TRUE(ev.seen(t / "keep/skip"));  // the name itself is a change in a watched folder
}

TEST(Watcher, FileWatchFollowsTheNameThroughRenames) {
    Tmp t;
    write(t / "HEAD", "a");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t / "HEAD", false));
    // Both names share the single inotify watch of their folder, so the second call has to add to
    // the filter of the first and not replace it.
    ASSERT_TRUE(w.watch(t / "packed-refs", false));  // not there yet
    for (int i = 0; i < 2; ++i) {  // git writes HEAD.lock and renames it over HEAD
        write(t / "HEAD.lock", std::to_string(i));
        fs::rename(t / "HEAD.lock", t / "HEAD");
        EXPECT_TRUE(ev.wait_for(t / "HEAD")) << i;
        // Without this the second round would be satisfied by the first round's event. It shows
        // that the watch holds after the original file has been replaced.
        ev.clear();
    }
    write(t / "other");
    write(t / "packed-refs");
    EXPECT_TRUE(ev.wait_for(t / "packed-refs"));
    EXPECT_FALSE(ev.seen(t / "other"));
    EXPECT_FALSE(ev.seen(t / "HEAD.lock"));
    // A missing file is accepted, a missing parent folder is not: there is nothing to put the
    // watch on.
    EXPECT_FALSE(w.watch(t / "missing/HEAD", false));
}

TEST(Watcher, ManyEventsOfOneReadMakeOneCallback) {
    Tmp t;
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t.path, true));
    // Returns once the thread has stopped reading, so none of the writes below can be delivered
    // early.
    w.pause_reader(true);
    for (int i = 0; i < 50; ++i) write(t / ("f" + std::to_string(i)));
    write(t / "f0", "again");  // one path however many events it had
    w.pause_reader(false);
    ASSERT_TRUE(ev.wait_for(t / "f49"));
    auto events = ev.events();
    // About 150 events of 32 bytes each (16 of header, 16 of padded name) make some 5 KB, well
    // within the watcher's 64 KB read, so one read and one callback take them all.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].paths.size(), 50u);
    EXPECT_FALSE(events[0].rescan);
}

TEST(Watcher, OverflowRescansAndWatchesWhatWasMissed) {
    Tmp t;
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limit_file >> limit;
    // An unreadable limit stays 0; a very high one would need too many files to fill the queue.
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "max_queued_events is " << limit;
    fs::create_directories(t / "many");
    Events ev;
    auto w = make(ev);
    ASSERT_TRUE(w.watch(t.path, true));
    w.pause_reader(true);
    // Each new file queues at least one event, so 100 files more than the limit are sure to
    // overflow it.
    for (long i = 0; i < limit + 100; ++i) write(t / "many" / std::to_string(i));
    fs::create_directories(t / "late/deeper");  // its event is lost
    w.pause_reader(false);
    ASSERT_TRUE(ev.wait_for_rescan());
    barrier(ev, t.path);
    auto events = ev.events();
    // The queue holds one overflow marker however many events are lost behind it.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const WatchEvent& e) { return e.rescan; }), 1);
    // The rescan sets watches but names no paths; a folder it finds shows up only through later
    // events, as the write below proves.
    EXPECT_FALSE(ev.seen(t / "late"));
    write(t / "late/deeper/f");
    EXPECT_TRUE(ev.wait_for(t / "late/deeper/f"));
}

TEST(Watcher, FoldersPastTheLimitAreSkippedWithOneLine) {
    Tmp t;
    fs::create_directories(t / "ok/full1");
    fs::create_directories(t / "full2/deep");
    platform::WatcherOptions opts;
    opts.add_watch = [](int fd, const char* path, std::uint32_t mask) {
        // Matches full1 to full4. errno is set as the real call would, since the error is built
        // from it.
        if (std::string_view(path).find("/full") != std::string_view::npos) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    };
    Events ev;
    auto w = make(ev, opts);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(w.watch(t.path, true));
    fs::create_directories(t / "ok/full3");  // fails again later, on the watcher's thread
    // Waits until the thread has tried full3, so a second warning would be in the captured text.
    barrier(ev, t / "ok");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Only the common prefix is compared: whether full1 or full2 fails first depends on the order
    // the folder is listed in.
    EXPECT_TRUE(err.starts_with("nuvrin-bees: file watcher: " + (t / "").string())) << err;
    EXPECT_NE(err.find(": No space left on device (os error 28) (limit fs.inotify.max_user_watches)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(w.watch_count(), 2u);  // the root and ok
    write(t / "ok/f");
    EXPECT_TRUE(ev.wait_for(t / "ok/f"));

    // The root itself failing fails the call.
    Events ev2;
    // A second watcher with the same failing call; here the refused folder is the one asked for,
    // so the error is returned and not printed.
    auto w2 = make(ev2, opts);
    fs::create_directories(t / "full4");
    auto r = w2.watch(t / "full4", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOSPC);
}

TEST(Watcher, DroppingStopsTheThread) {
    Tmp t;
    Events ev;
    {
        auto w = make(ev);
        ASSERT_TRUE(w.watch(t.path, true));
        // The thread now belongs to `moved`, which is destroyed first and joins it; `w` is left
        // empty and its destructor has nothing to stop.
        Watcher moved = std::move(w);
        write(t / "a");
        EXPECT_TRUE(ev.wait_for(t / "a"));
    }
    // The thread has been joined, so the count can no longer change behind the test.
    std::size_t before = ev.events().size();
    write(t / "b");
    ::usleep(50 * 1000);
    EXPECT_EQ(ev.events().size(), before);
}
