#include "app/games/chips/table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/shell/theme.hpp"

namespace games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
using game::GameMesh;
using game::MeshColor;

MeshColor rgb(int r, int g, int b, float a) { return {r / 255.0f * a, g / 255.0f * a, b / 255.0f * a, a}; }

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

void band(GameMesh& mesh, const std::array<ui::Point, 36>& a, const std::array<ui::Point, 36>& b, MeshColor c) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t j = (i + 1) % a.size();
        game::mesh_quad(mesh, {a[i], a[j], b[j], b[i]}, {c, c, c, c});
    }
}

void stroke(GameMesh& mesh, ui::Point a, ui::Point b, float width, MeshColor c) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::max(std::hypot(dx, dy), 0.001f);
    const float mx = -dy / len * width / 2, my = dx / len * width / 2;
    game::mesh_quad(mesh, {ui::Point{a.x + mx, a.y + my}, {b.x + mx, b.y + my}, {b.x - mx, b.y - my}, {a.x - mx, a.y - my}}, {c, c, c, c});
}

void ring(GameMesh& mesh, float inner, float outer, MeshColor inner_colour, MeshColor outer_colour) {
    game::mesh_arc(mesh, 0, 0, inner, outer, 0, 2 * kPi, inner_colour, outer_colour);
}

void move_from(GameMesh& mesh, std::size_t first, float dx, float dy) {
    for (std::size_t i = first; i < mesh.positions.size(); ++i) {
        mesh.positions[i].x += dx;
        mesh.positions[i].y += dy;
    }
}

std::vector<ui::Point> points_of(const std::array<ui::Point, 36>& a) { return {a.begin(), a.end()}; }

// Liang–Barsky: the part of a → b inside |x| ≤ hx, |y| ≤ hy, if any.
std::optional<std::pair<ui::Point, ui::Point>> clip(ui::Point a, ui::Point b, float hx, float hy) {
    float t0 = 0, t1 = 1;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x + hx, hx - a.x, a.y + hy, hy - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return std::nullopt;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return std::nullopt;
    }
    return std::pair{ui::Point{a.x + t0 * dx, a.y + t0 * dy}, ui::Point{a.x + t1 * dx, a.y + t1 * dy}};
}

}  // namespace

std::uint64_t circle_segments(float r) { return game::arc_pieces(r, 2 * kPi); }

std::int32_t round_key(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::array<ui::Point, 36> rounded_outline(float w, float h, float radius, float inset) {
    const float hx = w / 2 - inset, hy = h / 2 - inset;
    const float r = std::max(radius - inset, 0.5f);
    const ui::Point centres[4] = {{hx - r, -(hy - r)}, {hx - r, hy - r}, {-(hx - r), hy - r}, {-(hx - r), -(hy - r)}};
    const float starts[4] = {-kPi / 2, 0, kPi / 2, -kPi};
    std::array<ui::Point, 36> out{};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 9; ++k) {
            const float a = starts[c] + static_cast<float>(k) * kPi / 16;
            out[static_cast<std::size_t>(c * 9 + k)] = {centres[c].x + r * std::cos(a), centres[c].y + r * std::sin(a)};
        }
    return out;
}

void mesh_polygon(GameMesh& mesh, const std::vector<ui::Point>& points, float y0, float y1, MeshColor top, MeshColor bottom) {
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
        const float t = std::clamp((y - y0) / std::max(y1 - y0, 0.001f), 0.0f, 1.0f);
        MeshColor out;
        for (std::size_t i = 0; i < 4; ++i) out[i] = top[i] + (bottom[i] - top[i]) * t;
        return out;
    };
    mesh.positions.push_back(c);
    mesh.colours.push_back(colour(c.y));
    for (const ui::Point& p : points) {
        mesh.positions.push_back(p);
        mesh.colours.push_back(colour(p.y));
    }
    const auto n = static_cast<std::uint32_t>(points.size());
    if (n == 0) return;
    for (std::uint32_t i = 0; i + 1 < n; ++i) mesh.indices.insert(mesh.indices.end(), {base, base + 1 + i, base + 2 + i});
    mesh.indices.insert(mesh.indices.end(), {base, base + n, base + 1});
}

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
        game::mesh_quad(mesh, {ui::Point{0, y - 2.4f}, {2.4f, y}, {0, y + 2.4f}, {-2.4f, y}}, {k.face, k.face, k.face, k.face});
        const MeshColor in = at(k.line, 0.9f);
        game::mesh_quad(mesh, {ui::Point{0, y - 1.6f}, {1.6f, y}, {0, y + 1.6f}, {-1.6f, y}}, {in, in, in, in});
    }
    if (emblem) {
        const std::size_t first = mesh.positions.size();
        const float r = 0.19f * w;
        ring(mesh, 0, r, at(k.face_low, 0.9f), k.face);
        ring(mesh, r - 0.5f, r + 0.5f, k.line, k.line);
        const MeshColor tick = at(k.rule, 0.9f);
        for (int j = 0; j < 48; ++j) {
            const float a = 2 * kPi * static_cast<float>(j) / 48;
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
        move_from(mesh, panel, 0, 0.2775f * h);
    }
    return game::finish_mesh(std::move(mesh));
}

std::optional<std::shared_ptr<const ui::Mesh>> card_back_mesh(ChipsMeshes& cache, ui::Size size) {
    MeshCache& slot = cache[3];
    const float w = size.width, h = size.height;
    const std::vector<std::int64_t> key{round_key(w), round_key(h)};
    const std::uint8_t theme = shell::dark_mode() ? 1 : 0;
    if (slot.theme != 2 && slot.key == key && slot.theme == theme && slot.mesh) return slot.mesh;
    const CardColours k = card_colours();
    GameMesh mesh;
    card_body(mesh, w, h);
    const float hx = w / 2 - 11, hy = h / 2 - 11;
    const float r = 0.86f * std::min(hx, hy), hub = 0.42f * r;
    const MeshColor hatch = at(k.line, 0.38f);
    const float reach = hx + hy;
    // Stepped by count, not by adding 7, so the last offset is exact.
    const float steps = std::floor(2 * reach / 7);
    const std::uint64_t count = std::isfinite(steps) && steps >= 0 && steps < 1e6f ? static_cast<std::uint64_t>(steps) + 1 : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const float c = -reach + 7 * static_cast<float>(i);
        for (const auto& [a, b] : {std::pair{ui::Point{c - hy, -hy}, ui::Point{c + hy, hy}}, std::pair{ui::Point{c + hy, -hy}, ui::Point{c - hy, hy}}})
            if (auto part = clip(a, b, hx, hy)) stroke(mesh, part->first, part->second, 0.6f, hatch);
    }
    ring(mesh, 0, r + 3, k.face, MeshColor{0, 0, 0, 0});
    const MeshColor faint[2] = {at(k.faint, 0.8f), at(k.faint, 0.45f)};
    const float turns[2] = {0, 0.6283185f};
    for (int n = 0; n < 2; ++n) {
        const float c = std::cos(turns[n]), s = std::sin(turns[n]), scale = r / 4.4f;
        auto point = [&](int i) {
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
    ring(mesh, 0, hub, k.face, k.face_low);
    ring(mesh, hub - 0.5f, hub + 0.5f, k.line, k.line);
    const MeshColor inner = at(k.rule, 0.9f);
    ring(mesh, hub - 3.375f, hub - 2.625f, inner, inner);
    auto done = game::finish_mesh(std::move(mesh));
    slot.key = key;
    slot.theme = done ? theme : 2;
    slot.mesh = done ? *done : nullptr;
    return done;
}

}  // namespace games
