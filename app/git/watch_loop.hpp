#pragma once
// The loop between a repository watcher and the state it refreshes: a request waits 350 ms for
// more to come, requests that keep coming are gathered into one (their flags OR-ed) for at most
// about 3 s, then the target refreshes once. Runs on the UI thread's executor; the watcher's
// thread only sends on the channel.
#include <chrono>
#include <functional>
#include <memory>

#include "git/repo.hpp"
#include "ui/executor/executor.hpp"

namespace git_ui {

using RefreshChannel = ui::Channel<git::RefreshPair>;

inline constexpr ui::Duration kRefreshWait = std::chrono::milliseconds(350);
inline constexpr ui::Duration kBurstCap = std::chrono::seconds(3);
// Pairs this soon after the first of a burst come from the same change (one file write is an
// open, a write and a close, often read by the watcher one at a time): they join the pending pair
// but do not make the loop wait another 350 ms.
inline constexpr ui::Duration kSameChange = std::chrono::milliseconds(10);

// Refreshes with the gathered pair; false when the state it refreshes is gone, which ends the loop.
using WatchTarget = std::function<bool(git::RefreshPair)>;

// The running loop; dropping it (on the UI thread) ends it.
class [[nodiscard]] WatchLoop {
public:
    struct State;
    WatchLoop() = default;
    explicit WatchLoop(std::shared_ptr<State> s) : state_(std::move(s)) {}
    WatchLoop(WatchLoop&&) noexcept = default;
    WatchLoop& operator=(WatchLoop&& o) noexcept;
    ~WatchLoop();
    bool running() const;

private:
    std::shared_ptr<State> state_;
};

WatchLoop git_watch_loop(ui::ForegroundExecutor& fg, RefreshChannel::Receiver rx, WatchTarget target);

}  // namespace git_ui
