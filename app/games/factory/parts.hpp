#pragma once
// The factory's drawing parts: thick ellipse arcs, shaded joints and rods of the robot arm, and
// upright boxes in the isometric view. Each only appends quads to the mesh it is handed; colours
// come from the factory palette of the current theme at every call.
//
//     game_view::GameMesh m;
//     games::arm_rod(m, shoulder.x, shoulder.y, elbow.x, elbow.y, 0.2f * view.scale);
//     games::box_edges(m, 1.3f, 1.3f, 0.18f, world::games::iso_project(view.scale));
#include "app/game_kit/mesh.hpp"
#include "app/games/factory/factory.hpp"

namespace games {

// Palette tokens.
inline constexpr int kEdgeHighlight = 83, kOutline = 84, kLightMetal = 86, kMidMetal = 87, kDarkMetal = 88;

// A token's colour, each channel clamped to 0..1, premultiplied by its alpha times `alpha_factor`.
game_view::MeshColor palette(int token, float alpha_factor = 1);
// The line rule: one quad of width `w` from p0 to p1, its corners p0 + n, p1 + n, p1 - n, p0 - n.
void mesh_line(game_view::GameMesh& mesh, ui::Point p0, ui::Point p1, float w, game_view::MeshColor colour);

// Segments of an arc: 32 a full turn, at least 1; a sweep that is not finite gives 1.
std::uint64_t ellipse_segments(float sweep);
// A thick arc of the axis-aligned ellipse about (cx, cy), from angle `start` to `end`.
void stroke_ellipse(game_view::GameMesh& mesh, float cx, float cy, float rx, float ry, float start, float end, float width,
                    game_view::MeshColor colour);
// A joint: light metal in the middle shading to dark metal at the rim, outlined.
void joint_disc(game_view::GameMesh& mesh, float cx, float cy, float r);
// A link between two mesh points: highlight on its upper side, body, shade, and two edge lines.
void arm_rod(game_view::GameMesh& mesh, float x0, float y0, float x1, float y1, float width);
// A box standing at world (x, y, z) turned by `yaw`: its visible sides lit by their direction,
// its top, and a highlight along the top edge of each side drawn.
void iso_box(game_view::GameMesh& mesh, const IsoView& view, world::games::Vec3 position, world::games::Vec3 size, float yaw);

// The edge lines of a filled axis-aligned box of w x d x h: highlights on the two near top edges,
// a faint one on the front vertical edge and the six-edge silhouette. `project` takes a box-local
// point to a mesh point (anything with x and y); the hidden back corner is never projected.
template <class Project>
void box_edges(game_view::GameMesh& mesh, float w, float d, float h, const Project& project) {
    const float hx = w / 2, hy = d / 2;
    auto at = [&](float x, float y, float z) {
        const auto p = project(x, y, z);
        return ui::Point{p.x, p.y};
    };
    const game_view::MeshColor edge = palette(kEdgeHighlight), faint = palette(kEdgeHighlight, 0.5f), outline = palette(kOutline);
    mesh_line(mesh, at(hx, -hy, h), at(hx, hy, h), 1, edge);
    mesh_line(mesh, at(-hx, hy, h), at(hx, hy, h), 1, edge);
    mesh_line(mesh, at(hx, hy, 0), at(hx, hy, h), 1, faint);
    const ui::Point ring[6] = {at(-hx, -hy, h), at(hx, -hy, h), at(hx, -hy, 0), at(hx, hy, 0), at(-hx, hy, 0), at(-hx, hy, h)};
    game_view::mesh_polyline(mesh, ring, 1, outline, true);
}

}  // namespace games
