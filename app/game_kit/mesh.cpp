/*
 * Builds triangle lists for flat-coloured shapes and hands them to the toolkit as one mesh. Every
 * shape appends to the same GameMesh, so several can share one mesh, and each offsets its indices
 * by the vertices already there. Lines and arcs are made of separate quads through mesh_quad,
 * while mesh_polyline writes its own vertices so that neighbouring pieces can share them.
 * Positions and colours grow in step, one colour per vertex. finish_mesh comes last and takes the
 * lists over.
 */
#include "app/game_kit/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/verify.hpp"

namespace game_view {

void mesh_quad(GameMesh& mesh, const std::array<ui::Point, 4>& corners, const std::array<MeshColor, 4>& colours) {
    // Taken before the insert, so it is the index of this quad's first corner.
    const auto b = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), corners.begin(), corners.end());
    mesh.colours.insert(mesh.colours.end(), colours.begin(), colours.end());
    // Both triangles share the diagonal from corner 0 to corner 2, so the corners must be given in
    // order around the edge.
    const std::uint32_t idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
    mesh.indices.insert(mesh.indices.end(), std::begin(idx), std::end(idx));
}

void mesh_quad_outline(GameMesh& mesh, const std::array<ui::Point, 4>& p, float width, MeshColor colour) {
    mesh_polyline(mesh, p, width, colour, true);
}

void mesh_line(GameMesh& mesh, ui::Point p, ui::Point q, float width, MeshColor at_p, MeshColor at_q) {
    const float dx = q.x - p.x, dy = q.y - p.y;
    // The floor avoids dividing by zero; when p equals q the normal is zero and the quad has no
    // area.
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    // Half the width, at right angles to the line. From (0, 0) to (10, 0) at width 4 it is (0, 2),
    // so the corners lie at y = 2 and y = -2.
    const ui::Point n{-dy / len * width / 2, dx / len * width / 2};
    mesh_quad(mesh, {ui::Point{p.x + n.x, p.y + n.y}, {q.x + n.x, q.y + n.y}, {q.x - n.x, q.y - n.y}, {p.x - n.x, p.y - n.y}},
              {at_p, at_q, at_q, at_p});
}

void mesh_polyline(GameMesh& mesh, std::span<const ui::Point> points, float width, MeshColor colour, bool closed) {
    const std::size_t n = points.size();
    if (n < 2) return;
    const float half = width / 2;
    auto unit_normal = [](ui::Point a, ui::Point b) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::hypot(dx, dy);
        return len > 1e-6f ? ui::Point{-dy / len, dx / len} : ui::Point{0, 0};
    };
    // Each point's offset to the line's sides: the mitre of the pieces either side, held to four
    // half widths at a sharp turn so a spike never reaches across the picture.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool has_prev = closed || i > 0, has_next = closed || i + 1 < n;
        // The remainder wraps the neighbours round for a closed line; an open line's ends use only
        // the one piece they touch.
        const ui::Point before = has_prev ? unit_normal(points[(i + n - 1) % n], points[i]) : ui::Point{0, 0};
        const ui::Point after = has_next ? unit_normal(points[i], points[(i + 1) % n]) : ui::Point{0, 0};
        ui::Point m = has_prev && has_next ? ui::Point{before.x + after.x, before.y + after.y} : has_prev ? before : after;
        const float ml = std::hypot(m.x, m.y);
        ui::Point off{0, 0};
        // When the line doubles straight back, the two normals cancel and there is no mitre
        // direction, so both vertices stay on the point itself.
        if (ml > 1e-6f) {
            m = {m.x / ml, m.y / ml};
            const ui::Point along = has_next ? after : before;
            const float c = m.x * along.x + m.y * along.y;
            // Dividing by the cosine between mitre and normal keeps the pieces at full width. At a
            // right angle with width 2, c is 0.707 and k 1.414; the floor of 0.25 is what limits k
            // to four half widths.
            const float k = half / std::max(c, 0.25f);
            off = {m.x * k, m.y * k};
        }
        mesh.positions.insert(mesh.positions.end(), {ui::Point{points[i].x + off.x, points[i].y + off.y},
                                                     ui::Point{points[i].x - off.x, points[i].y - off.y}});
        mesh.colours.insert(mesh.colours.end(), 2, colour);
    }
    const std::size_t pieces = closed ? n : n - 1;
    for (std::size_t i = 0; i < pieces; ++i) {
        // Point i owns vertices 2i and 2i + 1 after base. In a closed line of four points the last
        // piece joins vertices 6 and 7 back to 0 and 1.
        const auto a = base + static_cast<std::uint32_t>(2 * i), b = base + static_cast<std::uint32_t>(2 * ((i + 1) % n));
        mesh.indices.insert(mesh.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
    }
}

std::uint64_t arc_pieces(float outer, float sweep) {
    const float r = std::max(outer, 1.0f);
    // A chord spanning this angle strays 0.25 px from the circle at its middle. Radius 20 gives
    // about 0.317, so a half turn takes 10 pieces. The floor keeps the step above zero for huge
    // radii, where the cosine rounds to 1.
    const float step = std::max(2 * std::acos(1 - 0.25f / r), 0.001f);
    const float n = std::ceil(std::abs(sweep) / step);
    // A NaN or infinite sweep or radius has no count; so does a count past what a mesh can index.
    if (!std::isfinite(n) || !std::isfinite(r) || n < 1) return 1;
    if (n > 1e9f) return 1;
    return static_cast<std::uint64_t>(n);
}

void mesh_arc(GameMesh& mesh, float cx, float cy, float inner, float outer, float start, float end, MeshColor inner_colour,
              MeshColor outer_colour) {
    const std::uint64_t n = arc_pieces(outer, end - start);
    const float span = end - start;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float t0 = start + static_cast<float>(i) * span / static_cast<float>(n);
        // The same expression as the next piece's t0, so neighbouring quads meet on identical
        // points.
        const float t1 = start + static_cast<float>(i + 1) * span / static_cast<float>(n);
        const float c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        mesh_quad(mesh,
                  {ui::Point{cx + inner * c0, cy + inner * s0}, {cx + inner * c1, cy + inner * s1}, {cx + outer * c1, cy + outer * s1},
                   {cx + outer * c0, cy + outer * s0}},
                  {inner_colour, inner_colour, outer_colour, outer_colour});
    }
}

void mesh_arc_band(GameMesh& mesh, float radius, float start, float end, float width, MeshColor colour) {
    // Centred on the origin so that one mesh can be placed anywhere by its paint transform.
    mesh_arc(mesh, 0, 0, radius - width / 2, radius + width / 2, start, end, colour, colour);
}

std::optional<std::shared_ptr<const ui::Mesh>> finish_mesh(GameMesh mesh, bool kept) {
    // A polyline of fewer than two points adds nothing, so an empty mesh is an ordinary result
    // here.
    if (mesh.indices.empty()) return std::nullopt;
    auto made = ui::Mesh::create(std::move(mesh.positions), std::move(mesh.colours), std::move(mesh.indices), kept);
    // Only the functions above fill a GameMesh, and they keep every index in range.
    NB_VERIFY(made.has_value(), "game: a mesh that the toolkit refuses");
    return std::move(*made);
}

}  // namespace game_view
