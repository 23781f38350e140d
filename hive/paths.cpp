/*
 * Builds the location of each entry by adding a fixed name below bees_home(), so BEES_HOME moves
 * them together. current_hive() differs: it takes an absolute BEES_HIVE first and falls back to
 * the hives folder. Apart from the environment, the one piece of state is a process-wide flag that
 * limits the warning.
 */
#include "hive/paths.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/system.hpp"

namespace hive {

namespace fs = std::filesystem;

fs::path join(const fs::path& base, const fs::path& name) {
    if (base.empty()) return name;
    return base / name;
}

fs::path bees_home() {
    if (const char* v = std::getenv("BEES_HOME")) return fs::path(v);
    return join(platform::home_dir(), ".nuvrin-bees");
}

fs::path state_path() { return join(bees_home(), "state.json"); }
fs::path account_dir() { return join(bees_home(), "account"); }
fs::path bin_dir() { return join(bees_home(), "bin"); }
fs::path hives_dir() { return join(bees_home(), "hives"); }

fs::path key_path(std::string_view provider_id) {
    // With a home of /d and the id x this gives /d/keys/x.key.
    return join(bees_home(), "keys") / (std::string(provider_id) + ".key");
}

std::optional<std::string> hive_env() {
    const char* v = std::getenv("BEES_HIVE");
    // An empty value counts as unset without a warning.
    if (!v || !*v) return std::nullopt;
    if (*v != '/') {
        // Relative to whatever folder the process runs in: traces would land in the user's repository.
        static std::atomic<bool> warned{false};
        // exchange() returns the old value, so when several threads meet a bad value at once, one
        // of them prints.
        if (!warned.exchange(true)) {
            const std::string line = fmt::format("bees: BEES_HIVE is not an absolute path (\"{}\"); it counts as unset\n", v);
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
        return std::nullopt;
    }
    return std::string(v);
}

fs::path current_hive() {
    if (auto v = hive_env()) return fs::path(*v);
    return hives_dir() / "default";
}

fs::path gateway_dir() { return join(bees_home(), "gateway"); }
fs::path worker_home() { return join(bees_home(), "worker-home"); }

}  // namespace hive
