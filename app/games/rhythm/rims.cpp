// The fixed hardware around the turntable: the rim scale with its stem and pointer, the lane rim
// where the notes arrive, its flash as a call starts and the glow on the call's lane.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/rhythm/stage.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {
namespace {

// Turns the view's radii and sweep into arc, tick and pointer geometry, and paints one glow
// straight to the window. Screen y grows downward, so -π/2 points up and -π to 0 is the upper half
// circle. The rail is built about the origin, while the rim, flash and glow add the view's centre
// and share a lane span `sweep` wide, centred on -π/2. `pair` bakes the current theme into the
// vertices, so a mesh suits only the theme it was built in.
constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

// Spaces ticks about 6 px apart along the half circle of length πD: D = 200 gives 105. Small or
// NaN radii still get 30, as `count_of` turns NaN into 0.
std::uint64_t rail_tick_count(float D) {
    return std::max<std::uint64_t>(count_of(std::round(std::numbers::pi * static_cast<double>(D) / 6), kMaxTicks), 30);
}

void build_rail(game_view::GameMesh& m, const RhythmView& v) {
    const float D = v.radius, Ri = v.inner_radius;
    const auto ink = pair(kInkL, kInkD, 0.9f), rule = pair(kRuleL, kRuleD, 1), groove = pair(kGrooveL, kGrooveD, 1);
    game_view::mesh_arc(m, 0, 0, D - 1, D + 1, -kPi, 0, ink, ink);
    game_view::mesh_arc(m, 0, 0, Ri - 0.375f, Ri + 0.375f, -kPi, 0, rule, rule);
    game_view::mesh_arc(m, 0, 0, Ri + 2.625f, Ri + 3.375f, -kPi, 0, groove, groove);
    const std::uint64_t q = rail_tick_count(D);
    for (std::uint64_t i = 0; i < q; ++i) {
        // Runs from -π up to, but not including, 0, so the right end gets no tick.
        const float a = kPi * static_cast<float>(i) / static_cast<float>(q) - kPi;
        if (i % 10 == 0) radial(m, a, D + 3, D + 12, 0.75f, rule);
        else radial(m, a, D + 3, D + 8, 0.75f, pair(kRuleL, kRuleD, 0.6f));
    }
    radial(m, -kPi / 2, Ri - 10, D, 1.2f, pair(kAmber, kAmber, 0.95f));
    const auto gold = pair(kGoldL, kGoldD, 1);
    // Pixels over radius give an angle, here about 6 px of arc; the floor of 1 avoids dividing by
    // zero.
    const float side = 6 / std::max(D, 1.0f);
    const ui::Point apex = polar({0, 0}, D + 16, -kPi / 2);
    // The repeated apex folds the quad into a triangle pointing outward.
    game_view::mesh_quad(m, {apex, polar({0, 0}, D + 3, -kPi / 2 + side), polar({0, 0}, D + 3, -kPi / 2 - side), apex}, {gold, gold, gold, gold});
    const float guide = 16 / std::max(D, 1.0f);
    const auto amber = pair(kAmber, kAmber, 0.8f);
    radial(m, -kPi / 2 - guide, D - 24, D + 10, 0.75f, amber);
    radial(m, -kPi / 2 + guide, D - 24, D + 10, 0.75f, amber);
}

void build_rim(game_view::GameMesh& m, const RhythmView& v) {
    const float ro = v.lane_radius;
    const float cx = v.center.x, cy = v.center.y;
    // Angle at which the lane circle meets the stage's bottom edge. With the edge 100 below the
    // centre and a radius of 200 it is π/6, so the groove runs from -7π/6 to π/6.
    const float alpha = std::asin(std::clamp((v.bottom - cy) / std::max(ro, 1.0f), -1.0f, 1.0f));
    const auto groove = pair(kGrooveL, kGrooveD, 1);
    if (alpha > -kPi / 2) game_view::mesh_arc(m, cx, cy, ro - 0.375f, ro + 0.375f, -kPi - alpha, alpha, groove, groove);
    const float a0 = -kPi / 2 - v.sweep / 2;
    const float from = a0 - 8 / ro, to = a0 + v.sweep + 8 / ro;
    game_view::mesh_arc(m, cx, cy, ro - 12, ro, from, to, kClear, pair(kAmber, kAmber, 0.16f));
    const auto ink = pair(kInkL, kInkD, 0.9f);
    game_view::mesh_arc(m, cx, cy, ro - 1, ro + 1, from, to, ink, ink);
    const int n = segments(v.lanes);
    const auto tick = pair(kInkL, kInkD, 0.7f);
    for (int i = 0; i <= n; ++i) {
        // A fractional lane count ends on a clamped tick: 4.3 lanes give n = 5, and 5 / 4.3
        // becomes 1, the span's right end.
        const float a = a0 + v.sweep * std::clamp(static_cast<float>(i) / v.lanes, 0.0f, 1.0f);
        mesh_line(m, polar(v.center, ro - 5, a), polar(v.center, ro + 5, a), 1, tick, tick);
    }
}

void build_flash(game_view::GameMesh& m, const RhythmView& v) {
    const float ro = v.lane_radius;
    const float a0 = -kPi / 2 - v.sweep / 2;
    const float from = a0 - 8 / ro, to = a0 + v.sweep + 8 / ro;
    const float cx = v.center.x, cy = v.center.y;
    // These two bands fade inward and outward from the rim. The call's fade is no input here, so
    // the alphas are those of full strength.
    game_view::mesh_arc(m, cx, cy, ro - 18, ro, from, to, kClear, pair(kAmber, kAmber, 0.6f));
    game_view::mesh_arc(m, cx, cy, ro, ro + 9, from, to, pair(kAmber, kAmber, 0.45f), kClear);
    const auto gold = pair(kGoldL, kGoldD, 1);
    game_view::mesh_arc(m, cx, cy, ro - 1.5f, ro + 1.5f, from, to, gold, gold);
}

void paint_lane_glow(const RhythmView& v, const StageEvent& e, float fade, ui::Window& window) {
    const float a0 = -kPi / 2 - v.sweep / 2;
    // The half step aims at the lane's middle: slot 2 of 5 gives 0.5, straight up. Slots past the
    // last lane stay at the right end.
    const float t = std::clamp((static_cast<float>(e.slot) + 0.5f) / v.lanes, 0.0f, 1.0f);
    const ui::Point p = polar(v.center, v.lane_radius, a0 + v.sweep * t);
    window.paint().shadow(ui::Bounds{{p.x - 10, p.y - 10}, {20, 20}}, ui::Corners::all(10),
                          ui::BoxShadow{pair_hsla(kAmber, kAmber, 0.6f * fade), {0, 0}, 36, 0});
}

}  // namespace games::rhythm
