#include <cstdio>

#include <fmt/format.h>

#include "bees/commands.hpp"
#include "bees/flight.hpp"
#include "bees/merge.hpp"
#include "bees/swarm.hpp"
#include "hive/config.hpp"
#include "hive/hive.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace bees {

namespace {

void out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Grows with time and tool calls, and stays below 94 until the bee has returned.
unsigned progress(const hive::Bee& bee) {
    if (bee.state == hive::BeeState::Returned) return 100;
    float e = static_cast<float>(flight_secs(bee.meta));
    float x = e * 0.083333336f + static_cast<float>(bee.tools);
    float pct = x / (x + 24.0f) * 0.94f * 100.0f;
    return static_cast<unsigned>(pct);
}

}  // namespace

base::Result<> cmd_fly(const Invocation& inv) {
    Flight flight;
    flight.name = inv.args.at(0);
    flight.brief = inv.args.at(1);
    flight.turns = inv.turns;
    auto bee = NB_TRY(fly_bee(flight, hive::current_hive()));
    print_report(bee);
    return {};
}

base::Result<> cmd_swarm(const Invocation& inv) {
    const std::uint64_t parallel = inv.parallel ? *inv.parallel : NB_TRY(hive::read_config()).parallel;
    auto results = NB_TRY(run_swarm(inv.args.at(0), parallel, inv.turns, hive::current_hive()));
    out(swarm_table(results));
    return {};
}

base::Result<> cmd_merge(const Invocation& inv) { return merge_bees(inv.args); }

base::Result<> cmd_drop(const Invocation& inv) { return drop_bees(inv.args); }

static std::string status_text(const hive::Hive& hive) {
    if (hive.bees.empty()) return fmt::format("hive {} is empty\n", base::utf8_lossy(hive.dir.native()));
    std::string text;
    for (const auto& bee : hive.bees)
        text += fmt::format("{:<24} {:<9} {:>3}%  {}\n", bee.meta.name, hive::state_word(bee.state), progress(bee),
                            hive::clip_line(bee.last, 60));
    return text;
}

base::Result<> cmd_status(const Invocation&) {
    // A run log can be gigabytes: the status line needs only its end.
    constexpr std::uint64_t kStatusTail = 8u << 20;
    out(status_text(hive::open_hive(hive::current_hive(), kStatusTail)));
    return {};
}

}  // namespace bees
