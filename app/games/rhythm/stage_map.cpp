// The back layers above the horizon: the equaliser following the two token meters, a marker per
// file the agent touched, and a ping on the current call's path.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/rhythm/stage.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {

// Forty-eight bars centred on the circle's x: odd ones follow think_meter, even ones out_meter,
// and the frame's pulse lifts both. The envelope is tallest in the middle, where u is near 0, and
// falls to about a third at the ends.
std::vector<EqualiserBar> equaliser_bars(const RhythmView& v) {
    std::vector<EqualiserBar> out;
    const float pulse = v.frame ? v.frame->pulse : 0;
    // Written as a negated comparison so that a NaN meter also counts as at rest and yields no
    // bars.
    if (!(v.think_meter + v.out_meter + 0.2f * pulse >= 0.01f)) return out;
    // The outer max wins on a narrow stage: width 500 and span 460 give 120 against 276, so the
    // row is 276 px wide.
    const float wb = std::max(std::min(v.width - 380, 1.4f * v.span), 0.6f * v.span);
    const float x0 = v.center.x - wb / 2;
    const float p = wb / 48;
    const float hmax = std::max(v.band_y - v.top - 14, 0.0f);
    for (std::uint32_t i = 0; i < 48; ++i) {
        const float u = 2 * (static_cast<float>(i) + 0.5f) / 48 - 1;
        const float k = std::min((i % 2 ? v.think_meter : v.out_meter) + 0.2f * pulse, 1.0f);
        // The hash gives each index a fixed speed from 1 to just under 2.3, so neighbours drift
        // apart while a bar keeps its own pace from frame to frame.
        const std::uint32_t h = i * 2654435761u;  // wraps mod 2^32
        const float speed = 1 + 1.3f * static_cast<float>(h % 1000) / 1000;
        const float s = std::sin(1.9f * static_cast<float>(i) + speed * v.clock * 2 * std::numbers::pi_v<float>);
        const float height = (1 - 0.7f * u * u) * hmax * k * (0.3f + 0.7f * (0.5f * s + 0.5f));
        if (!(height >= 0.5f)) continue;
        out.push_back({ui::Bounds{{x0 + static_cast<float>(i) * p + 1, v.band_y - 4 - height}, {p - 2, height}}, k,
                       shell::theme_color_into(i % 2 ? 35 : 13, 0.3f * k + 0.12f)});
    }
    return out;
}

void paint_equaliser(const RhythmView& v, ui::Window& window) {
    for (const EqualiserBar& bar : equaliser_bars(v)) window.paint().quad(bar.bounds, bar.colour);
}

ui::Point node_point(const RhythmView& v, const world::Place& place) {
    // Places with y from -1 to 1 land between top + 18 and apex_y - 42; on a stage too low for
    // that, the max collapses them onto top + 18.
    return {v.center.x + place.x * v.width * 0.46f, v.top + 18 + (place.y + 1) * 0.5f * std::max(v.apex_y - v.top - 60, 0.0f)};
}

void build_map(game_view::GameMesh& m, const RhythmView& v, const world::Mind& log) {
    const auto written = pair(kAmber, kAmber, 0.55f), read = pair(kDimL, kDimD, 0.35f);
    for (const world::Place& place : log.places) {
        if (place.is_folder) continue;
        const ui::Point c = node_point(v, place);
        const bool w = place.writes > 0;
        const float r = w ? 2.2f : 1.6f;
        const auto col = w ? written : read;
        game_view::mesh_quad(m, {ui::Point{c.x, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}}, {col, col, col, col});
    }
}

std::optional<ui::Point> ping_point(const RhythmView& v, const world::Mind& log, const StageEvent& e) {
    // Folders have no marker but still ping.
    const auto it = log.place_index.find(std::string(e.target));
    // An index past the end of places gives no point instead of an out-of-bounds read.
    if (it == log.place_index.end() || it->second >= log.places.size()) return std::nullopt;
    return node_point(v, log.places[it->second]);
}

void paint_ping(const RhythmView& v, const world::Mind& log, const StageEvent& e, float fade, ui::Window& window) {
    const auto at = ping_point(v, log, e);
    if (!at) return;
    const ui::Point c = *at;
    ui::PaintContext& paint = window.paint();
    paint.shadow(ui::Bounds{{c.x - 4, c.y - 4}, {8, 8}}, ui::Corners::all(4), ui::BoxShadow{pair_hsla(kAmber, kAmber, 0.8f * fade), {0, 0}, 16, 0});
    // As fade drops from 1 to 0 the ring widens from 4 to 18 px while its outline vanishes.
    const float r = 4 + 14 * (1 - fade);
    paint.quad(ui::Bounds{{c.x - r, c.y - r}, {2 * r, 2 * r}}, ui::Hsla{}, ui::Corners::all(r), ui::Edges::all(1), pair_hsla(kAmber, kAmber, fade));
}

}  // namespace games::rhythm
