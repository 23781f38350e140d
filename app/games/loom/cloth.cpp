/*
 * Turns picks and tools into coloured quads, in cloth units that the painter scales and moves, so
 * scrolling and resizing need no new mesh. weave_pick sends a pick either to seed_stitch or
 * through rows and columns, where weft_on_top decides at each crossing which thread shows. Quads
 * are appended back to front, first shade, then threads, then the knot, so the order of the calls
 * is the order of the layers.
 */
#include "app/games/loom/cloth.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/theme.hpp"

namespace loom {

namespace wg = world::games;

game_view::MeshColor token_colour(int token, float alpha) {
    const ui::Rgba c = shell::theme_color(token).to_rgba();
    // Alpha is clamped before it multiplies the clamped channels, so no channel can exceed alpha,
    // as premultiplied colour requires.
    const float a = std::clamp(c.a * alpha, 0.0f, 1.0f);
    return {std::clamp(c.r, 0.0f, 1.0f) * a, std::clamp(c.g, 0.0f, 1.0f) * a, std::clamp(c.b, 0.0f, 1.0f) * a, a};
}

// The remainder is taken before the cast, so a huge slot can't overflow int; slot 9 gives 49.
int accent_token(std::uint64_t slot) { return 48 + static_cast<int>(slot % 8); }

namespace {

using P = ui::Point;

void flat_quad(game_view::GameMesh& m, P a, P b, P c, P d, game_view::MeshColor colour) { game_view::mesh_quad(m, {a, b, c, d}, {colour, colour, colour, colour}); }

void stroke(game_view::GameMesh& m, P p0, P p1, float width, game_view::MeshColor colour) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    // The floor on the length avoids dividing by zero; a stroke whose ends coincide becomes an
    // empty quad.
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    const P n{-dy / len * width / 2, dx / len * width / 2};
    flat_quad(m, {p0.x + n.x, p0.y + n.y}, {p1.x + n.x, p1.y + n.y}, {p1.x - n.x, p1.y - n.y}, {p0.x - n.x, p0.y - n.y}, colour);
}

struct Row {
    float pitch, thread;
    int weft;
};

Row row_of(const wg::Pick& pick) {
    switch (pick.cls) {
        case wg::PickClass::Light: return {2.6f, 1.6f, accent_token(pick.tool_slot)};
        case wg::PickClass::Plain: return {3.8f, 2.6f, accent_token(pick.tool_slot)};
        // Whatever is neither Light nor Plain lands here, Flagged included, and gives up its
        // tool's accent for token 35 in the widest rows.
        default: return {5.4f, 4.2f, 35};
    }
}

void seed_stitch(game_view::GameMesh& m, const wg::Pick& pick, float width, float yc) {
    const game_view::MeshColor ink = token_colour(13, 0.65f), amber = token_colour(35, 0.7f);
    for (std::uint64_t k = 0, n = wg::seed_strokes(pick.out_tokens); k < n; ++k) {
        const float x = wg::seed_stroke_x(pick.unit_index, k, width);
        stroke(m, {x - 1.3f, yc + 1.2f}, {x + 1.3f, yc - 1.2f}, 0.9f, ink);
    }
    for (std::uint64_t k = 0, n = wg::seed_dots(pick.think_tokens); k < n; ++k) {
        const float x = wg::seed_dot_x(pick.unit_index, k, width);
        flat_quad(m, {x - 0.9f, yc - 0.9f}, {x + 0.9f, yc - 0.9f}, {x + 0.9f, yc + 0.9f}, {x - 0.9f, yc + 0.9f}, amber);
    }
}

}  // namespace

void weave_pick(game_view::GameMesh& m, const wg::Pick& pick) {
    const float width = wg::kToolUnits * static_cast<float>(pick.tool_count);
    const float yc = pick.start + pick.thickness / 2;
    if (pick.kind == wg::PickKind::Output) {
        seed_stitch(m, pick, width, yc);
        return;
    }
    const Row row = row_of(pick);
    const float t = row.thread;
    const game_view::MeshColor shade = token_colour(row.weft, 0.22f);
    // Half, full and 0.35 of the same 0.95 alpha shade the weft from its upper edge through the
    // middle to the lower edge, which makes it look round.
    const game_view::MeshColor top = token_colour(row.weft, 0.475f), mid = token_colour(row.weft, 0.95f), low = token_colour(row.weft, 0.3325f);
    // The columns' warp colours, one per tool, looked up once per pick rather than per crossing.
    game_view::MeshColor warp_edge[8], warp_mid[8];
    for (int i = 0; i < 8; ++i) {
        warp_edge[i] = token_colour(48 + i, 0.36f);
        warp_mid[i] = token_colour(48 + i, 0.9f);
    }
    const std::uint64_t columns = pick.tool_count > UINT64_MAX / 6 ? UINT64_MAX : pick.tool_count * 6;
    const std::uint32_t units = std::min(pick.units, wg::kMaxUnits);
    for (std::uint32_t r = 0; r < units; ++r) {
        const float y0 = pick.start + static_cast<float>(r) * row.pitch;
        const float yr = y0 + row.pitch / 2;
        flat_quad(m, {0, yr - 0.3f * t}, {width, yr - 0.3f * t}, {width, yr + 0.3f * t}, {0, yr + 0.3f * t}, shade);
        // A pick with no tools, or a NaN width, has no crossings to draw.
        if (!(width > 0)) continue;
        for (std::uint64_t c = 0; c < columns; ++c) {
            const float x0 = wg::kColumnUnits * static_cast<float>(c);
            if (wg::weft_on_top(pick, r, c)) {
                const float x1 = x0 + 7;
                game_view::mesh_quad(m, {P{x0, yr - t / 2}, {x1, yr - t / 2}, {x1, yr}, {x0, yr}}, {top, top, mid, mid});
                game_view::mesh_quad(m, {P{x0, yr}, {x1, yr}, {x1, yr + t / 2}, {x0, yr + t / 2}}, {mid, mid, low, low});
            } else {
                // The warp float reaches 0.3 past its row at both ends, so floats in neighbouring
                // rows overlap and read as one unbroken thread.
                const float xc = x0 + 3.5f, yt = y0 - 0.3f, yb = y0 + row.pitch + 0.3f;
                // Column 50 belongs to tool 8, which takes tone 0 again, the same accent
                // weave_warp gives it.
                const std::size_t tone = (c / 6) % 8;
                const game_view::MeshColor e = warp_edge[tone], k = warp_mid[tone];
                game_view::mesh_quad(m, {P{xc - 1.3f, yt}, {xc, yt}, {xc, yb}, {xc - 1.3f, yb}}, {e, k, k, e});
                game_view::mesh_quad(m, {P{xc, yt}, {xc + 1.3f, yt}, {xc + 1.3f, yb}, {xc, yb}}, {k, e, e, k});
            }
        }
    }
    if (pick.knot) {
        // Maps position -1 to the left edge, 0 to the middle and 1 to the right edge.
        const float x = (pick.knot->position + 1) / 2 * width, y = yc;
        flat_quad(m, {x, y - 5.8f}, {x + 5.8f, y}, {x, y + 5.8f}, {x - 5.8f, y}, token_colour(1, 0.92f));
        const game_view::MeshColor cross = token_colour(pick.knot->flagged ? 37 : 4, 0.82f);
        stroke(m, {x - 3.6f, y - 3.6f}, {x + 3.6f, y + 3.6f}, 1.3f, cross);
        stroke(m, {x - 3.6f, y + 3.6f}, {x + 3.6f, y - 3.6f}, 1.3f, cross);
    }
}

// Unit height lets paint_warp stretch the threads to the stage through its transform, so a change
// of stage height needs no rebuild.
void weave_warp(game_view::GameMesh& m, std::uint64_t tool_count) {
    const std::uint64_t columns = tool_count > UINT64_MAX / 6 ? UINT64_MAX : tool_count * 6;
    for (std::uint64_t i = 0; i < columns; ++i) {
        const float x = wg::kColumnUnits * static_cast<float>(i) + 3.5f;
        const int token = accent_token(i / 6);
        const game_view::MeshColor a = token_colour(token, 0.168f), b = token_colour(token, 0.42f);
        game_view::mesh_quad(m, {P{x - 0.9f, 0}, {x, 0}, {x, 1}, {x - 0.9f, 1}}, {a, b, b, a});
        game_view::mesh_quad(m, {P{x, 0}, {x + 0.9f, 0}, {x + 0.9f, 1}, {x, 1}}, {b, a, a, b});
    }
}

}  // namespace loom
