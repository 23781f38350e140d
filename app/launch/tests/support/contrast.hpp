#pragma once
// The contrast floor every golden picture is held to, read from the scene the picture was drawn
// from rather than from its pixels: each glyph in one of the theme's body text colours (the main,
// strong and secondary ones) against what was painted beneath its middle, with every alpha and
// opacity group counted, needs WCAG's 4.5:1 for body text. Text on its way in or out (faded by an
// animation the picture caught) is left out, and so are accents, icons and the muted and faint
// hint colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "app/shell/theme.hpp"
#include "ui/scene/scene.hpp"

namespace launchtest {

inline float channel_luminance(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

inline float relative_luminance(ui::Rgba c) {
    return 0.2126f * channel_luminance(c.r) + 0.7152f * channel_luminance(c.g) + 0.0722f * channel_luminance(c.b);
}

inline float contrast_ratio(ui::Rgba a, ui::Rgba b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// `top` at its alpha over the opaque `base`.
inline ui::Rgba over(ui::Rgba base, ui::Rgba top) {
    const float a = std::clamp(top.a, 0.f, 1.f);
    return {base.r + (top.r - base.r) * a, base.g + (top.g - base.g) * a, base.b + (top.b - base.b) * a, 1};
}

inline bool inside(const ui::Bounds& b, ui::Point p) {
    return p.x >= b.left() && p.x < b.right() && p.y >= b.top() && p.y < b.bottom();
}

// What lies painted under `at` before primitive `until`: the window's black, then every fill
// that covers the point in paint order.
inline ui::Rgba backdrop(const ui::Scene& scene, std::size_t until, ui::Point at) {
    ui::Rgba bg{0, 0, 0, 1};
    const auto& all = scene.primitives();
    for (std::size_t i = 0; i < until; ++i) {
        const ui::Primitive& p = all[i];
        const auto* q = std::get_if<ui::Quad>(&p.data);
        if (!q || q->fill.is_none() || !inside(q->bounds, at) || !inside(p.mask.bounds, at)) continue;
        ui::Rgba c;
        if (q->fill.kind == ui::Fill::Kind::Solid) {
            c = q->fill.color.to_rgba();
        } else {
            // Along the gradient's line at the point, near enough for a floor: its middle.
            c = q->fill.gradient.sample(0.5f);
        }
        c.a *= p.opacity;
        bg = over(bg, c);
    }
    return bg;
}

// Every glyph and icon of `scene` meets its floor; the failures name their colours and place.
inline ::testing::AssertionResult meets_contrast_floor(const ui::Scene& scene) {
    const ui::Rgba body[] = {shell::theme_color(4).to_rgba(), shell::theme_color(6).to_rgba(), shell::theme_color(7).to_rgba()};
    std::ostringstream bad;
    std::size_t failures = 0;
    const auto& all = scene.primitives();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto* s = std::get_if<ui::MonochromeSprite>(&all[i].data);
        if (!s) continue;
        ui::Rgba fg = s->color.to_rgba();
        const float strength = fg.a * all[i].opacity;
        if (strength < 0.95f) continue;  // fading in or out, or faint on purpose
        const bool is_body = std::ranges::any_of(body, [&](const ui::Rgba& b) {
            return std::abs(fg.r - b.r) < 0.01f && std::abs(fg.g - b.g) < 0.01f && std::abs(fg.b - b.b) < 0.01f;
        });
        if (!is_body) continue;
        const ui::Point middle = s->bounds.center();
        const ui::Rgba bg = backdrop(scene, i, middle);
        fg.a = strength;
        const float ratio = contrast_ratio(over(bg, fg), bg);
        constexpr float floor = 4.5f;
        if (ratio + 1e-3f >= floor) continue;
        if (++failures <= 8)
            bad << "\n  text at (" << middle.x << ", " << middle.y
                << ") contrast " << ratio << " < " << floor << ": rgb(" << int(fg.r * 255) << "," << int(fg.g * 255) << ","
                << int(fg.b * 255) << ") a " << strength << " on rgb(" << int(bg.r * 255) << "," << int(bg.g * 255) << ","
                << int(bg.b * 255) << ")";
    }
    if (failures == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failures << " glyphs under the contrast floor:" << bad.str();
}

}  // namespace launchtest
