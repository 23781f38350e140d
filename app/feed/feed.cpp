#include "app/feed/feed.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/feed/hive_watch.hpp"
#include "app/files/file_tree.hpp"
#include "sound/engine.hpp"

namespace feed {

namespace {

using namespace std::chrono_literals;

constexpr auto kBusyWake = 50ms;
constexpr auto kIdleWake = 2s;
constexpr auto kReloadEvery = 1s;
constexpr float kProgressSnap = 0.002f;

std::uint64_t now_secs(const ui::App& app) { return unix_seconds(static_cast<std::int64_t>(app.clock().now_ms())); }

// What the feed's observers show of it. A refresh that leaves all of it as it was notifies
// nobody, so an idle terminal's polls draw no frames.
struct Shown {
    std::vector<hive::Bee> bees;
    std::map<std::string, float> progress;
    std::uint64_t total_traces = 0, calls = 0, events = 0, updates = 0;
    std::optional<std::string> title;
    bool reading = false, session = false;
    std::uint32_t prompts = 0, responses = 0, subagents = 0;
    std::uint64_t input = 0, output = 0, cache_read = 0, cache_creation = 0, thinking = 0;
    std::optional<std::int64_t> first_at, last_at;
    std::optional<std::string> session_title, model;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown_of(const Feed& f) {
    Shown s;
    s.bees = f.hive.bees, s.progress = f.progress, s.total_traces = f.total_traces, s.calls = f.log->calls;
    s.events = f.log->events_total, s.updates = f.updates, s.title = f.session_title, s.reading = f.reading;
    if (const auto& t = f.follower.tracker()) {
        s.session = true;
        s.prompts = t->prompts, s.responses = t->responses, s.subagents = std::uint32_t(t->subagents.size());
        s.input = t->input_tokens, s.output = t->output_tokens, s.cache_read = t->cache_read_tokens;
        s.cache_creation = t->cache_creation_tokens, s.thinking = t->thinking_tokens;
        s.first_at = t->first_at, s.last_at = t->last_at, s.session_title = t->title, s.model = t->model;
    }
    return s;
}

}  // namespace

// The loop's state: the feed it serves (weakly), the wake-up receiver and the pending timer.
struct FeedLoop : std::enable_shared_from_this<FeedLoop> {
    ui::App* app = nullptr;
    ui::WeakEntity<Feed> feed;
    std::optional<ui::Channel<HiveWakeup>::Receiver> wakeups;
    std::shared_ptr<HiveWatch> watch;
    ui::Task<void> timer;
    ui::Instant last_reload{};

    void start(ui::Channel<HiveWakeup>::Receiver rx) {
        last_reload = app->now();
        wakeups.emplace(std::move(rx));
        std::weak_ptr<FeedLoop> weak = weak_from_this();
        wakeups->for_each(app->foreground(), [weak](HiveWakeup) {
            if (auto self = weak.lock()) self->woken();
        });
        // The feed is still being built: the first wait is the idle one.
        arm(false);
    }

    void arm() {
        auto f = feed.upgrade();
        if (!f) return stop();
        arm(feed_busy(f->read(*app), now_secs(*app)));
    }

    void arm(bool busy) {
        std::weak_ptr<FeedLoop> weak = weak_from_this();
        timer = ui::timer(app->foreground(), busy ? ui::Duration(kBusyWake) : ui::Duration(kIdleWake));
        timer.then(app->foreground(), [weak](std::monostate) {
            if (auto self = weak.lock()) self->timed_out();
        });
    }

    void woken() {
        if (watch) watch->taken();
        if (wakeups) wakeups->drain();
        pass(true);
    }

    // A reload cut short by its budget goes on at once; a new one waits for the second.
    void timed_out() {
        auto f = feed.upgrade();
        if (!f) return stop();
        if (f->read(*app).reading) return pass(true, false);
        pass(app->now() - last_reload >= kReloadEvery);
    }

    void pass(bool reload, bool fresh = true) {
        auto self = shared_from_this();
        if (reload && fresh) last_reload = app->now();
        bool alive = feed.update(*app, [&](Feed& f, ui::Context<Feed>& cx) { refresh_feed(f, reload, cx); });
        if (!alive) return stop();
        arm();
    }

    void stop() {
        timer = {};
        wakeups.reset();
    }
};

Feed::Feed(std::filesystem::path hive_path, std::filesystem::path root)
    : hive_dir(std::move(hive_path)),
      project_root(std::move(root)),
      trace_tail(hive_dir / "trace.jsonl"),
      log(std::make_shared<world::Mind>()) {
    hive.dir = hive_dir;
}
Feed::Feed(Feed&&) noexcept = default;
Feed& Feed::operator=(Feed&&) noexcept = default;
Feed::~Feed() = default;

bool make_private_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir && !make_private_dirs(parent)) return false;
    if (::mkdir(dir.c_str(), 0700) == 0) return true;
    return errno == EEXIST && std::filesystem::is_directory(dir, ec);
}

ui::Entity<Feed> create_feed(ui::App& app, const std::filesystem::path& hive_dir, const std::filesystem::path& root,
                             std::uint64_t read_budget) {
    return app.new_entity<Feed>([&](ui::Context<Feed>& cx) {
        Feed f(hive_dir, root);
        f.read_budget = read_budget;
        make_private_dirs(hive_dir);
        auto [tx, rx] = ui::Channel<HiveWakeup>::create();
        f.watcher = watch_hive(hive_dir, tx);
        f.wakeups.emplace(tx);
        f.loop = std::make_shared<FeedLoop>();
        f.loop->app = &cx.app();
        f.loop->feed = cx.weak_entity();
        f.loop->watch = f.watcher;
        f.loop->start(std::move(rx));
        hive::scan_hive(f.hive, f.read_budget);
        f.world = std::make_shared<const world::World>(world::world_for_path(root.native()));
        read_feed(f);
        return f;
    });
}

void read_feed(Feed& feed) {
    std::vector<hive::Trace> traces = hive::read_new_traces(feed.trace_tail, feed.read_budget);
    hive::ReadBudget budget{feed.read_budget, false};
    ingest_trace(feed, std::move(traces), feed.trace_tail.behind, &budget);
    feed.reading = feed.follower.behind() || feed.hive.behind;
}

void ingest_trace(Feed& feed, std::vector<hive::Trace> traces, bool traces_behind, hive::ReadBudget* budget) {
    for (const hive::Trace& t : traces)
        if (!feed.first_trace_at || t.at < *feed.first_trace_at) feed.first_trace_at = t.at;
    for (hive::TranscriptFollower::Update& u : feed.follower.pass(traces, traces_behind, budget)) {
        ++feed.updates;
        if (!u.completes) {
            world::ingest_activity(*feed.log, u.trace, feed.project_root);
        } else if (u.trace.agent) {
            world::assign_agent(*feed.log, *u.completes, *u.trace.agent, u.trace.agent_kind);
        }
    }
    // Both number the calls they accept; a difference would credit sub-agents the wrong calls.
    if (feed.follower.logged() != feed.log->calls) std::abort();
    if (const auto& session = feed.follower.tracker()) feed.session_title = session->title;

    feed.total_traces += traces.size();
    std::size_t skip = traces.size() > kMaxTraces ? traces.size() - kMaxTraces : 0;
    for (std::size_t i = skip; i < traces.size(); ++i) feed.traces.push_back(std::move(traces[i]));
    while (feed.traces.size() > kMaxTraces) feed.traces.pop_front();
}

const std::optional<hive::SessionTracker>& feed_session(const Feed& feed) { return feed.follower.tracker(); }

std::uint64_t unix_seconds(std::int64_t unix_ms) { return unix_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_ms) / 1000; }

float progress_target(const hive::Bee& bee, std::uint64_t now) {
    if (bee.state == hive::BeeState::Returned) return 1.0f;
    std::uint64_t end = bee.meta.finished_at.value_or(now);
    std::uint64_t elapsed = end > bee.meta.started_at ? end - bee.meta.started_at : 0;
    float o = static_cast<float>(elapsed) / 12.0f + static_cast<float>(bee.tools);
    return o / (o + 24.0f) * 0.94f;
}

float progress_step(float shown, float target) {
    shown += (target - shown) * 0.12f;
    if (std::fabs(target - shown) < kProgressSnap) shown = target;
    return shown;
}

void refresh_feed(Feed& feed, bool reload, ui::Context<Feed>& cx) {
    const bool first = !feed.primed;
    std::optional<Shown> before;
    if (!first) before = shown_of(feed);
    if (reload) {
        hive::scan_hive(feed.hive, feed.read_budget);
        read_feed(feed);
    }
    std::uint64_t now = now_secs(cx.app());
    for (const hive::Bee& bee : feed.hive.bees) {
        const std::string& name = bee.folder;
        bool flying = bee.state == hive::BeeState::Flying;
        if (feed.primed && flying && !feed.progress.contains(name)) {
            cx.emit(BeeLaunched{name});
            if (feed.live) sound::play_cue(sound::kBeeTookOff);
        }
        auto [state, fresh] = feed.bee_states.try_emplace(name, bee.state);
        if (!fresh && state->second != bee.state) {
            bool landed = state->second == hive::BeeState::Flying && !flying;
            state->second = bee.state;
            if (landed && feed.primed && feed.live)
                sound::play_cue(bee.state == hive::BeeState::Returned ? sound::kBeeReturned : sound::kBeeEnded);
        }
        float& shown = feed.progress[name];
        shown = progress_step(shown, progress_target(bee, now));
    }
    feed.primed = true;
    if (first || *before != shown_of(feed)) cx.notify();
}

void set_live(Feed& feed, bool live, ui::Context<Feed>& cx) {
    feed.live = live;
    if (live) refresh_feed(feed, true, cx);
}

std::size_t flying_bees(const Feed& feed) {
    std::size_t n = 0;
    for (const auto& b : feed.hive.bees) n += b.state == hive::BeeState::Flying;
    return n;
}

bool feed_busy(const Feed& feed, std::uint64_t now) {
    if (!feed.live) return false;
    if (feed.reading) return true;
    for (const hive::Bee& b : feed.hive.bees) {
        if (b.state == hive::BeeState::Flying) return true;
        auto it = feed.progress.find(b.folder);
        float shown = it == feed.progress.end() ? 0.0f : it->second;
        if (std::fabs(progress_target(b, now) - shown) > kProgressSnap) return true;
    }
    return false;
}

bool feed_busy(const Feed& feed) { return feed_busy(feed, unix_seconds(static_cast<std::int64_t>(base::system_clock().now_ms()))); }

}  // namespace feed
