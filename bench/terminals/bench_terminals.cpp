// A project's terminals: the UI-thread time of building a slot (fresh hive, and one with 100,000
// trace lines and 200 bees) against the pty open of the same shell plus the hive's first read
// alone (target 1.2x); the time from an append to the feed holding it against the watcher's own
// append-to-handler time (p50, target 2x); the watcher's set-up over 2,000 folders against
// `inotifywait -r` (target 1.5x); threads, descriptors and memory per terminal for 20 terminals,
// and all of them back once the terminals are closed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/settings.hpp"
#include "app/terminal/shell.hpp"
#include "app/workspace/project.hpp"
#include "hive/bee_writer.hpp"
#include "hive/hive.hpp"
#include "hive/paths.hpp"
#include "hive/trace.hpp"
#include "platform/watcher.hpp"
#include "term/event_loop.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Sorts its own copy, so the caller's samples keep their order. The element at size/2 is returned:
// index 3 of 7 samples, and index 25 of 50, the upper of the two middle values. The vector must
// not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts threads through /proc/self/task and open descriptors through /proc/self/fd. Listing the
// latter opens a descriptor of its own, which is counted too; it is there in both readings, so it
// drops out of differences and equality tests. A folder that can't be opened counts as 0.
std::size_t entries(const char* folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

std::size_t rss_kib() {
    std::ifstream in("/proc/self/status");
    // The value follows "VmRSS:" after blanks and ends with a unit; stoul skips the blanks and
    // stops at the first non-digit, so the text after the six-character label can be passed whole.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

// The UI thread as the host runs it: woken by the executor as soon as work is queued.
struct Wake {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m. It remembers a wake that comes while nobody is waiting, which a bare notify
    // would lose.
    bool queued = false;
};
// Set by install_waker and dereferenced unchecked in run_until, so install_waker has to run first.
Wake* g_wake = nullptr;

void install_waker(ui::App& app) {
    static Wake wake;
    g_wake = &wake;
    // The instant passed to the waker is ignored; the 1 ms wait in run_until picks up delayed work
    // instead.
    app.foreground().set_waker([](std::optional<ui::Instant>) {
        std::lock_guard g(g_wake->m);
        g_wake->queued = true;
        g_wake->cv.notify_one();
    });
}

// Returns when the predicate holds or the limit is reached, without telling the caller which. A
// predicate that is always false turns it into a plain pump of the foreground queue for the given
// time.
template <class P>
void run_until(ui::App& app, P pred, std::chrono::seconds limit = 30s) {
    auto deadline = Clock::now() + limit;
    while (!pred() && Clock::now() < deadline) {
        app.foreground().run_ready();
        if (pred()) break;
        std::unique_lock l(g_wake->m);
        // The wait is capped at 1 ms because a predicate may depend on things that queue no work
        // here, such as the thread count in /proc. If work was queued after run_ready, the flag is
        // already set and the wait ends at once.
        g_wake->cv.wait_for(l, 1ms, [] { return g_wake->queued; });
        g_wake->queued = false;
    }
}

void fill_hive(const fs::path& hive) {
    fs::create_directories(hive);
    std::ofstream traces(hive / "trace.jsonl", std::ios::binary);
    for (int i = 0; i < 100000; ++i) {
        hive::Trace t;
        t.at = 1700000000000ull + i;
        // Multiples of 3 become Bash and the rest Read: 33,334 against 66,666 lines.
        t.tool = i % 3 ? "Read" : "Bash";
        t.command = "ls -la src/" + std::to_string(i);
        traces << hive::trace_to_line(t) << '\n';
    }
    for (int i = 0; i < 200; ++i) {
        hive::Meta m;
        m.name = "bee-" + std::to_string(i);
        m.started_at = 1700000000 + i;
        // Odd bees finish 100 after their start and even ones get no finish time, so the hive
        // holds 100 of each kind.
        if (i % 2) m.finished_at = 1700000100 + i;
        fs::create_directories(hive / m.name);
        (void)hive::write_meta(hive / m.name, m);
    }
}

// Time of building one slot for `hive_name`, on the UI thread.
double spawn_time(ui::App& app, const ui::Entity<workspace::Project>& project, const std::string& hive_name) {
    double t = 0;
    project.update(app, [&](workspace::Project& p, ui::Context<workspace::Project>& cx) {
        // The clock starts inside the update, so entering and leaving the update is not part of
        // the result.
        auto t0 = Clock::now();
        workspace::spawn_terminal_bundle(p, hive_name, cx);
        t = seconds_since(t0);
    });
    return t;
}

// The same shell opened in a pty with its loop, and the hive read once, without the views.
double bare_time(const fs::path& folder, const fs::path& hive) {
    auto t0 = Clock::now();
    term::PtyInput kept;
    auto options = terminal::shell_pty_options({.folder = folder, .hive = hive, .setting = "/bin/sh"});
    auto pty = term::open_pty(*options);
    struct Quiet : term::Listener {
        void send(term::Event) override {}
    };
    auto listener = std::make_shared<Quiet>();
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(term::Config{}, listener.get());
    auto input = term::EventLoop::start(std::move(*pty), emulator, listener);
    // The input is kept beyond the timed part so that the loop can still be told to shut down.
    kept = *input;
    {
        // Read and dropped inside the timing: the feed too drops what it does not keep.
        hive::TraceTail tail(hive / "trace.jsonl");
        auto traces = hive::read_new_traces(tail);
        hive::Hive h;
        h.dir = hive;
        hive::scan_hive(h);
    }
    // Taken before shutdown, so ending the shell is not charged to the opening.
    double t = seconds_since(t0);
    kept.shutdown();
    return t;
}

// Until inotifywait reports "Watches established." on its standard error; -1 when it is missing.
double inotifywait_setup(const fs::path& tree) {
    int err[2];
    if (::pipe(err) != 0) return -1;
    // Started before the fork, so the cost of launching the process counts as set-up.
    auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::execlp("inotifywait", "inotifywait", "-r", "-m", "--format", "x", tree.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(err[1]);
    // Output is gathered across reads, since the message may arrive split over two of them.
    std::string seen;
    char buf[256];
    // Stays -1 when the pipe ends before the message is seen. That happens when exec fails: the
    // child exits with 127, and as the parent has closed its write end, read returns 0.
    double t = -1;
    while (true) {
        ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("Watches established.") != std::string::npos) {
            t = seconds_since(t0);
            break;
        }
    }
    ::close(err[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return t;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("bench_terminals_" + std::to_string(::getpid()));
    // HOME and BEES_HOME are pointed into this tree before the app is created, so whatever looks
    // them up finds the temporary folders and not the user's own.
    fs::create_directories(root / "home" / ".nuvrin-bees" / "bin");
    fs::create_directories(root / "project");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("BEES_HOME", (root / "home" / ".nuvrin-bees").c_str(), 1);
    ui::App app(base::system_clock(), 2);
    install_waker(app);
    {
        std::optional<std::string> error;
        // The same shell that bare_time passes as its setting, so both sides start the same
        // program.
        std::string_view key[] = {"terminal", "shell", "program"};
        shell::write_setting(error, key, base::Json("/bin/sh"), ui::Window::Appearance::Light, app);
    }
    shell::ProjectState state;
    state.root = (root / "project").string();
    state.panes = {"warm-0-0"};
    auto project = workspace::open_project(app, state);

    // 1. Building a slot against its bare parts.
    fill_hive(hive::hives_dir() / "full-0-1");
    fill_hive(root / "bare-full");
    std::vector<double> fresh, fresh_bare, full, full_bare;
    // The four measurements take turns within a round, so a slow spell of the machine falls on
    // both sides of each ratio.
    for (int i = 0; i < 7; ++i) {
        fresh.push_back(spawn_time(app, project, "fresh-" + std::to_string(i)));
        fresh_bare.push_back(bare_time(root / "project", root / ("bare-fresh-" + std::to_string(i))));
        full.push_back(spawn_time(app, project, "full-0-1"));
        full_bare.push_back(bare_time(root / "project", root / "bare-full"));
        // Drops the slot or slots added in this round, outside the timed parts, and keeps the
        // first one, so terminals don't pile up from round to round.
        project.update(app, [](workspace::Project& p, ui::Context<workspace::Project>&) { p.slots.resize(1); });
    }
    std::printf("spawn_terminal_bundle, fresh hive: %.2f ms against %.2f ms bare (%.2fx, target 1.2x)\n",
                median(fresh) * 1e3, median(fresh_bare) * 1e3, median(fresh) / median(fresh_bare));
    std::printf("spawn_terminal_bundle, 100,000 traces and 200 bees: %.2f ms against %.2f ms bare (%.2fx, target 1.2x)\n",
                median(full) * 1e3, median(full_bare) * 1e3, median(full) / median(full_bare));

    // 2. Append to the feed holding it, against append to the watcher's handler.
    {
        spawn_time(app, project, "latency-0-1");
        auto feed = project.read(app).slots.back().feed;
        fs::path trace = hive::hives_dir() / "latency-0-1" / "trace.jsonl";
        std::vector<double> to_feed;
        for (int i = 0; i < 50; ++i) {
            // Read before the append, so the new trace is what pushes the total past it.
            std::size_t before = feed.read(app).total_traces;
            auto t0 = Clock::now();
            {
                // The inner block closes the stream, which flushes the line to the file before the
                // wait starts.
                std::ofstream f(trace, std::ios::binary | std::ios::app);
                hive::Trace t;
                t.at = 1;
                t.tool = "Read";
                f << hive::trace_to_line(t) << '\n';
            }
            // Should the feed never catch up, the wait ends at the default 30 s and that time is
            // recorded as the sample.
            run_until(app, [&] { return feed.read(app).total_traces > before; });
            to_feed.push_back(seconds_since(t0));
            std::this_thread::sleep_for(5ms);
        }
        fs::path plain = root / "plain";
        fs::create_directories(plain);
        // Written by the watcher's handler and polled by this loop, hence atomic. Zero means no
        // event since the last reset.
        std::atomic<long long> seen_ns{0};
        auto watcher = platform::Watcher::create([&](const platform::WatchResult&) {
            seen_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        });
        (void)watcher->watch(plain, true);
        std::vector<double> to_handler;
        for (int i = 0; i < 50; ++i) {
            seen_ns.store(0);
            auto t0 = Clock::now();
            {
                std::ofstream f(plain / "trace.jsonl", std::ios::binary | std::ios::app);
                f << "{}\n";
            }
            while (seen_ns.load() == 0) std::this_thread::sleep_for(50us);
            // Both readings come from the steady clock, so they can be subtracted: 350,000 ns
            // becomes 0.00035 s and is printed as 0.350 ms.
            to_handler.push_back((seen_ns.load() - std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count()) / 1e9);
            std::this_thread::sleep_for(5ms);
        }
        std::printf("append to feed: p50 %.3f ms against append to watcher handler %.3f ms (%.2fx, target 2x)\n",
                    median(to_feed) * 1e3, median(to_handler) * 1e3, median(to_feed) / median(to_handler));
        project.update(app, [](workspace::Project& p, ui::Context<workspace::Project>&) { p.slots.resize(1); });
    }

    // 3. Watcher set-up over 2,000 folders.
    {
        fs::path tree = root / "tree";
        // i / 40 spreads the folders over 50 parents, so i = 79 gives d1/e79. With the parents
        // that makes 2,050 folders below the root.
        for (int i = 0; i < 2000; ++i) fs::create_directories(tree / ("d" + std::to_string(i / 40)) / ("e" + std::to_string(i)));
        std::vector<double> ours, theirs;
        for (int i = 0; i < 5; ++i) {
            auto t0 = Clock::now();
            auto w = platform::Watcher::create([](const platform::WatchResult&) {});
            (void)w->watch(tree, true);
            ours.push_back(seconds_since(t0));
            theirs.push_back(inotifywait_setup(tree));
        }
        // When inotifywait can't be run every sample is -1, so the ratio is left out.
        if (median(theirs) > 0)
            std::printf("watcher set-up, 2,050 folders: %.2f ms against inotifywait -r %.2f ms (%.2fx, target 1.5x)\n",
                        median(ours) * 1e3, median(theirs) * 1e3, median(ours) / median(theirs));
        else
            std::printf("watcher set-up, 2,050 folders: %.2f ms (inotifywait missing: run scripts/setup.sh)\n", median(ours) * 1e3);
    }

    // 4. Twenty terminals: what each costs, and everything back once they are closed.
    {
        // Lets work left over from the earlier parts run out before the baseline is read.
        run_until(app, [] { return false; }, 1s);
        std::size_t threads = entries("/proc/self/task"), fds = entries("/proc/self/fd"), rss = rss_kib();
        project.update(app, [](workspace::Project& p, ui::Context<workspace::Project>& cx) {
            for (int i = 0; i < 20; ++i) workspace::spawn_terminal_bundle(p, "twenty-" + std::to_string(i), cx);
        });
        run_until(app, [] { return false; }, 1s);
        std::size_t threads20 = entries("/proc/self/task"), fds20 = entries("/proc/self/fd"), rss20 = rss_kib();
        project.update(app, [](workspace::Project& p, ui::Context<workspace::Project>&) { p.slots.resize(1); });
        // Closing may finish after the update returns, so this waits up to 10 s for both counts to
        // match the baseline exactly. The report below reads them again, so a shortfall shows up
        // in the numbers.
        run_until(app, [&] { return entries("/proc/self/task") == threads && entries("/proc/self/fd") == fds; }, 10s);
        // Costs are averages over the 20: 40 extra threads print as 2.0. Memory is converted to
        // double before subtracting, because it can shrink and an unsigned difference would wrap.
        std::printf("20 terminals: %.1f threads, %.1f descriptors, %.0f KiB each; after closing: %zu threads (%zu before), "
                    "%zu descriptors (%zu before)\n",
                    (threads20 - threads) / 20.0, (fds20 - fds) / 20.0, (double(rss20) - double(rss)) / 20.0,
                    entries("/proc/self/task"), threads, entries("/proc/self/fd"), fds);
    }
    // The handle is released while the app still exists, then the queue is pumped for a second so
    // that closing work can run before the folders are deleted.
    project = {};
    run_until(app, [] { return false; }, 1s);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
