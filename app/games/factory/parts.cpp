/*
 * Appends the arm's and the boxes' shapes to a mesh as flat or shaded quads, reading the theme's
 * palette at each call. Nothing is kept between calls, so a mesh that is cached has to be rebuilt
 * by its owner when the theme changes. The order of the appends is the order of painting: fills
 * come first and outlines last, or the fills would hide them.
 */
#include "app/games/factory/parts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/shell/theme.hpp"

namespace games {
namespace {

namespace wg = world::games;

constexpr float kPi = std::numbers::pi_v<float>;

// The result is opaque whatever the alphas of a and b are.
game_view::MeshColor blend(const game_view::MeshColor& a, const game_view::MeshColor& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1};
}

}  // namespace

game_view::MeshColor palette(int token, float alpha_factor) {
    const ui::Rgba c = shell::theme_color(token).to_rgba();
    // The clamp comes before the premultiplication, so no channel exceeds the alpha.
    const float a = std::clamp(c.a, 0.0f, 1.0f) * alpha_factor;
    return {std::clamp(c.r, 0.0f, 1.0f) * a, std::clamp(c.g, 0.0f, 1.0f) * a, std::clamp(c.b, 0.0f, 1.0f) * a, a};
}

void mesh_line(game_view::GameMesh& mesh, ui::Point p0, ui::Point p1, float w, game_view::MeshColor colour) {
    game_view::mesh_line(mesh, p0, p1, w, colour, colour);
}

std::uint64_t ellipse_segments(float sweep) {
    // Not finite has no count; ceil of it into an integer would be undefined.
    if (!std::isfinite(sweep)) return 1;
    // A half turn gives 16 segments; a sweep of 0 gives a count of 0, which the next line raises
    // to 1.
    const float n = std::ceil(std::abs(sweep) / (2 * kPi) * 32);
    return n >= 1 ? static_cast<std::uint64_t>(n) : 1;
}

void stroke_ellipse(game_view::GameMesh& mesh, float cx, float cy, float rx, float ry, float start, float end, float width,
                    game_view::MeshColor colour) {
    const float sweep = end - start;
    const std::uint64_t n = ellipse_segments(sweep);
    const float step = sweep / static_cast<float>(n);
    // A whole turn closes on itself; its last point would repeat the first.
    const bool closed = std::abs(std::abs(sweep) - 2 * kPi) < 1e-4f;
    std::vector<ui::Point> points;
    points.reserve(n + 1);
    // An open quarter turn has 8 segments and 9 points; a closed turn has 32 points, and the
    // polyline joins the last to the first.
    for (std::uint64_t i = 0; i <= (closed ? n - 1 : n); ++i) {
        const float t = start + static_cast<float>(i) * step;
        points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
    game_view::mesh_polyline(mesh, points, width, colour, closed);
}

void joint_disc(game_view::GameMesh& mesh, float cx, float cy, float r) {
    const game_view::MeshColor light = palette(kLightMetal), dark = palette(kDarkMetal);
    const ui::Point c{cx, cy};
    for (int i = 0; i < 32; ++i) {
        const float a0 = static_cast<float>(i) / 32 * 2 * kPi, a1 = static_cast<float>(i + 1) / 32 * 2 * kPi;
        const ui::Point p0{cx + r * std::cos(a0), cy + r * std::sin(a0)}, p1{cx + r * std::cos(a1), cy + r * std::sin(a1)};
        // Each wedge is a quad with two corners on the centre, which lets the colour run from
        // light there to dark at the rim.
        game_view::mesh_quad(mesh, {c, c, p1, p0}, {light, light, dark, dark});
    }
    stroke_ellipse(mesh, cx, cy, r, r, 0, 2 * kPi, 0.75f, palette(kOutline));
}

void arm_rod(game_view::GameMesh& mesh, float x0, float y0, float x1, float y1, float width) {
    const float dx = x1 - x0, dy = y1 - y0;
    // Two equal end points would divide by zero; with this floor the normal becomes (0, 0) and the
    // rod shrinks to nothing.
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    float nx = -dy / len, ny = dx / len;
    // Screen y grows downward, so a negative ny points up. An exactly vertical rod has ny = 0 and
    // keeps its side: the left one when drawn downward.
    if (ny > 0) nx = -nx, ny = -ny;  // the highlight always on the upper side
    auto band = [&](float a, float b, game_view::MeshColor c) {
        game_view::mesh_quad(mesh,
                        {ui::Point{x0 + a * nx, y0 + a * ny}, {x1 + a * nx, y1 + a * ny}, {x1 + b * nx, y1 + b * ny}, {x0 + b * nx, y0 + b * ny}},
                        {c, c, c, c});
    };
    // The three bands share their borders and take 20%, 55% and 25% of the width, so no gap shows
    // between them.
    band(0.5f * width, 0.3f * width, palette(kEdgeHighlight));
    band(0.3f * width, -0.25f * width, palette(kMidMetal));
    band(-0.25f * width, -0.5f * width, palette(kDarkMetal));
    const float e = 0.5f * width;
    const game_view::MeshColor outline = palette(kOutline);
    mesh_line(mesh, {x0 + e * nx, y0 + e * ny}, {x1 + e * nx, y1 + e * ny}, 1, outline);
    mesh_line(mesh, {x0 - e * nx, y0 - e * ny}, {x1 - e * nx, y1 - e * ny}, 1, outline);
}

void iso_box(game_view::GameMesh& mesh, const IsoView& view, wg::Vec3 position, wg::Vec3 size, float yaw) {
    const float hx = size.x / 2, hy = size.y / 2;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float bottom = position.z, top = position.z + size.z;
    auto place = [&](float x, float y, float z) {
        const wg::IsoOffset o = wg::iso_offset(position.x + x * c - y * s, position.y + x * s + y * c, z, view.scale);
        return ui::Point{view.origin_x + o.x, view.origin_y + o.y};
    };
    struct Face {
        float nx, ny, ax, ay, bx, by;
    };
    // Outward normal, then the two corners of the side, in the box's own axes before the yaw.
    const Face faces[4] = {{1, 0, hx, -hy, hx, hy}, {0, 1, hx, hy, -hx, hy}, {-1, 0, -hx, hy, -hx, -hy}, {0, -1, -hx, -hy, hx, -hy}};
    const game_view::MeshColor light = palette(kLightMetal), mid = palette(kMidMetal), dark = palette(kDarkMetal);
    const Face* drawn[4];
    std::size_t count = 0;
    for (const Face& f : faces) {
        const float rx = f.nx * c - f.ny * s, ry = f.nx * s + f.ny * c;
        // The viewer looks from the +x +y side. Opposite sides have opposite sums, so at most two
        // of the four are drawn; a yaw that is NaN draws none.
        if (!((rx + ry) * 0.6124f > 0)) continue;  // turned away, or seen edge-on
        // At yaw 0 the +x side gets l = 0.25, plain dark metal, and the +y side 0.55, plain mid
        // metal. Both branches give mid metal at 0.55, so a turning box shows no jump in shade.
        const float l = 0.25f * rx + 0.55f * ry;
        const game_view::MeshColor face = l >= 0.55f ? blend(mid, light, std::min((l - 0.55f) * 4, 1.0f))
                                                : blend(dark, mid, std::clamp((l - 0.25f) / 0.3f, 0.0f, 1.0f));
        const game_view::MeshColor foot{face[0] * 0.86f, face[1] * 0.86f, face[2] * 0.86f, face[3]};
        game_view::mesh_quad(mesh, {place(f.ax, f.ay, top), place(f.bx, f.by, top), place(f.bx, f.by, bottom), place(f.ax, f.ay, bottom)},
                        {face, face, foot, foot});
        drawn[count++] = &f;
    }
    game_view::mesh_quad(mesh, {place(-hx, -hy, top), place(hx, -hy, top), place(hx, hy, top), place(-hx, hy, top)}, {light, light, light, light});
    const game_view::MeshColor edge = palette(kEdgeHighlight);
    // The highlights wait until the top is in the mesh, since it would cover half of each line.
    for (std::size_t i = 0; i < count; ++i) mesh_line(mesh, place(drawn[i]->ax, drawn[i]->ay, top), place(drawn[i]->bx, drawn[i]->by, top), 1, edge);
}

}  // namespace games
