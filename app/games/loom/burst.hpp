#pragma once
// The loom's two particle bursts, drawn from the state's own random sequence: sparks off the
// wheel's rim and down the six threads of a new tool, and the sparks the shuttle leaves along a
// new pick as it passes them.
#include <cstdint>
#include <vector>

#include "ui/scene/scene.hpp"
#include "world/games/loom.hpp"
#include "world/games/rng.hpp"

namespace loom {

struct LoomLayout;

// 48 rim sparks and 6 down the newest tool's threads, for a log of `tool_count` tools.
std::vector<ui::Particle> arrival_burst(world::games::GameRng& rng, const LoomLayout& layout, std::uint64_t tool_count, bool dark);
// 6 × units + 14 sparks along the newest pick (of `pick_count`), `since` seconds into a call at
// `progress`.
std::vector<ui::Particle> shuttle_burst(world::games::GameRng& rng, const LoomLayout& layout, const world::games::Pick& pick,
                                        std::size_t pick_count, float since, float progress, bool dark);

}  // namespace loom
