#pragma once
// The factory's scene on its dotted floor: belt, dock, inbox, arm, parcels and their bursts.
#include "app/games/factory/factory.hpp"

namespace games {

// Draws the scene for `layout` through `view` (the shaken origin); the paint pass calls it only
// when the layout is roomy, inside the game's content mask.
void paint_factory_floor(Factory& game, const world::games::BeltLayout& layout, const IsoView& view, const world::Mind& log,
                         const game::GameFrame& frame, game::EffectList& effects, ui::Window& window, ui::App& app);

}  // namespace games
