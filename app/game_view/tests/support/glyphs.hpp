#pragma once
// Where the glyphs of a drawn scene stand: each glyph's pen position and its advance in its font,
// in logical pixels, so a test can ask whether a label stayed in its room.
//
//     for (const auto& g : game_view::testing::glyph_boxes(window)) EXPECT_LE(g.right, room);
#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

#include "ui/scene/scene.hpp"
#include "ui/window/window.hpp"

namespace game_view::testing {

struct GlyphBox {
    float left = 0, right = 0, top = 0, bottom = 0;
    ui::Hsla color;
};

inline std::vector<GlyphBox> glyph_boxes(ui::Window& window) {
    std::vector<GlyphBox> out;
    const float scale = window.scale_factor() > 0 ? window.scale_factor() : 1;
    for (const auto* g : window.scene().all<ui::MonochromeSprite>()) {
        if (g->key.kind != ui::AtlasKey::Kind::Glyph) continue;
        const float size = g->key.size / scale;
        const float advance = window.text_system().advance(static_cast<ui::FontId>(g->key.source), g->key.glyph, size);
        out.push_back({g->origin.x, g->origin.x + advance, g->bounds.top(), g->bounds.top() + g->bounds.size.height, g->color});
    }
    return out;
}

// Pairs of glyphs that show and lie on each other, each of another line: a glyph counts while
// no nearly opaque quad or mesh triangle was painted over its middle, and two lines meet when
// their glyphs cross by more than 1.5 px across and within the middle half of their line boxes.
inline std::vector<std::pair<GlyphBox, GlyphBox>> overlapping_glyphs(ui::Window& window) {
    struct Shown {
        GlyphBox box;
        float baseline;
    };
    std::vector<Shown> shown;
    const float scale = window.scale_factor() > 0 ? window.scale_factor() : 1;
    for (const ui::Primitive& p : window.scene().primitives()) {
        if (const auto* q = std::get_if<ui::Quad>(&p.data)) {
            if (q->fill.kind != ui::Fill::Kind::Solid || !(q->fill.color.a * p.opacity >= 0.7f)) continue;
            const ui::Bounds cover = q->bounds.intersect(p.mask.bounds);
            std::erase_if(shown, [&](const Shown& g) {
                const float cx = (g.box.left + g.box.right) / 2, cy = (g.box.top + g.box.bottom) / 2;
                return cx >= cover.left() && cx <= cover.right() && cy >= cover.top() && cy <= cover.bottom();
            });
            continue;
        }
        if (const auto* m = std::get_if<ui::MeshPrimitive>(&p.data); m && m->mesh && m->opacity * p.opacity >= 0.7f) {
            const auto& at = m->mesh->positions();
            const auto& colours = m->mesh->colors();
            const auto& index = m->mesh->indices();
            const auto side = [](ui::Point a, ui::Point b, ui::Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
            for (std::size_t t = 0; t + 2 < index.size(); t += 3) {
                if (index[t + 2] >= at.size() || index[t + 2] >= colours.size() || index[t] >= at.size() || index[t + 1] >= at.size()) continue;
                if (colours[index[t]][3] < 0.7f || colours[index[t + 1]][3] < 0.7f || colours[index[t + 2]][3] < 0.7f) continue;
                const ui::Point a = m->transform.apply(at[index[t]]), b = m->transform.apply(at[index[t + 1]]), c = m->transform.apply(at[index[t + 2]]);
                std::erase_if(shown, [&](const Shown& g) {
                    const ui::Point q{(g.box.left + g.box.right) / 2, (g.box.top + g.box.bottom) / 2};
                    const float d1 = side(a, b, q), d2 = side(b, c, q), d3 = side(c, a, q);
                    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
                });
            }
            continue;
        }
        const auto* g = std::get_if<ui::MonochromeSprite>(&p.data);
        if (!g || g->key.kind != ui::AtlasKey::Kind::Glyph || !(g->color.a * p.opacity > 0.3f)) continue;
        const float size = g->key.size / scale;
        const float advance = window.text_system().advance(static_cast<ui::FontId>(g->key.source), g->key.glyph, size);
        GlyphBox box{g->origin.x, g->origin.x + advance, g->bounds.top(), g->bounds.top() + g->bounds.size.height, g->color};
        // Clipped away entirely, it does not show.
        const ui::Bounds clip = p.mask.bounds;
        if (box.right <= clip.left() || box.left >= clip.right() || box.bottom <= clip.top() || box.top >= clip.bottom()) continue;
        if (advance <= 0) continue;
        shown.push_back({box, g->origin.y});
    }
    std::vector<std::pair<GlyphBox, GlyphBox>> out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const GlyphBox &a = shown[i].box, &b = shown[j].box;
            if (std::abs(shown[i].baseline - shown[j].baseline) < 0.5f) continue;  // one line
            const float ah = (a.bottom - a.top) / 4, bh = (b.bottom - b.top) / 4;
            const float across = std::min(a.right, b.right) - std::max(a.left, b.left);
            const float down = std::min(a.bottom - ah, b.bottom - bh) - std::max(a.top + ah, b.top + bh);
            if (across > 1.5f && down > 0) out.emplace_back(a, b);
        }
    }
    return out;
}

}  // namespace game_view::testing
