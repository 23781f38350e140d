#include "app/games/factory/floor.hpp"

#include "app/games/factory/caption.hpp"

namespace games {

void paint_factory_floor(Factory& game, const world::games::BeltLayout& layout, const IsoView& view, const world::Mind& log,
                         const game::GameFrame&, game::EffectList&, ui::Window& window, ui::App& app) {
    // The belt, the arm and the parcels come first once they are composed here; the words go last.
    paint_factory_caption(game.state(), layout, view, log.calls, window, app);
}

}  // namespace games
