/*
 * Builds a slotted wheel as three cached meshes (turning ring, highlight for one slot, fixed
 * bezel) and paints them with text labels on top. The mesh builders work around the origin at
 * angle zero, and rotation and position are applied as a transform at paint time, so turning the
 * wheel rebuilds nothing. Before each mesh is painted, its cache entry is compared with the wanted
 * theme, rounded geometry and slot count, and rebuilt only on a difference. Labels are laid out
 * afresh on every call from the same angle, so they follow the ring while their text stays
 * upright.
 */
#include "app/games/loom/wheel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/games/common/fonts.hpp"
#include "app/games/loom/cloth.hpp"
#include "app/games/loom/frame.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"
#include "world/hash.hpp"

namespace loom {

namespace {

constexpr float kTurn = 2 * std::numbers::pi_v<float>;
// The bezel covers a quarter turn widened by 0.3 rad at each end: pi/2 + 0.6 = 2.1708, running
// from -0.3 to about 1.8708.
constexpr float kBezelFrom = -0.3f, kBezelSpan = 2.1707964f;

using P = ui::Point;

P polar(float r, float a) { return {r * std::cos(a), r * std::sin(a)}; }

void stroke(game_view::GameMesh& m, P p0, P p1, float width, game_view::MeshColor c) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    // The floor on the length avoids dividing by zero: coincident end points give a zero normal
    // and a collapsed quad, not NaN corners.
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    // Half the width, at right angles to the line. From (0,0) to (10,0) with width 2, the corners
    // lie 1 above and 1 below.
    const P n{-dy / len * width / 2, dx / len * width / 2};
    game_view::mesh_quad(m, {P{p0.x + n.x, p0.y + n.y}, {p1.x + n.x, p1.y + n.y}, {p1.x - n.x, p1.y - n.y}, {p0.x - n.x, p0.y - n.y}}, {c, c, c, c});
}

void radial(game_view::GameMesh& m, float a, float r0, float r1, float width, game_view::MeshColor c) { stroke(m, polar(r0, a), polar(r1, a), width, c); }

void arc(game_view::GameMesh& m, float r0, float r1, float a0, float a1, game_view::MeshColor inner, game_view::MeshColor outer) {
    game_view::mesh_arc(m, 0, 0, r0, r1, a0, a1, inner, outer);
}

// Rounds, then clamps negatives to 0 before the unsigned cast, which would otherwise turn -1 into
// a huge count. The minimum applies last: 4.6 with at_least 9 gives 9.
std::uint64_t count_of(float v, std::uint64_t at_least) {
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(world::saturate<std::int64_t>(std::round(v)), 0)), at_least);
}

// Filled from the layout in the order outer radius, inner radius, corner distance, mid angle. Both
// places that build it use positional initialisers, so reordering the fields would silently swap
// values.
struct Geometry {
    float R, ri, d, mid;
};

// Slot i is centred on i * step, so slot 0 straddles angle zero. The playhead and the labels rely
// on the same convention.
game_view::GameMesh build_ring(const Geometry& g, std::uint64_t slots) {
    game_view::GameMesh m;
    const float step = kTurn / static_cast<float>(slots), half = step / 2;
    for (std::uint64_t i = 0; i < slots; ++i) {
        const float a = static_cast<float>(i) * step;
        const float alpha = i % 2 == 0 ? 0.6f : 0.28f;
        arc(m, g.ri + 6, g.R - 20, a - half, a + half, token_colour(2, alpha), token_colour(12, 0.6f * alpha));
        const int band = accent_token(i);
        // Dividing by the radius turns a length into an angle: 3 units trimmed from each end leave
        // a gap of about 6 between neighbouring bands at any wheel size.
        arc(m, g.ri, g.ri + 5, a - half + 3 / g.ri, a + half - 3 / g.ri, token_colour(band, 0.9f), token_colour(band, 0.6f));
        radial(m, a - half, g.ri, g.R - 20, 0.75f, token_colour(21, 0.9f));
        radial(m, a - half, g.R - 30, g.R - 20, 1.6f, token_colour(13, 0.7f));
    }
    arc(m, g.R - 20, g.R, 0, kTurn, token_colour(12, 0.5f), token_colour(12, 0.2f));
    arc(m, g.R - 20.375f, g.R - 19.625f, 0, kTurn, token_colour(21, 1), token_colour(21, 1));
    // The count is a multiple of 20, so the long, medium and short tick pattern closes without a
    // seam where the circle meets itself.
    const std::uint64_t ticks = rim_ticks(g.R);
    for (std::uint64_t j = 0; j < ticks; ++j) {
        const float a = static_cast<float>(j) * kTurn / static_cast<float>(ticks);
        if (j % 20 == 0) radial(m, a, g.R - 14, g.R - 2, 1.1f, token_colour(4, 0.85f));
        else if (j % 5 == 0) radial(m, a, g.R - 9, g.R - 2, 0.75f, token_colour(13, 0.8f));
        else radial(m, a, g.R - 5.5f, g.R - 2, 0.6f, token_colour(13, 0.4f));
    }
    const float floor = std::max(g.d - 6, 0.0f);
    std::uint64_t n = 0;
    // Circles step inwards by 18 until they reach the floor, every third one stronger. With an
    // inner radius of 100 and a corner distance of 40, the floor is 34 and circles land at 86, 68
    // and 50.
    for (float r = g.ri - 14; r > floor; r -= 18, ++n) {
        const game_view::MeshColor c = token_colour(18, n % 3 == 0 ? 0.9f : 0.45f);
        arc(m, r - 0.3f, r + 0.3f, 0, kTurn, c, c);
    }
    // From 13 slots up there are six spokes per slot, so each strong one (k % 6 == 0) points at a
    // slot centre. At 12 or fewer, 72 spokes put a strong one every 30 degrees.
    const std::uint64_t spokes = spoke_count(slots);
    for (std::uint64_t k = 0; k < spokes; ++k)
        radial(m, static_cast<float>(k) * kTurn / static_cast<float>(spokes), floor, g.ri - 4, 0.6f, token_colour(18, k % 6 == 0 ? 0.9f : 0.4f));
    return m;
}

// Drawn as if slot 0 were the highlighted one; paint_wheel turns it to the real slot. It spans
// exactly one slot, so it depends on the slot count as the ring does.
game_view::GameMesh build_playhead(const Geometry& g, std::uint64_t slots) {
    game_view::GameMesh m;
    const float half = kTurn / static_cast<float>(slots) / 2;
    arc(m, g.ri + 6, g.R - 20, -half, half, token_colour(36, 0.95f), token_colour(35, 0.16f));
    radial(m, -half, g.ri, g.R - 20, 1.2f, token_colour(35, 0.9f));
    radial(m, half, g.ri, g.R - 20, 1.2f, token_colour(35, 0.9f));
    arc(m, g.R - 22, g.R - 20, -half, half, token_colour(35, 0.95f), token_colour(35, 0.95f));
    return m;
}

game_view::GameMesh build_bezel(const Geometry& g) {
    game_view::GameMesh m;
    const float a0 = kBezelFrom, a1 = kBezelFrom + kBezelSpan;
    arc(m, g.R - 1, g.R + 1, a0, a1, token_colour(4, 0.9f), token_colour(4, 0.9f));
    arc(m, g.ri - 0.375f, g.ri + 0.375f, a0, a1, token_colour(21, 1), token_colour(21, 1));
    arc(m, g.R + 17.625f, g.R + 18.375f, a0, a1, token_colour(21, 1), token_colour(21, 1));
    const std::uint64_t ticks = bezel_ticks(g.R);
    for (std::uint64_t j = 0; j < ticks; ++j) {
        const float a = static_cast<float>(j) * kBezelSpan / static_cast<float>(ticks) + kBezelFrom;
        const bool major = j % 10 == 0;
        radial(m, a, g.R + 4, major ? g.R + 14 : g.R + 9, 0.75f, token_colour(21, major ? 1 : 0.6f));
    }
    radial(m, g.mid, g.ri, g.R + 26, 1.2f, token_colour(35, 0.95f));
    const game_view::MeshColor head = token_colour(37, 1);
    const P tip = polar(g.R + 4, g.mid);
    // The tip is passed twice, which reduces the quad to a triangle pointing inwards at the mid
    // angle.
    game_view::mesh_quad(m, {tip, polar(g.R + 20, g.mid - 7 / g.R), polar(g.R + 20, g.mid + 7 / g.R), tip}, {head, head, head, head});
    for (float s : {-1.0f, 1.0f}) {
        // Each bracket foot turns towards the mid angle, from 18 units out to 10. For s = 1 that
        // makes b smaller than a, hence the min and max when the arc is drawn.
        const float a = g.mid + s * 18 / g.R, b = a - s * 8 / g.R;
        radial(m, a, g.R + 22, g.R + 32, 0.75f, token_colour(35, 0.8f));
        arc(m, g.R + 31.625f, g.R + 32.375f, std::min(a, b), std::max(a, b), token_colour(35, 0.8f), token_colour(35, 0.8f));
    }
    return m;
}

// Theme 0 is light, 1 is dark, and 2 marks an entry without a usable mesh, which is stale whatever
// its keys say.
bool stale(const WheelCache& c, const WheelCache& want, bool dark) {
    return c.theme == 2 || c.theme != (dark ? 1 : 0) || c.radii_key != want.radii_key || c.view_key != want.view_key || c.slots != want.slots;
}

template <class Build>
void refresh(WheelCaches& caches, WheelCache& c, const WheelCache& want, bool dark, Build&& build) {
    if (!stale(c, want, dark)) return;
    ++caches.builds;
    c.radii_key = want.radii_key;
    c.view_key = want.view_key;
    c.slots = want.slots;
    c.mesh = game_view::finish_mesh(build());
    // A failed build records theme 2, so the next paint tries again. The builds counter has gone
    // up by then, so it counts attempts, not successes.
    c.theme = c.mesh ? (dark ? 1 : 0) : 2;
}

// Rotates about the mesh origin and then moves that origin to the centre, which works because the
// meshes are built around (0, 0).
ui::Transform2D turned(float angle, ui::Point centre) {
    ui::Transform2D t = ui::Transform2D::rotation(angle);
    t.tx = centre.x;
    t.ty = centre.y;
    return t;
}

constexpr shell::TextRecord kOpen{"OPEN", "空闲", "空き"};

}  // namespace

// Groups of 20 ticks, at least 9 groups, spaced about 4 units apart: radius 200 gives 15.7, so 16
// groups and 320 ticks.
std::uint64_t rim_ticks(float r) { return count_of(kTurn * r * 0.25f / 20, 9) * 20; }
std::uint64_t bezel_ticks(float r) { return count_of(kBezelSpan * r / 6, 30); }
// The division test comes first so that 6 * slots cannot overflow; a count too large for it falls
// back to 72.
std::uint64_t spoke_count(std::uint64_t slots) { return slots <= UINT64_MAX / 6 && 6 * slots >= 73 ? 6 * slots : 72; }

float loom_label(ui::Window& window, ui::App& app, std::string_view text, float x, float y, float align, float size, ui::Font font,
                 ui::Hsla colour) {
    return game_view::paint_label(window, app, text, x, y, align, size, std::move(font), colour);
}

// Slots are numbered from one in the text, so i = 0 of 12 reads S01/12. Slots beyond the recorded
// tools get the open text, and only a current slot with a tool is bold and shows its call count.
SlotLabel slot_label(std::uint64_t i, std::uint64_t slots, const world::Mind& log, std::optional<std::uint64_t> last_key) {
    const bool current = last_key && *last_key == i;
    SlotLabel out{{}, fmt::format("S{:02}/{:02}", i + 1, slots), false, 14, current ? 37 : 14};
    if (i < log.tools.size()) {
        const world::ToolStats& tool = log.tools[i];
        out.name = current ? fmt::format("{}  ×{}", tool.name, tool.calls) : tool.name;
        out.bold = current;
        out.name_token = current ? 4 : 13;
    } else {
        out.name = shell::ui_text(kOpen);
    }
    return out;
}

void paint_wheel(WheelCaches& caches, const LoomLayout& l, std::uint64_t slots, float angle, std::optional<std::uint64_t> last_key,
                 const world::Mind& log, ui::Window& window, ui::App& app, std::optional<ui::Bounds> keep_off) {
    ui::PaintContext& paint = window.paint();
    const bool dark = shell::dark_mode();
    const Geometry g{l.wheel_radius, l.wheel_inner_radius, l.corner_distance, l.wheel_mid_angle};
    WheelCache want;
    // Rounded keys absorb tiny layout changes: a radius moving from 200.1 to 200.3 keeps the old
    // mesh. The angle is scaled by 1000 first, as whole radians would be far too coarse.
    want.radii_key = {world::round_i32(g.R), world::round_i32(g.ri)};
    want.view_key = {world::round_i32(g.d), world::round_i32(g.mid * 1000)};
    want.slots = slots;
    const float step = kTurn / static_cast<float>(slots);
    refresh(caches, caches.ring, want, dark, [&] { return build_ring(g, slots); });
    if (caches.ring.mesh) paint.mesh(*caches.ring.mesh, turned(angle, l.wheel_center), 1);
    refresh(caches, caches.playhead, want, dark, [&] { return build_playhead(g, slots); });
    // The key wraps onto the wheel, so key 14 with 12 slots highlights slot 2. The ring's angle is
    // added so that the highlight turns with it.
    if (last_key && caches.playhead.mesh)
        paint.mesh(*caches.playhead.mesh, turned(static_cast<float>(*last_key % slots) * step + angle, l.wheel_center), 1);
    // The bezel's shape does not depend on the slot count; pinning it to 0 keeps a change in slots
    // from rebuilding it.
    WheelCache bezel_want = want;
    bezel_want.slots = 0;
    refresh(caches, caches.bezel, bezel_want, dark, [&] { return build_bezel(g); });
    if (caches.bezel.mesh) paint.mesh(*caches.bezel.mesh, ui::Transform2D::translation(l.wheel_center.x, l.wheel_center.y), 1);

    for (const WheelLabel& w : wheel_labels(l, slots, angle, last_key, log, window, keep_off)) {
        game_view::paint_label_in(window, app, w.label.name, w.name_at.x, w.name_at.y, 0.5f, w.size, games::label_font(w.label.bold),
                                  shell::theme_color(w.label.name_token), w.room);
        loom_label(window, app, w.label.number, w.number_at.x, w.number_at.y, 0.5f, 0.75f * w.size, games::label_font(false),
                   shell::theme_color(w.label.number_token));
    }
}

// Works in window coordinates and returns only labels that can be shown whole, in slot order, so
// an entry's index need not be its slot number. Zero slots give an empty list.
std::vector<WheelLabel> wheel_labels(const LoomLayout& l, std::uint64_t slots, float angle, std::optional<std::uint64_t> last_key,
                                     const world::Mind& log, ui::Window& window, std::optional<ui::Bounds> keep_off) {
    std::vector<WheelLabel> out;
    const Geometry g{l.wheel_radius, l.wheel_inner_radius, l.corner_distance, l.wheel_mid_angle};
    const float step = kTurn / static_cast<float>(std::max<std::uint64_t>(slots, 1));
    const float u = 0.75f * shell::current_appearance().ui_font.size;
    const float band = g.R - 20 - (g.ri + 6);
    // Names sit at 42% and numbers at 84% of the coloured band. Radii 200 and 100 give a band of
    // 74, so names at about 137 and numbers at about 168.
    const float rn = g.ri + 6 + 0.42f * band, rm = g.ri + 6 + 0.84f * band;
    const ui::Point c = l.wheel_center;
    for (std::uint64_t i = 0; i < slots; ++i) {
        const float a = static_cast<float>(i) * step + angle;
        const float nx = c.x + rn * std::cos(a), ny = c.y + rn * std::sin(a);
        // A cheap test on the name's anchor before any text is measured. Written as a negation, it
        // also skips a NaN position.
        if (!(nx >= l.play_left + 24 && nx <= l.play_right - 24 && ny >= l.bounds.origin.y + 10)) continue;
        WheelLabel w;
        w.label = slot_label(i, slots, log, last_key);
        w.size = u;
        // A name keeps to its slot's chord and to the play area.
        w.room = std::min(2 * rn * std::sin(step / 2) - 8, 2 * std::min(nx - l.play_left, l.play_right - nx) - 16);
        w.name_at = {nx, ny - 0.6f * u};
        w.number_at = {c.x + rm * std::cos(a), c.y + rm * std::sin(a) - 0.45f * u};
        // Room can be negative, as with a single slot, where the half-step sine is about zero and
        // the margin leaves -8; the measurement gets 0 instead.
        const float wn = game_view::label_width_in(window, w.label.name, u, games::label_font(w.label.bold), std::max(w.room, 0.0f));
        const float wm = w.label.number.empty() ? 0
                                                : game_view::shape_label(window, w.label.number, 0.75f * u, games::label_font(false), shell::theme_color(14))->width;
        const ui::Bounds name{{nx - wn / 2, w.name_at.y}, {wn, 1.2f * u}};
        const ui::Bounds number{{w.number_at.x - wm / 2, w.number_at.y}, {wm, 0.9f * u}};
        // Name and number are judged as one box, so they appear or vanish together.
        w.box = name.united(number);
        // A label cut by the play area's edge, or under what covers the top inset, is left out.
        if (!(w.box.left() >= l.play_left && w.box.right() <= l.play_right && w.box.top() >= l.play_top && w.box.bottom() <= l.play_bottom)) continue;
        if (keep_off && !w.box.intersect(*keep_off).is_empty()) continue;
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace loom
