/*
 * Makes the five games and finds them by mode, and derives what a frame needs from the feed: how
 * long an event stays on stage, which sound cue it sends and how many agents are active. The
 * functions below the Games members keep no state, so equal inputs give equal results.
 */
#include "app/game_view/frame.hpp"

#include <algorithm>

#include "app/games/factory/factory.hpp"
#include "app/games/westworld/westworld.hpp"
#include "app/games/loom/frame.hpp"
#include "app/games/chips/chips.hpp"
#include "app/games/rhythm/paint.hpp"
#include "sound/cue.hpp"

namespace game_view {

std::unique_ptr<Minigame> make_game(shell::GameMode mode, const GameContext& context) {
    switch (mode) {
        case shell::GameMode::Westworld: return std::make_unique<games::westworld::Westworld>(context);
        case shell::GameMode::Factory: return std::make_unique<games::Factory>(context);
        case shell::GameMode::Loom: return std::make_unique<loom::Loom>(context);
        case shell::GameMode::Chips: return std::make_unique<games::Chips>(context);
        case shell::GameMode::Rhythm: return std::make_unique<games::rhythm::Rhythm>(context);
        // A mode outside the five (never stored) gets a game that paints nothing.
        default: return std::make_unique<PlaceholderGame>();
    }
}

Games::Games(const GameContext& context)
    : westworld(make_game(shell::GameMode::Westworld, context)),
      factory(make_game(shell::GameMode::Factory, context)),
      rhythm(make_game(shell::GameMode::Rhythm, context)),
      chips(make_game(shell::GameMode::Chips, context)),
      loom(make_game(shell::GameMode::Loom, context)) {}

// The number wraps into 0 to 4, so any value finds a game: 7 gives the chips. The reference is
// good only as long as this Games lives.
Minigame& Games::by_mode(shell::GameMode mode) {
    switch (static_cast<std::uint8_t>(mode) % 5) {
        case 0: return *westworld;
        case 1: return *factory;
        case 2: return *chips;
        case 3: return *rhythm;
        default: return *loom;
    }
}

// Seconds an event stays, shorter the more are waiting. A new tool gets 0.9 s with none waiting
// and about 0.30 s with 9; a repeated tool starts at 0.55 s and reaches its floor of 0.14 s at 14
// waiting. `last_key` must still be the previous call's tool: updated first, every call would look
// like a repeat.
double event_dwell(const feed::CallEntry& entry, std::size_t waiting, const std::optional<std::uint64_t>& last_key) {
    const double n = static_cast<double>(waiting);
    if (entry.tokens) return std::max(0.30 / (1 + 0.22 * n), 0.14);
    if (last_key && *last_key == entry.tool_index) return std::max(0.55 / (1 + 0.22 * n), 0.14);
    return std::max(0.9 / (1 + 0.22 * n), waiting < 9 ? 0.32 : 0.182);
}

std::uint8_t tool_class(std::string_view name, std::uint8_t kind) {
    // The engine's voice table is the class table: the name decides first, then the kind.
    return sound::tool_voice(name, kind);
}

// Packs the hit into one number: slot from bit 8, class from bit 16, count from bit 32. Slot 3,
// class 2 and count 1 add 0x100020300 to the base cue. The slot is capped at 255 because a larger
// one would spill into the class.
std::uint64_t hit_cue(const feed::CallEntry& entry) {
    if (entry.tokens) return kTokensCue;
    const std::uint64_t cls = tool_class(entry.tool, entry.kind);
    const std::uint64_t slot = std::min<std::uint64_t>(entry.label.slot, 255);
    return kToolHitCue | cls << 16 | slot << 8 | static_cast<std::uint64_t>(entry.count) << 32;
}

// An agent last seen exactly 60 s ago still counts. A `last_at` ahead of `now_ms` is taken as age
// 0, where the unsigned subtraction would wrap to a huge age.
std::uint64_t active_agents(const world::Mind& log, std::uint64_t now_ms) {
    std::uint64_t n = 0;
    for (const world::AgentRecord& a : log.agents)
        if ((now_ms > a.last_at ? now_ms - a.last_at : 0) <= 60'000) ++n;
    return n;
}

}  // namespace game_view
