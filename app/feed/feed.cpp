#include "app/feed/feed.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "app/feed/hive_watch.hpp"
#include "app/files/file_tree.hpp"

namespace feed {

namespace {

using namespace std::chrono_literals;

constexpr auto kBusyWake = 50ms;
constexpr auto kIdleWake = 2s;
constexpr auto kReloadEvery = 1s;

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
        arm(feed_busy(f->read(*app)));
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

    void timed_out() { pass(app->now() - last_reload >= kReloadEvery); }

    void pass(bool reload) {
        auto self = shared_from_this();
        if (reload) last_reload = app->now();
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
    : hive_dir(std::move(hive_path)), project_root(std::move(root)), trace_tail(hive_dir / "trace.jsonl") {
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

ui::Entity<Feed> create_feed(ui::App& app, const std::filesystem::path& hive_dir, const std::filesystem::path& root) {
    return app.new_entity<Feed>([&](ui::Context<Feed>& cx) {
        Feed f(hive_dir, root);
        make_private_dirs(hive_dir);
        auto [tx, rx] = ui::Channel<HiveWakeup>::create();
        f.watcher = watch_hive(hive_dir, tx);
        f.wakeups.emplace(tx);
        f.loop = std::make_shared<FeedLoop>();
        f.loop->app = &cx.app();
        f.loop->feed = cx.weak_entity();
        f.loop->watch = f.watcher;
        f.loop->start(std::move(rx));
        auto traces = hive::read_new_traces(f.trace_tail);
        hive::scan_hive(f.hive);
        f.world = std::make_shared<const meadow::World>(meadow::make_world(files::display_name(root.native())));
        ingest_trace(f, std::move(traces));
        return f;
    });
}

void ingest_trace(Feed& feed, std::vector<hive::Trace> traces) {
    feed.total_traces += traces.size();
    std::size_t skip = traces.size() > kMaxTraces ? traces.size() - kMaxTraces : 0;
    for (std::size_t i = skip; i < traces.size(); ++i) feed.traces.push_back(std::move(traces[i]));
    while (feed.traces.size() > kMaxTraces) feed.traces.pop_front();
}

void refresh_feed(Feed& feed, bool reload, ui::Context<Feed>& cx) {
    if (reload) {
        hive::scan_hive(feed.hive);
        ingest_trace(feed, hive::read_new_traces(feed.trace_tail));
    }
    feed.primed = true;
    cx.notify();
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

bool feed_busy(const Feed& feed) { return feed.live && flying_bees(feed) > 0; }

}  // namespace feed
