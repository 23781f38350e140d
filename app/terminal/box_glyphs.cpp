#include "app/terminal/box_glyphs.hpp"

#include <algorithm>
#include <cmath>

#include "ui/window/window.hpp"

namespace terminal {
namespace {

// The arms of each line character U+2500..U+257F from the centre: up, right, down, left, each
// 0 (none), 1 (light), 2 (heavy) or 3 (double). "-" marks the dashed lines, arcs and diagonals.
constexpr const char* kArms[128] = {
    "0101", "0202", "1010", "2020", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "-",    "0110",
    "0210", "0120", "0220", "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200", "1001", "1002",
    "2001", "2002", "1110", "1210", "2110", "1120", "2120", "2210", "1220", "2220", "1011", "1012", "2011",
    "1021", "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212", "0121", "0122", "0221", "0222",
    "1101", "1102", "1201", "1202", "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212", "2111",
    "1121", "2121", "2112", "2211", "1122", "1221", "2212", "1222", "2122", "2221", "2222", "-",    "-",
    "-",    "-",    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033", "1300", "3100", "3300",
    "1003", "3001", "3003", "1310", "3130", "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",
    "3101", "3303", "1313", "3131", "3333", "-",    "-",    "-",    "-",    "-",    "-",    "-",    "0001",
    "1000", "0100", "0010", "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010"};

enum Arm { Up, Right, Down, Left };

struct Metrics {
    float w, h, light, heavy, cx, cy;  // cx, cy: the centre line's middle, so light lines land on pixels
};

Metrics metrics_of(ui::Size cell) {
    Metrics m{cell.width, cell.height, box_stroke_width(cell), 0, 0, 0};
    m.heavy = 2 * m.light;
    m.cx = std::floor(cell.width / 2 - m.light / 2) + m.light / 2;
    m.cy = std::floor(cell.height / 2 - m.light / 2) + m.light / 2;
    return m;
}

float thickness(const Metrics& m, int weight) { return weight == 2 ? m.heavy : m.light; }

// How far strokes of this weight reach from the centre line on either side; the two lines of a
// double stroke sit one light width apart.
float half_extent(const Metrics& m, int weight) {
    if (weight == 0) return 0;
    if (weight == 3) return 1.5f * m.light;
    return thickness(m, weight) / 2;
}

void lines(const Metrics& m, const int arm[4], std::vector<BoxRect>& out) {
    const float across_v = std::max(half_extent(m, arm[Up]), half_extent(m, arm[Down]));
    const float across_h = std::max(half_extent(m, arm[Left]), half_extent(m, arm[Right]));
    auto rect = [&](float l, float t, float r, float b) { out.push_back({ui::Bounds::from_ltrb(l, t, r, b), 1}); };
    for (int a = 0; a < 4; ++a) {
        const int weight = arm[a];
        if (weight == 0) continue;
        const bool horizontal = a == Right || a == Left;
        const float centre = horizontal ? m.cy : m.cx, along_centre = horizontal ? m.cx : m.cy;
        const float end = horizontal ? (a == Right ? m.w : 0) : (a == Down ? m.h : 0);
        const float dir = (a == Right || a == Down) ? 1.f : -1.f;
        // The arm reaches back past the centre over the strokes that cross it.
        const float cross = horizontal ? across_v : across_h;
        auto span = [&](float offset, float half, float back) {
            const float from = along_centre - dir * back, a0 = std::min(from, end), a1 = std::max(from, end);
            if (horizontal) rect(a0, centre + offset - half, a1, centre + offset + half);
            else rect(centre + offset - half, a0, centre + offset + half, a1);
        };
        if (weight != 3) {
            span(0, thickness(m, weight) / 2, cross > 0 ? cross : thickness(m, weight) / 2);
            continue;
        }
        // Double: each of the two lines stops at the near line of a double stroke crossing on its
        // own side (the inside of a corner), else runs on to the far side of what crosses.
        const int side_before = horizontal ? arm[Up] : arm[Left], side_after = horizontal ? arm[Down] : arm[Right];
        const float g = m.light, half = m.light / 2;
        for (const auto& [offset, side] : {std::pair{-g, side_before}, std::pair{g, side_after}}) {
            float back = cross > 0 ? cross : g + half;
            if (side == 3) back = -(g - half);
            span(offset, half, back);
        }
    }
}

void dashes(const Metrics& m, char32_t c, std::vector<BoxRect>& out) {
    // ┄┅┆┇ three dashes, ┈┉┊┋ four, ╌╍╎╏ two; even: horizontal, odd: vertical; light, heavy pairs.
    const int k = c >= 0x254C ? int(c - 0x254C) : int(c - 0x2504) % 4;
    const int count = c >= 0x254C ? 2 : (c < 0x2508 ? 3 : 4);
    const bool vertical = k >= 2;
    const float t = (k % 2 == 1) ? m.heavy : m.light;
    const float length = vertical ? m.h : m.w, step = length / float(count), gap = std::max(1.f, step * 0.25f);
    for (int i = 0; i < count; ++i) {
        const float a0 = float(i) * step + gap / 2, a1 = float(i + 1) * step - gap / 2;
        if (vertical) out.push_back({ui::Bounds::from_ltrb(m.cx - t / 2, a0, m.cx + t / 2, a1), 1});
        else out.push_back({ui::Bounds::from_ltrb(a0, m.cy - t / 2, a1, m.cy + t / 2), 1});
    }
}

void blocks(const Metrics& m, char32_t c, std::vector<BoxRect>& out) {
    auto rect = [&](float l, float t, float r, float b, float alpha = 1) {
        out.push_back({ui::Bounds::from_ltrb(l * m.w, t * m.h, r * m.w, b * m.h), alpha});
    };
    if (c == 0x2580) return rect(0, 0, 1, 0.5f);
    if (c >= 0x2581 && c <= 0x2588) return rect(0, 1 - float(c - 0x2580) / 8, 1, 1);  // lower eighths
    if (c >= 0x2589 && c <= 0x258F) return rect(0, 0, float(0x2590 - c) / 8, 1);     // left eighths
    if (c == 0x2590) return rect(0.5f, 0, 1, 1);
    if (c >= 0x2591 && c <= 0x2593) return rect(0, 0, 1, 1, float(c - 0x2590) / 4);   // shades
    if (c == 0x2594) return rect(0, 0, 1, 0.125f);
    if (c == 0x2595) return rect(0.875f, 0, 1, 1);
    // Quadrants: upper left, upper right, lower left, lower right.
    static constexpr unsigned char kQuadrants[10] = {0b0100, 0b1000, 0b0001, 0b1101, 0b1001,
                                                     0b0111, 0b1011, 0b0010, 0b0110, 0b1110};
    const unsigned q = kQuadrants[c - 0x2596];
    if (q & 1) rect(0, 0, 0.5f, 0.5f);
    if (q & 2) rect(0.5f, 0, 1, 0.5f);
    if (q & 4) rect(0, 0.5f, 0.5f, 1);
    if (q & 8) rect(0.5f, 0.5f, 1, 1);
}

}  // namespace

bool is_box_glyph(char32_t c) { return c >= 0x2500 && c <= 0x259F; }

float box_stroke_width(ui::Size cell) { return std::max(1.f, std::round(cell.width / 8)); }

std::vector<BoxRect> box_glyph_rects(char32_t c, ui::Size cell) {
    std::vector<BoxRect> out;
    if (!is_box_glyph(c) || !(cell.width > 0) || !(cell.height > 0)) return out;
    const Metrics m = metrics_of(cell);
    if (c >= 0x2580) {
        blocks(m, c, out);
        return out;
    }
    const char* arms = kArms[c - 0x2500];
    if (arms[0] != '-') {
        const int arm[4] = {arms[0] - '0', arms[1] - '0', arms[2] - '0', arms[3] - '0'};
        lines(m, arm, out);
    } else if ((c >= 0x2504 && c <= 0x250B) || (c >= 0x254C && c <= 0x254F)) {
        dashes(m, c, out);
    }
    return out;
}

std::shared_ptr<const ui::Path> box_glyph_path(char32_t c, ui::Size cell) {
    if (c < 0x256D || c > 0x2573 || !(cell.width > 0) || !(cell.height > 0)) return nullptr;
    const Metrics m = metrics_of(cell);
    auto path = std::make_shared<ui::Path>();
    if (c >= 0x2571) {
        if (c != 0x2572) path->move_to({m.w, 0}).line_to({0, m.h});
        if (c != 0x2571) path->move_to({0, 0}).line_to({m.w, m.h});
        return path;
    }
    // ╭╮╯╰: a quarter circle of the cell's half width between a vertical and a horizontal arm.
    const float r = std::min(m.cx, m.w - m.cx);
    const float sx = (c == 0x256D || c == 0x2570) ? 1.f : -1.f;  // towards the horizontal arm
    const float sy = (c == 0x256D || c == 0x256E) ? 1.f : -1.f;  // towards the vertical arm
    const float hx = sx > 0 ? m.w : 0, vy = sy > 0 ? m.h : 0;
    constexpr float k = 0.5523f;  // a cubic's handle for a quarter circle
    path->move_to({hx, m.cy})
        .line_to({m.cx + sx * r, m.cy})
        .cubic_to({m.cx + sx * r * (1 - k), m.cy}, {m.cx, m.cy + sy * r * (1 - k)}, {m.cx, m.cy + sy * r})
        .line_to({m.cx, vy});
    return path;
}

void paint_box_glyph(ui::PaintContext& paint, char32_t c, ui::Bounds cell, ui::Hsla color) {
    if (auto path = box_glyph_path(c, cell.size)) {
        paint.path(std::move(path), color, true, box_stroke_width(cell.size),
                   ui::Transform2D::translation(cell.origin.x, cell.origin.y));
        return;
    }
    for (const BoxRect& r : box_glyph_rects(c, cell.size))
        paint.quad({{cell.origin.x + r.bounds.origin.x, cell.origin.y + r.bounds.origin.y}, r.bounds.size},
                   color.with_alpha_scaled(r.alpha));
}

}  // namespace terminal
