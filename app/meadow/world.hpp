#pragma once
// The world of a project folder: a seed hashed from the folder's path and the two noise records
// its ground is drawn from; and the painted ground that the meadows of one seed share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace ui {
class App;
}

namespace meadow {

struct Noise {
    std::uint32_t seed = 0;
    float frequency = 0;
    std::uint32_t octaves = 0;
    float lacunarity = 0;
    float gain = 0;
    friend bool operator==(const Noise&, const Noise&) = default;
};

struct World {
    std::uint32_t seed = 0;
    Noise tiles;
    Noise decorations;
    friend bool operator==(const World&, const World&) = default;
};

// FNV-1a, 32 bits, over the path's bytes.
std::uint32_t world_seed(std::string_view path);
World make_world(std::string_view path);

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
