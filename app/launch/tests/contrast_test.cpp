// The contrast floor the goldens are held to: WCAG's ratios, and glyphs judged against what lies
// painted beneath them, alphas and opacity groups counted.
#include <gtest/gtest.h>

#include "app/launch/tests/support/contrast.hpp"

namespace launchtest {
namespace {

ui::Quad fill(ui::Bounds bounds, ui::Hsla color) {
    ui::Quad q;
    q.bounds = bounds;
    q.fill = color;
    return q;
}

ui::MonochromeSprite glyph(ui::Hsla color) {
    ui::MonochromeSprite s;
    s.bounds = {{10, 10}, {8, 20}};
    s.color = color;
    return s;
}

TEST(ContrastFloor, RatiosAsWcagCountsThem) {
    EXPECT_NEAR(contrast_ratio(ui::black().to_rgba(), ui::white().to_rgba()), 21.0f, 0.01f);
    EXPECT_NEAR(contrast_ratio(ui::rgb(0x777777).to_rgba(), ui::white().to_rgba()), 4.48f, 0.02f);
    EXPECT_NEAR(contrast_ratio(ui::rgb(0x1a150f).to_rgba(), ui::rgb(0xfcfaf6).to_rgba()),
                contrast_ratio(ui::rgb(0xfcfaf6).to_rgba(), ui::rgb(0x1a150f).to_rgba()), 1e-6f);
}

TEST(ContrastFloor, GlyphsAgainstWhatLiesBeneath) {
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    const ui::Hsla body = shell::theme_color(4);
    struct Case {
        const char* name;
        std::vector<ui::Quad> beneath;
        ui::Hsla text;
        float group_opacity;
        bool passes;
    } cases[] = {
        {"body text on the page", {fill({{0, 0}, {100, 100}}, ui::rgb(0xfcfaf6))}, body, 1, true},
        {"body text on a dark panel", {fill({{0, 0}, {100, 100}}, ui::rgb(0x1e1d1a))}, body, 1, false},
        // A translucent dark fill over the light page still lets the dark text read.
        {"over a faint tint",
         {fill({{0, 0}, {100, 100}}, ui::rgb(0xfcfaf6)), fill({{0, 0}, {100, 100}}, ui::rgba(0x1a150f14))},
         body, 1, true},
        // A fill beside the glyph is no backdrop of it.
        {"fill elsewhere",
         {fill({{0, 0}, {100, 100}}, ui::rgb(0xfcfaf6)), fill({{50, 50}, {10, 10}}, ui::rgb(0x1a150f))}, body,
         1, true},
        // The secondary text colour is held to the same floor; accents and hints are not.
        {"secondary on a shade", {fill({{0, 0}, {100, 100}}, ui::rgb(0x8e867b))}, shell::theme_color(7), 1, false},
        {"accent", {fill({{0, 0}, {100, 100}}, ui::rgb(0xfcfaf6))}, ui::rgb(0xc48d0e), 1, true},
        {"faded on purpose", {fill({{0, 0}, {100, 100}}, ui::rgb(0x1e1d1a))}, body, 0.3f, true},
    };
    for (const auto& c : cases) {
        ui::Scene scene;
        for (const ui::Quad& q : c.beneath) scene.insert(q);
        scene.push_opacity(c.group_opacity);
        scene.insert(glyph(c.text));
        scene.pop_opacity();
        scene.finish();
        EXPECT_EQ(bool(meets_contrast_floor(scene)), c.passes) << c.name;
    }
}

}  // namespace
}  // namespace launchtest
