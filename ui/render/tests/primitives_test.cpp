/*
 * Renders one rounded, solid quad offscreen over white and checks a pixel inside it and one
 * outside.
 */
#include <gtest/gtest.h>

#include "ui/render/tests/support/gl_test.hpp"

namespace ui {
namespace {

using test::offscreen;
using test::pixel;

Rgba opaque(float r, float g, float b) { return {r, g, b, 1}; }

TEST(Primitives, SolidQuadCentreHasItsColour) {
    Scene scene;
    scene.insert(Quad{Bounds{{10, 10}, {40, 30}}, Corners::all(6), Fill(rgb(0x3a81d7)), {}, {}, 1});
    scene.finish();
    auto px = offscreen().render(scene, {64, 64}, 1, opaque(1, 1, 1));
    // Stops the test on a failed render, since px is dereferenced below.
    ASSERT_TRUE(px) << px.error().to_string();
    // The box's middle at scale 1: x = 10 + 40 / 2, y = 10 + 30 / 2.
    const auto c = pixel(*px, 30, 25);
    EXPECT_EQ(c.r, 0x3a);
    EXPECT_EQ(c.g, 0x81);
    EXPECT_EQ(c.b, 0xd7);
    const auto outside = pixel(*px, 5, 5);
    EXPECT_EQ(outside.r, 255);
    EXPECT_EQ(outside.g, 255);
}

}  // namespace
}  // namespace ui
