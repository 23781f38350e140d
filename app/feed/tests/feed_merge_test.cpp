// The feed on a real hive folder: trace lines and Claude Code transcripts merged into the log
// with each call once; bees with their progress, cues and launches, on a fake clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/feed/feed.hpp"
#include "base/json.hpp"
#include "hive/bee_writer.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "sound/engine.hpp"

namespace feed {
namespace {

namespace fs = std::filesystem;

// Writes traces, transcripts and bee folders into a temporary directory and checks what a real
// Feed entity logs, launches and sounds from them. A test fills the folder with the fixture's
// helpers, lets create_feed do the first read, then appends more and calls refresh to see what the
// growth adds. Cues leave the feed through the globally installed sound engine, whose ring the
// recorder drains. Trace times are in milliseconds and bee times in seconds, and the transcript
// stamps are chosen to line up with kT0, so these must be changed together.
constexpr std::uint64_t kT0 = 1735786800000;  // 2025-01-02T03:00:00Z

// Adds to the end without truncating, so what the feed has already read stays as it was. The
// stream closes on return, which puts the bytes in the file before the next refresh.
void append(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << bytes;
}

// Builds one assistant line holding a single tool call. The id is the call's own, which a hook
// trace may share; msg is the id of the message around it.
std::string tool_use(const std::string& ts, const std::string& id, const std::string& name, const base::Json& input,
                     const std::string& msg) {
    base::Json line{{"type", "assistant"},
                    {"timestamp", ts},
                    {"message",
                     {{"id", msg},
                      {"model", "claude-haiku"},
                      {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
                      {"content", base::Json::array({base::Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}};
    return line.dump() + "\n";
}

// A real engine on the bees scene, without an audio thread: the cues it accepts wait in its ring.
struct Recorder {
    // Members are built from top to bottom: the engine needs the clock, and the reader is taken
    // from the engine's ring. Another order would use an object before it is built.
    base::FakeClock clock;
    sound::SoundEngine engine{clock, {}};
    sound::CueReader reader = *sound::CueReader::take(engine.ring());
    std::vector<sound::Cue> cues;
    Recorder() {
        engine.apply_levels(sound::Levels{});
        engine.set_sound_scene(2);
    }
    // Everything accepted so far, the engine's own commands left out.
    const std::vector<sound::Cue>& heard() {
        // Pops until the ring is empty and adds to cues without clearing it, so the result is the
        // whole history since construction. Tests therefore compare running totals, not the cues
        // since the last call.
        for (sound::Cue c = 0; reader.pop(c);)
            if (sound::cue_kind(c) < sound::kActivityPing) cues.push_back(c);
        return cues;
    }
};

class FeedMergeTest : public ::testing::Test {
protected:
    nbtest::TempDir dir{"nb-feed-merge"};
    base::FakeClock clock{kT0};
    ui::App app{clock, 0};
    Recorder recorder;
    fs::path hive_dir = dir / "hive";
    fs::path project = dir / "proj";

    void SetUp() override { sound::install_engine(&recorder.engine); }
    // The engine is installed through a pointer that outlives the fixture, so it is taken back
    // before the recorder is destroyed; otherwise a later test could reach a dead engine.
    void TearDown() override { sound::install_engine(nullptr); }

    void trace(const hive::Trace& t) { append(hive_dir / "trace.jsonl", hive::trace_to_line(t) + "\n"); }
    // Leaves cli, id, agent and transcript at their defaults; a test sets those it is about.
    hive::Trace call(const std::string& tool, const std::string& path, std::uint64_t at) {
        hive::Trace t;
        t.at = at;
        t.tool = tool;
        t.path = project / path;
        return t;
    }
    void refresh(ui::Entity<Feed>& f, bool reload = true) {
        f.update(app, [&](Feed& feed, ui::Context<Feed>& cx) { refresh_feed(feed, reload, cx); });
    }
    void live(ui::Entity<Feed>& f, bool on) {
        f.update(app, [&](Feed& feed, ui::Context<Feed>& cx) { set_live(feed, on, cx); });
    }
    // Times are unix seconds. The finish time goes to the meta file and the result to the log as a
    // closing line, so a bee given neither counts as still flying. The ASSERT leaves this helper,
    // not the calling test.
    void bee(const std::string& name, std::uint64_t started, std::optional<std::uint64_t> finished = std::nullopt,
             const char* result = nullptr) {
        hive::Meta m;
        m.name = name;
        m.started_at = started;
        m.finished_at = finished;
        fs::create_directories(hive_dir / name);
        ASSERT_TRUE(hive::write_meta(hive_dir / name, m));
        if (result) append(hive_dir / name / "log.jsonl", std::string(R"({"type":"result","subtype":")") + result + "\"}\n");
    }
};

TEST_F(FeedMergeTest, TracesAndTranscriptsReachTheLogOnce) {
    // The subagent's transcript lies in a folder named after the main one's stem, conv, and the s1
    // in its file name is the agent id expected on its events.
    fs::path main = dir / "claude" / "conv.jsonl";
    fs::path sub = dir / "claude" / "conv" / "subagents" / "agent-s1.jsonl";
    append(main, R"({"type":"ai-title","aiTitle":"Fix the build"})" "\n");
    // Older than the first trace less ten seconds: never shown.
    append(sub, tool_use("2025-01-02T02:59:40Z", "tu-0", "Read", base::Json{{"file_path", (project / "old").string()}}, "m0"));
    // 03:00:01 is kT0 + 1000, the time of the hook report below with the same id, tu-2.
    append(sub, tool_use("2025-01-02T03:00:01Z", "tu-2", "Edit", base::Json{{"file_path", (project / "b.txt").string()}}, "m2"));

    hive::Trace first = call("Read", "a.txt", kT0 + 500);  // no cli: Claude Code's
    first.transcript = main;
    first.id = "tu-1";
    trace(first);
    trace(first);  // the hook ran twice for one call
    // The subagent's hook report of its call, which its transcript repeats.
    hive::Trace by_sub = call("Edit", "b.txt", kT0 + 1000);
    by_sub.id = "tu-2";
    by_sub.agent = "s1";
    by_sub.transcript = sub;
    trace(by_sub);
    // Creating the feed already reads what is on disk, so the checks below need no refresh.
    auto f = create_feed(app, hive_dir, project);
    {
        const Feed& feed = f.read(app);
        ASSERT_TRUE(feed_session(feed));
        EXPECT_EQ(feed.session_title, "Fix the build");
        EXPECT_EQ(feed.first_trace_at, kT0 + 500);
        // Five reports come down to two calls: tu-1 came twice from the hook, tu-2 once from the
        // hook and once from the transcript, and tu-0 at kT0 - 20000 lies before the cutoff, kT0 +
        // 500 - 10000.
        ASSERT_EQ(feed.log->calls, 2u);
        EXPECT_EQ(feed.log->events[0].label, "a.txt");
        EXPECT_EQ(feed.log->events[1].label, "b.txt");
        EXPECT_EQ(feed.log->events[1].agent, "s1");
        EXPECT_TRUE(feed.log->events[1].edits);
        EXPECT_EQ(feed_session(feed)->subagents.size(), 1u);
    }

    // The same transcript named again is not reopened (its subagent stays); new transcript
    // lines arrive as they are appended.
    hive::Trace again = call("Grep", "src", kT0 + 3000);
    again.transcript = main;
    trace(again);
    // 03:00:04 is kT0 + 4000, one second after the Grep, which puts this call last, at index 3.
    append(sub, tool_use("2025-01-02T03:00:04Z", "tu-3", "Write", base::Json{{"file_path", (project / "c.txt").string()}}, "m3"));
    refresh(f);
    {
        const Feed& feed = f.read(app);
        ASSERT_EQ(feed.log->calls, 4u);
        EXPECT_EQ(feed.log->events[2].tool, "Grep");
        EXPECT_EQ(feed.log->events[3].label, "c.txt");
        EXPECT_EQ(feed.log->events[3].agent, "s1");
        EXPECT_EQ(feed_session(feed)->subagents.size(), 1u);
        EXPECT_EQ(feed.follower.logged(), feed.log->calls);
    }
    // Nothing new, nothing more.
    refresh(f);
    EXPECT_EQ(f.read(app).log->calls, 4u);
}

TEST_F(FeedMergeTest, SubagentTranscriptCreditsTheHooksCall) {
    fs::path main = dir / "claude" / "conv.jsonl";
    fs::path sub = dir / "claude" / "conv" / "subagents" / "agent-a1.jsonl";
    // An empty append still creates the file and its folder, so the trace names a transcript that
    // exists but says nothing.
    append(main, "");
    append(dir / "claude" / "conv" / "subagents" / "agent-a1.meta.json", R"({"agentType":"Explore"})");
    // The subagent's call reaches the hook without id or agent first.
    hive::Trace opener = call("Read", "main.txt", kT0);
    opener.cli = "claude";
    opener.transcript = main;
    trace(opener);
    hive::Trace by_sub = call("Edit", "x.rs", kT0 + 1000);
    // With no id, agent or transcript set, nothing in this trace tells the call apart from one of
    // the main agent's.
    by_sub.cli = "claude";
    trace(by_sub);
    auto f = create_feed(app, hive_dir, project);
    ASSERT_EQ(f.read(app).log->calls, 2u);
    // Same tool, path and second (kT0 + 1000) as the hook's Edit, but an id the hook did not
    // report. The match cannot rest on the id; the logged call has to be credited to a1 instead of
    // a third one being added.
    append(sub, tool_use("2025-01-02T03:00:01Z", "tu-9", "Edit", base::Json{{"file_path", (project / "x.rs").string()}}, "s1"));
    refresh(f);
    const world::Mind& log = *f.read(app).log;
    EXPECT_EQ(log.calls, 2u);
    EXPECT_EQ(log.events[1].agent, "a1");
    ASSERT_EQ(log.agents.size(), 2u);
    // The Read alone is left to the first agent; the Edit must not be counted for both.
    EXPECT_EQ(log.agents[0].calls, 1u);
    EXPECT_EQ(log.agents[1].agent_kind, "Explore");
}

TEST_F(FeedMergeTest, FifoNamedAsTranscriptDoesNotBlock) {
    fs::path fifo = dir / "pipe.jsonl";
    // Nobody opens the writing end. A plain blocking open for reading would wait for one, so a
    // regression here shows as a hung test, not as a failed check.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    hive::Trace t = call("Read", "a", kT0);
    t.transcript = fifo;
    trace(t);
    auto f = create_feed(app, hive_dir, project);
    refresh(f);
    EXPECT_EQ(f.read(app).log->calls, 1u);
    // Nor one in the place of trace.jsonl.
    fs::path other = dir / "hive2";
    fs::create_directories(other);
    ASSERT_EQ(::mkfifo((other / "trace.jsonl").c_str(), 0600), 0);
    auto g = create_feed(app, other, project);
    refresh(g);
    EXPECT_EQ(g.read(app).log->calls, 0u);
}

TEST(FeedProgressTest, TargetsAndSteps) {
    hive::Bee b;
    b.meta.started_at = 1000;
    struct Case {
        hive::BeeState state;
        std::optional<std::uint64_t> finished;
        std::uint32_t tools;
        std::uint64_t now;
        float target;
    };
    // The two flying rows with a positive target both fit x / (x + 24) scaled by 0.94: 10 / 34
    // after 120 seconds, 24 / 48 with 24 tools. The 1.0 is expected of a returned bee. In the last
    // two rows an unsigned difference of the times would wrap to a huge age, so 0 is expected
    // instead.
    const Case cases[] = {
        {hive::BeeState::Returned, 1010, 0, 5000, 1.0f},
        {hive::BeeState::Flying, std::nullopt, 0, 1120, 10.0f / 34.0f * 0.94f},
        {hive::BeeState::Flying, std::nullopt, 24, 1000, 0.5f * 0.94f},
        {hive::BeeState::Lost, 900, 0, 5000, 0.0f},        // finished before it started
        {hive::BeeState::Flying, std::nullopt, 0, 0, 0.0f},  // a clock before the start
    };
    for (const Case& c : cases) {
        b.state = c.state;
        b.meta.finished_at = c.finished;
        b.tools = c.tools;
        EXPECT_FLOAT_EQ(progress_target(b, c.now), c.target);
    }
    // Milliseconds are cut down to whole seconds, and a negative time becomes 0 instead of
    // wrapping.
    EXPECT_EQ(unix_seconds(-5), 0u);
    EXPECT_EQ(unix_seconds(1999), 1u);
    EXPECT_FLOAT_EQ(progress_step(0.0f, 1.0f), 0.12f);
    // Close to the target the step lands on it exactly. The exact comparisons with 1.0f, here and
    // in the bee test, depend on that.
    EXPECT_EQ(progress_step(0.999f, 1.0f), 1.0f);
    float shown = 0;
    for (int i = 0; i < 200; ++i) shown = progress_step(shown, 1.0f);
    EXPECT_EQ(shown, 1.0f);
}

TEST_F(FeedMergeTest, BeesLaunchLandAndCue) {
    // Bee times are in seconds, so kT0 is divided by 1000.
    std::uint64_t now = kT0 / 1000;
    bee("early", now - 5);
    bee("done-before", now - 50, now - 10, "success");
    auto f = create_feed(app, hive_dir, project);
    std::vector<std::string> launched;
    auto sub = app.subscribe<BeeLaunched>(f.id(), [&](const BeeLaunched& e, ui::App&) { launched.push_back(e.name); });
    refresh(f);  // the first refresh: nothing already there counts as launched
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(recorder.heard().empty());
    EXPECT_TRUE(f.read(app).primed);

    // Not live: a launch is told to the meadow without a cue.
    bee("quiet", now);
    refresh(f);
    EXPECT_EQ(launched, std::vector<std::string>{"quiet"});
    EXPECT_TRUE(recorder.heard().empty());

    live(f, true);
    EXPECT_TRUE(feed_busy(f.read(app), now));
    bee("loud", now);
    refresh(f);
    EXPECT_EQ(launched.back(), "loud");
    EXPECT_EQ(recorder.heard(), std::vector<sound::Cue>{sound::kBeeTookOff});
    // An already returned newcomer gives no cue.
    bee("returned-new", now - 50, now - 1, "success");
    refresh(f);
    EXPECT_EQ(recorder.heard().size(), 1u);

    // Both results are found by one refresh. The cues come with early's failure first (ended) and
    // loud's success second (returned), although loud's line was written first.
    append(hive_dir / "loud" / "log.jsonl", R"({"type":"result","subtype":"success"})" "\n");
    append(hive_dir / "early" / "log.jsonl", R"({"type":"result","subtype":"error_max_turns"})" "\n");
    refresh(f);
    EXPECT_EQ(recorder.heard(), (std::vector<sound::Cue>{sound::kBeeTookOff, sound::kBeeEnded, sound::kBeeReturned}));

    // Landing while not live gives no cue, then or later.
    live(f, false);
    append(hive_dir / "quiet" / "log.jsonl", R"({"type":"result","subtype":"success"})" "\n");
    refresh(f);
    live(f, true);
    EXPECT_EQ(recorder.heard().size(), 3u);

    // With reload off the shown progress still moves one step per refresh, and 200 steps are
    // enough to reach the target exactly.
    for (int i = 0; i < 200; ++i) refresh(f, false);
    EXPECT_EQ(f.read(app).progress.at("loud"), 1.0f);
    EXPECT_EQ(f.read(app).progress.at("quiet"), 1.0f);
    // The feed is still live and yet not busy: all five bees have a result by now, and the
    // progress has come to rest.
    EXPECT_FALSE(feed_busy(f.read(app), now));
}

}  // namespace
}  // namespace feed
