/*
 * Checks colour conversion, compositing, blending and gradients against values worked out by hand,
 * then the bounds, corner and transform arithmetic. Colours are mostly built from hex as Hsla,
 * combined, and turned into Rgba so that expect_rgba can compare channels between 0 and 1. Where a
 * colour should come back unchanged, it is compared exactly.
 */
#include <gtest/gtest.h>

#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"

namespace ui {
namespace {

// The default tolerance is far below one 8-bit step (1/255, about 0.004), so a channel off by one
// fails. Oklab callers widen it.
void expect_rgba(Rgba c, float r, float g, float b, float a, float tol = 1e-4f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

TEST(Color, HexRoundTripsThroughHsla) {
    for (std::uint32_t hex : {0x1a150fu, 0xf8f5f1u, 0x000000u, 0xffffffu, 0xff0000u, 0x00ff7fu, 0x3a342cu}) {
        const Rgba c = rgb(hex).to_rgba();
        // Rounds because the trip through Hsla may land just under a whole number: 25.9999 cut
        // short would give 0x19 for 0x1a.
        const auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
        EXPECT_EQ((byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b), hex) << std::hex << hex;
        EXPECT_EQ(c.a, 1.0f);
    }
    expect_rgba(rgba(0x1a150f24).to_rgba(), 0x1a / 255.0f, 0x15 / 255.0f, 0x0f / 255.0f, 0x24 / 255.0f);
}

TEST(Color, CompositeOverEnds) {
    const Hsla base = rgb(0x336699).with_alpha(0.5f), top = rgb(0xcc0000);
    expect_rgba(composite_over(base, top.with_alpha(0)).to_rgba(), 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0.5f);
    // An opaque top hides the base and brings alpha to 1; 0xcc is 204, and 204 / 255 is 0.8.
    expect_rgba(composite_over(base, top).to_rgba(), 0.8f, 0, 0, 1);
    // Half over opaque white: the channel mean.
    expect_rgba(composite_over(white(), black().with_alpha(0.5f)).to_rgba(), 0.5f, 0.5f, 0.5f, 1);
    // Nothing over nothing keeps the top unchanged.
    EXPECT_EQ(composite_over(transparent(), rgb(0x123456).with_alpha(0)), rgb(0x123456).with_alpha(0));
}

TEST(Color, BlendKeepsBaseAlpha) {
    const Hsla page = rgb(0xffffff).with_alpha(0.8f);
    // An opaque top replaces the page, alpha 1 included.
    EXPECT_EQ(page.blend(rgb(0x000000)), rgb(0x000000));
    EXPECT_EQ(page.blend(rgb(0x000000).with_alpha(0)), page);
    // Each channel is 1 * 0.75 + 0 * 0.25, and alpha stays 0.8, where source-over compositing
    // would raise it to 0.85.
    expect_rgba(page.blend(black().with_alpha(0.25f)).to_rgba(), 0.75f, 0.75f, 0.75f, 0.8f);
}

TEST(Color, OklabKnownValues) {
    const Oklab w = to_oklab({1, 1, 1, 1});
    EXPECT_NEAR(w.l, 1.0f, 1e-3f);
    EXPECT_NEAR(w.a, 0.0f, 1e-3f);
    EXPECT_NEAR(w.b, 0.0f, 1e-3f);
    const Oklab red = to_oklab({1, 0, 0, 1});  // reference: L 0.62796, a 0.22486, b 0.12585
    EXPECT_NEAR(red.l, 0.62796f, 1e-3f);
    EXPECT_NEAR(red.a, 0.22486f, 1e-3f);
    EXPECT_NEAR(red.b, 0.12585f, 1e-3f);
    expect_rgba(from_oklab(red), 1, 0, 0, 1, 1e-3f);
}

TEST(Color, GradientSamplingPerSpace) {
    LinearGradient g = linear_gradient(180, {black(), 0}, {white(), 1});
    // Positions outside 0 to 1 take the nearest end stop.
    expect_rgba(g.sample(-1), 0, 0, 0, 1);
    expect_rgba(g.sample(0.5f), 0.5f, 0.5f, 0.5f, 1);
    expect_rgba(g.sample(2), 1, 1, 1, 1);
    g.space = ColorSpace::Oklab;
    // Oklab's midpoint between black and white is perceptual grey, brighter than 0.5 sRGB... in L
    // but its sRGB value is about 0.389.
    EXPECT_NEAR(g.sample(0.5f).r, 0.3885f, 2e-3f);
    // A fade to transparent keeps the hue of the visible stop.
    LinearGradient fade = linear_gradient(0, {rgb(0xff0000), 0}, {rgb(0x0000ff).with_alpha(0), 1});
    // The stops count by their alpha, so the invisible blue adds nothing; a plain mean would give
    // half red and half blue.
    expect_rgba(fade.sample(0.5f), 1, 0, 0, 0.5f);
    fade.space = ColorSpace::Oklab;
    expect_rgba(fade.sample(0.5f), 1, 0, 0, 0.5f, 2e-3f);
}

TEST(Geometry, BoundsAndTransforms) {
    // Bounds are an origin and a size, so b spans 5 to 15 and shares a 5 by 5 square with a.
    const Bounds a{{0, 0}, {10, 10}}, b{{5, 5}, {10, 10}};
    EXPECT_EQ(a.intersect(b), (Bounds{{5, 5}, {5, 5}}));
    EXPECT_TRUE(a.intersect(Bounds{{20, 20}, {1, 1}}).is_empty());
    EXPECT_EQ(a.united(b), (Bounds{{0, 0}, {15, 15}}));
    EXPECT_TRUE(a.contains({0, 0}));
    // The right edge is outside, though the origin corner is inside.
    EXPECT_FALSE(a.contains({10, 5}));
    // Insets go top, right, bottom, left: the width is 10 - 2 - 4 and the height 10 - 1 - 3.
    EXPECT_EQ(a.inset({1, 2, 3, 4}), (Bounds{{4, 1}, {4, 6}}));
    // Scaled together by the tightest side (bottom: 3 + 40 on 10 px).
    const Corners c = (Corners{20, 1, 3, 40}).clamped_to({10, 30});
    // The left side (20 + 40 on 30) would need only a factor of 0.5; the smallest factor applies
    // to all four corners.
    const float f = 10.0f / 43;
    EXPECT_FLOAT_EQ(c.top_left, 20 * f);
    EXPECT_FLOAT_EQ(c.bottom_left, 40 * f);
    EXPECT_FLOAT_EQ(c.top_right, 1 * f);
    EXPECT_EQ((Corners::all(4)).clamped_to({10, 30}), Corners::all(4));

    const Transform2D t = Transform2D::translation(10, 0).then_after(Transform2D::scaling(2, 3));
    // The argument is applied first: (1, 1) scales to (2, 3), then moves to (12, 3). The other
    // order would give (22, 3).
    EXPECT_EQ(t.apply({1, 1}), (Point{12, 3}));
    const Point r = Transform2D::rotation(static_cast<float>(M_PI / 2)).apply({1, 0});
    EXPECT_NEAR(r.x, 0, 1e-6f);
    EXPECT_NEAR(r.y, 1, 1e-6f);
}

}  // namespace
}  // namespace ui
