#include "app/meadow/world.hpp"

namespace meadow {

// Builds the ground from just the seed of the path's world.
Ground build_ground(std::string_view path) { return Ground{world::world_for_path(path).seed}; }

}  // namespace meadow
