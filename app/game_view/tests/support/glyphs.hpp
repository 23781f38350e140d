#pragma once
// Where the glyphs of a drawn scene stand: each glyph's pen position and its advance in its font,
// in logical pixels, so a test can ask whether a label stayed in its room.
//
//     for (const auto& g : game_view::testing::glyph_boxes(window)) EXPECT_LE(g.right, room);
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

}  // namespace game_view::testing
