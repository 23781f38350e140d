#pragma once
// The avatar layers' drawings (assets/pixel/avatars), as rectangle tables made at build time.
#include <span>

#include "app/widgets/containers.hpp"

namespace ranks::tables {

using Table = std::span<const std::span<const widgets::SpriteRun>>;

extern const Table body, legs, shoes, outfit_short, outfit_long, beard, hairstyle, hat, prop;

}  // namespace ranks::tables
