#include "app/games/factory/floor.hpp"

namespace games {

void paint_factory_floor(Factory&, const world::games::BeltLayout&, const IsoView&, const world::Mind&, const game::GameFrame&,
                         game::EffectList&, ui::Window&, ui::App&) {
    // The belt, the arm and the parcels are drawn from their own parts; until those exist the
    // floor shows only its marks.
}

}  // namespace games
