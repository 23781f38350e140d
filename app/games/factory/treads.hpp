#pragma once
// The belt's tread marks: chevrons every 0.34 units along the belt, pointing the way it runs.
// Eight meshes, one per eighth of the spacing, animate the belt by showing one a frame.
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/scene/scene.hpp"
#include "world/games/factory.hpp"

namespace games {

// The marks of phase `phase` (0..7) relative to the layout's origin, in the current theme; none
// when the belt is too short for a mark of that phase.
std::optional<std::shared_ptr<const ui::Mesh>> belt_treads(const world::games::BeltLayout& layout, std::uint32_t phase);

}  // namespace games
