/*
 * Walks the belt's centre line and lays two thin strokes per mark, from either side to a tip
 * ahead, projected through iso_offset into one mesh in the palette's colour.
 */
#include "app/games/factory/treads.hpp"

#include "app/games/factory/parts.hpp"

namespace games {

std::optional<std::shared_ptr<const ui::Mesh>> belt_treads(const world::games::BeltLayout& layout, std::uint32_t phase) {
    namespace wg = world::games;
    game_view::GameMesh m;
    const game_view::MeshColor colour = palette(82);
    const float limit = layout.total_length - 0.65f - 0.14f;  // clear of the delivery pad
    auto at = [&](float x, float y) {
        const wg::IsoOffset o = wg::iso_offset(x, y, wg::kBeltTop, layout.scale);
        return ui::Point{o.x, o.y};
    };
    // Phase 4 starts at 0.17, half a spacing in, so a phase of 8 would match phase 0 shifted by
    // one mark.
    for (float s = static_cast<float>(phase) * 0.125f * 0.34f; s < limit; s += 0.34f) {
        const wg::BeltPoint p = wg::belt_point(layout, s);
        const float nx = -p.dy, ny = p.dx;
        const ui::Point tip = at(p.x + 0.14f * p.dx, p.y + 0.14f * p.dy);
        mesh_line(m, at(p.x + 0.28f * nx, p.y + 0.28f * ny), tip, 1, colour);
        mesh_line(m, at(p.x - 0.28f * nx, p.y - 0.28f * ny), tip, 1, colour);
    }
    return game_view::finish_mesh(std::move(m));
}

}  // namespace games
