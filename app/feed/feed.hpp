#pragma once
// The feed of one terminal: what its hive holds (the bees, the traced tool calls) kept current by
// a loop on the UI executor that wakes on the hive watcher's messages or on a timer.
//
//     auto feed = feed::create_feed(app, hive_dir, project_root);   // read once, watched, looping
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/meadow/world.hpp"
#include "hive/hive.hpp"
#include "hive/trace.hpp"
#include "ui/app/app.hpp"

namespace platform {
class Watcher;
}

namespace feed {

inline constexpr std::size_t kMaxTraces = 10000;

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
    std::shared_ptr<const meadow::World> world;
    std::deque<hive::Trace> traces;  // the newest kMaxTraces, oldest first
    std::uint64_t total_traces = 0;  // every trace ever ingested
    std::optional<std::string> session_title;
    bool primed = false;
    bool live = false;

    Feed(std::filesystem::path hive_path, std::filesystem::path root);
    Feed(Feed&&) noexcept;
    Feed& operator=(Feed&&) noexcept;
    ~Feed();
};

// Builds the feed: the hive folder (mode 0700, with its missing parents), its watcher, the loop,
// the traces already in trace.jsonl and the bees already in the hive.
ui::Entity<Feed> create_feed(ui::App& app, const std::filesystem::path& hive_dir, const std::filesystem::path& root);

// Live: the loop polls fast while a bee flies; turning it on refreshes at once.
void set_live(Feed& feed, bool live, ui::Context<Feed>& cx);
// With `reload`: rescans the bees and reads the new trace lines. Re-renders the observers.
void refresh_feed(Feed& feed, bool reload, ui::Context<Feed>& cx);
void ingest_trace(Feed& feed, std::vector<hive::Trace> traces);
// Live and a bee flying: the loop wakes every 50 ms.
bool feed_busy(const Feed& feed);
std::size_t flying_bees(const Feed& feed);

// Creates `dir` and its missing parents with mode 0700; gives whether it is a folder now.
bool make_private_dirs(const std::filesystem::path& dir);

}  // namespace feed
