// The dial: the slot ring, the playhead, the fixed bezel and the pegs, each a mesh built about
// the dial centre and cached, painted turned by the wheel's angle; and the degree numbers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/games/common/fonts.hpp"
#include "app/games/westworld/westworld.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games::westworld {
namespace {

// Draws the turning dial from meshes cached under the layout, the dark mode and, where it matters,
// the slot count. Each builder works about the origin at dial angle 0; paint_dial then places its
// mesh at the dial centre. The ring and pegs turn with the dial angle, the playhead with that
// angle plus its slot's, and the bezel stands still. The degree numbers are not turned, so they
// are laid out anew on each paint, within the angles that visible_angles leaves on the stage.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTurn = 2 * kPi;
constexpr float kFive = 0.0872664601f;  // 5° in radians

// y grows downward on the stage, so a growing angle runs clockwise and a small negative one points
// above the centre.
ui::Point polar(float r, float a) { return {r * std::cos(a), r * std::sin(a)}; }

void radial(game_view::GameMesh& m, float a, float ra, float rb, float w, game_view::MeshColor c) { mesh_segment(m, polar(ra, a), polar(rb, a), w, c); }

void circle_line(game_view::GameMesh& m, float r, game_view::MeshColor c) { game_view::mesh_arc(m, 0, 0, r - 0.375f, r + 0.375f, 0, kTurn, c, c); }

void build_ring(game_view::GameMesh& m, const MachineLayout& l, std::size_t slots) {
    const float R = l.outer_radius, ri = l.inner_radius, step = world::games::slot_step(slots);
    for (std::size_t i = 0; i < slots; ++i) {
        // A slot is centred on its multiple of step, so slot 0 reaches half a step to each side of
        // angle 0; playhead and pegs rely on this.
        const float a0 = static_cast<float>(i) * step - step / 2;
        const float A = i % 2 == 0 ? 0.55f : 0.25f;
        game_view::mesh_arc(m, 0, 0, ri, R - 30, a0, a0 + step, token_mesh(2, A), token_mesh(12, 0.6f * A));
        radial(m, a0, ri, R - 30, 0.75f, token_mesh(21, 0.9f));
        radial(m, a0, ri, ri + 10, 1.6f, token_mesh(13, 0.7f));
    }
    game_view::mesh_arc(m, 0, 0, R - 30, R, 0, kTurn, token_mesh(12, 0.5f), token_mesh(12, 0.2f));
    circle_line(m, R - 30, token_mesh(21, 1));
    circle_line(m, ri, token_mesh(21, 1));
    circle_line(m, ri + 3, token_mesh(18, 1));
    const game_view::MeshColor major = token_mesh(4, 0.85f), mid = token_mesh(13, 0.8f), minor = token_mesh(13, 0.4f);
    // 1440 ticks are a quarter degree apart: a long one every 5°, where degree_labels puts its
    // numbers, a middle one every 1.25°.
    for (int k = 0; k < 1440; ++k) {
        const float a = static_cast<float>(k) * kTurn / 1440;
        if (k % 20 == 0) radial(m, a, R - 18, R - 2, 1.1f, major);
        else if (k % 5 == 0) radial(m, a, R - 11, R - 2, 0.75f, mid);
        else radial(m, a, R - 6, R - 2, 0.6f, minor);
    }
}

// Built for a slot at angle 0; the turn to the tracked slot is left to paint_dial, so a change of
// slot needs no new mesh.
void build_playhead(game_view::GameMesh& m, const MachineLayout& l, std::size_t slots) {
    const float R = l.outer_radius, ri = l.inner_radius, h = world::games::slot_step(slots) / 2;
    game_view::mesh_arc(m, 0, 0, ri, R - 30, -h, h, token_mesh(36, 0.95f), token_mesh(35, 0.16f));
    radial(m, -h, ri, R - 30, 1.2f, token_mesh(35, 0.9f));
    radial(m, h, ri, R - 30, 1.2f, token_mesh(35, 0.9f));
    game_view::mesh_arc_band(m, ri, -h, h, 0.75f, token_mesh(35, 0.9f));
    game_view::mesh_arc_band(m, R - 31, -h, h, 2, token_mesh(35, 0.95f));
}

void build_bezel(game_view::GameMesh& m, const MachineLayout& l) {
    const float R = l.outer_radius;
    game_view::mesh_arc(m, 0, 0, R - 1, R + 1, 0, kTurn, token_mesh(4, 0.9f), token_mesh(4, 0.9f));
    circle_line(m, R + 18, token_mesh(21, 1));
    for (int k = 0; k < 600; ++k) {
        const float a = static_cast<float>(k) * kTurn / 600;
        if (k % 10 == 0) radial(m, a, R + 5, R + 14, 0.75f, token_mesh(21, 1));
        else radial(m, a, R + 5, R + 9, 0.75f, token_mesh(21, 0.7f));
    }
    // The map's circle as 300 dashes, each a third of its 1.2° pitch.
    for (int i = 0; i < 300; ++i) {
        const float a = static_cast<float>(i) * kTurn / 300;
        game_view::mesh_arc_band(m, l.map_radius, a, a + kTurn / 900, 0.75f, token_mesh(21, 0.9f));
    }
    // The play direction, -0.2 rad, as cosine and sine: machine_layout places the dial centre by
    // the same pair, so changing one alone would pull the needle off its spot.
    const ui::Point dir{0.9800666f, -0.19866933f};
    mesh_segment(m, {dir.x * (R - 34), dir.y * (R - 34)}, {dir.x * (R + 24), dir.y * (R + 24)}, 1.2f, token_mesh(35, 0.95f));
    const ui::Point tip{dir.x * (R + 6), dir.y * (R + 6)};
    const ui::Point b0{0.9784459f * (R + 20), -0.2065034f * (R + 20)}, b1{0.9816245f * (R + 20), -0.1908225f * (R + 20)};
    const game_view::MeshColor honey = token_mesh(37, 1);
    game_view::mesh_quad(m, {tip, b0, b1, tip}, {honey, honey, honey, honey});
    for (const float s : {-1.0f, 1.0f}) {
        const float b = -0.2f + 0.03f * s;
        radial(m, b, R + 22, R + 32, 0.75f, token_mesh(35, 0.8f));
        // The hook runs from the post toward the needle; min and max keep the start angle below
        // the end on both sides.
        game_view::mesh_arc_band(m, R + 32, std::min(b, b - 0.012f * s), std::max(b, b - 0.012f * s), 0.75f, token_mesh(35, 0.8f));
    }
}

void build_pegs(game_view::GameMesh& m, const MachineLayout& l, std::size_t slots) {
    const float R = l.outer_radius, step = world::games::slot_step(slots);
    const game_view::MeshColor ink = token_mesh(4, 0.8f), tip = token_mesh(35, 0.9f);
    for (std::size_t i = 0; i < slots; ++i) {
        const float th = static_cast<float>(i) * step;
        const ui::Point u{std::cos(th), std::sin(th)}, t{-std::sin(th), std::cos(th)};
        // Point r out along the slot's direction and s across it, which lets each peg be written
        // as if it stood upright.
        const auto at = [&](float r, float s) { return ui::Point{r * u.x + s * t.x, r * u.y + s * t.y}; };
        game_view::mesh_quad(m, {at(R - 4, -7), at(R - 2, -7), at(R - 2, 7), at(R - 4, 7)}, {ink, ink, ink, ink});
        game_view::mesh_quad(m, {at(R - 4, -4), at(R + 12, -1.8f), at(R + 12, 1.8f), at(R - 4, 4)}, {ink, ink, ink, ink});
        game_view::mesh_quad(m, {at(R + 9.5f, -1), at(R + 12, -1), at(R + 12, 1), at(R + 9.5f, 1)}, {tip, tip, tip, tip});
    }
}

// floor or ceil of a float into a bounded integer; none for a value that is no number.
std::optional<std::int64_t> whole(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    // The bound keeps the cast defined and the difference of two results far from overflow.
    return static_cast<std::int64_t>(std::clamp(v, -1e6, 1e6));
}

}  // namespace

// Angles at which the stage's top and bottom edges cut a circle 30 outside the rim, on its right
// half. The clamp gives a quarter turn where the stage reaches past that circle. A top edge 500
// above the centre at radius 1000 gives about -0.524.
std::pair<float, float> visible_angles(const MachineLayout& l) {
    const float r = l.outer_radius + 30;
    const float top = std::asin(std::clamp((l.top - l.centre_y) / r, -1.0f, 1.0f));
    const float bottom = std::asin(std::clamp((l.bottom - l.centre_y) / r, -1.0f, 1.0f));
    return {top, bottom};
}

std::vector<std::pair<std::string, float>> degree_labels(const MachineLayout& l, float dial_angle) {
    std::vector<std::pair<std::string, float>> out;
    const auto [a_top, a_bottom] = visible_angles(l);
    const auto from = whole(std::floor((static_cast<double>(a_top) - dial_angle) / kFive));
    const auto to = whole(std::ceil((static_cast<double>(a_bottom) - dial_angle) / kFive));
    // Without a finite angle there is no range; at most a half turn of labels is ever seen.
    if (!from || !to || *to - *from > 80) return out;
    for (std::int64_t j = *from; j <= *to; ++j) {
        const float a = dial_angle + static_cast<float>(j) * kFive;
        // Rounding outward can take in a step beyond each end, dropped here.
        if (a < a_top || a > a_bottom) continue;
        // Brings negative steps into 0 to 355: j = -1 gives -5, then 355, and j = 72 gives 000.
        const std::int64_t deg = (((5 * j) % 360) + 360) % 360;
        out.emplace_back(fmt::format("{:03}", deg), a);
    }
    return out;
}

void paint_dial(MachineInputs& in, ui::Window& window, ui::App& app) {
    const MachineLayout& l = in.layout;
    const world::Mind& log = *in.log;
    const std::size_t slots = world::games::slot_count(log.tools.size());
    const bool dark = shell::dark_mode();
    std::vector<std::int64_t> key = layout_key(l);
    // Only the bezel does without the slot count in its key; the other meshes here are divided by
    // slots.
    std::vector<std::int64_t> slot_key = key;
    slot_key.push_back(static_cast<std::int64_t>(slots));
    auto& paint = window.paint();
    const float angle = in.frame->dial_angle;
    // The centre's position is applied here and is not in the key, so moving the whole stage does
    // not call for new meshes.
    const ui::Transform2D at_centre = ui::Transform2D::translation(l.centre_x, l.centre_y);
    const auto turned = [&](float a) { return at_centre.then_after(ui::Transform2D::rotation(a)); };
    Caches& c = *in.caches;
    if (c.ring.get(slot_key, dark, [&](game_view::GameMesh& m) { build_ring(m, l, slots); })) paint.mesh(c.ring.mesh, turned(angle));
    if (in.frame->last_tool_slot) {
        if (c.playhead.get(slot_key, dark, [&](game_view::GameMesh& m) { build_playhead(m, l, slots); })) {
            const float a = static_cast<float>(*in.frame->last_tool_slot % slots) * world::games::slot_step(slots) + angle;
            paint.mesh(c.playhead.mesh, turned(a));
        }
    }
    if (c.bezel.get(key, dark, [&](game_view::GameMesh& m) { build_bezel(m, l); }, true)) paint.mesh(c.bezel.mesh, at_centre);
    if (c.peg.get(slot_key, dark, [&](game_view::GameMesh& m) { build_pegs(m, l, slots); })) paint.mesh(c.peg.mesh, turned(angle));
    const float size = 0.75f * 0.85f * shell::current_appearance().ui_font.size;
    const ui::Font font = games::label_font(false);
    const ui::Hsla colour = shell::theme_color_into(14, 1);
    // Takes the same font size as the labels drawn below; the boxes of the card and the numbers
    // are measured from it.
    const MachineParts parts = machine_parts(l, in.frame->event_kind != world::games::EventKind::None, angle, shell::current_appearance().ui_font.size);
    for (const DegreeLabel& d : parts.degrees) game_view::paint_label(window, app, d.text, d.box.left(), d.box.top(), 0, size, font, colour);
}

}  // namespace games::westworld
