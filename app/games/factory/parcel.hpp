#pragma once
// The factory's parcels: cardboard boxes in three shapes and six sizes, taped, striped once per
// folded repeat, with a shipping label carrying the tool's icon, the sub-agent's dot and a "×n"
// count; squashed as they are printed, grabbed, carried, dropped, docked and grown. Each look is
// built once around the world origin and moved to its parcel when painted.
#include <cstdint>
#include <memory>

#include "app/game_kit/mesh.hpp"
#include "app/games/factory/factory.hpp"

namespace games {

// Horizontal and vertical scale about the parcel's base point at the game's clock.
struct Squash {
    float sx = 1, sy = 1;
};
Squash parcel_squash(const world::games::Factory& state, const world::games::Parcel& parcel);
// Repeat stripes: one per folded repeat, at most 3.
std::uint32_t parcel_stripes(std::uint32_t calls);
// The icon's side in pixels; the icon is left out below 8.
float parcel_icon_px(std::uint64_t tier, std::uint64_t shape, float scale);
// One look around the world origin at `scale`, in the current theme.
game_view::GameMesh build_parcel_mesh(const ParcelLook& look, float scale);
// The cached mesh of a look, built when missing; none when it has no quad.
std::shared_ptr<const ui::Mesh> parcel_mesh(ParcelCache& cache, const ParcelLook& look, float scale);

// Paints parcel `index` of the state; `labels` counts the "×n" labels of this frame (at most 16).
void paint_parcel(Factory& game, std::size_t index, const world::games::BeltLayout& belt, const IsoView& view, std::uint32_t& labels,
                  ui::Window& window, ui::App& app);

}  // namespace games
