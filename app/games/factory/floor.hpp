#pragma once
// The factory's scene on its dotted floor: belt, dock, inbox, arm, parcels and their bursts.
// Belt, slats, dock, inbox and the arm's base are built once per layout and theme and painted by
// translation; shadows, parcels, the arm's pose, glows and bursts are made anew every frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/games/factory/factory.hpp"

namespace games {

// Draws the scene for `layout` through `view` (the shaken origin); the paint pass calls it only
// when the layout is roomy, inside the game's content mask.
void paint_factory_floor(Factory& game, const world::games::BeltLayout& layout, const IsoView& view, const world::Mind& log,
                         const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window, ui::App& app);

// The index of the parcel between the arm's fingers, if one is.
std::optional<std::size_t> held_parcel(const world::games::Factory& state);
// The other parcels back to front (depth x + y by the floats' total order, then id), split at
// the arm head's depth + 0.3: `before` is drawn before the arm, `after` after it.
struct ParcelOrder {
    std::vector<std::size_t> before, after;
};
ParcelOrder parcel_order(const world::games::Factory& state, const world::games::BeltLayout& layout);
// Which of the eight slat meshes shows: the belt's phase in eighths of the pitch, 0 while
// motion is reduced.
std::uint32_t slat_phase(float phase, bool reduced);
// A scrap's strength: whole for its first 0.42 s, gone at 0.7 s.
float scrap_fade(float age);
// A flash's blur in pixels.
float flash_blur(std::uint64_t tier);

}  // namespace games
