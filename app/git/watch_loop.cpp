/*
 * Gathers refresh requests into bursts: the first pair opens a burst and starts a timer, later
 * pairs are OR-ed in, and the timer's check either waits again or hands the result to the target.
 * The callbacks hold weak references, so a pending timer or listener does not keep a dropped
 * loop's state alive.
 */
#include "app/git/watch_loop.hpp"

#include <optional>

namespace git_ui {

struct WatchLoop::State : std::enable_shared_from_this<State> {
    State(ui::ForegroundExecutor& f, RefreshChannel::Receiver r, WatchTarget t)
        : fg(f), rx(std::move(r)), target(std::move(t)) {}

    ui::ForegroundExecutor& fg;
    std::optional<RefreshChannel::Receiver> rx;
    WatchTarget target;
    bool collecting = false;
    bool taken = false;  // a pair came during the current wait
    git::RefreshPair pending;
    ui::Instant start{};
    std::shared_ptr<bool> timer;

    // Needs a shared_ptr to own the state already, since weak_from_this is empty inside the
    // constructor.
    void start_listening() {
        rx->for_each(fg, [weak = weak_from_this()](git::RefreshPair p) {
            if (auto s = weak.lock()) s->take(p);
        });
    }

    void take(git::RefreshPair p) {
        if (!rx) return;
        if (collecting) {
            pending |= p;
            // A pair 4 ms after the first only adds its flags; one 200 ms after it also earns
            // another wait.
            if (fg.now() - start >= kSameChange) taken = true;
            return;
        }
        collecting = true;
        taken = false;
        pending = p;
        start = fg.now();
        wait();
    }

    void wait() {
        timer = fg.post_after(kRefreshWait, [weak = weak_from_this()] {
            if (auto s = weak.lock()) s->check();
        });
    }

    void check() {
        if (!rx) return;
        // Pairs queued but not yet handed over count as taken now.
        for (git::RefreshPair p : rx->drain()) {
            pending |= p;
            taken = true;
        }
        // With pairs arriving steadily the checks fall near 350, 700 and so on: at 2800 ms it
        // still waits, at 3150 ms it refreshes.
        if (taken && fg.now() - start < kBurstCap) {
            taken = false;
            wait();
            return;
        }
        // Reset before the target runs, so a pair taken during the refresh opens a new burst.
        collecting = false;
        git::RefreshPair pair = pending;
        pending = {};
        if (!target(pair)) end();
    }

    void end() {
        if (timer) *timer = true;
        timer.reset();
        rx.reset();
        collecting = false;
    }
};

WatchLoop& WatchLoop::operator=(WatchLoop&& o) noexcept {
    if (this != &o) {
        if (state_) state_->end();
        state_ = std::move(o.state_);
    }
    return *this;
}

WatchLoop::~WatchLoop() {
    if (state_) state_->end();
}

bool WatchLoop::running() const { return state_ && state_->rx.has_value(); }

WatchLoop git_watch_loop(ui::ForegroundExecutor& fg, RefreshChannel::Receiver rx, WatchTarget target) {
    auto state = std::make_shared<WatchLoop::State>(fg, std::move(rx), std::move(target));
    state->start_listening();
    return WatchLoop(std::move(state));
}

}  // namespace git_ui
