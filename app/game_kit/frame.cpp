/*
 * Works out how long an event plays and which cue it sends, and counts recent agents, keeping
 * nothing between calls.
 */
#include "app/game_kit/frame.hpp"

#include <algorithm>

#include "sound/cue.hpp"

namespace game_view {

double event_dwell(const feed::CallEntry& entry, std::size_t waiting, const std::optional<std::uint64_t>& last_key) {
    const double n = static_cast<double>(waiting);
    if (entry.tokens) return std::max(0.30 / (1 + 0.22 * n), 0.14);
    if (last_key && *last_key == entry.tool_index) return std::max(0.55 / (1 + 0.22 * n), 0.14);
    // A change of tool plays longest: 0.9 s with none waiting, 0.9 / 2.1 = 0.43 s with five, and
    // the 0.182 floor from 18 on.
    return std::max(0.9 / (1 + 0.22 * n), waiting < 9 ? 0.32 : 0.182);
}

std::uint8_t tool_class(std::string_view name, std::uint8_t kind) {
    // The engine's voice table is the class table: the name decides first, then the kind.
    return sound::tool_voice(name, kind);
}

std::uint64_t hit_cue(const feed::CallEntry& entry) {
    if (entry.tokens) return kTokensCue;
    const std::uint64_t cls = tool_class(entry.tool, entry.kind);
    // A larger slot would spill into the class bits.
    const std::uint64_t slot = std::min<std::uint64_t>(entry.label.slot, 255);
    return kToolHitCue | cls << 16 | slot << 8 | static_cast<std::uint64_t>(entry.count) << 32;
}

std::uint64_t active_agents(const world::Mind& log, std::uint64_t now_ms) {
    std::uint64_t n = 0;
    // A stamp ahead of now gives age 0 instead of wrapping; exactly 60,000 ms still counts.
    for (const world::AgentRecord& a : log.agents)
        if ((now_ms > a.last_at ? now_ms - a.last_at : 0) <= 60'000) ++n;
    return n;
}

}  // namespace game_view
