// The repository watcher: set-up on the status benchmark's 100,000-file, 10,000-folder repository
// against a bare lstat walk of it; write-to-callback latency over 1,000 writes against a bare
// inotify reader on the same folder; and a checkout between branches differing in 10,000 files:
// the watcher thread's CPU, its callbacks, the refreshes through the loop on the real executor,
// and write-to-refresh against a bare 350 ms timer started at the write.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/git/watch_loop.hpp"
#include "bench_util.hpp"
#include "git/repo.hpp"

namespace {

namespace fs = std::filesystem;
// File i goes to folder i / 10 as f(i % 10), ten files a folder, so this must stay a multiple of
// ten for full folders and gives d0000 to d9999.
constexpr int kFiles = 100000;
// The second commit changes one file per folder, so this can be at most kFiles / 10; at 10,000
// every folder has one changed file.
constexpr int kChanged = 10000;

// The status benchmark's repository (shared data folder), plus a branch "other" with 10,000 of
// its files changed.
fs::path make_repo() {
    // The stream is built only while the data folder has no `ready` file, so an edit to it has no
    // effect on a repository already made there.
    return bench::imported_repo("watch", [] {
        // Marks 1 to 10 fill main; mark 11 is used by `other` alone, so each file it touches
        // really differs in content.
        std::string s = bench::fast_import_blobs(11);
        // Commits share the number space of marks with blobs, so 100 keeps clear of 1 to 11; the
        // second commit names its parent by it.
        s += "commit refs/heads/main\nmark :100\nauthor Bench <bench@example.com> 1700000000 +0000\n"
             "committer Bench <bench@example.com> 1700000000 +0000\ndata 4\ninit\n";
        // File 25, for example, becomes d0002/f5.txt with the blob of mark 6.
        for (int i = 0; i < kFiles; ++i) s += fmt::format("M 100644 :{} d{:04}/f{}.txt\n", i % 10 + 1, i / 10, i % 10);
        // `from :100` starts this commit from main's tree, so the branches differ just in the
        // files listed after it. The data length counts the newline: "other\n" is 6.
        s += "\ncommit refs/heads/other\nauthor Bench <bench@example.com> 1700000060 +0000\n"
             "committer Bench <bench@example.com> 1700000060 +0000\ndata 6\nother\nfrom :100\n";
        // i = 25 gives d0025/f0.txt, which main filled from mark 1.
        for (int i = 0; i < kChanged; ++i) s += fmt::format("M 100644 :11 d{:04}/f{}.txt\n", (i * 10) / 10, 0);
        s += "\n";
        return s;
    });
}

// Takes a copy because it sorts. The values must not be empty: size() - 1 would wrap. The index is
// cut to a whole number and capped at the last: of 30 values, 0.5 picks index 15 and 0.99 picks
// 29, the largest.
double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void setup(const git::RepoPaths& paths) {
    std::size_t watches = 0;
    // `w` goes out of scope inside the timed call, so taking the watcher down is part of the
    // figure as well as setting it up.
    double ours = bench::median_ms(5, [&] {
        auto w = git::watch_repository(paths, [](git::RefreshPair) {});
        watches = w ? w->watch_count() : 0;
    });
    std::size_t entries = 0;
    // The walk skips only "." and "..", so it goes through .git too and its entry count is above
    // the 110,000 tracked files and their folders.
    double bare = bench::median_ms(5, [&] { entries = bench::lstat_walk(paths.top_level.string(), true); });
    fmt::print("set-up: watch_repository {:8.1f} ms ({} watches)  lstat walk {:8.1f} ms ({} entries)  ratio {:.2f} (target <= 1.5)\n",
               ours, watches, bare, entries, ours / bare);
}

// Write-to-callback, one write at a time, for our watcher and for a bare inotify reader.
void latency(const fs::path& dir) {
    constexpr int kWrites = 1000;
    fs::create_directories(dir);
    std::mutex m;
    std::condition_variable cv;
    // Zero means that nothing has been seen since the last reset; `one` relies on this for both
    // readers.
    std::atomic<double> seen_at{0};
    auto ours = platform::Watcher::create([&](const platform::WatchResult&) {
        seen_at = bench::now_ms();
        cv.notify_all();
    });
    (void)ours->watch(dir, true);

    std::atomic<bool> stop{false};
    std::atomic<double> bare_at{0};
    int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(in, dir.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY);
    std::thread bare([&] {
        char buf[65536];
        // The 50 ms poll limit bounds how long the thread takes to notice `stop` when no events
        // come.
        while (!stop) {
            pollfd p{in, POLLIN, 0};
            // The events are read only to empty the queue; their contents are not looked at, just
            // the time they came.
            if (::poll(&p, 1, 50) > 0 && ::read(in, buf, sizeof buf) > 0) {
                bare_at = bench::now_ms();
                cv.notify_all();
            }
        }
    });
    auto one = [&](std::atomic<double>& at, const fs::path& file) {
        // Must come before the write: a reset after it could wipe out a time the reader had
        // already stored, and the wait would run to its limit.
        at = 0;
        // Taken before the open, so the open, write and close are in both readers' figures and
        // cancel out in the difference of the medians.
        double start = bench::now_ms();
        {
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            [[maybe_unused]] auto w = ::write(fd, "x", 1);
            ::close(fd);
        }
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(2), [&] { return at.load() != 0; });
        // Let the rest of this write's events arrive before the next one.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        return at.load() - start;
    };
    // Separate folders: each reader sees only its own writes.
    fs::path bare_dir = dir.parent_path() / "bare";
    fs::create_directories(bare_dir);
    ::inotify_add_watch(in, bare_dir.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY);
    std::vector<double> o, b;
    // The two readers take turns, so a change in the machine's load falls on both.
    for (int i = 0; i < kWrites; ++i) {
        o.push_back(one(seen_at, dir / "f"));
        b.push_back(one(bare_at, bare_dir / "f"));
    }
    // The reader loops until this is set, so it must come before the join; the descriptor is
    // closed only after the join, as the thread polls it until then.
    stop = true;
    bare.join();
    ::close(in);
    fmt::print("latency: {} writes  ours p50 {:.3f} ms p99 {:.3f} ms  bare inotify p50 {:.3f} ms p99 {:.3f} ms  added p50 {:.3f} ms (target <= 0.2)\n",
               kWrites, percentile(o, 0.5), percentile(o, 0.99), percentile(b, 0.5), percentile(b, 0.99),
               percentile(o, 0.5) - percentile(b, 0.5));
}

// CPU time, user and system, of the first thread of this process with that name, or 0 if there is
// none. The kernel keeps at most 15 characters of a thread's name, so a longer `name` would never
// match. The counts are in clock ticks: at 100 a second, 7 user and 5 system ticks give 120 ms,
// and nothing finer than 10 ms shows.
double thread_cpu_ms(const char* name) {
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string c;
        std::getline(comm, c);
        if (c != name) continue;
        std::ifstream stat(e.path() / "stat");
        std::string s((std::istreambuf_iterator<char>(stat)), {});
        // The name stands in parentheses and may itself hold spaces, as "git watcher" does, so
        // fields are counted from the last ")". Two characters further on is field 3, where the
        // loop below starts; 14 is user time and 15 system time.
        auto close = s.rfind(')');
        std::istringstream rest(s.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// Drives the UI queue until `done`, as the host would between frames.
template <class F>
void drive(ui::ForegroundExecutor& fg, F done) {
    // Gives up after 30 seconds, and returns in the same way as when `done` held.
    double until = bench::now_ms() + 30000;
    while (!done() && bench::now_ms() < until) {
        fg.run_ready();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void checkout(const git::RepoPaths& paths) {
    ui::ForegroundExecutor fg;
    auto [tx, rx] = git_ui::RefreshChannel::create();
    // Atomic because the watcher calls back on its own thread. `refreshes` is a plain vector: it
    // is filled from the UI queue, which `drive` runs on this thread.
    std::atomic<int> callbacks{0};
    std::vector<double> refreshes;
    auto watcher = git::watch_repository(paths, [&, tx](git::RefreshPair p) {
        ++callbacks;
        tx.send(p);
    });
    auto loop = git_ui::git_watch_loop(fg, std::move(rx), [&](git::RefreshPair) {
        refreshes.push_back(bench::now_ms());
        return true;
    });
    // Read once the watcher exists, so the subtraction after the checkout leaves out the CPU time
    // of its set-up.
    double cpu0 = thread_cpu_ms("git watcher");
    double start = bench::now_ms();
    std::atomic<double> done{0};
    std::thread git_thread([&] {  // the UI queue runs meanwhile, as in the program
        bench::git(paths.top_level, {"checkout", "-q", "other"});
        done = bench::now_ms();
    });
    // Waits for 4 quiet seconds after the latest refresh, not the first: a second refresh starts
    // the count again and so gets into the total. The emptiness test must stand before back().
    drive(fg, [&] { return done.load() != 0 && !refreshes.empty() && bench::now_ms() > refreshes.back() + 4000; });
    // `drive` may have stopped at its time limit, so the join is what makes sure `done` is set
    // before it is read below.
    git_thread.join();
    double cpu = thread_cpu_ms("git watcher") - cpu0;
    fmt::print("checkout of {} files: {:.0f} ms  watcher thread CPU {:.1f} ms  callbacks {}  refreshes {} (target 1), the last {:.0f} ms after checkout ended\n",
               kChanged, done - start, cpu, callbacks.load(), refreshes.size(),
               refreshes.empty() ? 0.0 : refreshes.back() - done);
    // Later runs reuse this folder as it stands, so it has to be left on main.
    bench::git(paths.top_level, {"checkout", "-q", "main"});
    drive(fg, [&] { return bench::now_ms() > done.load() + 8000; });

    // One write to a refresh, against a bare 350 ms timer started at the write.
    constexpr int kRounds = 30;
    std::vector<double> ours, bare;
    for (int i = 0; i < kRounds; ++i) {
        // Emptied before the write, so that front() below is the first refresh after it.
        refreshes.clear();
        double w = bench::now_ms();
        std::ofstream(paths.top_level / "d0000/f0.txt", std::ios::app) << "x\n";
        drive(fg, [&] { return !refreshes.empty(); });
        ours.push_back(refreshes.front() - w);
        bool fired = false;
        double t = bench::now_ms();
        // The timer runs on the same executor and through the same `drive`, so the 100 microsecond
        // polling step weighs on both sides.
        auto flag = fg.post_after(git_ui::kRefreshWait, [&] { fired = true; });
        drive(fg, [&] { return fired; });
        bare.push_back(bench::now_ms() - t);
        drive(fg, [&] { return bench::now_ms() > t + 800; });  // nothing left of this round
    }
    // Takes back the lines the rounds appended to d0000/f0.txt, for the next run.
    bench::git(paths.top_level, {"checkout", "-q", "--", "."});
    fmt::print("write to refresh: {} rounds  ours p50 {:.1f} ms p99 {:.1f} ms  bare 350 ms timer p50 {:.1f} ms p99 {:.1f} ms  ratio p99 {:.3f} (target <= 1.06)\n",
               kRounds, percentile(ours, 0.5), percentile(ours, 0.99), percentile(bare, 0.5), percentile(bare, 0.99),
               percentile(ours, 0.99) / percentile(bare, 0.99));
}

}  // namespace

int main() {
    fs::path repo = make_repo();
    auto paths = git::repo_paths(repo);
    if (!paths) {
        std::fprintf(stderr, "no repository at %s\n", repo.c_str());
        return 1;
    }
    setup(*paths);
    // This folder lies beside `repo`, not inside it, so these writes leave the repository alone;
    // `latency` puts its second folder, `bare`, next to this one.
    latency(bench::data_dir("watch") / "latency" / "ours");
    checkout(*paths);
}
