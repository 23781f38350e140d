#include "app/feed/hive_watch.hpp"

namespace platform {
class Watcher {};
}

namespace feed {

HiveWatch::~HiveWatch() = default;

std::shared_ptr<HiveWatch> watch_hive(const std::filesystem::path&, ui::Channel<HiveWakeup>::Sender) { return nullptr; }

}  // namespace feed
