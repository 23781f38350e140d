#pragma once
// The painted ground that the meadows of one project folder's world share (the world itself is
// `world::world_for_path` of the folder).
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "world/terrain.hpp"

namespace ui {
class App;
}

namespace meadow {

// The painted ground of one seed.
struct Ground {
    std::uint32_t seed = 0;
};

// Filled once by the ground build; every meadow of the seed holds it.
struct GroundSlot {
    std::uint32_t seed = 0;
    std::optional<Ground> ground;
};

// The per-application map from seed to the live ground of that seed; it holds none alive.
struct GroundCache {
    std::unordered_map<std::uint32_t, std::weak_ptr<GroundSlot>> slots;
};

// Paints the ground of a folder's world (on a background worker).
Ground build_ground(std::string_view path);

}  // namespace meadow
