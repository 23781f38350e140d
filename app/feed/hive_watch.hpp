#pragma once
// The hive folder's change watcher: every change (and every watcher error) asks the feed loop to
// look again, with at most one wake-up waiting at a time however many changes come.
#include <atomic>
#include <filesystem>
#include <memory>

#include "app/feed/feed.hpp"

namespace feed {

struct HiveWatch {
    std::atomic<bool> pending{false};
    std::unique_ptr<platform::Watcher> watcher;
    // The loop took the wake-up: the next change sends another.
    void taken() { pending.store(false); }
    ~HiveWatch();
};

// None when the watcher cannot be made or the folder cannot be watched.
std::shared_ptr<HiveWatch> watch_hive(const std::filesystem::path& hive_dir, ui::Channel<HiveWakeup>::Sender wakeups);

}  // namespace feed
