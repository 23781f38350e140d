// The machine painter: background, cross grid, play glow, activity map, pings, spark and target
// cursor, then the dial and the readouts on top.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/game_kit/stream.hpp"
#include "app/games/common/fonts.hpp"
#include "app/games/westworld/westworld.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games::westworld {
namespace {

// Works out the machine's layout and paints the whole stage from it, back to front. machine_layout
// turns the bounds into radii and edges, and map_point puts a place's coordinates into the space
// within the map's circle. The grid and the map are kept as meshes under keys of rounded sizes,
// the map's with the event count added; pings, spark and cursor change with time and are painted
// directly over them. paint_machine sets that order and ends with the dial and the readouts, which
// read the same layout.
constexpr float kPi = std::numbers::pi_v<float>;

ui::Hsla tok(int token, float alpha = 1) { return shell::theme_color_into(token, alpha); }

void fill(ui::PaintContext& p, float x, float y, float w, float h, ui::Hsla c, float radius = 0) {
    p.quad(ui::Bounds{{x, y}, {w, h}}, c, ui::Corners::all(radius));
}

void ring(ui::PaintContext& p, float u, float v, float r, ui::Hsla border) {
    p.quad(ui::Bounds{{u - r, v - r}, {2 * r, 2 * r}}, ui::Hsla{}, ui::Corners::all(r), ui::Edges::all(1), border);
}

void glow(ui::PaintContext& p, float x, float y, float w, float h, float radius, ui::Hsla c, float blur) {
    p.shadow(ui::Bounds{{x, y}, {w, h}}, ui::Corners::all(radius), ui::BoxShadow{c, {0, 0}, blur, 0, false});
}

void diamond(game_view::GameMesh& m, ui::Point c, float r, game_view::MeshColor col) {
    game_view::mesh_quad(m, {ui::Point{c.x, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}}, {col, col, col, col});
}

void build_grid(game_view::GameMesh& m, float w, float h) {
    if (w <= 24 || h <= 24) return;
    const game_view::MeshColor c = token_mesh(18, 0.9f);
    for (float y = 24; y < h; y += 48)
        for (float x = 24; x < w; x += 48) {
            mesh_segment(m, {x - 3, y}, {x + 3, y}, 0.75f, c);
            mesh_segment(m, {x, y - 3}, {x, y + 3}, 0.75f, c);
        }
}

ui::Point place_point(const MachineLayout& l, const world::Mind& log, std::uint64_t i) {
    const world::Place& p = log.places[i];
    return map_point(l, p.x, p.y);
}

// Links first, then moves. build_map runs it twice and paint_spark takes the last hit, so both
// depend on this order.
template <class F>
void each_link(const world::Mind& log, F&& f) {
    for (const world::Link& k : log.links) f(k);
    for (const world::Link& k : log.moves) f(k);
}

bool link_in_range(const world::Mind& log, const world::Link& k) { return k.from < log.places.size() && k.to < log.places.size(); }

}  // namespace

void build_map(game_view::GameMesh& m, const MachineLayout& l, const world::Mind& log) {
    // Each place's point once: a place ends many links.
    std::vector<ui::Point> at;
    at.reserve(log.places.size());
    for (const world::Place& p : log.places) at.push_back(map_point(l, p.x, p.y));
    const std::size_t quads = log.links.size() + log.moves.size() + log.places.size();
    m.positions.reserve(m.positions.size() + 4 * quads);
    m.colours.reserve(m.colours.size() + 4 * quads);
    m.indices.reserve(m.indices.size() + 6 * quads);
    const game_view::MeshColor tree = token_mesh(21, 0.7f), recent_colour = token_mesh(35, 0.9f), grey = token_mesh(13, 1);
    std::size_t trail_links = 0;
    // First pass: the lines of the tree, and the count of trail links that the second pass needs
    // to tell how far an index is from the newest. Drawing the trail afterwards puts it over the
    // tree.
    each_link(log, [&](const world::Link& k) {
        if (k.kind == 1) {
            ++trail_links;
        } else if (link_in_range(log, k)) {
            mesh_segment(m, at[k.from], at[k.to], 0.6f, tree);
        }
    });
    std::size_t i = 0;
    const float n = static_cast<float>(trail_links);
    each_link(log, [&](const world::Link& k) {
        if (k.kind != 1) return;
        // Counted before the range test, as in the first pass, or the index would drift from the
        // total.
        const std::size_t index = i++;
        if (!link_in_range(log, k)) return;
        // The last six: with 10 trail links, indices 4 to 9.
        const bool recent = trail_links - index <= 6;
        const float share = static_cast<float>(index) / n;
        // Squared, so that older links sink fast: index 10 of 20 gets 0.08 + 0.45 * 0.25, about
        // 0.19.
        const float a = 0.08f + 0.45f * share * share;
        // Mesh colours carry their alpha multiplied in, so fading the grey scales all four parts.
        mesh_segment(m, at[k.from], at[k.to], recent ? 1.4f : 0.75f,
                     recent ? recent_colour : game_view::MeshColor{grey[0] * a, grey[1] * a, grey[2] * a, a});
    });
    const game_view::MeshColor folder = token_mesh(21, 1), written = token_mesh(37, 1), plain = token_mesh(13, 0.9f);
    for (std::size_t p = 0; p < log.places.size(); ++p) {
        const world::Place& place = log.places[p];
        if (place.is_folder) diamond(m, at[p], 1.4f, folder);
        else if (place.writes > 0) diamond(m, at[p], 2.6f, written);
        else diamond(m, at[p], 2.2f, plain);
    }
}

namespace {

void paint_pings(ui::PaintContext& paint, const MachineInputs& in) {
    for (const world::Place& p : in.log->places) {
        if (p.is_folder || p.last_at == 0) continue;
        const auto age = world::games::stamp_age(p.last_at, in.now_ms);
        if (!age || *age >= 2500) continue;
        const float a = 1 - static_cast<float>(*age) / 2500.0f;
        // The ring grows from radius 3 to 12 while it fades; half way, at 1250 ms, it has radius
        // 7.5 and opacity 0.4.
        const float r = 3 + 9 * (1 - a);
        const ui::Point c = map_point(in.layout, p.x, p.y);
        ring(paint, c.x, c.y, r, tok(35, 0.8f * a));
    }
}

void paint_spark(ui::PaintContext& paint, const MachineInputs& in) {
    const world::Mind& log = *in.log;
    const world::Link* newest = nullptr;
    each_link(log, [&](const world::Link& k) {
        // No time stamps are compared: the last trail link in each_link's order counts as the
        // newest.
        if (k.kind == 1) newest = &k;
    });
    if (!newest || !link_in_range(log, *newest)) return;
    const auto age = world::games::stamp_age(newest->at, in.now_ms);
    if (!age) return;
    // The spark runs the link in 600 ms at even speed: an age of 300 puts it at the midpoint.
    const float t = static_cast<float>(*age) / 600.0f;
    if (!(t < 1)) return;
    const ui::Point a = place_point(in.layout, log, newest->from), b = place_point(in.layout, log, newest->to);
    const ui::Point p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    glow(paint, p.x - 3, p.y - 3, 6, 6, 3, tok(35, 0.9f), 10);
    fill(paint, p.x - 1.5f, p.y - 1.5f, 3, 3, tok(37));
}

void paint_cursor(ui::PaintContext& paint, const MachineInputs& in, ui::Window& window, ui::App& app) {
    const MachineFrame& f = *in.frame;
    if (f.event_kind != world::games::EventKind::ToolCall) return;
    const auto it = in.log->place_index.find(f.target);
    if (it == in.log->place_index.end() || it->second >= in.log->places.size()) return;
    const world::Place& place = in.log->places[it->second];
    const ui::Point c = map_point(in.layout, place.x, place.y);
    const float e = shell::ease(std::min(std::max(f.seconds, 0.0f) / 0.35f, 1.0f));
    // The ring closes from radius 25 to 7 as e goes from 0 to 1, and the cross strokes below ride
    // 2 outside it.
    const float r = 7 + 18 * (1 - e);
    glow(paint, c.x - 4, c.y - 4, 8, 8, 4, tok(35, 0.7f), 14);
    ring(paint, c.x, c.y, r, tok(35));
    const float d = r + 2;
    fill(paint, c.x + d, c.y, 6, 1, tok(35));
    fill(paint, c.x - d - 6, c.y, 6, 1, tok(35));
    fill(paint, c.x, c.y + d, 1, 6, tok(35));
    fill(paint, c.x, c.y - d - 6, 1, 6, tok(35));
    const float size = 0.75f * shell::current_appearance().ui_font.size;
    const float x = c.x + r + 10;
    float room = in.layout.clear_right - 8 - x;
    // The now-playing card names the same target; where it comes over the map (a narrow page)
    // the label keeps left of it.
    if (const auto card = now_playing_box(in); card && c.y - 20 < card->bottom() && c.y - 20 + 1.2f * size > card->top() && card->right() > x)
        room = std::min(room, card->left() - 8 - x);
    // The label keeps inside the map's circle, and gives way where a few letters would not fit:
    // the card names the same target.
    const float y0 = c.y - 20, y1 = y0 + 1.2f * size;
    // Of the label's top and bottom edge the one farther from the centre decides, since the circle
    // is narrower there: radius 300 and 180 away leave 240.
    const float far = std::max(std::abs(y0 - in.layout.centre_y), std::abs(y1 - in.layout.centre_y));
    const float mr = in.layout.map_radius;
    room = std::min(room, in.layout.centre_x + std::sqrt(std::max(0.0f, mr * mr - far * far)) - 6 - x);
    if (room < 4 * size) return;
    game_view::paint_label(window, app, game_view::ellipsize_start_in(window, place.path, 40, size, games::label_font(false), room),
                      x, c.y - 20, 0, size, games::label_font(false), tok(4));
}

}  // namespace

// Cache keys are built from this, so it must give a value for any float. A cast out of range is
// undefined; the upper limit, as a float, is really 2^31, hence the comparison with equality.
std::int32_t round_i32(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// The radius grows with height or width, and the centre is then placed so that the rim's point at
// -0.2 rad falls at 0.62 of the width and half the height. For w = 1000 and h = 600, R is 780, the
// centre lies 144.45 left of the stage's edge and 454.96 under its top, and the inner radius is
// 580. The floor of 240 leaves an inner radius of 60 at the least.
MachineLayout machine_layout(ui::Bounds b, float side_share, float top_inset, float bottom_inset) {
    MachineLayout l;
    const float w = b.size.width * (1 - side_share);
    const float h = std::max(0.0f, b.size.height - top_inset - bottom_inset);
    l.top = b.origin.y + top_inset;
    const float R = std::max({1.3f * h, 0.62f * w, 240.0f});
    l.outer_radius = R;
    l.centre_x = b.origin.x + 0.62f * w - R * 0.9800666f;
    l.centre_y = l.top + 0.5f * h + R * 0.19866933f;
    l.inner_radius = R - std::clamp(0.2f * w, 180.0f, 400.0f);
    l.map_radius = l.inner_radius - 26;
    l.left = b.origin.x;
    l.bottom = l.top + h;
    l.right = b.origin.x + b.size.width;
    l.clear_right = b.origin.x + w;
    return l;
}

// Sizes and edges relative to the centre, rounded, so shifts below a unit seldom change the key.
// map_radius is left out because it follows from the inner radius.
std::vector<std::int64_t> layout_key(const MachineLayout& l) {
    return {round_i32(l.outer_radius), round_i32(l.inner_radius), round_i32(l.top - l.centre_y), round_i32(l.bottom - l.centre_y),
            round_i32(l.left - l.centre_x)};
}

MachineLayout centred(const MachineLayout& l) {
    MachineLayout c = l;
    c.centre_x = c.centre_y = 0;
    c.left -= l.centre_x, c.right -= l.centre_x, c.clear_right -= l.centre_x;
    c.top -= l.centre_y, c.bottom -= l.centre_y;
    return c;
}

void mesh_segment(game_view::GameMesh& m, ui::Point a, ui::Point b, float w, game_view::MeshColor c) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    // The floor avoids a division by zero when both ends coincide; such a segment gets no area.
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    const ui::Point n{-dy / len * w / 2, dx / len * w / 2};
    game_view::mesh_quad(m, {ui::Point{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}}, {c, c, c, c});
}

game_view::MeshColor token_mesh(int token, float alpha) {
    const ui::Rgba c = shell::theme_color(token).to_rgba();
    return {c.r * alpha, c.g * alpha, c.b * alpha, alpha};
}

// Coordinates run from -1 to 1. The height comes first, because the width at hand depends on it: y
// = -1 gives top + 28 and y = 1 bottom - 28, then x spreads from left + 24 to 24 short of the
// map's circle. Where the circle leaves no width, the points fall on left + 24.
ui::Point map_point(const MachineLayout& l, float x, float y) {
    const float v = l.top + 28 + (y + 1) / 2 * (l.bottom - l.top - 56);
    const float dy = v - l.centre_y;
    const float span = l.centre_x + std::sqrt(std::max(0.0f, l.map_radius * l.map_radius - dy * dy)) - 24 - (l.left + 24);
    const float u = l.left + 24 + (x + 1) / 2 * std::max(0.0f, span);
    return {u, v};
}

void paint_machine(MachineInputs& in, ui::Window& window, ui::App& app) {
    auto& paint = window.paint();
    const MachineLayout& l = in.layout;
    const bool dark = shell::dark_mode();
    Caches& c = *in.caches;
    fill(paint, in.bounds.origin.x, in.bounds.origin.y, in.bounds.size.width, in.bounds.size.height, tok(1));
    const float w = in.bounds.size.width, h = in.bounds.size.height;
    // The grid and the bezel never move: hundreds of small pieces, laid back from pictures.
    if (c.grid.get({round_i32(w), round_i32(h)}, dark, [&](game_view::GameMesh& m) { build_grid(m, w, h); }, true))
        paint.mesh(c.grid.mesh, ui::Transform2D::translation(in.bounds.origin.x, in.bounds.origin.y));
    {
        const float R = l.outer_radius;
        const float gx = l.centre_x + (R + 70) * 0.9800666f, gy = l.centre_y - (R + 70) * 0.19866933f;
        // A wave of 2.4 s; at full pulse the glow's opacity moves between 0.27 and 0.36, at none
        // it rests at 0.06.
        const float wave = 0.5f + 0.5f * std::sin(2 * kPi * static_cast<float>(in.now_ms % 2400) / 2400.0f);
        glow(paint, gx - 40, gy - 40, 80, 80, 40, tok(35, in.frame->pulse * 0.3f * (0.7f + 0.3f * wave) + 0.06f), 140);
    }
    std::vector<std::int64_t> map_key = layout_key(l);
    // A new event count asks for a new map; the mask drops the top bit so that the value fits the
    // signed key.
    map_key.push_back(static_cast<std::int64_t>(in.log->events_total & 0x7fffffffffffffff));
    if (c.map.get(map_key, dark, [&](game_view::GameMesh& m) { build_map(m, centred(l), *in.log); }))
        paint.mesh(c.map.mesh, ui::Transform2D::translation(l.centre_x, l.centre_y));
    paint_pings(paint, in);
    paint_spark(paint, in);
    paint_cursor(paint, in, window, app);
    paint_dial(in, window, app);
    paint_readouts(in, window, app);
}

}  // namespace games::westworld
