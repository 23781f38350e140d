/*
 * Builds the card meshes as triangles around the origin in card units, then paints one card of the
 * board with them and lays its texts, icons and small bars on top in window coordinates. Outline
 * points go through helpers that append to one mesh, then into finish_mesh, and the result is kept
 * in a slot of the shared ChipsMeshes cache. A slot is reused while the rounded size and the theme
 * stay the same; a failed build marks its slot so that the next paint tries again. Painting goes
 * from back to front and ends early for a card showing its back, a card without a tool and the
 * held card's detail face.
 */
#include "app/games/chips/table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include <functional>

#include "app/game_kit/label.hpp"
#include "app/games/chips/paint.hpp"
#include "app/games/common/fonts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
using game_view::GameMesh;
using game_view::MeshColor;

// Premultiplied: 0–255 channels come out already scaled by alpha, so rgb(255, 255, 255, 0.06f) is
// 0.06 in all four parts.
MeshColor rgb(int r, int g, int b, float a) { return {r / 255.0f * a, g / 255.0f * a, b / 255.0f * a, a}; }

// One theme's palette, all at alpha 1 so that `at` can thin a colour by scaling it; `dark` also
// picks the strength of the gloss line.
struct CardColours {
    MeshColor face, face_low, line, rule, faint;
    bool dark;
};
// At alpha 1; `at` gives the same colour at another alpha.
CardColours card_colours() {
    const bool dark = shell::dark_mode();
    if (dark) return {rgb(30, 29, 26, 1), rgb(38, 36, 32, 1), rgb(64, 61, 55, 1), rgb(53, 50, 46, 1), rgb(169, 164, 156, 1), true};
    return {rgb(255, 253, 251, 1), rgb(249, 246, 241, 1), rgb(222, 214, 201, 1), rgb(237, 230, 220, 1), rgb(118, 111, 101, 1), false};
}
MeshColor at(MeshColor c, float a) {
    // The colours are built at alpha 1, so scaling all four is the same colour at alpha a.
    return {c[0] * a, c[1] * a, c[2] * a, c[3] * a};
}

// Fills the closed strip between two outlines, one quad per pair of neighbouring points. Point i
// of both must lie on the same spot of the shape, which holds for two outlines from
// rounded_outline; j wraps 35 to 0 to close the loop.
void band(GameMesh& mesh, const std::array<ui::Point, 36>& a, const std::array<ui::Point, 36>& b, MeshColor c) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t j = (i + 1) % a.size();
        game_view::mesh_quad(mesh, {a[i], a[j], b[j], b[i]}, {c, c, c, c});
    }
}

// A segment drawn as a quad, half the width to each side along the normal. The least length keeps
// a zero-length segment from dividing by zero: it gives a quad without area, as for a hatch line
// that only touches a corner.
void stroke(GameMesh& mesh, ui::Point a, ui::Point b, float width, MeshColor c) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    const float mx = -dy / len * width / 2, my = dx / len * width / 2;
    game_view::mesh_quad(mesh, {ui::Point{a.x + mx, a.y + my}, {b.x + mx, b.y + my}, {b.x - mx, b.y - my}, {a.x - mx, a.y - my}}, {c, c, c, c});
}

// Centred on the origin, so a caller that wants it elsewhere moves it afterwards with move_from.
// An inner radius of 0 makes a filled disc, coloured from its centre to its rim.
void ring(GameMesh& mesh, float inner, float outer, MeshColor inner_colour, MeshColor outer_colour) {
    game_view::mesh_arc(mesh, 0, 0, inner, outer, 0, 2 * kPi, inner_colour, outer_colour);
}

// Shifts what was appended since `first`, the vertex count noted before building. Indices stay
// valid, as no vertex changes its place in the list.
void move_from(GameMesh& mesh, std::size_t first, float dx, float dy) {
    for (std::size_t i = first; i < mesh.positions.size(); ++i) {
        mesh.positions[i].x += dx;
        mesh.positions[i].y += dy;
    }
}

std::vector<ui::Point> points_of(const std::array<ui::Point, 36>& a) { return {a.begin(), a.end()}; }

// Liang–Barsky: the part of a → b inside |x| ≤ hx, |y| ≤ hy, if any.
std::optional<std::pair<ui::Point, ui::Point>> clip(ui::Point a, ui::Point b, float hx, float hy) {
    // t0 and t1 bound the part of the line still inside, as fractions of a → b. With hx 45 and hy
    // 67, (-67, -67) → (67, 67) keeps 0.164 to 0.836, which is (-45, -45) → (45, 45).
    float t0 = 0, t1 = 1;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x + hx, hx - a.x, a.y + hy, hy - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: the line is wholly outside it when q is negative, otherwise the
        // side sets no limit. Handled first because the division below needs p other than 0.
        if (p[i] == 0) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        const float t = q[i] / p[i];
        // A negative p means the line enters across this side and raises the start; a positive one
        // means it leaves and lowers the end. Once the start passes the end nothing is left, while
        // equal ends still give a single point.
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return std::nullopt;
    }
    return std::pair{ui::Point{a.x + t0 * dx, a.y + t0 * dy}, ui::Point{a.x + t1 * dx, a.y + t1 * dy}};
}

}  // namespace

std::uint64_t circle_segments(float r) { return game_view::arc_pieces(r, 2 * kPi); }

std::int32_t round_key(float v) {
    // NaN has to go first, since it fails both comparisons below and would reach the cast.
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    // As a float this limit is 2147483648, one past the largest int32, so `>=` stops every value
    // the cast could not hold, infinity included.
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::array<ui::Point, 36> rounded_outline(float w, float h, float radius, float inset) {
    const float hx = w / 2 - inset, hy = h / 2 - inset;
    // The corner radius shrinks with the inset, so nested outlines share their corner centres:
    // radius 9 at inset 1 gives 8, about the same centre. A negative inset grows it, -3 giving 12.
    // The floor of 0.5 takes over past inset 8.5 for radius 9 and keeps a small round corner.
    const float r = std::max(radius - inset, 0.5f);
    // Top right, bottom right, bottom left, top left, with y down. The sides must be at least
    // twice the radius, or the centres cross over and the outline folds.
    const ui::Point centres[4] = {{hx - r, -(hy - r)}, {hx - r, hy - r}, {-(hx - r), hy - r}, {-(hx - r), -(hy - r)}};
    const float starts[4] = {-kPi / 2, 0, kPi / 2, -kPi};
    std::array<ui::Point, 36> out{};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 9; ++k) {
            // Eight steps of π/16 make the quarter turn, both ends included. The straight sides
            // need no points of their own: they join the last point of one corner to the first of
            // the next.
            const float a = starts[c] + static_cast<float>(k) * kPi / 16;
            out[static_cast<std::size_t>(c * 9 + k)] = {centres[c].x + r * std::cos(a), centres[c].y + r * std::sin(a)};
        }
    return out;
}

void mesh_polygon(GameMesh& mesh, const std::vector<ui::Point>& points, float y0, float y1, MeshColor top, MeshColor bottom) {
    // Indices count from the vertices already in the mesh, so several shapes can share one mesh.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    ui::Point c{0, 0};
    for (const ui::Point& p : points) {
        c.x += p.x;
        c.y += p.y;
    }
    if (!points.empty()) {
        c.x /= static_cast<float>(points.size());
        c.y /= static_cast<float>(points.size());
    }
    auto colour = [&](float y) {
        // Heights outside y0 to y1 take the end colours, and the least span keeps y0 equal to y1
        // from dividing by zero.
        const float t = std::clamp((y - y0) / std::max(y1 - y0, 0.001f), 0.0f, 1.0f);
        MeshColor out;
        for (std::size_t i = 0; i < 4; ++i) out[i] = top[i] + (bottom[i] - top[i]) * t;
        return out;
    };
    // The centroid is the hub of the fan and goes in first, at `base`. The outline must be visible
    // from it, as any convex one is, or triangles would overlap.
    mesh.positions.push_back(c);
    mesh.colours.push_back(colour(c.y));
    for (const ui::Point& p : points) {
        mesh.positions.push_back(p);
        mesh.colours.push_back(colour(p.y));
    }
    const auto n = static_cast<std::uint32_t>(points.size());
    // Without points only the hub vertex stays behind, used by no triangle.
    if (n == 0) return;
    for (std::uint32_t i = 0; i + 1 < n; ++i) mesh.indices.insert(mesh.indices.end(), {base, base + 1 + i, base + 2 + i});
    // Closes the fan from the last point back to the first. For four points the loop gives (0, 1,
    // 2), (0, 2, 3), (0, 3, 4) and this adds (0, 4, 1), counted from base.
    mesh.indices.insert(mesh.indices.end(), {base, base + n, base + 1});
}

// The fill goes in first because the border, the two rules and the gloss all lie on it. The gloss
// spans only the straight part of the top edge, 9 short of each side, to stay clear of the round
// corners.
void card_body(GameMesh& mesh, float w, float h) {
    const CardColours k = card_colours();
    const auto a = rounded_outline(w, h, 9, 0), b = rounded_outline(w, h, 9, 1);
    mesh_polygon(mesh, points_of(a), -h / 2, h / 2, k.face, k.face_low);
    band(mesh, a, b, k.line);
    band(mesh, rounded_outline(w, h, 9, 5.5f), rounded_outline(w, h, 9, 6.25f), at(k.line, 0.75f));
    band(mesh, rounded_outline(w, h, 9, 8), rounded_outline(w, h, 9, 8.75f), at(k.rule, 0.7f));
    const MeshColor gloss = k.dark ? rgb(255, 255, 255, 0.06f) : rgb(255, 255, 255, 0.7f);
    stroke(mesh, {-(w / 2 - 9), -h / 2 + 1.5f}, {w / 2 - 9, -h / 2 + 1.5f}, 0.75f, gloss);
}

std::optional<std::shared_ptr<const ui::Mesh>> card_face_mesh(float w, float h, bool emblem) {
    const CardColours k = card_colours();
    GameMesh mesh;
    card_body(mesh, w, h);
    for (const float y : {-h / 2 + 6.75f, h / 2 - 6.75f}) {
        // The larger diamond, in the face colour, reaches from 4.35 to 9.15 inside the edge and so
        // blanks a gap in both inner rules; the smaller one then stands free in that gap.
        game_view::mesh_quad(mesh, {ui::Point{0, y - 2.4f}, {2.4f, y}, {0, y + 2.4f}, {-2.4f, y}}, {k.face, k.face, k.face, k.face});
        const MeshColor in = at(k.line, 0.9f);
        game_view::mesh_quad(mesh, {ui::Point{0, y - 1.6f}, {1.6f, y}, {0, y + 1.6f}, {-1.6f, y}}, {in, in, in, in});
    }
    if (emblem) {
        // The medallion is built around the origin, where `ring` draws, and moved up as a whole
        // afterwards. paint_card puts the tool's large icon at the same -0.18 of the height, so
        // the two must change together.
        const std::size_t first = mesh.positions.size();
        const float r = 0.19f * w;
        ring(mesh, 0, r, at(k.face_low, 0.9f), k.face);
        ring(mesh, r - 0.5f, r + 0.5f, k.line, k.line);
        const MeshColor tick = at(k.rule, 0.9f);
        for (int j = 0; j < 48; ++j) {
            const float a = 2 * kPi * static_cast<float>(j) / 48;
            // Every fourth tick is longer, 12 of the 48. Even those end at r + 4.6, short of the
            // outer ring that starts at r + 6.125.
            const float outer = j % 4 == 0 ? r + 4.6f : r + 3.2f;
            stroke(mesh, {std::cos(a) * outer, std::sin(a) * outer}, {std::cos(a) * (r + 1.8f), std::sin(a) * (r + 1.8f)}, 0.75f, tick);
        }
        const MeshColor outer_ring = at(k.rule, 0.6f);
        ring(mesh, r + 6.125f, r + 6.875f, outer_ring, outer_ring);
        move_from(mesh, first, 0, -0.18f * h);
        const std::size_t panel = mesh.positions.size();
        const float ph = 0.175f * h;
        const auto p = rounded_outline(w - 20, ph, 5, 0), q = rounded_outline(w - 20, ph, 5, 0.75f);
        mesh_polygon(mesh, points_of(p), -ph / 2, ph / 2, at(k.face_low, 0.9f), at(k.face_low, 0.45f));
        band(mesh, p, q, k.rule);
        // Centred at 0.2775 with a height of 0.175, the panel runs from 0.19 to 0.365 of the card
        // height below the centre. paint_card starts the italic text just under that top edge.
        move_from(mesh, panel, 0, 0.2775f * h);
    }
    return game_view::finish_mesh(std::move(mesh));
}

std::optional<std::shared_ptr<const ui::Mesh>> card_back_mesh(ChipsMeshes& cache, ui::Size size) {
    MeshCache& slot = cache[3];
    const float w = size.width, h = size.height;
    const std::vector<std::int64_t> key{round_key(w), round_key(h)};
    const std::uint8_t theme = shell::dark_mode() ? 1 : 0;
    // Theme 2 equals neither real theme and marks a slot whose build failed. The key holds rounded
    // sizes, so 112.2 and 112.4 share one mesh, made from whichever came first.
    if (slot.theme != 2 && slot.key == key && slot.theme == theme && slot.mesh) return slot.mesh;
    const CardColours k = card_colours();
    GameMesh mesh;
    card_body(mesh, w, h);
    const float hx = w / 2 - 11, hy = h / 2 - 11;
    // A card of 112 × 156 gives hx 45, hy 67, a pattern radius of 38.7 and a hub of about 16.3.
    const float r = 0.86f * std::min(hx, hy), hub = 0.42f * r;
    const MeshColor hatch = at(k.line, 0.38f);
    // A 45° line crossing the middle at offset c misses the pattern area once |c| exceeds hx + hy,
    // so offsets run from -reach to reach.
    const float reach = hx + hy;
    // Stepped by count, not by adding 7, so the last offset is exact.
    const float steps = std::floor(2 * reach / 7);
    // For a 112 × 156 card reach is 112, so 33 offsets run from -112 to 112. A card too small for
    // the pattern, or one of NaN or huge size, gets no hatch, which also keeps the cast in range.
    const std::uint64_t count = std::isfinite(steps) && steps >= 0 && steps < 1e6f ? static_cast<std::uint64_t>(steps) + 1 : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const float c = -reach + 7 * static_cast<float>(i);
        // Two lines per offset, one leaning each way. Both already end at ±hy, so the clip only
        // trims them at the sides.
        for (const auto& [a, b] : {std::pair{ui::Point{c - hy, -hy}, ui::Point{c + hy, hy}}, std::pair{ui::Point{c + hy, -hy}, ui::Point{c - hy, hy}}})
            if (auto part = clip(a, b, hx, hy)) stroke(mesh, part->first, part->second, 0.6f, hatch);
    }
    // Fades from the face colour to nothing, clearing the hatch behind the curves without a hard
    // edge.
    ring(mesh, 0, r + 3, k.face, MeshColor{0, 0, 0, 0});
    const MeshColor faint[2] = {at(k.faint, 0.8f), at(k.faint, 0.45f)};
    // The second turn is π/5. The curve has five tips 72° apart, so turning it by 36° puts its
    // tips midway between those of the first.
    const float turns[2] = {0, 0.6283185f};
    for (int n = 0; n < 2; ++n) {
        const float c = std::cos(turns[n]), s = std::sin(turns[n]), scale = r / 4.4f;
        auto point = [&](int i) {
            // u makes three full turns while v makes two, so the curve closes on itself at i =
            // 360. Its farthest reach is 2 + 2.4 = 4.4, and the scale r / 4.4 brings the tips to
            // radius r.
            const float u = 6 * kPi * static_cast<float>(i) / 360, v = 2.0f / 3.0f * u;
            const float x = 2 * std::cos(u) + 2.4f * std::cos(v), y = 2 * std::sin(u) - 2.4f * std::sin(v);
            return ui::Point{(x * c - y * s) * scale, (x * s + y * c) * scale};
        };
        ui::Point prev = point(0);
        for (int i = 1; i <= 360; ++i) {
            const ui::Point next = point(i);
            stroke(mesh, prev, next, 0.75f, faint[n]);
            prev = next;
        }
    }
    // Added after the curves, since they run close to the centre and the hub has to cover them
    // there.
    ring(mesh, 0, hub, k.face, k.face_low);
    ring(mesh, hub - 0.5f, hub + 0.5f, k.line, k.line);
    const MeshColor inner = at(k.rule, 0.9f);
    ring(mesh, hub - 3.375f, hub - 2.625f, inner, inner);
    auto done = game_view::finish_mesh(std::move(mesh));
    slot.key = key;
    // The key is stored even after a failure; the mark 2 is what makes the next call build again.
    slot.theme = done ? theme : 2;
    slot.mesh = done ? *done : nullptr;
    return done;
}

}  // namespace games

namespace games {
namespace {

constexpr float kCardPi = std::numbers::pi_v<float>;

// A cached face or ring of (w, h) in slot `i`, rebuilt when its key or the theme changed.
std::shared_ptr<const ui::Mesh> cached(ChipsMeshes& cache, std::size_t i, float w, float h,
                                       const std::function<std::optional<std::shared_ptr<const ui::Mesh>>()>& build) {
    // The key knows the size and theme but not which mesh it stands for, so each index must belong
    // to one kind: 0 the emblem face, 1 the plain face, 2 the focus ring. card_back_mesh keeps
    // slot 3 under the same rules.
    MeshCache& slot = cache[i];
    const std::vector<std::int64_t> key{round_key(w), round_key(h)};
    const std::uint8_t theme = shell::dark_mode() ? 1 : 0;
    if (slot.theme != 2 && slot.key == key && slot.theme == theme && slot.mesh) return slot.mesh;
    auto built = build();
    slot.key = key;
    slot.theme = built ? theme : 2;
    slot.mesh = built ? *built : nullptr;
    // Null after a failed build; the callers test for it and leave that layer out.
    return slot.mesh;
}

std::optional<std::shared_ptr<const ui::Mesh>> focus_ring(float w, float h) {
    game_view::GameMesh mesh;
    const game_view::MeshColor gold{248 / 255.0f, 186 / 255.0f, 63 / 255.0f, 1};
    auto scaled = [&](float a) { return game_view::MeshColor{gold[0] * a, gold[1] * a, gold[2] * a, a}; };
    // A glow from the edge to 3 outside it, a solid border 1.4 wide, and a thin line exactly over
    // the card body's outer inner rule. The negative inset makes this mesh larger than the card.
    const std::pair<float, float> insets[3] = {{-3, 0}, {0, 1.4f}, {5.5f, 6.25f}};
    const float alphas[3] = {0.35f, 1, 0.7f};
    for (int b = 0; b < 3; ++b) {
        const auto a = rounded_outline(w, h, 9, insets[b].first), c = rounded_outline(w, h, 9, insets[b].second);
        const game_view::MeshColor col = scaled(alphas[b]);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::size_t j = (i + 1) % a.size();
            game_view::mesh_quad(mesh, {a[i], a[j], c[j], c[i]}, {col, col, col, col});
        }
    }
    return game_view::finish_mesh(std::move(mesh));
}

ui::Hsla fixed(std::uint32_t light, std::uint32_t dark, float alpha) { return shell::hsla_of_rgb(shell::dark_mode() ? dark : light, alpha); }
// Scales the alpha the colour already has, so fades multiply: ink at 0.9 on a half-faded face ends
// at 0.45.
ui::Hsla faded(ui::Hsla c, float f) {
    c.a *= f;
    return c;
}

// A count that fits a character budget: floor of a quotient, 0 for a negative or NaN one, at least 4.
std::size_t budget(float room, float per) {
    const float q = std::floor(room / per);
    // Written as a negation so that NaN lands here too. The least of 4 is what wrap_chars demands
    // as its width; the cap of a million keeps a huge or infinite quotient out of the cast.
    if (!(q > 0)) return 4;
    return std::max<std::size_t>(q >= 1e6f ? 1'000'000 : static_cast<std::size_t>(q), 4);
}

}  // namespace

void paint_card(const ChipsLayout& layout, const CardView& card, const world::ToolStats* tally, const world::Mind& log,
                const LastPlay* detail, ChipsMeshes& cache, ui::Window& window, ui::App& app) {
    ui::PaintContext& paint = window.paint();
    const float W = layout.card_w, H = layout.card_h;
    // The scale s applies to both directions; the squash q only narrows the card across, as in a
    // flip.
    const float s = card.scale, q = card.squash;
    // Texts keep their least size down to the least card of a full stage, and shrink with a card
    // smaller than that, so its lines stay apart.
    const float u = H / 156, m = std::min(std::max(u, 0.8f), u * (0.8f / 0.72f)), k = s * m;
    const shell::Appearance& look = shell::current_appearance();
    const float B = look.buffer_font.size > 0 ? look.buffer_font.size : 15;
    const float Wt = look.buffer_font.weight;
    // These sizes already contain the card's scale, unlike the positions given to `at`, so line
    // steps below divide by s to return to card units.
    const float T = 0.75f * B * k, t = 0.85f * T, N = 0.875f * B * k;
    // The face's texts fade with the squash: full from 0.9 up, half at 0.675, gone at 0.45, well
    // before the card is edge-on.
    const float f = std::clamp((q - 0.45f) / 0.45f, 0.0f, 1.0f);
    // 1. The shadow, axis-aligned, lower as the card rises.
    const ui::Bounds shadow{{card.x - W * s * q / 2, card.y - H * s / 2 + 10 * card.lift}, {W * s * q, H * s}};
    for (const ui::BoxShadow& sh : shell::theme_shadows(card.lift > 0.3f ? 3 : 1))
        if (!sh.inset) paint.shadow(shadow, ui::Corners::all(9 * s), sh);
    // 2, 3, 4. The body and the ring through the card's transform.
    const ui::Transform2D place = ui::Transform2D::translation(card.x, card.y)
                                      .then_after(ui::Transform2D::rotation(card.tilt))
                                      .then_after(ui::Transform2D::scaling(s * q, s));
    // Face 2, a card still coming from the deck: its back with the brand mark, no face content.
    if (card.face == 2) {
        if (auto back = card_back_mesh(cache, {W, H})) paint.mesh(*back, place);
        game_view::paint_brand_mark({W, H}, {card.x, card.y}, card.tilt, s, q, window, app);
        return;
    }
    // Slots 0 and 1 keep both faces ready, so turning a card over rebuilds neither.
    const bool emblem = card.face == 0;
    if (auto body = cached(cache, emblem ? 0 : 1, W, H, [&] { return card_face_mesh(W, H, emblem); })) paint.mesh(body, place);
    if (card.held)
        if (auto ring = cached(cache, 2, W, H, [&] { return focus_ring(W, H); })) paint.mesh(ring, place);
    if (!tally) return;
    // 5. The face. A card point's place on the window.
    auto at = [&](float x, float y) { return place.apply({x, y}); };
    ui::Font mono = games::label_font(true);
    mono.weight = static_cast<std::uint16_t>(std::min(Wt + 100, 900.0f));
    const ui::Font ui_regular = shell::ui_font();
    ui::Font ui_bold = ui_regular;
    ui_bold.weight = 700;
    const ui::Hsla ink = fixed(0x1a150f, 0xf8f5f1, 1), muted = fixed(0x8e867b, 0x7c776f, 1), faint = fixed(0x766f65, 0xa9a49c, 1);
    const ui::Hsla gold_ink = fixed(0xc48d0e, 0xffcb70, 1);
    // A text whose length the agent decides keeps to its `room` of the card (card units).
    auto label = [&](std::string_view text, ui::Point p, float anchor, float size, const ui::Font& font, ui::Hsla colour,
                     float room = std::numeric_limits<float>::infinity()) {
        // A finite room is turned into window units by s alone; small cards can make it negative,
        // hence the floor of 0. The default, infinity, leaves the text unbounded.
        if (std::isfinite(room)) game_view::paint_label_in(window, app, text, p.x, p.y, anchor, size, font, faded(colour, f), std::max(room, 0.0f) * s);
        else game_view::paint_label(window, app, text, p.x, p.y, anchor, size, font, faded(colour, f));
    };
    // The corner label is centred 15u from the edge, so it has twice that to itself, less a margin
    // of 4: 26 at u = 1.
    const float corner_room = 30 * u - 4;
    const std::uint8_t icon = game_view::tool_icon(tally->name, tally->kind);
    // e is a whole icon size of at least 2, and z makes up for the rounding, so e × z is 10u × s
    // whatever e became.
    const float e = std::max(std::round(13 * u), 2.0f), z = s * 10 * u / e;
    const ui::Hsla corner_colour = shell::theme_color_into(card.held ? 37 : 4, 0.85f);
    const std::string corner = corner_label(tally->name);
    label(corner, at(15 * u - W / 2, 8 * u - H / 2), 0.5f, T, mono, ink, corner_room);
    const ui::Point ci = at(15 * u - W / 2, 31 * u - H / 2);
    game_view::paint_icon(window, app, icon, ci.x, ci.y, e, e, card.tilt, q * z, z, 0, corner_colour);
    // 6a. The held card's latest call on its plain face.
    if (card.face == 1 && card.held && detail) {
        const bool repeated = detail->count >= 2;
        // A repeated call shows its count, a single one the last four digits of its number: 7
        // gives #0007 and 12345 gives #2345.
        const std::string count = repeated ? fmt::format("×{}", detail->count) : fmt::format("#{:04}", detail->seq % 10000);
        label(count, at(W / 2 - 10 * u, 9 * u - H / 2), 1, t, repeated ? ui_bold : ui_regular, shell::theme_color(repeated ? 37 : 14));
        // Character counts from an estimated width per letter. With W 112, B 15 and m 1 the name
        // gets floor(56 / 7.61) = 7 and the target floor(88 / 6.975) = 12. The labels still pass a
        // room, as real letters may be wider.
        const std::size_t c1 = budget(W - 56, 0.875f * B * m * 0.58f), c2 = budget(W - 24, 0.75f * B * m * 0.62f);
        label(game_view::ellipsize_start(tally->name, c1), at(28 * u - W / 2, 24 * u - H / 2), 0, N, mono, ink, W - 38 * u);
        const ui::Point rule = at(11 - W / 2, 46 * u - H / 2);
        paint.quad(ui::Bounds{rule, {(W - 22) * s * q, 1}}, faded(fixed(0xede6dc, 0x35322e, 1), 1));
        float y = 46 * u - H / 2 + 6;
        for (const std::string& line : wrap_chars(detail->target, c2, 4)) {
            label(line, at(12 - W / 2, y), 0, T, ui_regular, faded(ink, 0.9f), W - 24);
            // y ends one line below the last wrapped line, which is where the parameter count
            // goes.
            y += 1.35f * T / s;
        }
        if (detail->retargets != 0) {
            const std::uint8_t lang = shell::language();
            const std::string text = lang == 1   ? shell::count_text(1, detail->retargets, "# 个参数", "# 个参数")
                                     : lang == 2 ? shell::count_text(2, detail->retargets, "#個のパラメータ", "#個のパラメータ")
                                                 : shell::count_text(0, detail->retargets, "# param", "# params");
            label(text, at(12 - W / 2, y + 2), 0, t, ui_regular, gold_ink);
        }
        const std::string gain = fmt::format("+{}", detail->chips_gain);
        label(gain, at(12 - W / 2, H / 2 - 28 * u), 0, N, ui_bold, ink);
        if (detail->mult_gain != 0) {
            const std::uint8_t lang = shell::language();
            const std::string text = lang == 1 ? fmt::format("+{} 倍", detail->mult_gain)
                                     : lang == 2 ? fmt::format("+{}倍", detail->mult_gain)
                                                 : fmt::format("+{} mult", detail->mult_gain);
            // Where the two gains would meet on a small card, the mult goes on the line above.
            const float wide = game_view::shape_label(window, gain, N, ui_bold, ink)->width + game_view::shape_label(window, text, T, ui_bold, ink)->width;
            // The two texts grow toward each other from margins of 12. The measured widths plus a
            // gap of 6 are held against the space between, narrowed by the squash, so a turning
            // card can also move the mult up.
            const float up = wide + 6 > (W - 24) * s * q ? 1.35f * T / s : 0;
            label(text, at(W / 2 - 12, H / 2 - 28 * u + 2 - up), 1, T, ui_bold, gold_ink);
        }
        return;
    }
    // 6b. The standard face.
    const std::uint64_t now_ms = app.clock().now_ms();
    // A last call at or after the present counts as 0, since the unsigned difference would
    // otherwise wrap to a huge age. The cap keeps the label to four digits.
    const std::uint64_t age_s = std::min<std::uint64_t>(now_ms > tally->last_at ? (now_ms - tally->last_at) / 1000 : 0, 9999);
    const std::uint8_t lang = shell::language();
    const std::string age = lang == 1 ? fmt::format("{} 秒", age_s) : lang == 2 ? fmt::format("{}秒", age_s) : fmt::format("{}s", age_s);
    label(age, at(W / 2 - 10 * u, 9 * u - H / 2), 1, t, ui_regular, muted);
    // The same rounding as for the corner icon: e2 × z2 stays 0.1995 of the card width times s,
    // about half the medallion's diameter.
    const float e2 = std::max(std::round(1.3f * 0.1995f * W), 2.0f), z2 = s * 0.1995f * W / e2;
    const ui::Point ei = at(0, -0.18f * H);
    game_view::paint_icon(window, app, icon, ei.x, ei.y, e2, e2, card.tilt, q * z2, z2, 0,
                     card.held ? shell::theme_color_into(37, 1) : shell::theme_color_into(4, 0.82f));
    // The second budget carries a further 0.85 because the italic lines are set in the smaller
    // size t.
    const std::size_t c3 = budget(W - 20, 0.875f * B * m * 0.58f), c4 = budget(W - 30, 0.75f * B * m * 0.85f * 0.62f);
    label(game_view::ellipsize_start(tally->name, c3), at(0, 0.005f * H), 0.5f, N, mono, ink, W - 20);
    // 7. The rate strip: calls of this tool in 24 bins of 15 s, the newest on the right.
    std::array<std::uint32_t, 24> bins{};
    for (const world::FeedEvent& ev : log.events) {
        if (ev.tool != tally->name) continue;
        const std::uint64_t a = now_ms > ev.at ? now_ms - ev.at : 0;
        // The strip covers 24 × 15 s = 360 s. At 359,999 ms the bin is 23 - 23 = 0; one
        // millisecond more would index below the array. A call 15,000 ms old falls in bin 22.
        if (a > 359'999) continue;
        ++bins[23 - a / 15'000];
    }
    // At least 1, so an empty strip does not divide by zero.
    const float peak = static_cast<float>(std::max<std::uint32_t>(*std::ranges::max_element(bins), 1));
    const float ws = 0.56f * W, base = 0.165f * H;
    paint.quad(ui::Bounds{at(-ws / 2, base), {ws * s * q, 1}}, faded(fixed(0xded6c9, 0x403d37, 1), 0.9f * f));
    for (std::size_t j = 0; j < 24; ++j) {
        const float c = static_cast<float>(bins[j]);
        // The busiest bin rises to 0.06 of the card height, 9.36 at 156. With a peak of 10 a
        // single call would get 0.94, so the floor of 2.5 keeps it taller than the 1.5 stub of an
        // empty bin.
        const float h = c > 0 ? std::max(c / peak * H * 0.06f, 2.5f) : 1.5f;
        const float alpha = (c > 0 ? 0.45f + 0.55f * c / peak : 0.25f) * f;
        // Only the bar's upper left corner goes through the card's transform; the bar itself stays
        // upright. The width leaves a gap of 1.5 between bars until that would make it thinner
        // than 1.
        paint.quad(ui::Bounds{at(-ws / 2 + static_cast<float>(j) * ws / 24 + 0.5f, base - h), {std::max(ws / 24 - 1.5f, 1.0f) * s * q, h * s}},
                   shell::theme_color_into(card.held ? 35 : 33, alpha));
    }
    if (!tally->recent.empty()) {
        ui::Font italic = shell::ui_font();
        italic.style = ui::FontStyle::Italic;
        // 4u below the panel's top edge, which card_face_mesh puts at 0.19 of the height.
        float y = 0.19f * H + 4 * u;
        for (const std::string& line : wrap_chars(tally->recent.front(), c4, 2)) {
            label(line, at(15 - W / 2, y), 0, t, italic, faint, W - 30);
            y += 1.2f * t / s;
        }
    }
    label(fmt::format("×{}", tally->calls), at(11 * u - W / 2, 0.385f * H), 0, t, card.held ? ui_bold : ui_regular,
          shell::theme_color(card.held ? 37 : 13));
    const ui::Point bi = at(W / 2 - 15 * u, 0.385f * H + 6 * u);
    // Mirrors the top left corner as on a playing card: the icon gets a half turn through kCardPi,
    // while the label beside it stays upright to be read.
    game_view::paint_icon(window, app, icon, bi.x, bi.y, e, e, card.tilt, q * z, z, kCardPi, corner_colour);
    label(corner, at(W / 2 - 24 * u, 0.385f * H), 1, t, mono, ink, corner_room);
}

}  // namespace games
