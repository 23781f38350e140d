/*
 * Draws one frame of the factory scene from back to front and decides which parcels lie behind or
 * in front of the arm. Parts that change only with the layout, theme or sheet count are built once
 * around the point (0, 0), kept in the game object and moved to the view's origin when painted.
 * What moves each frame, such as the arm, shadows, lamps and bursts, is built afresh in screen
 * coordinates. Nearly every shape is a quad of premultiplied colours in a mesh, and depth comes
 * from paint order alone, so the order of the calls matters.
 */
#include "app/games/factory/floor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/games/factory/arm.hpp"
#include "app/games/factory/caption.hpp"
#include "app/games/factory/parcel.hpp"
#include "app/games/factory/parts.hpp"
#include "app/games/factory/treads.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"
#include "world/ease.hpp"

namespace games {
namespace {

namespace wg = world::games;
using game_view::MeshColor;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint8_t kFactoryFx = 1;

struct Rgb {
    int r, g, b;
};
// A fixed colour of the floor: light and dark value, each with its alpha.
struct Tone {
    Rgb light;
    float light_alpha;
    Rgb dark;
    float dark_alpha;
};
constexpr Tone kFloorTop{{89, 83, 74}, 1, {38, 36, 32}, 1};
constexpr Tone kFloorMid{{58, 52, 44}, 1, {30, 29, 26}, 1};
constexpr Tone kFloorDark{{26, 21, 15}, 1, {23, 22, 20}, 1};
constexpr Tone kRim{{255, 255, 255}, 0.9f, {194, 189, 182}, 0.55f};
constexpr Tone kRivet{{142, 134, 123}, 1, {53, 50, 46}, 1};
constexpr Tone kSheetTop{{237, 230, 220}, 1, {124, 119, 111}, 1};
constexpr Tone kSheetLeft{{210, 201, 188}, 1, {80, 76, 70}, 1};
constexpr Tone kSheetRight{{165, 157, 145}, 1, {53, 50, 46}, 1};
constexpr Tone kAmber{{248, 186, 63}, 1, {248, 186, 63}, 1};
constexpr Tone kShadow{{26, 21, 15}, 0.22f, {0, 0, 0}, 0.55f};
constexpr Tone kMutedInk{{118, 111, 101}, 1, {169, 164, 156}, 1};
constexpr Tone kArmTop{{118, 111, 101}, 1, {169, 164, 156}, 1};
constexpr Tone kArmMid{{89, 83, 74}, 1, {124, 119, 111}, 1};
constexpr Tone kArmDark{{58, 52, 44}, 1, {80, 76, 70}, 1};
constexpr Tone kArmOutline{{58, 52, 44}, 0.55f, {0, 0, 0}, 0.7f};
constexpr Tone kRingInk{{26, 21, 15}, 1, {248, 245, 241}, 1};
constexpr Tone kScrap[3] = {kSheetTop, kSheetLeft, kSheetRight};

MeshColor tone(const Tone& t, bool dark, float alpha = 1) {
    const Rgb c = dark ? t.dark : t.light;
    const float a = (dark ? t.dark_alpha : t.light_alpha) * alpha;
    return {c.r / 255.0f * a, c.g / 255.0f * a, c.b / 255.0f * a, a};
}
// The same choice as `tone` but not premultiplied, for shadows and labels, which take an
// `ui::Hsla`.
ui::Hsla hsla(const Tone& t, bool dark, float alpha = 1) {
    const Rgb c = dark ? t.dark : t.light;
    return ui::Hsla::from_rgba({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, (dark ? t.dark_alpha : t.light_alpha) * alpha});
}
// Darkens without touching alpha, so an opaque wall stays opaque.
MeshColor scaled(const MeshColor& c, float k) { return {c[0] * k, c[1] * k, c[2] * k, c[3]}; }
MeshColor mix(const MeshColor& a, const MeshColor& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}
// Colours are premultiplied, so the clear end of a fade is zero in all four channels, whatever the
// colour.
MeshColor transparent(const MeshColor&) { return {0, 0, 0, 0}; }

// Offset from the world origin in pixels, without the view's origin. Cached meshes use this and
// are translated when painted; a mesh built with `screen` already holds the origin and must not be
// translated again.
ui::Point at(float s, float x, float y, float z) {
    const wg::IsoOffset o = wg::iso_offset(x, y, z, s);
    return {o.x, o.y};
}
ui::Point screen(const IsoView& v, float x, float y, float z) {
    const ui::Point p = at(v.scale, x, y, z);
    return {v.origin_x + p.x, v.origin_y + p.y};
}

// The wall rule: the light a side facing (nx, ny) catches, between dark, mid and top.
MeshColor wall_colour(float nx, float ny, const MeshColor& top, const MeshColor& mid, const MeshColor& dark) {
    // A side facing +x gives 0.25, exactly `dark`; one facing +y gives 0.55, exactly `mid`. Only
    // directions between them go higher: the diagonal (0.71, 0.71) gives about 0.57, some 6% of
    // the way from mid to top.
    const float f = 0.25f * nx + 0.55f * ny;
    if (f >= 0.55f) return mix(mid, top, std::min((f - 0.55f) * 4, 1.0f));
    return mix(dark, mid, std::clamp((f - 0.25f) / 0.3f, 0.0f, 1.0f));
}
// True when the normal leans towards +x +y, the near side of the scene. A side seen exactly
// edge-on gives 0 and is left out.
bool faces_viewer(float nx, float ny) { return 0.6124f * (nx + ny) > 0; }

// Shades a wall downwards: full colour along the top edge, 86% of it at the foot. Corners go round
// the quad in order, so the two top points must be given in the same direction as the two foot
// points.
void side(game_view::GameMesh& m, ui::Point a_top, ui::Point b_top, ui::Point b_foot, ui::Point a_foot, const MeshColor& c) {
    const MeshColor foot = scaled(c, 0.86f);
    game_view::mesh_quad(m, {a_top, b_top, b_foot, a_foot}, {c, c, foot, foot});
}

// The 33 points of a 32-segment turn, worked out once: the belt alone has a cap on every straight piece.
struct UnitTurn {
    float cos[33], sin[33];
    UnitTurn() {
        for (int i = 0; i <= 32; ++i) {
            const float a = static_cast<float>(i) / 32 * 2 * kPi;
            cos[i] = std::cos(a), sin[i] = std::sin(a);
        }
    }
};
// Built on first use and then shared by every ellipse. Point 32 closes the turn on point 0, so
// loops can read `i + 1` without wrapping.
const UnitTurn& unit_turn() {
    static const UnitTurn turn;
    return turn;
}

// Each of the 32 wedges is a quad with two corners on the centre, which makes it a triangle.
void fill_ellipse(game_view::GameMesh& m, ui::Point c, float rx, float ry, const MeshColor& colour) {
    const UnitTurn& u = unit_turn();
    for (int i = 0; i < 32; ++i)
        game_view::mesh_quad(m, {c, c, ui::Point{c.x + rx * u.cos[i + 1], c.y + ry * u.sin[i + 1]}, {c.x + rx * u.cos[i], c.y + ry * u.sin[i]}},
                        {colour, colour, colour, colour});
}

// An upright box of w x d centred at (cx, cy) from z0 to z1, at origin (0, 0): its +x face, its
// +y face, its top (the back corner a touch lighter), then its edge lines.
void fixed_box(game_view::GameMesh& m, float s, float cx, float cy, float z0, float z1, float w, float d, const MeshColor& xface,
               const MeshColor& yface, const MeshColor& top) {
    // Only the +x and +y faces are built, since the other two are turned away from the viewer. The
    // top follows the walls, and the lines come last so that no face covers them.
    const float hx = w / 2, hy = d / 2;
    side(m, at(s, cx + hx, cy - hy, z1), at(s, cx + hx, cy + hy, z1), at(s, cx + hx, cy + hy, z0), at(s, cx + hx, cy - hy, z0), xface);
    side(m, at(s, cx + hx, cy + hy, z1), at(s, cx - hx, cy + hy, z1), at(s, cx - hx, cy + hy, z0), at(s, cx + hx, cy + hy, z0), yface);
    // White at the top's own alpha, because the colours are premultiplied; mixing with plain 1s
    // would also change the opacity.
    const MeshColor back = mix(top, {top[3], top[3], top[3], top[3]}, 0.06f);
    game_view::mesh_quad(m, {at(s, cx - hx, cy - hy, z1), at(s, cx + hx, cy - hy, z1), at(s, cx + hx, cy + hy, z1), at(s, cx - hx, cy + hy, z1)},
                    {back, top, top, top});
    box_edges(m, w, d, z1 - z0, [&](float x, float y, float z) { return at(s, cx + x, cy + y, z0 + z); });
}

// Orders by the floats' total order, so a NaN lands in the same place every frame.
std::int32_t total_order(float v) {
    // For negative floats the shift yields a mask of 0x7fffffff, which flips all bits but the
    // sign, so that -2 sorts below -1 as an integer. Positive values pass unchanged, and -0 lands
    // just below +0. Plain `<` on floats would break the sort's ordering rule as soon as a NaN
    // appeared.
    const auto b = std::bit_cast<std::int32_t>(v);
    return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}

// Cuts the belt's path into short pieces, sorts them from back to front and draws each as walls,
// top and rim. The pieces must be sorted because the belt turns: a later stretch of the path can
// lie behind an earlier one.
game_view::GameMesh belt_body(const wg::BeltLayout& layout, bool dark) {
    game_view::GameMesh m;
    // Stops 0.65 short of the path's end, half the width of the 1.3 dock box that is centred
    // there.
    const float s = layout.scale, end = layout.total_length - 0.65f;
    std::vector<float> cuts{0};
    for (const wg::BeltSegment& seg : layout.segments) {
        const bool arc = seg.kind == 1;
        const float length = arc ? std::abs(seg.end_angle - seg.start_angle) * seg.radius : std::hypot(seg.x1 - seg.x0, seg.y1 - seg.y0);
        // An arc is cut every 1/16 of pi, so a quarter turn gives about 8 pieces whatever its
        // radius. A straight is cut at most 0.5 apart: a length of 1.2 gives 3 pieces of 0.4.
        const float step = arc ? seg.radius * 0.19634955f : 0.5f;
        const float pieces = std::ceil(length / step);
        // A zero or broken step gives one piece, never an endless cut list.
        const std::uint64_t n = pieces >= 1 && pieces < 1e5f ? static_cast<std::uint64_t>(pieces) : 1;
        for (std::uint64_t j = 1; j <= n; ++j) {
            const float d = seg.start_distance + static_cast<float>(j) * length / static_cast<float>(n);
            // Cuts at or past the end are dropped and the end itself is added once after the loop,
            // so the last piece finishes exactly there.
            if (d < end) cuts.push_back(d);
        }
    }
    cuts.push_back(end);
    struct Piece {
        float d0, d1, depth;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const wg::BeltPoint mid = wg::belt_point(layout, (cuts[i] + cuts[i + 1]) / 2);
        pieces.push_back({cuts[i], cuts[i + 1], mid.x + mid.y});
    }
    // A larger x + y is nearer to the viewer, so the far pieces go into the mesh first. Equal
    // depths keep their order along the belt.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return total_order(a.depth) < total_order(b.depth); });
    const MeshColor top = tone(kFloorTop, dark), mid = tone(kFloorMid, dark), low = tone(kFloorDark, dark), rim = tone(kRim, dark),
                    rivet = tone(kRivet, dark);
    for (const Piece& piece : pieces) {
        const wg::BeltPoint p0 = wg::belt_point(layout, piece.d0), p1 = wg::belt_point(layout, piece.d1);
        // The direction turned by a quarter, taken at both ends of the piece. Neighbouring pieces
        // share a cut point and so the same normal there, which keeps the edges of a bend closed.
        const float n0x = -p0.dy, n0y = p0.dx, n1x = -p1.dy, n1y = p1.dx;
        const bool straight = std::abs(p1.dx - p0.dx) + std::abs(p1.dy - p0.dy) < 0.001f;
        bool facing[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            const float sg = k == 0 ? 1.0f : -1.0f;
            float nx = sg * -(p0.dy + p1.dy), ny = sg * (p0.dx + p1.dx);
            // The two normals are summed and brought to length 1. The floor of 1e-6 avoids a
            // division by zero when the directions at both ends cancel out.
            const float len = std::max(std::hypot(nx, ny), 1e-6f);
            nx /= len, ny /= len;
            if (!faces_viewer(nx, ny)) continue;
            // Remembered for the second loop: the rim lines have to follow the top quad, or the
            // top would cover their inner half.
            facing[k] = true;
            const float ax = p0.x + 0.5f * sg * n0x, ay = p0.y + 0.5f * sg * n0y, bx = p1.x + 0.5f * sg * n1x, by = p1.y + 0.5f * sg * n1y;
            side(m, at(s, ax, ay, wg::kBeltTop), at(s, bx, by, wg::kBeltTop), at(s, bx, by, 0), at(s, ax, ay, 0), wall_colour(nx, ny, top, mid, low));
            if (straight) fill_ellipse(m, at(s, ax, ay, 0.09f), 0.06f * s, 0.03f * s, rivet);
        }
        game_view::mesh_quad(m,
                        {at(s, p0.x + 0.5f * n0x, p0.y + 0.5f * n0y, wg::kBeltTop), at(s, p1.x + 0.5f * n1x, p1.y + 0.5f * n1y, wg::kBeltTop),
                         at(s, p1.x - 0.5f * n1x, p1.y - 0.5f * n1y, wg::kBeltTop), at(s, p0.x - 0.5f * n0x, p0.y - 0.5f * n0y, wg::kBeltTop)},
                        {top, top, top, top});
        for (int k = 0; k < 2; ++k) {
            if (!facing[k]) continue;
            const float sg = k == 0 ? 1.0f : -1.0f;
            mesh_line(m, at(s, p0.x + 0.5f * sg * n0x, p0.y + 0.5f * sg * n0y, wg::kBeltTop),
                      at(s, p1.x + 0.5f * sg * n1x, p1.y + 0.5f * sg * n1y, wg::kBeltTop), 1, rim);
        }
    }
    return m;
}

game_view::GameMesh dock_mesh(const wg::BeltLayout& layout, bool dark) {
    game_view::GameMesh m;
    const float s = layout.scale;
    const wg::BeltPoint e = wg::belt_point(layout, layout.total_length);
    fixed_box(m, s, e.x, e.y, 0, wg::kBeltTop, 1.3f, 1.3f, tone(kFloorDark, dark), tone(kFloorMid, dark), tone(kFloorTop, dark));
    const MeshColor rivet = tone(kRivet, dark);
    // Five diagonal stripes, each the line y = x - off clipped to a square of half side 0.5525.
    // For k = 0, off is -0.442, so x runs from -0.5525 to 0.1105 and y from -0.1105 to 0.5525,
    // ending on the square's edges.
    for (int k = 0; k < 5; ++k) {
        const float off = ((static_cast<float>(k) + 0.5f) / 5 - 0.5f) * 2 * 0.5525f;
        const float a = std::max(off - 0.5525f, -0.5525f), b = std::min(off + 0.5525f, 0.5525f);
        mesh_line(m, at(s, e.x + a, e.y + a - off, wg::kBeltTop), at(s, e.x + b, e.y + b - off, wg::kBeltTop), 0.06f * s, rivet);
    }
    return m;
}

game_view::GameMesh inbox_mesh(float s, std::uint64_t sheets, bool dark) {
    game_view::GameMesh m;
    const MeshColor low = tone(kFloorDark, dark);
    fixed_box(m, s, wg::kPickX, wg::kPickY, 0, 0.14f, 0.95f, 0.95f, low, low, tone(kFloorMid, dark));
    // Sheets are stacked from the bottom up, so each covers the top of the one below. Eight of
    // them reach a height of 0.14 + 8 * 0.05 = 0.54.
    for (std::uint64_t k = 0; k < sheets; ++k) {
        const float z = 0.14f + 0.05f * static_cast<float>(k);
        fixed_box(m, s, wg::kPickX, wg::kPickY, z, z + 0.05f, 0.8f, 0.8f, tone(kSheetRight, dark), tone(kSheetLeft, dark), tone(kSheetTop, dark));
    }
    return m;
}

game_view::GameMesh arm_base(float s, bool dark) {
    game_view::GameMesh m;
    const MeshColor top = tone(kArmTop, dark), mid = tone(kArmMid, dark), low = tone(kArmDark, dark);
    const float cx = wg::kPivotX, cy = wg::kPivotY, r = 0.42f;
    // The drum's wall as 24 flat strips, each lit by the normal at its middle angle. Strips turned
    // away are skipped, and the top ellipse goes on afterwards to cover the upper ends.
    for (int l = 0; l < 24; ++l) {
        const float a0 = static_cast<float>(l) / 24 * 2 * kPi, a1 = static_cast<float>(l + 1) / 24 * 2 * kPi, mid_a = (a0 + a1) / 2;
        const float nx = std::cos(mid_a), ny = std::sin(mid_a);
        if (!(0.6124f * (ny + nx) > 0)) continue;
        const float x0 = cx + r * std::cos(a0), y0 = cy + r * std::sin(a0), x1 = cx + r * std::cos(a1), y1 = cy + r * std::sin(a1);
        side(m, at(s, x0, y0, 0.28f), at(s, x1, y1, 0.28f), at(s, x1, y1, 0), at(s, x0, y0, 0), wall_colour(nx, ny, top, mid, low));
    }
    const ui::Point c_top = at(s, cx, cy, 0.28f), c_low = at(s, cx, cy, 0);
    fill_ellipse(m, c_top, r * s, 0.21f * s, top);
    const MeshColor outline = tone(kArmOutline, dark);
    stroke_ellipse(m, c_top.x, c_top.y, r * s, 0.21f * s, 0, kPi, 1, tone(kRim, dark));
    stroke_ellipse(m, c_top.x, c_top.y, r * s, 0.21f * s, kPi, 2 * kPi, 1, outline);
    stroke_ellipse(m, c_low.x, c_low.y, r * s, 0.21f * s, 0, kPi, 1, outline);
    mesh_line(m, {c_top.x - r * s, c_top.y}, {c_low.x - r * s, c_low.y}, 1, outline);
    mesh_line(m, {c_top.x + r * s, c_top.y}, {c_low.x + r * s, c_low.y}, 1, outline);
    return m;
}

// Rebuilds cache `part` when the layout key, theme or count moved; whether it holds meshes.
template <class Build>
const LayoutCache* layout_mesh(Factory& game, FloorPart part, const wg::BeltLayout& layout, bool dark, std::uint64_t count, Build&& build) {
    // The keys are coarse on purpose of reuse: a scale change too small to move the hundredths
    // keeps the old meshes. Rows and row length share one number, so 3 rows of 7.5 give 3075; the
    // two stay apart while a row is shorter than 100.
    const std::int32_t scale_key = wg::key_of(100 * layout.scale);
    const std::int32_t row_key = wg::key_of(static_cast<float>(layout.rows) * 1000 + 10 * layout.row_length);
    std::optional<LayoutCache>& cache = game.layout_cache(part);
    if (!cache || cache->scale_key != scale_key || cache->row_key != row_key || cache->dark != dark || cache->count != count) {
        cache.reset();
        // Counts attempts, so a build that yields nothing is counted too, once for every frame
        // that tries it.
        ++game.layout_builds(part);
        LayoutCache fresh{scale_key, row_key, dark, count, {}};
        build(fresh.meshes);
        // Nothing built leaves the cache empty; the next frame tries again.
        if (!fresh.meshes.empty()) cache = std::move(fresh);
    }
    // Points into the game's own cache, so it holds only until this part is next rebuilt. When it
    // is not null there is at least one mesh, which is why callers may take `front()` unchecked.
    return cache ? &*cache : nullptr;
}

void add(std::vector<std::shared_ptr<const ui::Mesh>>& out, game_view::GameMesh m) {
    // A mesh that can't be finished is dropped here; if it was the only one, `layout_mesh` sees an
    // empty list and keeps no cache.
    if (auto mesh = game_view::finish_mesh(std::move(m))) out.push_back(*mesh);
}

void paint_mesh(ui::PaintContext& paint, game_view::GameMesh m, ui::Transform2D t = {}) {
    if (auto mesh = game_view::finish_mesh(std::move(m))) paint.mesh(*mesh, t);
}

// A shadow under a square whose corner radius is half its side, which makes it a blurred disc.
// Radius and blur are in pixels.
void round_glow(ui::PaintContext& paint, ui::Point c, float r, ui::Hsla colour, float blur) {
    ui::BoxShadow glow;
    glow.color = colour;
    glow.blur = blur;
    paint.shadow(ui::Bounds{{c.x - r, c.y - r}, {2 * r, 2 * r}}, ui::Corners::all(r), glow);
}

// Paints in three layers: base, mast, rods and far finger, then the held parcel, then the plate,
// wrist and near finger. The split into two meshes is what puts the parcel between the fingers; a
// single mesh would lie wholly behind or in front of it.
void paint_arm(Factory& game, std::optional<std::size_t> held, const wg::BeltLayout& layout, const IsoView& view, bool dark,
               std::uint32_t& labels, ui::Window& window, ui::App& app) {
    ui::PaintContext& paint = window.paint();
    const wg::Factory& f = game.state();
    const float s = view.scale;
    if (const LayoutCache* base = layout_mesh(game, FloorPart::ArmBase, layout, dark, 0, [&](auto& out) { add(out, arm_base(s, dark)); }))
        paint.mesh(base->meshes.front(), ui::Transform2D::translation(view.origin_x, view.origin_y));
    const wg::Vec3 head = f.arm_tip;
    const ArmFrame pose = solve_arm(head, f.arm_grip);
    const bool busy = f.arm_parcel.has_value();
    auto pt = [&](const wg::Vec3& p) { return screen(view, p.x, p.y, p.z); };
    game_view::GameMesh m;
    iso_box(m, view, {wg::kPivotX, wg::kPivotY, 0.28f}, {0.5f, 0.36f, 0.22f}, pose.yaw);
    // Sits on top of the turning box (0.28 + 0.22 = 0.5), set back 0.14 from the pivot against the
    // arm's direction, so it swings round with the yaw.
    const ui::Point lamp =
        screen(view, wg::kPivotX - 0.14f * std::cos(pose.yaw), wg::kPivotY - 0.14f * std::sin(pose.yaw), 0.5f);
    fill_ellipse(m, lamp, 0.06f * s, 0.03f * s, tone(kAmber, dark, busy ? 1 : 0.2f));
    const ui::Point mast = screen(view, wg::kPivotX, wg::kPivotY, 0.5f), shoulder = pt(pose.shoulder), elbow = pt(pose.elbow),
                    wrist = pt(pose.wrist);
    arm_rod(m, mast.x, mast.y, shoulder.x, shoulder.y, 0.18f * s);
    arm_rod(m, shoulder.x, shoulder.y, elbow.x, elbow.y, 0.2f * s);
    joint_disc(m, shoulder.x, shoulder.y, 0.14f * s);
    arm_rod(m, elbow.x, elbow.y, wrist.x, wrist.y, 0.16f * s);
    joint_disc(m, elbow.x, elbow.y, 0.12f * s);
    iso_box(m, view, pose.far_finger, {0.16f, 0.05f, 0.2f}, pose.yaw);
    paint_mesh(paint, std::move(m));
    // The glows are shadows and not part of the mesh, so they go on after it. One scales with the
    // lamp and the other keeps a radius of 6 px, so the light still shows when the scene is small.
    if (busy) {
        round_glow(paint, lamp, 0.06f * s, hsla(kAmber, dark, 0.6f), 16);
        round_glow(paint, lamp, 6, hsla(kAmber, dark, 0.8f), 6);
    }
    if (held) paint_parcel(game, *held, layout, view, labels, window, app);
    game_view::GameMesh near;
    iso_box(near, view, head, {0.34f, 0.22f, 0.06f}, pose.yaw);
    const ui::Point plate = screen(view, head.x, head.y, head.z + 0.06f);
    arm_rod(near, wrist.x, wrist.y, plate.x, plate.y, 0.08f * s);
    joint_disc(near, wrist.x, wrist.y, 0.09f * s);
    iso_box(near, view, pose.near_finger, {0.16f, 0.05f, 0.2f}, pose.yaw);
    paint_mesh(paint, std::move(near));
}

void paint_bursts(const wg::Factory& f, const IsoView& view, bool dark, const game_view::EffectList& effects, ui::PaintContext& paint,
                  ui::App& app) {
    const float s = view.scale;
    game_view::GameMesh m;
    for (const wg::Spark& scrap : f.sparks) {
        const float a = scrap_fade(scrap.age);
        if (!(a > 0)) continue;
        // A scrap's height counts from the belt's top, while ripples and glows below use their own
        // z as it is.
        const ui::Point c = screen(view, scrap.x, scrap.y, scrap.z + wg::kBeltTop);
        const float ux = std::cos(scrap.angle), uy = std::sin(scrap.angle);
        const float l = 0.5f * scrap.size * s, w = 0.3f * scrap.size * s;
        const MeshColor colour = tone(kScrap[scrap.kind % 3], dark, a);
        // A rectangle turned by the scrap's angle: `l` is half its length along (ux, uy) and `w`
        // half its width along (-uy, ux).
        game_view::mesh_quad(m,
                        {ui::Point{c.x - l * ux - w * -uy, c.y - l * uy - w * ux}, {c.x + l * ux - w * -uy, c.y + l * uy - w * ux},
                         {c.x + l * ux + w * -uy, c.y + l * uy + w * ux}, {c.x - l * ux + w * -uy, c.y - l * uy + w * ux}},
                        {colour, colour, colour, colour});
    }
    for (const wg::Ripple& ring : f.ripples) {
        // Runs from 0 to 1 in 0.35 seconds. The radius starts from a base of 0.3 and grows with
        // the eased time, while the alpha falls evenly from 0.5; `max` keeps it from going
        // negative on an older ring.
        const float t = ring.age / 0.35f;
        const float r = (1.4f * world::ease(t) + 0.3f) * s;
        const ui::Point c = screen(view, ring.x, ring.y, ring.z);
        stroke_ellipse(m, c.x, c.y, r, r / 2, 0, 2 * kPi, 1.5f, tone(kRingInk, dark, std::max(1 - t, 0.0f) * 0.5f));
    }
    paint_mesh(paint, std::move(m));
    for (const wg::Glow& flash : f.glows) {
        const ui::Point c = screen(view, flash.x, flash.y, flash.z);
        // The fade is squared, so the light drops quickly at first: halfway, at 0.11, the alpha is
        // 0.6 * 0.25 = 0.15.
        const float r = 0.6f * flash.size * s, fade = 1 - flash.age / 0.22f;
        round_glow(paint, c, r, hsla(kAmber, dark, 0.6f * fade * fade), flash_blur(flash.tier));
    }
    game_view::paint_effects(effects, kFactoryFx, paint, app.now(), !dark);
}

}  // namespace

// Picks one of the eight prebuilt slat meshes from how far the belt has moved within 0.34 units:
// 0.1 gives floor(2.35) = 2. A phase at or past the end gives 7, and a negative or NaN one gives
// 0, so the result is always 0 to 7. Reduced motion holds the slats still at 0.
std::uint32_t slat_phase(float phase, bool reduced) {
    if (reduced) return 0;
    const float k = std::floor(phase / 0.34f * 8);
    return k >= 0 && k < 7 ? static_cast<std::uint32_t>(k) : (k >= 7 ? 7 : 0);
}

// Full until 0.42, then an even fall to nothing at 0.7; at 0.56 it is one half.
float scrap_fade(float age) { return std::clamp((1 - age / 0.7f) / 0.4f, 0.0f, 1.0f); }

// From 30 px at tier 0 to 90 px at tier 5, where it stops growing.
float flash_blur(std::uint64_t tier) { return 30 + 12 * static_cast<float>(std::min<std::uint64_t>(tier, 5)); }

// Index of the parcel to paint inside the gripper, or nothing. A waiting parcel already counts
// once the arm's progress reaches 0.22, before its state turns to Carried. An id that matches no
// parcel, or a parcel in another state, gives nothing, and that parcel is painted with the rest.
std::optional<std::size_t> held_parcel(const wg::Factory& f) {
    if (!f.arm_parcel) return std::nullopt;
    for (std::size_t i = 0; i < f.parcels.size(); ++i) {
        const wg::Parcel& p = f.parcels[i];
        if (p.id != *f.arm_parcel) continue;
        if (p.state == wg::ParcelState::Carried || (p.state == wg::ParcelState::Waiting && f.arm_progress >= 0.22f)) return i;
        return std::nullopt;
    }
    return std::nullopt;
}

// Splits the parcels into those painted before and after the arm, each list from back to front.
// The results are indices into `f.parcels`, so they hold only while that vector is unchanged.
ParcelOrder parcel_order(const wg::Factory& f, const wg::BeltLayout& layout) {
    const std::optional<std::size_t> held = held_parcel(f);
    struct Entry {
        std::int32_t depth;
        std::uint64_t id;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(f.parcels.size());
    for (std::size_t i = 0; i < f.parcels.size(); ++i) {
        // `paint_arm` draws this one, so listing it here would paint it twice. With nothing held
        // the comparison is false for every index.
        if (held == i) continue;
        const wg::Vec3 p = wg::parcel_position(f.parcels[i], layout);
        entries.push_back({total_order(p.x + p.y), f.parcels[i].id, i});
    }
    // The id settles equal depths, so overlapping parcels don't swap places from frame to frame
    // when their order in the vector changes.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.depth != b.depth ? a.depth < b.depth : a.id < b.id; });
    // The split lies 0.3 nearer to the viewer than the arm's tip. With the tip at x + y = 1.0, a
    // parcel at 1.2 is painted before the arm and one at 1.4 after it.
    const std::int32_t split = total_order(f.arm_tip.x + f.arm_tip.y + 0.3f);
    ParcelOrder out;
    std::size_t k = 0;
    for (; k < entries.size() && entries[k].depth <= split; ++k) out.before.push_back(entries[k].index);
    for (; k < entries.size(); ++k) out.after.push_back(entries[k].index);
    return out;
}

void paint_factory_floor(Factory& game, const wg::BeltLayout& layout, const IsoView& view, const world::Mind& log,
                         const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window, ui::App& app) {
    ui::PaintContext& paint = window.paint();
    const wg::Factory& f = game.state();
    const bool dark = shell::dark_mode();
    const float s = view.scale;
    // Cached meshes get the view's origin, and with it the shake, only through this translation,
    // so shaking rebuilds nothing.
    const ui::Transform2D moved = ui::Transform2D::translation(view.origin_x, view.origin_y);
    auto cached = [&](FloorPart part, std::uint64_t count, auto&& build) -> const LayoutCache* {
        return layout_mesh(game, part, layout, dark, count, build);
    };
    // Belt body, the slats of this phase, the dock.
    if (const LayoutCache* c = cached(FloorPart::Belt, 0, [&](auto& out) { add(out, belt_body(layout, dark)); }))
        paint.mesh(c->meshes.front(), moved);
    // All eight phases are built together, so running the belt only picks another mesh each frame.
    // The bound check below covers a list that came out shorter than eight.
    if (const LayoutCache* c = cached(FloorPart::Slats, 0, [&](auto& out) {
            for (std::uint32_t k = 0; k < 8; ++k)
                if (auto mesh = belt_treads(layout, k)) out.push_back(*mesh);
        })) {
        const std::uint32_t k = slat_phase(f.belt_phase, f.reduced_motion);
        if (k < c->meshes.size()) paint.mesh(c->meshes[k], moved);
    }
    if (const LayoutCache* c = cached(FloorPart::Dock, 0, [&](auto& out) { add(out, dock_mesh(layout, dark)); }))
        paint.mesh(c->meshes.front(), moved);
    // The lamp is lit while a parcel waits on the dock.
    const wg::BeltPoint end = wg::belt_point(layout, layout.total_length);
    const bool docked = std::any_of(f.parcels.begin(), f.parcels.end(), [](const wg::Parcel& p) { return p.state == wg::ParcelState::Arrived; });
    {
        game_view::GameMesh lamp;
        // Built each frame because its brightness follows the parcels, which are not part of the
        // dock's cache key.
        fill_ellipse(lamp, screen(view, end.x - 0.42f, end.y + 0.42f, wg::kBeltTop), 0.12f * s, 0.06f * s, tone(kAmber, dark, docked ? 1 : 0.25f));
        paint_mesh(paint, std::move(lamp));
    }
    // The inbox: one sheet per waiting event, at most eight, and the rest as a count.
    const std::uint64_t sheets = std::min<std::uint64_t>(frame.backlog, 8);
    // The capped count is the cache key, so a backlog moving from 9 to 20 reuses the same
    // eight-sheet mesh and only the label changes, here to "+12".
    if (const LayoutCache* c = cached(FloorPart::Inbox, sheets, [&](auto& out) { add(out, inbox_mesh(s, sheets, dark)); }))
        paint.mesh(c->meshes.front(), moved);
    if (frame.backlog > 8) {
        const float fs = 0.75f * shell::current_appearance().ui_font.size;
        game_view::paint_label(window, app, fmt::format("+{}", frame.backlog - 8), view.origin_x - 2.35f * 0.70710677f * s,
                          view.origin_y - 1.0228055f * s, 1, fs, shell::ui_font(), hsla(kMutedInk, dark));
    }
    // Shadows, one mesh, fainter the higher their parcel is lifted.
    {
        game_view::GameMesh m;
        const MeshColor base = tone(kShadow, dark);
        for (const wg::Parcel& p : f.parcels) {
            const wg::Vec3 pos = wg::parcel_position(p, layout);
            const wg::ParcelSize size = wg::parcel_size(p.tier, p.shape);
            // The height of the surface the shadow falls on. Parcels waiting or carried may be off
            // the belt: within 0.475 of the pick point, half the tray's 0.95 side, it is the pick
            // height; over the belt's strip it stays the belt's top; elsewhere it is the floor at
            // 0.
            float g = wg::kBeltTop;
            if (p.state == wg::ParcelState::Waiting || p.state == wg::ParcelState::Carried) {
                if (std::abs(pos.x - wg::kPickX) <= 0.475f && std::abs(pos.y - wg::kPickY) <= 0.475f)
                    g = f.pick_z;
                else if (!(pos.x >= -1.1f && std::abs(pos.y) <= 0.5f))
                    g = 0;
            }
            // Height above that surface, never negative. Resting gives full strength; a lift of 1
            // gives 1 / 2.5 = 0.4 and widens the soft border by 0.25.
            const float u = std::max(pos.z - g, 0.0f);
            const float k = 1 / (1 + 1.5f * u);
            const MeshColor inner{base[0] * k, base[1] * k, base[2] * k, base[3] * k}, outer = transparent(base);
            const float cx = pos.x + 0.0625f * size.h, cy = pos.y - 0.1375f * size.h;
            const float ix = size.w / 2, iy = size.d / 2, grow = 0.1f * size.h + 0.12f + 0.25f * u;
            const float ox = ix + grow, oy = iy + grow;
            auto q = [&](float x, float y) { return screen(view, cx + x, cy + y, g); };
            const ui::Point i0 = q(-ix, -iy), i1 = q(ix, -iy), i2 = q(ix, iy), i3 = q(-ix, iy);
            const ui::Point o0 = q(-ox, -oy), o1 = q(ox, -oy), o2 = q(ox, oy), o3 = q(-ox, oy);
            game_view::mesh_quad(m, {i0, i1, i2, i3}, {inner, inner, inner, inner});
            // The soft edge: four quads around the core, each going from the core's colour to
            // clear at the outer corners, so the shadow needs no blur.
            game_view::mesh_quad(m, {o0, o1, i1, i0}, {outer, outer, inner, inner});
            game_view::mesh_quad(m, {o1, o2, i2, i1}, {outer, outer, inner, inner});
            game_view::mesh_quad(m, {o2, o3, i3, i2}, {outer, outer, inner, inner});
            game_view::mesh_quad(m, {o3, o0, i0, i3}, {outer, outer, inner, inner});
        }
        paint_mesh(paint, std::move(m));
    }
    // Parcels behind the arm, the arm with what it holds, the parcels in front.
    std::uint32_t labels = 0;
    // `parcel_order` and the call for the arm both ask `held_parcel` about the same state. They
    // must agree, or the held parcel would be painted twice or not at all.
    const ParcelOrder order = parcel_order(f, layout);
    for (std::size_t i : order.before) paint_parcel(game, i, layout, view, labels, window, app);
    paint_arm(game, held_parcel(f), layout, view, dark, labels, window, app);
    for (std::size_t i : order.after) paint_parcel(game, i, layout, view, labels, window, app);
    // The ready glow on the top of every docked parcel.
    {
        game_view::GameMesh m;
        for (const wg::Parcel& p : f.parcels) {
            if (p.state != wg::ParcelState::Arrived) continue;
            // Rises to 0.5 within 0.14 of the parcel's arrival and stays there; after 0.07 it is
            // 0.25.
            const float a = std::clamp((f.clock - p.arrived_at()) / 0.14f, 0.0f, 1.0f) * 0.5f;
            const MeshColor c = tone(kAmber, dark, a);
            const wg::Vec3 pos = wg::parcel_position(p, layout);
            const wg::ParcelSize size = wg::parcel_size(p.tier, p.shape);
            const Squash sq = parcel_squash(f, p);
            const ui::Point b = screen(view, pos.x, pos.y, pos.z);
            // Takes a corner of the parcel's top and scales it about the parcel's foot point on
            // screen by the squash, so the glow follows a top that is being squeezed. With `sy` at
            // 0.9, a corner 40 px above the foot lands 36 px above it.
            auto q = [&](float x, float y) {
                const ui::Point t = screen(view, pos.x + x, pos.y + y, pos.z + size.h);
                return ui::Point{b.x + (t.x - b.x) * sq.sx, b.y + (t.y - b.y) * sq.sy};
            };
            const float hx = size.w / 2, hy = size.d / 2;
            game_view::mesh_quad(m, {q(-hx, -hy), q(hx, -hy), q(hx, hy), q(-hx, hy)}, {c, c, c, c});
        }
        paint_mesh(paint, std::move(m));
    }
    paint_bursts(f, view, dark, effects, paint, app);
    // The words go last.
    paint_factory_caption(f, layout, view, log.calls, window, app);
}

}  // namespace games
