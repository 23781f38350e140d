/*
 * Turns a parcel's state into a painted box in two separate steps. The unsquashed box is built
 * once per look, around its base point, and kept in the game's cache; at each paint that mesh is
 * moved to the parcel and scaled by the squash worked out from the game's clock. What differs
 * between parcels of one look (icon, agent dot, repeat count) is painted over the mesh, with its
 * points put through the same scaling so that it stays on the box. The mesh and the overlays both
 * take their measures from the tier and the reduced shape, so a change to the label's place has to
 * be made in both.
 */
#include "app/games/factory/parcel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/games/factory/parts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"
#include "world/ease.hpp"

namespace games {
namespace {

namespace wg = world::games;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint32_t kMaxCountLabels = 16;

// Premultiplied: rgb(58, 52, 44, 0.55f) stores a red of 58 / 255 * 0.55 = 0.125 beside the alpha
// 0.55.
game_view::MeshColor rgb(int r, int g, int b, float a = 1) { return {r / 255.0f * a, g / 255.0f * a, b / 255.0f * a, a}; }

// colours() fills these by position, so the order here is part of its tables.
struct Colours {
    game_view::MeshColor top, left, right, tape, flag_tape, stripe, label, ink;
};

Colours colours(bool dark) {
    if (dark)
        return {rgb(124, 119, 111), rgb(80, 76, 70),     rgb(53, 50, 46),    rgb(64, 61, 55),
                rgb(248, 186, 63),  rgb(0, 0, 0, 0.7f),  rgb(222, 218, 212), rgb(248, 245, 241)};
    return {rgb(237, 230, 220), rgb(210, 201, 188),     rgb(165, 157, 145), rgb(142, 134, 123),
            rgb(248, 186, 63),  rgb(58, 52, 44, 0.55f), rgb(255, 253, 251), rgb(26, 21, 15)};
}

game_view::MeshColor shade(game_view::MeshColor c, float k) { return {c[0] * k, c[1] * k, c[2] * k, c[3]}; }
game_view::MeshColor mid(game_view::MeshColor a, game_view::MeshColor b) {
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
}

}  // namespace

Squash parcel_squash(const wg::Factory& f, const wg::Parcel& p) {
    const float t = f.clock;
    // A landing flattens and widens the box, keeping its area.
    const float tau = t - p.bump_at;
    // A damped cosine with a period of 0.25 s. A bump of 1 gives b = 0.24 at the landing, so 0.76
    // high and 1.32 wide. The clamp keeps 1 - b between 0.7 and 1.25, so the division below never
    // meets zero.
    float b = 0;
    if (tau < 0.44f) b = std::clamp(std::cos(8 * kPi * tau) * std::exp(-tau / 0.11f) * p.bump * 0.24f, -0.25f, 0.3f);
    Squash s{1 / (1 - b), 1 - b};
    const bool held = f.arm_parcel && *f.arm_parcel == p.id;
    switch (p.state) {
        case wg::ParcelState::Waiting: {
            // Printed on the stack: it rises from a tenth of its height.
            const float g = 0.1f + 0.9f * world::ease(std::min(f.arm_progress / 0.16f, 1.0f));
            // At g = 0.1 the width that would keep the area is ten times too large, hence the cap
            // of 1.15; below it, from g = 0.87 on, the area is kept again.
            s.sy *= g;
            s.sx *= std::min(1 / g, 1.15f);
            if (held) s.sx *= 1 - 0.06f * f.arm_grip_closed;
            break;
        }
        case wg::ParcelState::Carried:
            // The same grip factor as for a held waiting parcel, so the width does not jump when
            // the state changes. The stretch below is zero at both ends of the carry and 6% in its
            // middle.
            s.sx *= 1 - 0.06f * f.arm_grip_closed;
            s.sy *= 1 + 0.06f * std::sin(kPi * f.arm_carry);
            break;
        case wg::ParcelState::Arrived: {
            const float k = 1 + 0.12f * world::ease(std::min((t - p.arrived_at()) / 0.14f, 1.0f));
            s.sx *= k;
            s.sy *= k;
            break;
        }
        default: break;
    }
    // Growth from the old size to the new one over 0.25 s, with a wobble.
    const float u = t - p.grown_at;
    const float k = wg::size_factor(p.tier);
    // The mesh already has the new tier's size, so the old size is expressed as a fraction of it
    // and eased up to 1. The wobble's sine is zero at u = 0, so the growth starts without a jump.
    const float from = p.grown_from / k;
    const float q = from + (1 - from) * world::ease(std::min(4 * u, 1.0f));
    const float g = q + p.grow_kick * std::exp(-u / 0.1f) * std::sin(8 * kPi * u);
    s.sx *= g;
    s.sy *= g;
    return s;
}

// Raising 0 to 1 before the subtraction keeps the unsigned value from wrapping: 0 and 1 calls give
// no stripe, 2 give one, 4 and more give three.
std::uint32_t parcel_stripes(std::uint32_t calls) { return std::min<std::uint32_t>(std::max<std::uint32_t>(calls, 1) - 1, 3); }

float parcel_icon_px(std::uint64_t tier, std::uint64_t shape, float scale) {
    const wg::ParcelSize size = wg::parcel_size(tier, shape);
    return std::round(std::min(size.w, size.h) * 0.42f * scale);
}

// Quads are appended back to front, since later ones cover earlier ones: faces, tape, stripes,
// label, edges.
game_view::GameMesh build_parcel_mesh(const ParcelLook& look, float scale) {
    const wg::ParcelSize size = wg::parcel_size(look.tier, look.shape);
    const float w = size.w, d = size.d, h = size.h, hw = w / 2, hd = d / 2;
    const Colours c = colours(look.dark);
    auto at = [&](float x, float y, float z) {
        const wg::IsoOffset o = wg::iso_offset(x, y, z, scale);
        return ui::Point{o.x, o.y};
    };
    game_view::GameMesh m;
    auto add = [&](std::array<ui::Point, 4> p, game_view::MeshColor top, game_view::MeshColor bottom) { game_view::mesh_quad(m, p, {top, top, bottom, bottom}); };
    auto flat = [&](std::array<ui::Point, 4> p, game_view::MeshColor col) { game_view::mesh_quad(m, p, {col, col, col, col}); };
    // Right face, left face, each darker toward its foot.
    add({at(hw, -hd, h), at(hw, hd, h), at(hw, hd, 0), at(hw, -hd, 0)}, c.right, shade(c.right, 0.86f));
    add({at(-hw, hd, h), at(hw, hd, h), at(hw, hd, 0), at(-hw, hd, 0)}, c.left, shade(c.left, 0.86f));
    // The top, its back corner a little lighter.
    game_view::MeshColor back = c.top;
    for (int i = 0; i < 3; ++i) back[i] = c.top[i] + (1 - c.top[i]) * 0.06f;
    game_view::mesh_quad(m, {at(-hw, -hd, h), at(hw, -hd, h), at(hw, hd, h), at(-hw, hd, h)}, {back, c.top, c.top, c.top});
    // Tape over the top and down the right face.
    const float tw = 0.11f * d;
    const game_view::MeshColor tape = look.flag ? c.flag_tape : c.tape;
    flat({at(-hw, -tw, h), at(hw, -tw, h), at(hw, tw, h), at(-hw, tw, h)}, tape);
    flat({at(hw, -tw, h), at(hw, tw, h), at(hw, tw, 0.65f * h), at(hw, -tw, 0.65f * h)}, mid(tape, c.right));
    // One stripe per folded repeat, over the top and down the left face.
    for (std::uint32_t i = 1; i <= look.stripes; ++i) {
        // Splits the width evenly: one stripe sits at x = 0, three at -w/4, 0 and w/4.
        const float x = static_cast<float>(i) * w / static_cast<float>(look.stripes + 1) - hw;
        flat({at(x - 0.025f, -hd, h), at(x + 0.025f, -hd, h), at(x + 0.025f, hd, h), at(x - 0.025f, hd, h)}, c.stripe);
        flat({at(x - 0.025f, hd, h), at(x + 0.025f, hd, h), at(x + 0.025f, hd, 0), at(x - 0.025f, hd, 0)}, c.stripe);
    }
    // The shipping label on the left face, outlined.
    const float x0 = -0.12f * w - w / 4, x1 = -0.12f * w + w / 4, z0 = 0.275f * h, z1 = 0.725f * h;
    const std::array<ui::Point, 4> label{at(x0, hd, z1), at(x1, hd, z1), at(x1, hd, z0), at(x0, hd, z0)};
    flat(label, c.label);
    game_view::mesh_quad_outline(m, label, 0.75f, c.stripe);
    // These edges take the theme in force, not look.dark, so the two must agree when a look is
    // built.
    box_edges(m, w, d, h, wg::iso_project(scale));
    return m;
}

// The cache holds one scale at a time, while the theme is part of the look, so switching themes
// keeps both sets. A look without a mesh is not stored and is tried again at the next call.
std::shared_ptr<const ui::Mesh> parcel_mesh(ParcelCache& cache, const ParcelLook& look, float scale) {
    if (!(cache.scale == scale)) {  // NaN on either side empties it too
        cache.meshes.clear();
        cache.scale = scale;
    }
    if (auto it = cache.meshes.find(look); it != cache.meshes.end()) return it->second;
    ++cache.builds;
    auto mesh = game_view::finish_mesh(build_parcel_mesh(look, scale));
    if (!mesh) return nullptr;
    cache.meshes[look] = *mesh;
    return *mesh;
}

void paint_parcel(Factory& game, std::size_t index, const wg::BeltLayout& belt, const IsoView& view, std::uint32_t& labels,
                  ui::Window& window, ui::App& app) {
    const wg::Factory& f = game.state();
    const wg::Parcel& p = f.parcels[index];
    const Squash sq = parcel_squash(f, p);
    const wg::Vec3 pos = wg::parcel_position(p, belt);
    const wg::IsoOffset bo = wg::iso_offset(pos.x, pos.y, pos.z, view.scale);
    const ui::Point base{view.origin_x + bo.x, view.origin_y + bo.y};
    const std::uint32_t repeats = std::max<std::uint32_t>(p.calls, 1);
    const bool count = repeats >= 2 && labels < kMaxCountLabels;
    if (count) ++labels;
    const bool dark = shell::dark_mode();
    // Reducing the shape and the stripes bounds the number of distinct keys, and so the cache's
    // size.
    const ParcelLook look{p.tier, p.shape % 3, parcel_stripes(p.calls), p.flag ? std::uint8_t{1} : std::uint8_t{0}, dark};
    ui::PaintContext& paint = window.paint();
    if (auto mesh = parcel_mesh(game.parcel_cache(), look, view.scale))
        paint.mesh(mesh, ui::Transform2D::translation(base.x, base.y).then_after(ui::Transform2D::scaling(sq.sx, sq.sy)));
    const wg::ParcelSize size = wg::parcel_size(look.tier, look.shape);
    const float w = size.w, hd = size.d / 2, h = size.h;
    auto placed = [&](float x, float y, float z) {
        const wg::IsoOffset o = wg::iso_offset(x, y, z, view.scale);
        return ui::Point{base.x + o.x * sq.sx, base.y + o.y * sq.sy};
    };
    const Colours c = colours(dark);
    auto ink = [&](float alpha) {
        // The table's colours are premultiplied, so the alpha is divided out; ink is opaque in
        // both themes, so the divisor is 1.
        return ui::Hsla::from_rgba({c.ink[0] / c.ink[3], c.ink[1] / c.ink[3], c.ink[2] / c.ink[3], alpha});
    };
    const float icon = parcel_icon_px(look.tier, look.shape, view.scale);
    if (icon >= 8) {
        const ui::Point centre = placed(-0.12f * w, hd, h / 2);
        game_view::paint_icon(window, app, game_view::tool_icon(p.tool, p.tool_kind), centre.x, centre.y, icon, icon, 0, sq.sx, sq.sy, 0, ink(0.8f));
    }
    if (p.agent_slot != 0) {
        // Slot 0 means no dot. Slots 1 to 8 take tokens 63 to 70 and slot 9 starts again at 63.
        const ui::Point dot = placed(-0.12f * w + w / 4, hd, 0.725f * h);
        const float r = 0.05f * view.scale;
        paint.quad(ui::Bounds{{dot.x - r, dot.y - r}, {2 * r, 2 * r}},
                   ui::Fill(shell::theme_color(63 + static_cast<int>((p.agent_slot - 1) % 8))), ui::Corners::all(r));
    }
    if (count) {
        const float font = 0.75f * 0.85f * shell::current_appearance().ui_font.size;
        const ui::Point at = placed(size.w / 2, 0, h / 2);
        game_view::paint_label(window, app, fmt::format("\u00d7{}", repeats), at.x, at.y - 0.6f * font, 0.5f, font, shell::ui_font(), ink(0.85f));
    }
}

}  // namespace games
