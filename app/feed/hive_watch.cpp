/*
 * Turns changes in the hive folder into wake-ups for the feed loop, through a flag the handler
 * sets and the loop clears.
 */
#include "app/feed/hive_watch.hpp"

#include "platform/watcher.hpp"

namespace feed {

HiveWatch::~HiveWatch() = default;

std::shared_ptr<HiveWatch> watch_hive(const std::filesystem::path& hive_dir, ui::Channel<HiveWakeup>::Sender wakeups) {
    auto watch = std::make_shared<HiveWatch>();
    // The handler runs on the watcher's thread, which the watcher joins before `pending` goes.
    std::atomic<bool>* pending = &watch->pending;
    platform::WatcherOptions options;
    options.thread_name = "hive watcher";
    auto watcher = platform::Watcher::create(
        [pending, wakeups](const platform::WatchResult&) {
            // exchange gives the old value: of three changes in a row, the first finds false and
            // sends, the others find true and stay silent.
            if (!pending->exchange(true)) wakeups.send(HiveWakeup{});
        },
        std::move(options));
    if (!watcher) return nullptr;
    if (!watcher->watch(hive_dir, true)) return nullptr;
    watch->watcher = std::make_unique<platform::Watcher>(std::move(*watcher));
    return watch;
}

}  // namespace feed
