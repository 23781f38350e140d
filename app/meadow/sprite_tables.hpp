#pragma once
// The meadow sprites' drawings (assets/pixel/meadow), as rectangle tables made at build time.
#include <span>

#include "app/widgets/containers.hpp"

namespace meadow::tables {

using Table = std::span<const std::span<const widgets::SpriteRun>>;

extern const Table tuft, flowers, path, water, soil, trees, shrubs, rocks, sunflower, hive, hover, bee, lost;

}  // namespace meadow::tables
