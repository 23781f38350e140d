// The turntable under the highway: a disc of one segment per tool slot that turns the latest
// tool's segment up, with its rim ticks, grooves and spokes, and the highlight of that segment.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/rhythm/stage.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {
namespace {

// Builds two meshes about the origin, the disc and the highlight of one segment, and paints a glow
// just above the disc's top. Both meshes divide the circle by the same count, held to at least
// one, and centre a segment on angle 0, so the highlight lands on a segment once the two are
// turned apart by a whole number of steps. Counts made from float sizes pass through one
// saturating conversion, which bounds the ticks and spokes.
constexpr float kPi = std::numbers::pi_v<float>;

// How far out the disc shows above the stage's bottom edge: nothing inside is drawn.
float visible_from(const RhythmView& v) { return std::max(v.center.y - v.bottom - 6, 0.0f); }

}  // namespace

std::uint64_t count_of(double v, std::uint64_t cap) {
    // Written as a negation so that NaN ends here too; the cast below would be undefined for it,
    // and the cap covers values too large.
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(cap) ? cap : static_cast<std::uint64_t>(v);
}

// About one tick per 4 units of rim, in steps of 20 so that the long ticks of build_disc come
// round evenly: D = 1000 gives 79 steps, 1580 ticks before the cap.
std::uint64_t disc_tick_count(float D) {
    // A wide, short stage makes a huge circle: its ticks are capped.
    double steps = std::round(2 * std::numbers::pi * static_cast<double>(D) * 0.25 / 20);
    if (!(steps >= 9)) steps = 9;  // NaN too
    return count_of(20 * steps, kMaxTicks);
}

void paint_hub_glow(const RhythmView& v, ui::Window& window) {
    const float pulse = v.frame ? v.frame->pulse : 0;
    const ui::Point p{v.center.x, v.center.y - (v.radius + 8)};
    window.paint().shadow(ui::Bounds{{p.x - 30, p.y - 30}, {60, 60}}, ui::Corners::all(30),
                          ui::BoxShadow{pair_hsla(kAmber, kAmber, 0.05f + 0.28f * pulse), {0, 0}, 90, 0});
}

void build_disc(game_view::GameMesh& m, const RhythmView& v) {
    const float D = v.radius, Ri = v.inner_radius;
    const std::uint64_t n = std::max<std::uint64_t>(v.ticks, 1);
    const float s = 2 * kPi / static_cast<float>(n);
    for (std::uint64_t j = 0; j < n; ++j) {
        const float at = static_cast<float>(j) * s;
        const float alpha = j % 2 == 0 ? 0.6f : 0.28f;
        game_view::mesh_arc(m, 0, 0, Ri, D - 24, at - s / 2, at + s / 2, pair(kLaneAL, kLaneAD, alpha), pair(kLaneBL, kLaneBD, 0.6f * alpha));
        radial(m, at - s / 2, Ri, D - 24, 0.75f, pair(kRuleL, kRuleD, 0.9f));
        radial(m, at - s / 2, Ri, Ri + 10, 1.6f, pair(kDimL, kDimD, 0.7f));
    }
    game_view::mesh_arc(m, 0, 0, D - 24, D, 0, 2 * kPi, pair(kLaneBL, kLaneBD, 0.5f), pair(kLaneBL, kLaneBD, 0.2f));
    const auto rule = pair(kRuleL, kRuleD, 1);
    game_view::mesh_arc(m, 0, 0, D - 24.375f, D - 23.625f, 0, 2 * kPi, rule, rule);
    const std::uint64_t q = disc_tick_count(D);
    for (std::uint64_t i = 0; i < q; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(q);
        if (i % 20 == 0) radial(m, a, D - 2 - 14, D - 2, 1.1f, pair(kInkL, kInkD, 0.85f));
        else if (i % 5 == 0) radial(m, a, D - 2 - 8, D - 2, 0.75f, pair(kDimL, kDimD, 0.8f));
        else radial(m, a, D - 2 - 4, D - 2, 0.6f, pair(kDimL, kDimD, 0.4f));
    }
    const float rmin = visible_from(v);
    int g = 0;
    // Grooves step inward and stop at the first radius that the stage's bottom edge hides.
    for (float r = Ri - 16; r > rmin; r -= 18, ++g) {
        const auto c = pair(kGrooveL, kGrooveD, g % 3 == 0 ? 0.9f : 0.45f);
        game_view::mesh_arc(m, 0, 0, r - 0.3f, r + 0.3f, 0, 2 * kPi, c, c);
    }
    // Six spokes per segment, at least 60: 12 segments make 72, and every sixth, the stronger one,
    // falls on a segment's centre.
    const std::uint64_t k = std::max<std::uint64_t>(count_of(6.0 * static_cast<double>(n), kMaxTicks), 60);
    for (std::uint64_t j = 0; j < k; ++j)
        radial(m, 2 * kPi * static_cast<float>(j) / static_cast<float>(k), rmin, Ri - 4, 0.6f, pair(kGrooveL, kGrooveD, j % 6 == 0 ? 0.9f : 0.4f));
}

void build_slot(game_view::GameMesh& m, const RhythmView& v) {
    const float D = v.radius, Ri = v.inner_radius;
    // Half of build_disc's step, so the two edges fall on that segment's own border lines.
    const float h = kPi / static_cast<float>(std::max<std::uint64_t>(v.ticks, 1));
    game_view::mesh_arc(m, 0, 0, Ri, D - 24, -h, h, pair(kSlotL, kSlotD, 0.95f), pair(kAmber, kAmber, 0.16f));
    const auto edge = pair(kAmber, kAmber, 0.9f);
    radial(m, -h, Ri, D - 24, 1.2f, edge);
    radial(m, h, Ri, D - 24, 1.2f, edge);
    game_view::mesh_arc(m, 0, 0, Ri - 0.375f, Ri + 0.375f, -h, h, edge, edge);
    const auto rim = pair(kAmber, kAmber, 0.95f);
    game_view::mesh_arc(m, 0, 0, D - 26, D - 24, -h, h, rim, rim);
}

}  // namespace games::rhythm
