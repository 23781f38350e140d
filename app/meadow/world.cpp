#include "app/meadow/world.hpp"

namespace meadow {

std::uint32_t world_seed(std::string_view path) {
    std::uint32_t h = 2166136261u;
    for (unsigned char b : path) h = (h ^ b) * 16777619u;
    return h;
}

World make_world(std::string_view path) {
    World w;
    w.seed = world_seed(path);
    w.tiles = {w.seed ^ 0x5151u, 0.06f, 4, 2.0f, 0.5f};
    w.decorations = {w.seed ^ 0xa7a7u, 0.05f, 4, 2.0f, 0.5f};
    return w;
}

Ground build_ground(std::string_view path) { return Ground{make_world(path).seed}; }

}  // namespace meadow
