// The feed's reads under a byte budget (a large conversation caught up over several refreshes
// ends as one read does), and the loop's reload rule on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/feed/feed.hpp"
#include "base/json.hpp"
#include "hive/bee_writer.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace feed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kT0 = 1735786800000;  // 2025-01-02T03:00:00Z

void append(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

std::string stamp(int second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-01-02T03:%02d:%02dZ", (second / 60) % 60, second % 60);
    return buf;
}

std::string tool_use(int second, const std::string& id, const std::string& name, const std::string& path, const std::string& msg) {
    base::Json line{{"type", "assistant"},
                    {"timestamp", stamp(second)},
                    {"message",
                     {{"id", msg},
                      {"model", "claude-haiku"},
                      {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
                      {"content", base::Json::array({base::Json{{"type", "tool_use"}, {"id", id}, {"name", name},
                                                                {"input", {{"file_path", path}}}}})}}}};
    return line.dump() + "\n";
}

class FeedBudgetTest : public ::testing::Test {
protected:
    nbtest::TempDir dir{"nb-feed-budget"};
    base::FakeClock clock{kT0 + 3'600'000};
    ui::App app{clock, 0};
    fs::path project = dir / "proj";

    // Runs the UI queue until no reload of the feed's loop is still reading on the pool.
    void settle(const ui::Entity<Feed>& f) {
        for (;;) {
            app.foreground().run_until_idle();
            if (!feed_passing(f.read(app))) return;
            std::this_thread::yield();
        }
    }
};

TEST_F(FeedBudgetTest, ACatchUpOverManyRefreshesEndsAsOneRead) {
    // A conversation with three subagents, and traces that name it and report calls of their own,
    // some of which the subagent transcripts repeat.
    const fs::path main = dir / "claude" / "conv.jsonl";
    std::string main_text = R"({"type":"ai-title","aiTitle":"Catch up"})" "\n";
    for (int i = 0; i < 100; ++i)
        main_text += tool_use(i, "m-" + std::to_string(i), "Read", (project / ("m" + std::to_string(i % 40))).string(),
                              "mm" + std::to_string(i));
    append(main, main_text);
    // The main transcript named first, then calls of its own, then the subagents' calls.
    std::string bash;
    for (int i = 0; i < 300; ++i) {
        hive::Trace t;
        t.at = kT0 + static_cast<std::uint64_t>(i) * 700;
        t.tool = "Bash";
        t.command = "make -j" + std::to_string(i % 7);
        t.transcript = main;
        bash += hive::trace_to_line(t) + "\n";
    }
    std::string traces;
    for (int k = 0; k < 3; ++k) {
        const std::string agent = "s" + std::to_string(k);
        const fs::path sub = dir / "claude" / "conv" / "subagents" / ("agent-" + agent + ".jsonl");
        std::string sub_text;
        for (int i = 0; i < 1500; ++i) {
            const std::string id = agent + "-" + std::to_string(i);
            const std::string path = (project / ("f" + std::to_string((i + k) % 60))).string();
            sub_text += tool_use(10 + i, id, i % 3 ? "Read" : "Edit", path, "ms" + id);
            if (i % 4 == 0) {
                hive::Trace t;
                t.at = kT0 + 10'000 + static_cast<std::uint64_t>(i) * 1000 + 1;  // the hook a moment after the transcript
                t.tool = i % 3 ? "Read" : "Edit";
                t.path = path;
                // Half of them as the hook reports a call it cannot place: the transcript's
                // report of it comes later and credits it to the subagent.
                if (i % 8 == 0) {
                    t.id = id;
                    t.agent = agent;
                    t.transcript = sub;
                }
                traces += hive::trace_to_line(t) + "\n";
            }
        }
        append(sub, sub_text);
    }
    for (const char* h : {"one", "budget", "loop"}) append(dir / h / "trace.jsonl", bash + traces);

    auto whole = create_feed(app, dir / "one", project, UINT64_MAX);
    auto parts = create_feed(app, dir / "budget", project, 64 << 10);
    int refreshes = 1;
    while (parts.read(app).reading) {
        parts.update(app, [](Feed& f, ui::Context<Feed>& cx) { refresh_feed(f, true, cx); });
        ASSERT_LT(++refreshes, 10000);
    }
    EXPECT_GT(refreshes, 20);
    EXPECT_FALSE(whole.read(app).reading);
    // The same through the loop's reloads on the pool.
    auto looped = create_feed(app, dir / "loop", project, 64 << 10);
    for (int i = 0; looped.read(app).reading; ++i) {
        looped.read(app).wakeups->send(HiveWakeup{});
        settle(looped);
        ASSERT_LT(i, 10000);
    }
    EXPECT_GT(feed_passes(looped.read(app)), 20u);

    for (const ui::Entity<Feed>* other : {&parts, &looped}) {
    SCOPED_TRACE(other == &parts ? "refreshed" : "looped");
    const Feed& a = whole.read(app);
    const Feed& b = other->read(app);
    EXPECT_EQ(a.total_traces, b.total_traces);
    ASSERT_EQ(a.log->calls, b.log->calls);
    EXPECT_GT(a.log->calls, 4000u);
    EXPECT_EQ(a.log->events_total, b.log->events_total);
    ASSERT_EQ(a.log->events.size(), b.log->events.size());
    for (std::size_t i = 0; i < a.log->events.size(); ++i) {
        const world::FeedEvent &x = a.log->events[i], &y = b.log->events[i];
        ASSERT_EQ(std::tie(x.tool, x.label, x.agent, x.at, x.call), std::tie(y.tool, y.label, y.agent, y.at, y.call)) << i;
    }
    ASSERT_EQ(a.log->places.size(), b.log->places.size());
    ASSERT_TRUE(feed_session(a) && feed_session(b));
    const hive::SessionTracker &s = *feed_session(a), &t = *feed_session(b);
    EXPECT_EQ(s.title, t.title);
    EXPECT_EQ(s.input_tokens, t.input_tokens);
    EXPECT_EQ(s.output_tokens, t.output_tokens);
    EXPECT_EQ(s.responses, t.responses);
    EXPECT_EQ(a.session_title, std::optional<std::string>("Catch up"));
    EXPECT_EQ(b.session_title, a.session_title);
    }
}

TEST_F(FeedBudgetTest, BeesWithLongRunLogsAreCaughtUpUnderTheBudget) {
    for (const char* h : {"one", "budget"}) {
        for (const char* name : {"a", "b"}) {
            hive::Meta meta;
            meta.name = name;
            meta.started_at = kT0 / 1000;
            fs::create_directories(dir / h / name);
            ASSERT_TRUE(hive::write_meta(dir / h / name, meta));
            std::string log;
            for (int i = 0; i < 200; ++i) log += tool_use(i, std::string(name) + std::to_string(i), "Edit", (project / "f").string(), "m");
            append(dir / h / name / "log.jsonl", log);
        }
    }
    auto whole = create_feed(app, dir / "one", project, UINT64_MAX);
    auto parts = create_feed(app, dir / "budget", project, 4 << 10);
    EXPECT_FALSE(whole.read(app).reading);
    ASSERT_EQ(whole.read(app).hive.bees.size(), 2u);
    EXPECT_EQ(whole.read(app).hive.bees[1].tools, 200u);
    // The first read stops short of the logs, and says so.
    EXPECT_TRUE(parts.read(app).reading);
    EXPECT_LT(parts.read(app).hive.bees[0].tools, 200u);
    int refreshes = 1;
    while (parts.read(app).reading) {
        parts.update(app, [](Feed& f, ui::Context<Feed>& cx) { refresh_feed(f, true, cx); });
        ASSERT_LT(++refreshes, 10000);
    }
    EXPECT_GT(refreshes, 10);
    EXPECT_EQ(parts.read(app).hive.bees, whole.read(app).hive.bees);
}

// The loop on the fake clock: reloads counted by the trace lines read from a file the hive
// watcher does not see, so only the test's own messages wake the feed.
class FeedLoopTest : public FeedBudgetTest {
protected:
    fs::path hive_dir = dir / "hive";
    fs::path lines = dir / "elsewhere" / "trace.jsonl";
    ui::Entity<Feed> feed;
    int written = 0;

    void SetUp() override {
        feed = create_feed(app, hive_dir, project);
        feed.update(app, [&](Feed& f, ui::Context<Feed>&) { f.trace_tail = hive::TraceTail(lines); });
    }
    void TearDown() override { feed = {}; }
    // One more line waits; gives the reloads so far.
    void line() {
        hive::Trace t;
        t.at = kT0 + static_cast<std::uint64_t>(++written);
        t.tool = "Read";
        t.path = project / "a";
        append(lines, hive::trace_to_line(t) + "\n");
    }
    std::uint64_t read() { return feed.read(app).total_traces; }
    void wake() {
        feed.read(app).wakeups->send(HiveWakeup{});
        settle(feed);
    }
    // Only the wake's own job: a pass it starts is still reading afterwards.
    void wake_once() {
        feed.read(app).wakeups->send(HiveWakeup{});
        app.foreground().run_ready();
    }
    void pass_ms(std::uint64_t ms) {
        for (std::uint64_t i = 0; i < ms; ++i) {
            clock.advance_ms(1);
            settle(feed);
        }
    }
};

TEST_F(FeedLoopTest, MessagesReloadAndTimerWakesWaitForTheSecond) {
    // The bee of the live part below is in place before the feed's watcher starts, which would
    // otherwise wake the feed at a moment of its own.
    feed = {};
    hive::Meta m;
    m.name = "b";
    m.started_at = (kT0 + 3'600'000) / 1000;
    fs::create_directories(hive_dir / "b");
    ASSERT_TRUE(hive::write_meta(hive_dir / "b", m));
    SetUp();

    line();
    wake();
    EXPECT_EQ(read(), 1u);
    line();
    pass_ms(300);
    wake();
    EXPECT_EQ(read(), 2u);  // two messages within a second reload twice

    // A live feed with a bee in flight wakes every 50 ms; those wakes only step progress.
    feed.update(app, [](Feed& f, ui::Context<Feed>& cx) { set_live(f, true, cx); });
    settle(feed);
    line();
    wake();
    const std::uint64_t after = read();
    line();
    pass_ms(120);  // two timer wakes
    EXPECT_EQ(read(), after);
    pass_ms(1000);
    EXPECT_EQ(read(), after + 1);
}

// Keeps every thread of the pool busy until released, so a pass started meanwhile waits its turn.
struct PoolHold {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    unsigned holding = 0;
    explicit PoolHold(ui::BackgroundExecutor& pool) : holding(pool.threads()) {
        for (unsigned i = 0; i < pool.threads(); ++i)
            pool.post([this] {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return open; });
                --holding;
                cv.notify_all();
            });
    }
    // Opens the pool and waits until every holder has let go.
    ~PoolHold() {
        std::unique_lock lock(mutex);
        open = true;
        cv.notify_all();
        cv.wait(lock, [&] { return holding == 0; });
    }
};

TEST_F(FeedLoopTest, AReloadReadsOnThePoolOneAtATime) {
    const std::uint64_t passes = feed_passes(feed.read(app));
    {
        PoolHold hold(app.background());
        line();
        // The wake starts the pass; nothing of it shows before the pool has read.
        wake_once();
        ASSERT_TRUE(feed_passing(feed.read(app)));
        app.foreground().run_until_idle();
        EXPECT_EQ(read(), 0u);
        // Wakes while it reads ask for exactly one more, which sees what came meanwhile.
        line();
        for (int i = 0; i < 3; ++i) wake_once();
    }
    settle(feed);
    EXPECT_EQ(feed_passes(feed.read(app)), passes + 2);
    EXPECT_EQ(read(), 2u);
    EXPECT_EQ(feed.read(app).log->calls, 2u);
}

TEST_F(FeedLoopTest, AReloadOnTheUiThreadTakesTheRunningPassInAndItsLateResultIsDropped) {
    for (int i = 0; i < 5; ++i) line();
    wake_once();
    ASSERT_TRUE(feed_passing(feed.read(app)));
    line();
    feed.update(app, [](Feed& f, ui::Context<Feed>& cx) { refresh_feed(f, true, cx); });
    EXPECT_FALSE(feed_passing(feed.read(app)));
    EXPECT_EQ(read(), 6u);
    const std::uint64_t passes = feed_passes(feed.read(app));
    // The pass's own delivery comes after and changes nothing: no trace twice.
    settle(feed);
    EXPECT_EQ(feed_passes(feed.read(app)), passes);
    EXPECT_EQ(read(), 6u);
    EXPECT_EQ(feed.read(app).log->calls, 6u);
    EXPECT_EQ(feed.read(app).traces.size(), 6u);
}

TEST_F(FeedLoopTest, ABigReadIsTakenInOverSeveralJobs) {
    for (int i = 0; i < 5000; ++i) line();
    wake_once();
    // The job that takes the first slice in leaves the rest for jobs of their own.
    std::uint64_t calls = 0;
    while ((calls = feed.read(app).log->calls) == 0) {
        std::this_thread::yield();
        app.foreground().run_ready();
    }
    EXPECT_LT(calls, 5000u);
    EXPECT_TRUE(feed_passing(feed.read(app)));
    EXPECT_EQ(read(), 0u);
    settle(feed);
    EXPECT_EQ(read(), 5000u);
    EXPECT_EQ(feed.read(app).log->calls, 5000u);

    // A reload on the UI thread between the slices takes the rest in; the slices left are dropped.
    for (int i = 0; i < 5000; ++i) line();
    wake_once();
    while (feed.read(app).log->calls == 5000u) {
        std::this_thread::yield();
        app.foreground().run_ready();
    }
    line();
    feed.update(app, [](Feed& f, ui::Context<Feed>& cx) { refresh_feed(f, true, cx); });
    EXPECT_EQ(read(), 10001u);
    settle(feed);
    EXPECT_EQ(read(), 10001u);
    EXPECT_EQ(feed.read(app).log->calls, 10001u);
}

TEST_F(FeedLoopTest, AReloadCutByItsBudgetGoesOnAtTheNextWake) {
    feed.update(app, [](Feed& f, ui::Context<Feed>&) { f.read_budget = 200; });
    for (int i = 0; i < 20; ++i) line();
    wake();
    const std::uint64_t first = read();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 20u);
    EXPECT_TRUE(feed.read(app).reading);
    // Live, a feed with bytes waiting counts as busy and goes on within 50 ms.
    feed.update(app, [](Feed& f, ui::Context<Feed>&) { f.live = true; });
    EXPECT_TRUE(feed_busy(feed.read(app), kT0 / 1000));
    feed.update(app, [](Feed& f, ui::Context<Feed>&) { f.live = false; });
    // Idle, it goes on at its next timer wake.
    pass_ms(2100);
    EXPECT_GT(read(), first);
    for (int i = 0; i < 40 && feed.read(app).reading; ++i) pass_ms(2001);
    EXPECT_EQ(read(), 20u);
    EXPECT_FALSE(feed.read(app).reading);
}

}  // namespace
}  // namespace feed

namespace feed {
namespace {

// A trace line naming a conversation whose sub-agents' meta files are a FIFO, a link to /dev/zero
// and 100 MB: the feed's reads neither block nor read without end, and later calls still count.
TEST_F(FeedBudgetTest, SubagentMetaFilesThatMustNotBeReadHoldNothingUp) {
    const fs::path main = dir / "claude" / "conv.jsonl";
    const fs::path subs = dir / "claude" / "conv" / "subagents";
    append(main, tool_use(1, "m-1", "Read", (project / "a").string(), "mm1"));
    for (const char* agent : {"fifo", "zero", "big"}) {
        append(subs / (std::string("agent-") + agent + ".jsonl"),
               tool_use(2, std::string("s-") + agent, "Edit", (project / agent).string(), std::string("ms-") + agent));
    }
    ASSERT_EQ(::mkfifo((subs / "agent-fifo.meta.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", subs / "agent-zero.meta.json");
    append(subs / "agent-big.meta.json", R"({"agentType":"Explore"})");
    fs::resize_file(subs / "agent-big.meta.json", 100'000'000);
    auto line = [&](int i) {
        hive::Trace t;
        t.at = kT0 + static_cast<std::uint64_t>(i) * 1000;
        t.tool = "Bash";
        t.command = "make " + std::to_string(i);
        t.transcript = main;
        return hive::trace_to_line(t) + "\n";
    };
    const fs::path hive_dir = dir / "meta-hive";
    append(hive_dir / "trace.jsonl", line(0));
    auto f = create_feed(app, hive_dir, project, kReadBudget, FirstRead::OnThePool);
    settle(f);
    const std::uint64_t first = f.read(app).log->calls;
    EXPECT_GE(first, 1u);
    ASSERT_TRUE(f.read(app).session);
    EXPECT_EQ(f.read(app).session->subagents.size(), 3u);
    for (const auto& s : f.read(app).session->subagents) EXPECT_EQ(s.agent_kind, std::nullopt) << s.path;
    append(hive_dir / "trace.jsonl", line(1) + line(2));
    f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { start_reload(feed, cx); });
    settle(f);
    EXPECT_EQ(f.read(app).log->calls, first + 2);
}

// trace.jsonl cut shorter than what was read (in the middle of a line, to nothing, or deleted and
// written again): the view is the file as it now is, each call in it once, and the next calls
// count; a second feed reading the file fresh agrees.
TEST_F(FeedBudgetTest, ATraceFileCutShorterIsReadAgainAsItNowIs) {
    auto line = [&](int i) {
        hive::Trace t;
        t.at = kT0 + static_cast<std::uint64_t>(i) * 1000;
        t.tool = "Read";
        t.path = project / ("f" + std::to_string(i % 50));
        return hive::trace_to_line(t) + "\n";
    };
    std::string lines;
    for (int i = 0; i < 400; ++i) lines += line(i);
    struct Case {
        const char* name;
        std::size_t keep;  // bytes of the old file left
        bool remove;
        std::uint64_t calls;  // after 10 more calls
    };
    const std::size_t cut = lines.size() / 2 + 7;  // inside a line: it stays a broken line
    const Case cases[] = {
        {"cut in the middle", cut, false, static_cast<std::uint64_t>(std::count(lines.begin(), lines.begin() + cut, '\n')) + 10},
        {"emptied", 0, false, 10},
        {"deleted", 0, true, 10},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path hive_dir = dir / ("cut" + std::to_string(++n));
        const fs::path file = hive_dir / "trace.jsonl";
        append(file, lines);
        auto f = create_feed(app, hive_dir, project);
        ASSERT_EQ(f.read(app).log->calls, 400u);
        if (c.remove) fs::remove(file);
        else fs::resize_file(file, c.keep);
        std::string more;
        for (int i = 1000; i < 1010; ++i) more += line(i);
        append(file, "\n" + more);
        f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { refresh_feed(feed, true, cx); });
        settle(f);
        EXPECT_EQ(f.read(app).log->calls, c.calls);
        EXPECT_EQ(f.read(app).total_traces, c.calls);
        auto fresh = create_feed(app, hive_dir, project);
        EXPECT_EQ(fresh.read(app).log->calls, f.read(app).log->calls);
        // Read on from there: one more call is one more.
        append(file, line(2000));
        f.update(app, [](Feed& feed, ui::Context<Feed>& cx) { refresh_feed(feed, true, cx); });
        settle(f);
        EXPECT_EQ(f.read(app).log->calls, c.calls + 1);
    }
}

}  // namespace
}  // namespace feed
