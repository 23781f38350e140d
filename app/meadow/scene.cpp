/*
 * Lays the meadow out in sprite pixels, 16 to a cell, and converts to window pixels as the last
 * step. place_camera fixes the zoom and the visible cells, flight_of derives a curve from a bee's
 * name and list index, and flight_at gives the point that trail, bee and badge share.
 * paint_meadow_scene records its bounds, makes the ground cover the visible cells, then paints
 * from back to front: ground, hive, hovering bee, flights. The flight functions keep no state, so
 * equal input lands on equal pixels.
 */
#include "app/meadow/scene.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "world/hash.hpp"

namespace meadow {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr std::uint32_t kTrail = 0xFCFCFC;

std::int32_t ceil_i32(float v) { return world::saturate<std::int32_t>(std::ceil(v)); }

}  // namespace

Camera place_camera(float width, float height, float cover, float scale) {
    if (!std::isfinite(cover)) cover = 0;
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    Camera c;
    const float open = (1.0f - cover) * width;
    // The zoom is floored in device pixels and then divided back to logical ones. At 1280 x 720
    // with no cover, scale 1 gives min(2, 1.875), so g = 1; scale 2 gives 3.75, floored to 3, so g
    // = 1.5. The lower bound of 1 keeps g above zero for a tiny or fully covered canvas, and g is
    // a divisor below.
    c.g = std::max(std::floor(std::min(open / 640.0f, height / 384.0f) * scale), 1.0f) / scale;
    c.left = std::floor(112.0f - (open / c.g) * 0.5f);
    c.top = std::floor(12.8f - (height / c.g) * 0.5f);
    // Edges round outward so that partly shown cells count. At 1280 x 720 and g = 1, left is -528
    // and top is -348, giving cells -33..47 by -22..24.
    c.visible = {world::floor_i32(c.left / 16.0f), world::floor_i32(c.top / 16.0f), ceil_i32((width / c.g + c.left) / 16.0f),
                 ceil_i32((height / c.g + c.top) / 16.0f)};
    return c;
}

Flight flight_of(std::string_view name, std::uint64_t index) {
    Flight f;
    f.hash = world::fnv1a32(name);
    f.angle = static_cast<float>(f.hash % 3600u) / 3600.0f * kTwoPi;
    // The reach runs from 0.4 to 1.984 cells.
    f.reach = static_cast<float>((f.hash >> 12) % 100u) / 100.0f * 1.6f + 0.4f;
    f.end = {13.5f + std::cos(f.angle) * f.reach, 0.5f + 0.8f * f.reach * std::sin(f.angle)};
    // flight_at divides this by 100, so the phase spans 0 to 6.27 radians, just under a full turn.
    f.phase = static_cast<float>(f.hash % 628u);
    // The flights fan out: 0, -1.6, +1.6, -3.2, +3.2, ...
    f.side = std::ceil(static_cast<float>(index) * 0.5f) * 1.6f;
    if (index & 1u) f.side = -f.side;
    // The control point is the midpoint between the start (1.7, 0.4) and the end, moved vertically
    // by the fan offset.
    f.control = {(f.end.x + 1.7f) * 0.5f, (f.end.y + 0.4f) * 0.5f + f.side};
    return f;
}

ui::Point flight_at(const Flight& f, float p) {
    const float r = 1.0f - p;
    const float x = r * r * 1.7f + 2.0f * r * p * f.control.x + p * p * f.end.x;
    // The wobble is scaled by r, so it dies out towards p = 1 and the flight ends exactly on
    // f.end.
    const float y = r * r * 0.4f + 2.0f * r * p * f.control.y + p * p * f.end.y + std::sin(f.phase / 100.0f + 17.0f * p) * 0.25f * r;
    return {x, y};
}

std::vector<ui::Point> trail_dots(const Flight& f, float progress) {
    std::vector<ui::Point> out;
    // Dots stop 0.04 short of the bee: progress 0.15 gives dots at 0.03, 0.06 and 0.09, and 0.05
    // gives none.
    for (float p = 0.03f; p < progress - 0.04f; p += 0.03f) {
        const ui::Point at = flight_at(f, p);
        out.push_back({std::round(at.x * 16.0f) - 1.0f, std::round(at.y * 16.0f) - 1.0f});
    }
    return out;
}

ui::Point bee_top_left(const Flight& f, float progress, BeeState state, std::uint64_t tick) {
    // The hash puts bees with different names on different parities, so they need not bob
    // together.
    const float lift = state == BeeState::Flying && ((std::uint64_t{f.hash} + tick) & 1u) == 0 ? 1.0f / 16.0f : 0.0f;
    const ui::Point at = flight_at(f, progress);
    // The flight point becomes the middle of the bottom edge of the 16 x 15 sprite.
    return {std::round(at.x * 16.0f) - 8.0f, std::round((at.y + 0.4f - lift) * 16.0f) - 15.0f};
}

ui::Point badge_top_left(const Flight& f, float progress) {
    const ui::Point at = flight_at(f, progress);
    return {std::round((at.x + 0.6f) * 16.0f) - 4.0f, std::round((at.y - 0.2f) * 16.0f) - 9.0f};
}

int hover_offset(const base::Clock& clock) {
    // A time before 1970 reaches the unsigned clock wrapped past 2^63; it counts as the epoch.
    const std::uint64_t now = clock.now_ms();
    const auto m = now > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0.0f : static_cast<float>(now % 1200u);
    // Sine values 1, 0 and -1 give 0, -0.96 and -1.92 sprite pixels, rounded to 0, -1 and -2.
    return static_cast<int>(std::round((std::sin(kTwoPi * m / 1200.0f) * 0.06f - 0.06f) * 16.0f));
}

void paint_meadow_scene(const SceneInput& in, ui::Bounds bounds, ui::Window& window) {
    const float ox = bounds.origin.x, oy = bounds.origin.y, width = bounds.size.width, height = bounds.size.height;
    if (in.bounds) *in.bounds = {true, ox, oy, width, height};
    const Camera cam = place_camera(width, height, in.card_cover, window.scale_factor());
    const float g = cam.g;
    // This must come before the mesh is read below, since it may replace both the mesh and its
    // rectangle.
    if (in.ground && in.world) ensure_ground(*in.ground, *in.world, cam.visible);
    auto to_window = [&](ui::Point sprite) { return ui::Point{(sprite.x - cam.left) * g + ox, (sprite.y - cam.top) * g + oy}; };

    ui::PaintContext& paint = window.paint();
    paint.with_mask(ui::ContentMask{bounds, {}}, [&] {
        if (in.ground && in.ground->mesh) {
            // Mesh positions count from the top-left cell of the ground's rectangle, so that cell
            // supplies the translation.
            const ui::Point at = to_window({16.0f * static_cast<float>(in.ground->rect.x0), 16.0f * static_cast<float>(in.ground->rect.y0)});
            paint.mesh(in.ground->mesh, ui::Transform2D{g, 0, 0, g, at.x, at.y}, 1.0f);
        }
        widgets::paint_pixel_row(sprites::hive().runs, to_window({0, 0}), g, widgets::SpriteLook::natural(), window);
        const int b = hover_offset(in.clock ? *in.clock : base::system_clock());
        widgets::paint_pixel_row(sprites::hover().runs, to_window({0, static_cast<float>(b - 16)}), g, widgets::SpriteLook::natural(),
                                 window);
        for (const MeadowBee& bee : in.bees) {
            const Flight f = flight_of(bee.name, bee.index);
            if (bee.state != BeeState::Returned)
                for (ui::Point dot : trail_dots(f, bee.progress)) paint.quad(ui::Bounds{to_window(dot), {2 * g, 2 * g}}, ui::rgb(kTrail));
            const widgets::SpriteLook look = bee.state == BeeState::Lost ? widgets::SpriteLook::greyed() : widgets::SpriteLook::natural();
            widgets::paint_pixel_row(sprites::bee().runs, to_window(bee_top_left(f, bee.progress, bee.state, in.tick)), g, look, window);
            if (bee.state == BeeState::Lost)
                widgets::paint_pixel_row(sprites::lost_badge().runs, to_window(badge_top_left(f, bee.progress)), g,
                                         widgets::SpriteLook::natural(), window);
        }
    });
}

}  // namespace meadow
