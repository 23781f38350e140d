// The feed's refreshes on generated hives:
//   1. first sight of a 100 MB Claude Code conversation (`bench_feed 100`) as the program's loop
//      reads it (on the pool, a live feed): the UI thread's longest job (target at most 50 ms) and
//      the whole catch-up against one scan_sessions of the same files (target at most 1.2x); then
//      the same refresh by refresh on the UI thread (refresh_feed), for comparison;
//   2. a reload with nothing new (200 bees, a 10 MB trace.jsonl, that conversation with eight
//      subagents) against the bare scan_hive + read_new_traces + transcript rescan (target at most
//      1.3x), and a timer wake without reload against that reload (target at most 0.05x);
//   3. 10,000 trace lines at once: the refreshes that take them in against read_new_traces of the
//      same lines alone (target at most 4x), and the next sync_from_feed against copying the 400
//      events the log holds (target at most 1.5x);
//   4. a live swarm (16 flying bees appending 50 log lines a second each, a trace line every
//      20 ms, the hive watcher on) for 10 s: the UI thread's time in the feed's jobs (target at
//      most 5 % of one core).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "app/feed/consumer.hpp"
#include "app/feed/feed.hpp"
#include "base/json.hpp"
#include "hive/bee_writer.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/hive.hpp"
#include "hive/transcripts.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Runs the UI queue the way the program's host does, woken by the foreground executor, until
// `done` holds or `limit` passes; adds up what the UI thread spent and its longest job.
struct UiHost {
    ui::App& app;
    // Guards woken alone. The counters busy and jobs are written by the thread that calls run, so
    // they need no lock.
    std::mutex m;
    std::condition_variable cv;
    // Remembers a wake that comes while jobs are running; a bare notify at that moment would find
    // nobody waiting and be lost.
    bool woken = false;
    // Milliseconds spent inside run_ready, waits left out.
    double busy = 0;
    std::size_t jobs = 0;
    explicit UiHost(ui::App& a) : app(a) {
        // The waker holds this, so the host must stay at one address until the destructor takes
        // the waker away.
        app.foreground().set_waker([this](std::optional<ui::Instant>) {
            std::lock_guard g(m);
            woken = true;
            cv.notify_one();
        });
        // Timing goes on first, then one reading is taken and dropped, so that longest_ms does not
        // report a job from before this host.
        app.foreground().set_job_timing(true);
        (void)app.foreground().take_longest_job();
    }
    ~UiHost() {
        app.foreground().set_job_timing(false);
        app.foreground().set_waker({});
    }
    template <class P>
    void run(P done, std::chrono::milliseconds limit) {
        // The limit is looked at between passes, so a run can overshoot it by one wait or one
        // batch of jobs. Callers therefore measure the elapsed time themselves.
        const auto start = Clock::now();
        while (!done() && Clock::now() - start < limit) {
            const std::optional<ui::Instant> due = app.foreground().next_deadline();
            {
                std::unique_lock l(m);
                // A deadline already 3 ms past would give a negative wait and is clamped to 0.
                // With no timer set the wait is 100 ms, so that done and the limit are still
                // looked at about ten times a second.
                const auto wait = due ? std::chrono::nanoseconds(std::max<std::int64_t>(0, (*due - app.foreground().now()).count()))
                                      : std::chrono::nanoseconds(std::chrono::milliseconds(100));
                // Skips the wait when a wake has already come; the predicate sends a spurious
                // wakeup back to waiting.
                if (!woken) cv.wait_for(l, wait, [&] { return woken; });
                // Cleared before the jobs run, not after: a wake raised during run_ready then
                // stays set and the next pass starts at once.
                woken = false;
            }
            // The lock is released by now. A job that schedules more work can call the waker on
            // this same thread, and the waker locks m.
            const auto a = Clock::now();
            jobs += app.foreground().run_ready();
            busy += ms_since(a);
        }
    }
    double longest_ms() { return std::chrono::duration<double, std::milli>(app.foreground().take_longest_job()).count(); }
};

// Takes a copy, so the caller's samples keep their order. With an even count it picks the upper of
// the middle two: 30 samples give index 15, 5 give index 2. It needs at least one sample.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One conversation line whose ids come from n. The 400 characters of text give it bulk; a tool
// call is added on request.
std::string assistant_line(std::uint64_t n, bool tool) {
    base::Json content = base::Json::array();
    content.push_back({{"type", "text"}, {"text", std::string(400, 'x')}});
    if (tool)
        content.push_back({{"type", "tool_use"},
                           {"id", fmt::format("toolu_{:08}", n)},
                           {"name", "Read"},
                           {"input", {{"file_path", fmt::format("/w/src/file{}.rs", n % 500)}}}});
    // The time wraps after an hour while the ids go on: n = 3661 gives 03:01:01, the same as n =
    // 61, but msg_00003661 stays distinct.
    base::Json line{{"type", "assistant"},
                    {"timestamp", fmt::format("2025-01-02T03:{:02}:{:02}Z", (n / 60) % 60, n % 60)},
                    {"message",
                     {{"id", fmt::format("msg_{:08}", n)},
                      {"model", "claude-sonnet-4-5"},
                      {"usage", {{"input_tokens", 1200}, {"output_tokens", 90}}},
                      {"content", content}}}};
    return line.dump() + "\n";
}

// Appends count lines numbered from first. The stream closes on return, so a read timed after the
// call finds the lines in the file.
void append_traces(const fs::path& file, std::uint64_t first, std::uint64_t count) {
    std::ofstream t(file, std::ios::binary | std::ios::app);
    for (std::uint64_t i = first; i < first + count; ++i) {
        hive::Trace tr;
        tr.at = 1735786800000 + i;
        // Numbers divisible by three become edits, the others reads: 0 is Edit, 1 and 2 are Read.
        tr.tool = i % 3 ? "Read" : "Edit";
        tr.path = fmt::format("/w/src/file{}.rs", i % 500);
        t << hive::trace_to_line(tr) << '\n';
    }
}

// Replaces the file and stops after the line that reaches the size, so the result exceeds bytes by
// less than one line; bytes = 0 leaves an empty file.
void write_lines(const fs::path& p, std::uint64_t bytes, std::uint64_t first, bool tools) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    std::uint64_t written = 0;
    for (std::uint64_t n = first; written < bytes; ++n) {
        const std::string l = assistant_line(n, tools);
        f << l;
        written += l.size();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number reads as 0 and gives an empty conversation.
    const std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    // The process id keeps two runs at the same time out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("bench_feed_" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path main = root / "claude" / "conv.jsonl";
    write_lines(main, mb << 20, 0, false);
    // Each subagent gets 1 MiB and its own range of ids, from 1,000,000 for the first. A main file
    // of 100 MiB has fewer than 262,144 lines, since each carries 400 characters of text, so its
    // ids stay below that.
    for (int k = 0; k < 8; ++k)
        write_lines(root / "claude" / "conv" / "subagents" / fmt::format("agent-s{}.jsonl", k), 1 << 20, 1'000'000u * (k + 1), true);
    const fs::path hive_dir = root / "hive";
    fs::create_directories(hive_dir);
    {
        std::ofstream t(hive_dir / "trace.jsonl", std::ios::binary);
        std::uint64_t written = 0;
        for (std::uint64_t i = 0; written < (10u << 20); ++i) {
            hive::Trace tr;
            tr.at = 1735786800000 + i;
            tr.tool = "Read";
            tr.path = fmt::format("/w/src/file{}.rs", i % 500);
            // The calls to create_feed name the hive directory but not the conversation; these
            // lines are what link the two.
            tr.transcript = main;
            const std::string l = hive::trace_to_line(tr) + "\n";
            t << l;
            written += l.size();
        }
    }
    // Finished bees with an exit code: they give a reload 200 directories to list without any bee
    // at work.
    for (int i = 0; i < 200; ++i) {
        hive::Meta m;
        m.name = fmt::format("bee-{}", i);
        m.started_at = 1735786800;
        m.finished_at = 1735786900;
        m.exit_code = 0;
        fs::create_directories(hive_dir / m.name);
        (void)hive::write_meta(hive_dir / m.name, m);
    }

    ui::App app(base::system_clock(), 0);
    // 1. First sight through the loop: the pool reads, the UI thread takes each pass in.
    {
        // Started before the feed exists, so the catch-up time includes creating it.
        const auto t0 = Clock::now();
        // Lives for this block alone: its destructor turns job timing off again before the
        // refreshes below are timed directly.
        UiHost host(app);
        auto f = feed::create_feed(app, hive_dir, root / "w", feed::kReadBudget, feed::FirstRead::OnThePool);
        f.update(app, [](feed::Feed& x, ui::Context<feed::Feed>& cx) { feed::set_live(x, true, cx); });
        auto caught_up = [&] {
            const feed::Feed& x = f.read(app);
            return !x.first_read_pending && !x.reading && !feed::feed_passing(x);
        };
        host.run(caught_up, std::chrono::minutes(5));
        const double wall = ms_since(t0);
        const double longest = host.longest_ms();
        // The counts are copied out here because the handle is dropped before the bare scan is
        // timed.
        const std::uint64_t passes = feed::feed_passes(f.read(app));
        const std::uint64_t traces = f.read(app).total_traces;
        f = {};
        const auto t1 = Clock::now();
        hive::SessionTracker bare = hive::scan_sessions(main, *hive::adapter_for("claude"));
        const double scan = ms_since(t1);
        std::printf("first sight of %llu MB through the loop: %llu passes, %llu traces; UI thread %.0f ms in %zu jobs, longest %.1f ms (target 50 ms); catch-up %.0f ms against one scan_sessions %.0f ms (%.2fx, target 1.2x)\n",
                    static_cast<unsigned long long>(mb), static_cast<unsigned long long>(passes),
                    static_cast<unsigned long long>(traces), host.busy, host.jobs, longest, wall, scan, wall / scan);
    }
    // The same on the UI thread, refresh by refresh.
    auto t0 = Clock::now();
    // With the default arguments the first read happens inside this call, so its time opens the
    // longest figure and it counts as refresh number one.
    auto feed = feed::create_feed(app, hive_dir, root / "w");
    double longest = ms_since(t0);
    int refreshes = 1;
    while (feed.read(app).reading) {
        auto t1 = Clock::now();
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
        longest = std::max(longest, ms_since(t1));
        ++refreshes;
    }
    const double catch_up = ms_since(t0);
    t0 = Clock::now();
    // This tracker is kept beyond the timing: the bare side of the next section rescans its
    // subagents.
    hive::SessionTracker bare = hive::scan_sessions(main, *hive::adapter_for("claude"));
    const double scan = ms_since(t0);
    std::printf("first sight of %llu MB on the UI thread: %d refreshes, longest %.1f ms (target 50 ms); catch-up %.0f ms against one scan_sessions %.0f ms (%.2fx, target 1.2x)\n",
                static_cast<unsigned long long>(mb), refreshes, longest, catch_up, scan, catch_up / scan);

    // 2. Nothing new.
    hive::Hive listing;
    listing.dir = hive_dir;
    // This scan and the first trace read below are left untimed. They take in the 200 bees and the
    // 10 MB of traces, so the loop measures passes that find nothing new.
    hive::scan_hive(listing);
    hive::TraceTail tail(hive_dir / "trace.jsonl");
    (void)hive::read_new_traces(tail);
    std::vector<double> reload, wake, plain;
    // The three kinds take turns within each round, so a slow spell of the machine falls on all of
    // them and not on one side of the ratio.
    for (int i = 0; i < 30; ++i) {
        auto a = Clock::now();
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, true, cx); });
        reload.push_back(ms_since(a));
        a = Clock::now();
        // The same call with false is the timer wake, without the reload.
        feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& cx) { feed::refresh_feed(f, false, cx); });
        wake.push_back(ms_since(a));
        a = Clock::now();
        hive::scan_hive(listing);
        (void)hive::read_new_traces(tail);
        hive::scan_subagent_transcripts(bare);
        plain.push_back(ms_since(a));
    }
    std::printf("reload with nothing new: %.3f ms against %.3f ms bare (%.2fx, target 1.3x); timer wake %.4f ms (%.3fx of the reload, target 0.05x)\n",
                median(reload), median(plain), median(reload) / median(plain), median(wake), median(wake) / median(reload));

    // 3. 10,000 trace lines at once, five rounds.
    {
        const fs::path burst = root / "burst";
        fs::create_directories(burst);
        // The file must exist before the first round, which asks for its size.
        std::ofstream(burst / "trace.jsonl").close();
        auto f = feed::create_feed(app, burst, root / "w");
        feed::FeedConsumer consumer;
        (void)feed::sync_from_feed(consumer, f.read(app));  // the first sync only notes where it stands
        std::vector<double> take, bare, sync, copy;
        for (std::uint64_t round = 0; round < 5; ++round) {
            // Taken before the append, it marks where this round's lines start; in the third round
            // that is just after the first 20,000.
            const std::uint64_t offset = fs::file_size(burst / "trace.jsonl");
            append_traces(burst / "trace.jsonl", round * 10'000, 10'000);
            auto a = Clock::now();
            // At least one refresh must run, since reading is still false from the round before;
            // more follow while part of the burst is left.
            do {
                f.update(app, [](feed::Feed& x, ui::Context<feed::Feed>& cx) { feed::refresh_feed(x, true, cx); });
            } while (f.read(app).reading);
            take.push_back(ms_since(a));
            hive::TraceTail alone(burst / "trace.jsonl");
            // Skips the earlier rounds, so the bare read covers the same 10,000 lines that the
            // feed has just taken in.
            alone.offset = offset;
            a = Clock::now();
            const std::size_t read = hive::read_new_traces(alone).size();
            bare.push_back(ms_since(a));
            if (read != 10'000) std::printf("read %zu lines, not 10000\n", read);
            // The consumer keeps its place from the last sync, so each round's sync meets one
            // whole burst.
            a = Clock::now();
            (void)feed::sync_from_feed(consumer, f.read(app));
            sync.push_back(ms_since(a));
            a = Clock::now();
            // The copy outlives the timing, so freeing it is not counted.
            std::deque<world::FeedEvent> held = f.read(app).log->events;
            copy.push_back(ms_since(a));
            if (held.size() != world::kMaxEvents) std::printf("the log holds %zu events\n", held.size());
        }
        std::printf("10,000 trace lines: taken in in %.2f ms against %.2f ms read alone (%.2fx, target 4x); the next sync %.3f ms against %.3f ms copying the %zu held events (%.2fx, target 1.5x)\n",
                    median(take), median(bare), median(take) / median(bare), median(sync), median(copy), world::kMaxEvents,
                    median(sync) / median(copy));
    }

    // 4. A live swarm for 10 s.
    {
        const fs::path swarm = root / "swarm";
        fs::create_directories(swarm);
        std::ofstream(swarm / "trace.jsonl").close();
        const auto now_secs = static_cast<std::uint64_t>(std::time(nullptr));
        for (int i = 0; i < 16; ++i) {
            hive::Meta m;
            m.name = fmt::format("bee-{}", i);
            // Started now and with no finish time, so these bees count as still flying.
            m.started_at = now_secs;
            fs::create_directories(swarm / m.name);
            (void)hive::write_meta(swarm / m.name, m);
            std::ofstream(swarm / m.name / "log.jsonl").close();
        }
        // Declared before the feed, and so destroyed after it: the waker stays valid while the
        // feed goes away.
        UiHost host(app);
        auto f = feed::create_feed(app, swarm, root / "w", feed::kReadBudget, feed::FirstRead::OnThePool);
        f.update(app, [](feed::Feed& x, ui::Context<feed::Feed>& cx) { feed::set_live(x, true, cx); });
        const bool watched = f.read(app).watcher != nullptr;
        std::atomic<bool> stop = false;
        std::thread writer([&] {
            const std::string line =
                R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"/w/src/a.rs"}}]}})"
                "\n";
            std::vector<std::ofstream> logs;
            for (int i = 0; i < 16; ++i) logs.emplace_back(swarm / fmt::format("bee-{}", i) / "log.jsonl", std::ios::binary | std::ios::app);
            std::ofstream trace(swarm / "trace.jsonl", std::ios::binary | std::ios::app);
            auto next = Clock::now();
            for (std::uint64_t tick = 0; !stop; ++tick) {
                // Each deadline is set from the last one, not from the current time, so a late
                // tick is made up and the rate stays at 50 a second.
                next += std::chrono::milliseconds(20);
                // The flush hands each line to the system at once; left in the stream's buffer,
                // the lines would arrive in rare large blocks and the watcher would see far fewer
                // changes.
                for (auto& l : logs) (l << line).flush();  // 50 lines a second each
                hive::Trace tr;
                tr.at = 1735786800000 + tick;
                tr.tool = "Read";
                tr.path = fmt::format("/w/src/file{}.rs", tick % 500);
                (trace << hive::trace_to_line(tr) << '\n').flush();
                std::this_thread::sleep_until(next);
            }
        });
        const auto start = Clock::now();
        // The condition never holds, so the time limit ends the run.
        host.run([] { return false; }, std::chrono::seconds(10));
        const double elapsed = ms_since(start);
        // The writer sees the flag at its next tick, up to about 20 ms later. It borrows stop and
        // swarm by reference, so it must be joined before this block ends.
        stop = true;
        writer.join();
        // The share is busy over the measured time: 250 ms in 10,000 ms would be 2.5 %.
        std::printf("live swarm (16 bees, 800 log lines and 50 trace lines a second, watcher %s): UI thread %.1f ms in %zu jobs over %.0f ms (%.2f %% of one core, target 5 %%), longest job %.1f ms; %llu traces taken in\n",
                    watched ? "on" : "off", host.busy, host.jobs, elapsed, 100.0 * host.busy / elapsed, host.longest_ms(),
                    static_cast<unsigned long long>(f.read(app).total_traces));
    }

    // With an error code given, a failed removal does not throw and the figures already printed
    // stand.
    std::error_code ec;
    fs::remove_all(root, ec);
}
