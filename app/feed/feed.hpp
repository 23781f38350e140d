#pragma once
// The feed of one terminal: what its hive holds (the bees, the traced tool calls) kept current by
// a loop on the UI executor that wakes on the hive watcher's messages or on a timer. The loop's
// reloads read and parse on the background executor; the UI thread only takes their results in.
//
//     auto feed = feed::create_feed(app, hive_dir, project_root);   // read once, watched, looping
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hive/hive.hpp"
#include "hive/trace.hpp"
#include "hive/transcripts.hpp"
#include "ui/app/app.hpp"
#include "world/mind.hpp"
#include "world/terrain.hpp"

namespace platform {
class Watcher;
}

namespace feed {

inline constexpr std::size_t kMaxTraces = 10000;
// What one refresh reads at most of trace.jsonl, of the transcripts and of the bees' run logs:
// a resumed conversation can be hundreds of megabytes, and its events are taken in on the UI thread.
inline constexpr std::uint64_t kReadBudget = 4u << 20;

// A bee that showed up flying after the first refresh.
struct BeeLaunched {
    std::string name;
};

struct HiveWakeup {};

struct FeedLoop;
struct HiveWatch;

struct Feed : ui::EventEmitter<BeeLaunched> {
    std::filesystem::path hive_dir;
    std::filesystem::path project_root;
    std::shared_ptr<HiveWatch> watcher;  // none when the hive cannot be watched
    std::optional<ui::Channel<HiveWakeup>::Sender> wakeups;
    std::shared_ptr<FeedLoop> loop;
    hive::TraceTail trace_tail;
    hive::Hive hive;
    std::shared_ptr<const world::World> world;
    std::deque<hive::Trace> traces;  // the newest kMaxTraces, oldest first
    std::uint64_t total_traces = 0;  // every trace ever ingested
    std::optional<std::string> session_title;
    // The smallest `at` of every trace ingested.
    std::optional<std::uint64_t> first_trace_at;
    // Every event and sub-agent completion the follower handed over: a refresh tells by it
    // whether it brought anything.
    std::uint64_t updates = 0;
    // Merges the traces with the agent's transcripts; holds the agent's session. While a loop's
    // pass runs, it and `trace_tail` are lent to it, and `hive` holds a copy of the bees only.
    hive::TranscriptFollower follower;
    // What the views show of the follower's session: its figures without the ids and events kept
    // for reading on, so it stays readable while the follower is lent.
    std::optional<hive::SessionTracker> session;
    // The tool-call log: each distinct call once. Shared with the Game View and the profile.
    std::shared_ptr<world::Mind> log;
    std::map<std::string, float> progress;            // by bee folder, 0 to 1
    std::map<std::string, hive::BeeState> bee_states;  // as at the previous refresh
    bool primed = false;
    bool live = false;
    // Built to read on the pool and its first read not in yet: what the hive held before the
    // feed was made is no news, so consumers wait for it.
    bool first_read_pending = false;
    // The last reload stopped at its budget: the next wake goes on with it.
    bool reading = false;
    std::uint64_t read_budget = kReadBudget;
    // How often trace.jsonl was found shorter than what was read, and the view rebuilt from it.
    std::uint64_t rebuilds = 0;

    Feed(std::filesystem::path hive_path, std::filesystem::path root);
    Feed(Feed&&) noexcept;
    Feed& operator=(Feed&&) noexcept;
    ~Feed();
};

// Where the feed's first read runs: at once on the caller's thread, or as the loop's first pass.
enum class FirstRead { Now, OnThePool };

// Builds the feed: the hive folder (mode 0700, with its missing parents), its watcher, the loop,
// the traces already in trace.jsonl and the bees already in the hive.
ui::Entity<Feed> create_feed(ui::App& app, const std::filesystem::path& hive_dir, const std::filesystem::path& root,
                             std::uint64_t read_budget = kReadBudget, FirstRead first = FirstRead::Now);

// Live: the loop polls fast while a bee flies; turning it on starts a reload at once.
void set_live(Feed& feed, bool live, ui::Context<Feed>& cx);
// With `reload`: rescans the bees and reads the new trace lines, at once (a pass of the loop still
// reading is waited for and taken in first). Re-renders the observers.
void refresh_feed(Feed& feed, bool reload, ui::Context<Feed>& cx);
// The loop's reload: reads on the background executor and takes the result in on the UI thread
// when it comes. One pass at a time: asked while one runs, exactly one more follows it. A live
// feed whose pass stopped at its budget goes on with the next pass at once.
void start_reload(Feed& feed, ui::Context<Feed>& cx);
// A pass of the loop is reading, or being taken in.
bool feed_passing(const Feed& feed);
// The loop's reloads taken in so far.
std::uint64_t feed_passes(const Feed& feed);
// Hands each distinct call of the traces and of the transcripts they name to the log once. While
// `traces_behind` the transcripts wait for the rest of the traces; `budget` bounds their reads.
void ingest_trace(Feed& feed, std::vector<hive::Trace> traces, bool traces_behind = false,
                  hive::ReadBudget* budget = nullptr);
// Reads new trace lines and transcripts within the feed's budget; sets `reading` when more of them
// or of the bees' run logs waits.
void read_feed(Feed& feed);
// The agent's session (main transcript, subagents, token totals), once a trace named one.
const std::optional<hive::SessionTracker>& feed_session(const Feed& feed);

// The progress a bee eases toward: exactly 1 once returned, else a curve of its flight time
// (up to `now_secs`, or its end) and its tool calls that stays below 0.94.
float progress_target(const hive::Bee& bee, std::uint64_t now_secs);
// One easing step from `shown` toward `target`; snaps when close.
float progress_step(float shown, float target);
// The wall clock in whole Unix seconds, 0 before 1970.
std::uint64_t unix_seconds(std::int64_t unix_ms);
// Live and a bee flying, a progress bar still moving or bytes still to read: the loop wakes every 50 ms.
bool feed_busy(const Feed& feed, std::uint64_t now_secs);
bool feed_busy(const Feed& feed);
std::size_t flying_bees(const Feed& feed);

// Creates `dir` and its missing parents with mode 0700; gives whether it is a folder now.
bool make_private_dirs(const std::filesystem::path& dir);

}  // namespace feed
