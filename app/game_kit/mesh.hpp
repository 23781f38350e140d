#pragma once
// Flat-shaded triangles for the game painters: a painter fills one GameMesh quad by quad during a
// paint (or a cache rebuild) and finishes it into the toolkit's shared mesh, painted with a
// transform. Quads share vertices only where they meet edge to edge (the joints of a polyline).
//
//     game_view::GameMesh m;
//     game_view::mesh_arc_band(m, 20, 0, kPi, 4, colour);
//     if (auto mesh = game_view::finish_mesh(std::move(m))) paint.mesh(*mesh, ui::Transform2D::translation(cx, cy));
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ui/scene/scene.hpp"

namespace game_view {

using MeshColor = ui::Mesh::Color;  // premultiplied r, g, b, a

struct GameMesh {
    std::vector<ui::Point> positions;
    std::vector<MeshColor> colours;
    std::vector<std::uint32_t> indices;
};

void mesh_quad(GameMesh& mesh, const std::array<ui::Point, 4>& corners, const std::array<MeshColor, 4>& colours);
// The closed outline p0 → p1 → p2 → p3 → p0, mitred at the corners.
void mesh_quad_outline(GameMesh& mesh, const std::array<ui::Point, 4>& corners, float width, MeshColor colour);
// A line of `width` from `p` to `q`, coloured per end, ending square.
void mesh_line(GameMesh& mesh, ui::Point p, ui::Point q, float width, MeshColor at_p, MeshColor at_q);
// A line of `width` through `points`, one quad per piece sharing the mitred joints, so pieces meet
// without a seam or a gap; `closed` joins the last point back to the first.
void mesh_polyline(GameMesh& mesh, std::span<const ui::Point> points, float width, MeshColor colour, bool closed);
// A ring segment about (cx, cy) from `start` to `end` (either direction), blending radially.
void mesh_arc(GameMesh& mesh, float cx, float cy, float inner, float outer, float start, float end, MeshColor inner_colour,
              MeshColor outer_colour);
// A one-colour band of `width` centred on the circle of `radius` about the origin.
void mesh_arc_band(GameMesh& mesh, float radius, float start, float end, float width, MeshColor colour);
// How many pieces an arc of this outer radius and sweep is cut into: chords stay within 0.25 px.
// Anything not finite gives one piece.
std::uint64_t arc_pieces(float outer, float sweep);
// Hands the lists to the toolkit without copying; nothing for a mesh without a triangle. A `kept`
// mesh is drawn once into a picture the renderer lays back: for a large one that stays still.
std::optional<std::shared_ptr<const ui::Mesh>> finish_mesh(GameMesh mesh, bool kept = false);

}  // namespace game_view
