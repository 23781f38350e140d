/*
 * Lays the tools out as equal slots round a wheel and paints it in layers: pointer glow, turning
 * face, highlight, fixed frame, then icons and names. wheel_geometry turns the tool count into
 * slots and angles, which the mesh builders and the painter share. The builders draw round the
 * origin with angle zero on the pointer's side and leave the placing to a transform, so cached can
 * keep their meshes between frames. Angles are in radians and grow clockwise, since screen y
 * points down. Labels are worked out afresh on each paint, because they follow the wheel's angle
 * and fade away from the pointer.
 */
#include "app/games/chips/wheel.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/game_kit/mesh.hpp"
#include "app/games/chips/table.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTurn = 2 * kPi;
using game_view::GameMesh;
using game_view::MeshColor;

struct Palette {
    std::uint32_t face, face_low, line, rule, faint, muted, ink, gold_ink, gold_tint, gold;
};
Palette palette() {
    if (shell::dark_mode())
        return {0x1e1d1a, 0x262420, 0x403d37, 0x35322e, 0xa9a49c, 0x7c776f, 0xf8f5f1, 0xffcb70, 0x2d200a, 0xf8ba3f};
    return {0xfffdfb, 0xf9f6f1, 0xded6c9, 0xede6dc, 0x766f65, 0x8e867b, 0x1a150f, 0xc48d0e, 0xfff2dc, 0xf8ba3f};
}
// Colour channels are multiplied by the alpha, so meshes get premultiplied colours: white at alpha
// 0.5 becomes {0.5, 0.5, 0.5, 0.5}.
MeshColor mc(std::uint32_t rgb, float a) {
    return {static_cast<float>(rgb >> 16 & 0xff) / 255 * a, static_cast<float>(rgb >> 8 & 0xff) / 255 * a,
            static_cast<float>(rgb & 0xff) / 255 * a, a};
}
ui::Hsla hc(std::uint32_t rgb, float a) { return shell::hsla_of_rgb(rgb, a); }

// Builds the line as a quad by moving both ends half the width along the line's normal. The floor
// of 0.001 on the length keeps two equal points from dividing by zero; they give a quad without
// area.
void stroke(GameMesh& m, ui::Point a, ui::Point b, float w, MeshColor c) {
    const float dx = b.x - a.x, dy = b.y - a.y, len = std::max(std::hypot(dx, dy), 0.001f);
    const float nx = -dy / len * w / 2, ny = dx / len * w / 2;
    game_view::mesh_quad(m, {ui::Point{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}, {c, c, c, c});
}
ui::Point polar(float r, float t) { return {r * std::cos(t), r * std::sin(t)}; }
void ring(GameMesh& m, float ra, float rb, MeshColor in, MeshColor out) { game_view::mesh_arc(m, 0, 0, ra, rb, 0, kTurn, in, out); }
void circle(GameMesh& m, float r, MeshColor c) { ring(m, r - 0.375f, r + 0.375f, c, c); }
// A ring segment in `pieces` quads.
void sector(GameMesh& m, float ra, float rb, float from, float to, std::uint64_t pieces, MeshColor in, MeshColor out) {
    for (std::uint64_t k = 0; k < pieces; ++k) {
        // Both edges are computed from k, not from a running sum, so neighbouring quads share the
        // same angle and rounding errors do not pile up.
        const float t0 = from + (to - from) * static_cast<float>(k) / static_cast<float>(pieces);
        const float t1 = from + (to - from) * static_cast<float>(k + 1) / static_cast<float>(pieces);
        game_view::mesh_quad(m, {polar(ra, t0), polar(ra, t1), polar(rb, t1), polar(rb, t0)}, {in, in, out, out});
    }
}
std::uint64_t pieces(float sweep, float r) { return game_view::arc_pieces(r, sweep); }
// A whole number of a float count: 0 for NaN or below, saturating.
std::uint64_t whole(float v) {
    if (!(v > 0)) return 0;
    // The cap must come before the cast, since converting a float beyond the integer's range is
    // undefined.
    if (v >= 1e9f) return 1'000'000'000;
    return static_cast<std::uint64_t>(v);
}

// Returns the slot's mesh while key and theme still match, and otherwise runs build and stores the
// result. The theme is compared apart from the key because the builders read their colours from
// the current palette.
std::shared_ptr<const ui::Mesh> cached(MeshCache& slot, std::vector<std::int64_t> key, const std::function<GameMesh()>& build) {
    const std::uint8_t theme = shell::dark_mode() ? 1 : 0;
    if (slot.theme != 2 && slot.key == key && slot.theme == theme && slot.mesh) return slot.mesh;
    auto done = game_view::finish_mesh(build());
    slot.key = std::move(key);
    // Theme 2 matches neither light nor dark, so a mesh that could not be finished is tried again
    // on the next call.
    slot.theme = done ? theme : 2;
    slot.mesh = done ? *done : nullptr;
    return slot.mesh;
}

GameMesh build_face(const WheelGeometry& g, float r1, float r2, float R) {
    const Palette p = palette();
    GameMesh m;
    const float E = g.slot_angle;
    ring(m, std::max(r1 - 140, 0.0f), r1, MeshColor{0, 0, 0, 0}, mc(p.face_low, 0.55f));
    // Two bands of crossing lines, the second starting at the radius where the first ends. Points
    // lie half a slot apart and each line runs half a slot forwards or backwards, so its end meets
    // a point of the next band.
    const float lattice[2][3] = {{r1 - 8, r1 - 30, 0.55f}, {r1 - 30, r1 - 52, 0.30f}};
    for (const auto& b : lattice)
        for (std::uint64_t k = 0; k < 2 * g.slots; ++k) {
            const float t = static_cast<float>(k) * E / 2;
            const ui::Point P = polar(b[0], t);
            stroke(m, P, polar(b[1], t + E / 2), 0.75f, mc(p.line, b[2]));
            stroke(m, P, polar(b[1], t - E / 2), 0.75f, mc(p.line, b[2]));
        }
    circle(m, r1 - 8, mc(p.line, 0.5f));
    circle(m, r1 - 30, mc(p.line, 0.35f));
    circle(m, r1 - 52, mc(p.line, 0.2f));
    const std::uint64_t per_sector = pieces(E, r2);
    for (std::uint64_t i = 0; i < g.slots; ++i) {
        float shade = i % 2 == 0 ? 1.0f : 0.55f;
        // With an odd slot count the last slot has an even index and also borders slot 0, so both
        // would get shade 1. Nine tools give 27 slots, and slot 26 takes the middle shade instead.
        if (g.slots % 2 == 1 && i + 1 == g.slots) shade = 0.78f;
        // Slots are centred on multiples of E, so slot 0 straddles angle zero and the borders lie
        // half a slot off.
        const float c = static_cast<float>(i) * E, start = c - E / 2;
        sector(m, r1, r2, start, c + E / 2, per_sector, mc(p.face_low, 0.85f * shade), mc(p.face, shade));
        stroke(m, polar(r1, start), polar(r2, start), 0.75f, mc(p.line, 1));
        for (const float r : {r1 + 6, r2 - 6}) {
            const ui::Point C = polar(r, start);
            const MeshColor rv = mc(p.faint, 0.75f);
            game_view::mesh_quad(m, {ui::Point{C.x, C.y - 2.2f}, {C.x + 2.2f, C.y}, {C.x, C.y + 2.2f}, {C.x - 2.2f, C.y}}, {rv, rv, rv, rv});
        }
    }
    circle(m, r1 + 12, mc(p.rule, 0.8f));
    circle(m, r2 - 12, mc(p.rule, 0.8f));
    ring(m, r2, R, mc(p.face_low, 0.7f), mc(p.face_low, 0.3f));
    // Ticks come in groups of five, spaced about 6 along the rim, so the long ones stay even where
    // the circle closes. For R = 600 the rim is about 3770 long, which gives 126 groups, 630 ticks
    // and a spacing of about 5.98.
    const float gt = std::max(std::round(kTurn * R / 6 / 5), 1.0f);
    const float step = kTurn / gt / 5;
    const std::uint64_t ticks = whole(std::round(kTurn / step));
    for (std::uint64_t k = 0; k < ticks; ++k) {
        const bool big = k % 5 == 0;
        const float t = static_cast<float>(k) * step;
        stroke(m, polar(R - 3, t), polar(R - 3 - (big ? 8.0f : 4.0f), t), 0.75f, mc(p.faint, big ? 0.70f : 0.35f));
    }
    for (std::uint64_t i = 0; i < g.slots; ++i) {
        const float t = static_cast<float>(i) * E;
        stroke(m, polar(r2 + 2, t), polar(R - 2, t), 1.1f, mc(p.ink, 0.7f));
    }
    return m;
}

// Draws one slot centred on angle zero; paint_wheel rotates it onto the current tool's slot.
GameMesh build_highlight(const WheelGeometry& g, float r1, float r2, float R) {
    const Palette p = palette();
    GameMesh m;
    const float h = g.slot_angle / 2;
    sector(m, r1, r2, -h, h, pieces(g.slot_angle, r2), mc(p.gold, 0.1f), mc(p.gold_tint, 0.95f));
    sector(m, r2, R, -h, h, pieces(g.slot_angle, R), mc(p.gold, 0.22f), mc(p.gold, 0.08f));
    stroke(m, polar(r1, -h), polar(R, -h), 1.4f, mc(p.gold, 0.9f));
    stroke(m, polar(r1, h), polar(R, h), 1.4f, mc(p.gold, 0.9f));
    game_view::mesh_arc_band(m, r2 - 1, -h, h, 2, mc(p.gold, 1));
    game_view::mesh_arc_band(m, r1 + 1, -h, h, 1.2f, mc(p.gold, 0.7f));
    return m;
}

GameMesh build_frame(float r1, float r2, float R, float half_height) {
    const Palette p = palette();
    GameMesh m;
    // The angle at which the inner arc reaches half_height, plus 0.12 of overlap. With half_height
    // 300 and r1 500 that is asin(0.6) + 0.12, about 0.76. The clamp keeps asin from giving NaN
    // when half_height exceeds r1.
    const float a = std::asin(std::clamp(half_height / std::max(r1, 1.0f), -1.0f, 1.0f)) + 0.12f;
    game_view::mesh_arc_band(m, r1, -a, a, 1.2f, mc(p.line, 1));
    game_view::mesh_arc_band(m, r2, -a, a, 0.75f, mc(p.line, 1));
    game_view::mesh_arc_band(m, R, -a, a, 1.6f, mc(p.ink, 0.85f));
    game_view::mesh_arc_band(m, R + 18, -a, a, 0.75f, mc(p.line, 1));
    const float q = 9 / R;
    const auto g = static_cast<std::int64_t>(std::min<std::uint64_t>(whole(a / q), 1'000'000));
    // Counting from -g to g puts a long tick exactly at the pointer and mirrors the scale about
    // it; a negative multiple of five also leaves remainder 0.
    for (std::int64_t G = -g; G <= g; ++G) {
        const float t = static_cast<float>(G) * q;
        stroke(m, polar(R + 4, t), polar(G % 5 == 0 ? R + 13 : R + 8, t), 0.75f, mc(p.line, 0.85f));
    }
    const MeshColor pointer = mc(p.gold_ink, 1);
    // A triangle made from a quad by repeating the first corner; its tip points inwards, to the
    // wheel's centre.
    game_view::mesh_quad(m, {ui::Point{r2 - 2, 0}, {R + 16, -9}, {R + 16, 9}, {r2 - 2, 0}}, {pointer, pointer, pointer, pointer});
    stroke(m, {R + 16, 0}, {R + 34, 0}, 1.4f, mc(p.gold, 0.9f));
    const MeshColor bead = mc(p.gold, 1);
    game_view::mesh_quad(m, {ui::Point{R + 38, -3.2f}, {R + 41.2f, 0}, {R + 38, 3.2f}, {R + 34.8f, 0}}, {bead, bead, bead, bead});
    for (const float t : {-13 / R, 13 / R}) stroke(m, polar(R + 2, t), polar(R + 18, t), 1.1f, mc(p.ink, 0.6f));
    return m;
}

}  // namespace

WheelGeometry wheel_geometry(std::size_t tools) {
    WheelGeometry g;
    g.per_cycle = std::max<std::uint64_t>(tools, 8);
    // Repeats the tool list as often as brings a slot nearest to 0.2443 radians (14 degrees), but
    // at least once. Eight tools give round(3.21) = 3 cycles, 24 slots of 15 degrees; 60 tools
    // give one cycle with slots of 6 degrees.
    g.cycles = std::max<std::uint64_t>(whole(std::round(kTurn / (0.24434611f * static_cast<float>(g.per_cycle)))), 1);
    g.slots = g.cycles * g.per_cycle;
    g.slot_angle = kTurn / static_cast<float>(g.slots);
    g.cycle_angle = kTurn / static_cast<float>(g.cycles);
    return g;
}

void paint_wheel(const ChipsLayout& l, const world::Mind& log, const ChipsView& view, ChipsMeshes& cache, ui::Window& window, ui::App& app) {
    ui::PaintContext& paint = window.paint();
    const Palette p = palette();
    const std::size_t n = log.tools.size();
    const WheelGeometry g = wheel_geometry(n);
    const float r1 = l.wheel_inner, r2 = l.wheel_outer, R = l.wheel_radius, F = view.wheel_angle;
    const float E = g.slot_angle, M = g.cycle_angle;
    // 1. The pointer's glow.
    paint.shadow(ui::Bounds{{l.wheel_edge_x + 20 - 18, l.wheel_edge_y - 18}, {36, 36}}, ui::Corners::all(18),
                 ui::BoxShadow{hc(p.gold, 0.05f + 0.3f * view.pulse), {0, 0}, 60, 0, false});
    // 2, 3. The face turns with the wheel.
    const ui::Transform2D T = ui::Transform2D::translation(l.wheel_cx, l.wheel_cy);
    // The slots per cycle stand for the whole geometry, because wheel_geometry derives its other
    // values from that number alone.
    const std::vector<std::int64_t> key{static_cast<std::int64_t>(g.per_cycle), round_key(r1), round_key(r2), round_key(R)};
    if (auto face = cached(cache[4], key, [&] { return build_face(g, r1, r2, R); })) paint.mesh(face, T.then_after(ui::Transform2D::rotation(F)));
    // 4. The current tool's slot copy nearest the pointer.
    if (view.last_tool_slot) {
        // The tool's copies lie M apart, so adding half a cycle, taking the remainder and
        // subtracting the half again picks the copy within M / 2 of the pointer. With 24 slots and
        // F = 0, slot 7 lies at 105 degrees: 165 mod 120 is 45, less 60 is -15.
        float beta = std::fmod(static_cast<float>(*view.last_tool_slot % g.per_cycle) * E + F + M / 2, M);
        // fmod keeps the sign of its first argument, so a wheel turned backwards needs one more
        // cycle.
        if (beta < 0) beta += M;
        beta -= M / 2;
        if (auto hl = cached(cache[5], key, [&] { return build_highlight(g, r1, r2, R); }))
            paint.mesh(hl, T.then_after(ui::Transform2D::rotation(beta)));
    }
    // 5. The frame stands still.
    const float hh = (l.bottom - l.top) / 2;
    if (auto frame = cached(cache[6], {0, round_key(r1), round_key(r2), round_key(R)}, [&] { return build_frame(r1, r2, R, hh); }))
        paint.mesh(frame, T);
    // 6. The labels of the slots in view.
    const shell::Appearance& look = shell::current_appearance();
    const float B = look.buffer_font.size > 0 ? look.buffer_font.size : 15;
    const float L = 0.75f * B, w = (r1 + r2) / 2;
    // Estimates how many characters fit at 0.62 of the label size each, and never goes below 3. A
    // ring 160 wide with a label size of 12 gives 132 / 7.44, so 17.
    const std::size_t c = std::max<std::uint64_t>(whole(std::floor((r2 - r1 - 28) / (0.62f * L))), 3);
    const float G = std::min(E * w / 2, 18.0f);
    // The angle at which a slot's centre leaves the visible height, plus half a slot, so that
    // slots partly in view still get a label.
    const float V = E / 2 + std::asin(std::clamp(hh / w, -1.0f, 1.0f));
    ui::Font regular = shell::ui_font(), bold = shell::ui_font();
    bold.weight = 700;
    for (std::uint64_t i = 0; i < g.slots; ++i) {
        // Folds the slot's angle into the range from -pi to pi, so its size is the distance from
        // the pointer.
        float theta = std::fmod(static_cast<float>(i) * E + F + kPi, kTurn);
        if (theta < 0) theta += kTurn;
        theta -= kPi;
        if (!(std::abs(theta) <= V)) continue;
        const std::uint64_t j = i % g.per_cycle;
        const ui::Point P{l.wheel_cx + w * std::cos(theta), l.wheel_cy + w * std::sin(theta)};
        // Opacity is 1 at the pointer and drops with the square of the angle to 0.25 at the limit;
        // halfway it is 0.8125.
        const float f = 1 - 0.75f * (theta / V) * (theta / V);
        // Below eight tools the cycle has spare slots, which get a dot. The continue also keeps j
        // from indexing past the end of log.tools.
        if (j >= n) {
            paint.quad(ui::Bounds{{P.x - 1.5f, P.y - 1.5f}, {3, 3}}, hc(p.muted, f));
            continue;
        }
        // Compares the index within the cycle, so every visible copy of the current tool is
        // emphasised, while the highlight mesh sits on one.
        const bool current = view.last_tool_slot && *view.last_tool_slot == j;
        // A newly added tool glows at 0.6 and fades linearly to nothing over 2.4: at 1.2 the
        // opacity is 0.3.
        if (view.new_slot && view.new_slot->slot == j)
            paint.shadow(ui::Bounds{{P.x - 18, P.y - 18}, {36, 36}}, ui::Corners::all(18),
                         ui::BoxShadow{hc(p.gold, std::max(0.6f * (1 - view.new_slot->since / 2.4f), 0.0f)), {0, 0}, 30, 0, false});
        const world::ToolStats& tool = log.tools[j];
        game_view::paint_icon(window, app, game_view::tool_icon(tool.name, tool.kind), P.x, P.y - 0.55f * G, G, G, theta, 1, 1, 0,
                         current ? hc(p.gold_ink, 1) : hc(p.faint, f));
        // Shortening uses the same font and size as painting, because bold text takes a different
        // width.
        game_view::paint_label(window, app, game_view::ellipsize_start_in(window, tool.name, c, L, current ? bold : regular, r2 - r1 - 28), P.x, P.y + 0.25f * G,
                          0.5f, L, current ? bold : regular, current ? hc(p.ink, 1) : hc(p.faint, f));
    }
}

}  // namespace games
