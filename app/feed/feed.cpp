#include "app/feed/feed.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/feed/hive_watch.hpp"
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
    if (const auto& t = f.session) {
        s.session = true;
        s.prompts = t->prompts, s.responses = t->responses, s.subagents = std::uint32_t(t->subagents.size());
        s.input = t->input_tokens, s.output = t->output_tokens, s.cache_read = t->cache_read_tokens;
        s.cache_creation = t->cache_creation_tokens, s.thinking = t->thinking_tokens;
        s.first_at = t->first_at, s.last_at = t->last_at, s.session_title = t->title, s.model = t->model;
    }
    return s;
}

// What one read brought, made ready to take in: the newest trace lines (at most kMaxTraces of
// them), and the follower's updates with the log records of the new events.
struct Read {
    std::vector<hive::Trace> traces;
    std::uint64_t count = 0;  // every line read, kept or not
    std::optional<std::uint64_t> first_at;
    std::vector<hive::TranscriptFollower::Update> updates;
    std::vector<world::ActivityRecord> records;  // one per update; empty for a completion
    // trace.jsonl was shorter than what was read: this read is of the file as it now is, and
    // what was taken in before goes.
    bool rebuilt = false;
};

Read ready(std::vector<hive::Trace> traces, std::vector<hive::TranscriptFollower::Update> updates,
           const std::filesystem::path& root) {
    Read r;
    for (const hive::Trace& t : traces)
        if (!r.first_at || t.at < *r.first_at) r.first_at = t.at;
    // A trace without a tool name is no call: the log does not count it, and neither do the
    // feed's total and its kept traces.
    std::erase_if(traces, [](const hive::Trace& t) { return t.tool.empty(); });
    r.count = traces.size();
    if (traces.size() > kMaxTraces) traces.erase(traces.begin(), traces.end() - static_cast<std::ptrdiff_t>(kMaxTraces));
    r.traces = std::move(traces);
    r.records.reserve(updates.size());
    for (const hive::TranscriptFollower::Update& u : updates)
        r.records.push_back(u.completes ? world::ActivityRecord{} : world::prepare_activity(u.trace, root));
    r.updates = std::move(updates);
    return r;
}

// The file work of a refresh, on whichever thread holds the readers.
Read read_sources(hive::TraceTail& tail, hive::Hive& hive, hive::TranscriptFollower& follower, std::uint64_t budget,
                  bool scan, const std::filesystem::path& root) {
    if (scan) hive::scan_hive(hive, budget);
    std::vector<hive::Trace> traces = hive::read_new_traces(tail, budget);
    // Cut in the middle or replaced by a shorter file: its calls are counted afresh, from the
    // transcripts it names now.
    const bool rebuilt = std::exchange(tail.rewound, false);
    if (rebuilt) follower = hive::TranscriptFollower{};
    hive::ReadBudget left{budget, false};
    std::vector<hive::TranscriptFollower::Update> updates = follower.pass(traces, tail.behind, &left);
    Read r = ready(std::move(traces), std::move(updates), root);
    r.rebuilt = rebuilt;
    return r;
}

// A session's figures without its seen ids and waiting events.
hive::Session bare_session(const hive::Session& s) {
    hive::Session b;
    b.path = s.path, b.offset = s.offset, b.agent = s.agent, b.agent_kind = s.agent_kind;
    b.first_at = s.first_at, b.last_at = s.last_at, b.title = s.title, b.model = s.model;
    b.input_tokens = s.input_tokens, b.output_tokens = s.output_tokens, b.cache_read_tokens = s.cache_read_tokens;
    b.cache_creation_tokens = s.cache_creation_tokens, b.thinking_tokens = s.thinking_tokens;
    b.prompts = s.prompts, b.responses = s.responses;
    return b;
}

std::optional<hive::SessionTracker> shown_session(const std::optional<hive::SessionTracker>& t) {
    if (!t) return std::nullopt;
    hive::SessionTracker s;
    s.adapter = t->adapter, s.main_path = t->main_path, s.main = bare_session(t->main);
    s.subagents.reserve(t->subagents.size());
    for (const hive::Session& sub : t->subagents) s.subagents.push_back(bare_session(sub));
    s.retired = t->retired, s.retired_responses = t->retired_responses;
    s.retired_input_tokens = t->retired_input_tokens, s.retired_output_tokens = t->retired_output_tokens;
    s.retired_cache_read_tokens = t->retired_cache_read_tokens;
    s.retired_cache_creation_tokens = t->retired_cache_creation_tokens;
    s.retired_thinking_tokens = t->retired_thinking_tokens;
    s.retired_first_at = t->retired_first_at, s.retired_last_at = t->retired_last_at;
    s.first_at = t->first_at, s.last_at = t->last_at, s.title = t->title, s.model = t->model;
    s.prompts = t->prompts, s.responses = t->responses;
    s.input_tokens = t->input_tokens, s.output_tokens = t->output_tokens, s.cache_read_tokens = t->cache_read_tokens;
    s.cache_creation_tokens = t->cache_creation_tokens, s.thinking_tokens = t->thinking_tokens;
    return s;
}

// Hands the follower's updates from `taken` on to the log, at most `limit` of them; once all are
// in, keeps the newest traces and gives true. What is left of the read (the updates' traces, the
// traces pushed out) goes to `retired`, for the pool to free.
bool take_in(Feed& feed, Read& r, std::size_t& taken, std::size_t limit = SIZE_MAX,
             std::vector<hive::Trace>* retired = nullptr) {
    if (taken == 0 && r.rebuilt) {
        // In place: the Game View and the profile share the log.
        *feed.log = world::Mind{};
        if (retired)
            for (hive::Trace& t : feed.traces) retired->push_back(std::move(t));
        feed.traces.clear();
        feed.total_traces = 0;
        feed.first_trace_at.reset();
        ++feed.rebuilds;
        r.rebuilt = false;
    }
    const std::size_t end = r.updates.size() - taken > limit ? taken + limit : r.updates.size();
    for (; taken < end; ++taken) {
        hive::TranscriptFollower::Update& u = r.updates[taken];
        ++feed.updates;
        if (!u.completes) {
            world::ingest_activity(*feed.log, u.trace, std::move(r.records[taken]));
        } else if (u.trace.agent) {
            world::assign_agent(*feed.log, *u.completes, *u.trace.agent, u.trace.agent_kind);
        }
        if (retired) retired->push_back(std::move(u.trace));
    }
    if (taken < r.updates.size()) return false;
    // Both number the calls they accept; a difference would credit sub-agents the wrong calls.
    if (feed.follower.logged() != feed.log->calls) std::abort();
    if (const auto& session = feed.follower.tracker()) feed.session_title = session->title;

    if (r.first_at && (!feed.first_trace_at || *r.first_at < *feed.first_trace_at)) feed.first_trace_at = r.first_at;
    feed.total_traces += r.count;
    for (hive::Trace& t : r.traces) feed.traces.push_back(std::move(t));
    while (feed.traces.size() > kMaxTraces) {
        if (retired) retired->push_back(std::move(feed.traces.front()));
        feed.traces.pop_front();
    }
    return true;
}

void take_in(Feed& feed, Read r) {
    std::size_t taken = 0;
    take_in(feed, r, taken);
}

// The events a pass hands the log in one job of the UI thread; a bigger read takes several.
constexpr std::size_t kSliceEvents = 2048;

// One reload of the loop: the readers lent by the feed, read on the pool, and what they brought.
struct FeedPass {
    std::uint64_t generation = 0;
    std::uint64_t budget = kReadBudget;
    std::filesystem::path root;
    hive::TraceTail tail{{}};
    hive::Hive hive;
    hive::TranscriptFollower follower;
    Read read;
    std::optional<hive::SessionTracker> session;
    // On the UI thread, while the read is taken in slice by slice: the readers are back, this
    // much of it is in, and what the observers were shown before it.
    bool returned = false;
    std::size_t taken = 0;
    std::optional<Shown> before;
    std::shared_ptr<std::vector<hive::Trace>> retired = std::make_shared<std::vector<hive::Trace>>();
    // Set on the pool once the readers are free again; a reload on the UI thread waits for it.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void run() {
        read = read_sources(tail, hive, follower, budget, true, root);
        session = shown_session(follower.tracker());
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
};

}  // namespace

// The loop's state: the feed it serves (weakly), the wake-up receiver and the pending timer.
struct FeedLoop : std::enable_shared_from_this<FeedLoop> {
    ui::App* app = nullptr;
    ui::WeakEntity<Feed> feed;
    std::optional<ui::Channel<HiveWakeup>::Receiver> wakeups;
    std::shared_ptr<HiveWatch> watch;
    ui::Task<void> timer;
    ui::Instant last_reload{};
    // The reload reading now, if any; its result counts only while `generation` is its own.
    std::shared_ptr<FeedPass> running;
    std::uint64_t generation = 0;
    std::uint64_t passes = 0;
    // A reload was asked while one ran: one more follows it.
    bool again = false;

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
        bool alive = feed.update(*app, [&](Feed& f, ui::Context<Feed>& cx) {
            if (reload) start_reload(f, cx);
            else refresh_feed(f, false, cx);
        });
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
                             std::uint64_t read_budget, FirstRead first) {
    ui::Entity<Feed> feed = app.new_entity<Feed>([&](ui::Context<Feed>& cx) {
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
        f.world = std::make_shared<const world::World>(world::world_for_path(root.native()));
        if (first == FirstRead::Now) {
            hive::scan_hive(f.hive, f.read_budget);
            read_feed(f);
        }
        return f;
    });
    if (first == FirstRead::OnThePool)
        feed.update(app, [](Feed& f, ui::Context<Feed>& cx) {
            f.first_read_pending = true;
            start_reload(f, cx);
        });
    return feed;
}

namespace {

// Takes a finished pass's readers back.
void take_back(Feed& feed, FeedPass& pass, ui::App& app) {
    pass.returned = true;
    std::vector<hive::Bee> shown = std::move(feed.hive.bees);
    feed.trace_tail = std::move(pass.tail);
    feed.follower = std::move(pass.follower);
    feed.hive = std::move(pass.hive);
    feed.session = std::move(pass.session);
    feed.first_read_pending = false;
    app.background().post([shown = std::make_shared<std::vector<hive::Bee>>(std::move(shown))] {});
}

// Takes in up to `limit` more events of a returned pass; true once the whole read is in and the
// pass is over.
bool take_slice(Feed& feed, FeedPass& pass, std::size_t limit, ui::App& app) {
    if (!take_in(feed, pass.read, pass.taken, limit, pass.retired.get())) return false;
    FeedLoop& loop = *feed.loop;
    loop.running.reset();
    ++loop.passes;
    feed.reading = feed.follower.behind() || feed.hive.behind;
    // Freed on the pool, with the read's own leftovers.
    app.background().post([retired = std::move(pass.retired), read = std::make_shared<Read>(std::move(pass.read))] {});
    return true;
}

// A reload on the UI thread goes on from where the running pass ends: waits for it and takes
// its result in, so the pass's late delivery finds its generation gone and is dropped.
void settle_pass(Feed& feed, ui::App& app) {
    FeedLoop* loop = feed.loop.get();
    if (!loop || !loop->running) return;
    std::shared_ptr<FeedPass> pass = loop->running;
    {
        std::unique_lock lock(pass->mutex);
        pass->cv.wait(lock, [&] { return pass->done; });
    }
    ++loop->generation;
    if (!pass->returned) take_back(feed, *pass, app);
    take_slice(feed, *pass, SIZE_MAX, app);
    // The reload that follows reads what the wanted pass would have.
    loop->again = false;
}

void step_feed(Feed& feed, const std::optional<Shown>& before, ui::Context<Feed>& cx);

void finish_reload(Feed& feed, const std::shared_ptr<FeedPass>& pass, ui::Context<Feed>& cx) {
    FeedLoop* loop = feed.loop.get();
    if (!loop || loop->running != pass || pass->generation != loop->generation) return;  // stale
    if (!pass->returned) {
        if (feed.primed) pass->before = shown_of(feed);
        take_back(feed, *pass, cx.app());
    }
    if (!take_slice(feed, *pass, kSliceEvents, cx.app())) {
        // The rest in a job of its own, so frames go on between the slices.
        cx.app().foreground().post([app = &cx.app(), weak = cx.weak_entity(), pass] {
            weak.update(*app, [&](Feed& f, ui::Context<Feed>& c) { finish_reload(f, pass, c); });
        });
        return;
    }
    step_feed(feed, pass->before, cx);
    if (std::exchange(loop->again, false) || (feed.live && feed.reading)) return start_reload(feed, cx);
    // What it read may have left bytes waiting: the next wake comes as soon as the feed is busy.
    loop->arm(feed_busy(feed, now_secs(cx.app())));
}

}  // namespace

void start_reload(Feed& feed, ui::Context<Feed>& cx) {
    FeedLoop* loop = feed.loop.get();
    if (!loop) return refresh_feed(feed, true, cx);
    if (loop->running) {
        loop->again = true;
        return;
    }
    auto pass = std::make_shared<FeedPass>();
    pass->generation = ++loop->generation;
    pass->budget = feed.read_budget;
    pass->root = feed.project_root;
    pass->tail = std::move(feed.trace_tail);
    pass->follower = std::move(feed.follower);
    pass->hive = std::move(feed.hive);
    // The views go on showing the bees as they were.
    feed.hive.dir = pass->hive.dir;
    feed.hive.bees = pass->hive.bees;
    feed.hive.behind = pass->hive.behind;
    loop->running = pass;
    cx.spawn_background([pass] { pass->run(); },
                        [pass](Feed& f, std::monostate, ui::Context<Feed>& c) { finish_reload(f, pass, c); })
        .detach();
}

bool feed_passing(const Feed& feed) { return feed.loop && feed.loop->running; }
std::uint64_t feed_passes(const Feed& feed) { return feed.loop ? feed.loop->passes : 0; }

void read_feed(Feed& feed) {
    Read r = read_sources(feed.trace_tail, feed.hive, feed.follower, feed.read_budget, false, feed.project_root);
    feed.session = shown_session(feed.follower.tracker());
    take_in(feed, std::move(r));
    feed.reading = feed.follower.behind() || feed.hive.behind;
}

void ingest_trace(Feed& feed, std::vector<hive::Trace> traces, bool traces_behind, hive::ReadBudget* budget) {
    std::vector<hive::TranscriptFollower::Update> updates = feed.follower.pass(traces, traces_behind, budget);
    feed.session = shown_session(feed.follower.tracker());
    take_in(feed, ready(std::move(traces), std::move(updates), feed.project_root));
}

const std::optional<hive::SessionTracker>& feed_session(const Feed& feed) { return feed.session; }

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
    std::optional<Shown> before;
    if (feed.primed) before = shown_of(feed);
    if (reload) {
        settle_pass(feed, cx.app());
        hive::scan_hive(feed.hive, feed.read_budget);
        read_feed(feed);
    }
    step_feed(feed, before, cx);
}

namespace {

// Eases the progress bars, tells of launches and landings, and re-renders the observers when
// what they show changed (`before` absent: the first refresh, which always does).
void step_feed(Feed& feed, const std::optional<Shown>& before, ui::Context<Feed>& cx) {
    const bool first = !feed.primed;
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
    if (first || !before || *before != shown_of(feed)) cx.notify();
}

}  // namespace

void set_live(Feed& feed, bool live, ui::Context<Feed>& cx) {
    feed.live = live;
    if (live) start_reload(feed, cx);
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
