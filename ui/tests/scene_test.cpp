/*
 * Builds scenes, shadows, meshes, particle batches and paths directly, with no window, and
 * compares the results with numbers worked out by hand. A scene keeps stacks of masks, layers and
 * opacities; insert() stamps each primitive with the state in force at that moment or drops it
 * when nothing would show. Pushes and pops therefore have to pair up around the inserts they
 * affect, and finish() comes before reading the layer order. The remaining tests cover value types
 * whose geometry or validation can be checked without a scene.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/scene/scene.hpp"

namespace ui {
namespace {

// The default grey serves tests that care just about whether a quad survives; a distinct colour
// lets a test recognise one after reordering.
Quad solid(Bounds b, std::uint32_t hex = 0x808080) {
    Quad q;
    q.bounds = b;
    q.fill = rgb(hex);
    return q;
}

TEST(Scene, MasksIntersectAndCull) {
    Scene s;
    s.push_mask({{{0, 0}, {100, 100}}, {}});
    s.push_mask({{{50, 50}, {100, 100}}, Corners::all(4)});
    // The masks cover 0 to 100 and 50 to 150 on both axes, so 50 to 100 is left: a 50 x 50 box.
    EXPECT_EQ(s.mask().bounds, (Bounds{{50, 50}, {50, 50}}));
    s.insert(solid({{0, 0}, {10, 10}}));    // outside: dropped
    s.insert(solid({{60, 60}, {10, 10}}));  // inside
    s.pop_mask();
    s.insert(solid({{0, 0}, {10, 10}}));
    s.pop_mask();
    // All masks are popped by now, so the empty fill and zero borders are what get this quad
    // dropped.
    s.insert(Quad{{{0, 0}, {5, 5}}, {}, Fill{}, {}, {}, 1});  // nothing to draw
    ASSERT_EQ(s.size(), 2u);
    // The rounded mask's radii carry over to all four corners, even though its right and bottom
    // edges were cut off by the outer mask.
    EXPECT_EQ(s.primitives()[0].mask.radii, Corners::all(4));
    EXPECT_EQ(s.primitives()[1].mask.bounds, (Bounds{{0, 0}, {100, 100}}));
}

TEST(Scene, LayersOrderAndOpacityGroups) {
    Scene s;
    // The quad for layer 2 goes in first and is expected second, which shows that layers outrank
    // insertion order.
    s.push_layer(2);
    s.insert(solid({{0, 0}, {1, 1}}, 0x000002));
    s.pop_layer();
    s.push_opacity(0.5f);
    s.push_opacity(0.5f);
    s.insert(solid({{0, 0}, {1, 1}}, 0x000001));
    s.pop_opacity();
    s.push_opacity(0);
    s.insert(solid({{0, 0}, {1, 1}}));  // invisible group: nothing painted
    s.pop_opacity();
    s.pop_opacity();
    s.finish();
    ASSERT_EQ(s.size(), 2u);
    const Primitive& first = s.primitives()[0];
    EXPECT_EQ(std::get<Quad>(first.data).fill.color, rgb(0x000001));
    EXPECT_FLOAT_EQ(first.opacity, 0.25f);
    EXPECT_EQ(first.group, 2u);
    // Each push_opacity() makes a group, including the one at 0 that painted nothing, so there are
    // three. Group 2, at index 1, has group 1 as its parent.
    ASSERT_EQ(s.groups().size(), 3u);
    EXPECT_EQ(s.groups()[1].parent, 1u);
    EXPECT_EQ(s.primitives()[1].layer, 2u);
}

TEST(Scene, ShadowBoxFollowsOffsetAndSpread) {
    Shadow outer{{{10, 10}, {20, 20}}, Corners::all(4), black(), {2, 3}, 8, -2, false, 1};
    // Offset moves the box and a negative spread shrinks it on each side: x = 10 + 2 + 2 = 14, y =
    // 10 + 3 + 2 = 15, size 20 - 4 = 16. The blur of 8 does not enter, and the radius becomes 4 -
    // 2 = 2.
    EXPECT_EQ(outer.shadow_bounds(), (Bounds{{14, 15}, {16, 16}}));
    EXPECT_EQ(outer.shadow_radii(), Corners::all(2));
    Shadow inset = outer;
    inset.inset = true;
    inset.spread = 3;
    // For an inset shadow the sign turns round, so a spread of 3 shrinks the box: x = 10 + 2 + 3 =
    // 15, size 20 - 6 = 14, radius 4 - 3 = 1.
    EXPECT_EQ(inset.shadow_bounds(), (Bounds{{15, 16}, {14, 14}}));
    EXPECT_EQ(inset.shadow_radii(), Corners::all(1));
}

TEST(Scene, MeshChecksItsInput) {
    const std::vector<Point> pos{{0, 0}, {1, 0}, {0, 1}};
    const std::vector<Mesh::Color> col(3, Mesh::Color{1, 0, 0, 1});
    auto ok = Mesh::create(pos, col, {0, 1, 2});
    ASSERT_TRUE(ok.has_value());
    auto again = Mesh::create(pos, col, {0, 1, 2});
    // Ids mark the object, not its content: equal input still gives two different ids.
    EXPECT_NE((*ok)->id(), (*again)->id());
    EXPECT_EQ(Mesh::create(pos, {col[0]}, {0, 1, 2}).error().message(), "mesh has 1 colours for 3 vertices");
    EXPECT_EQ(Mesh::create(pos, col, {0, 1}).error().message(), "mesh index count 2 is not a multiple of 3");
    EXPECT_EQ(Mesh::create(pos, col, {0, 1, 3}).error().message(), "mesh index 3 out of range for 3 vertices");
}

TEST(Scene, ParticleMotionAndFading) {
    Particle p;
    p.x = 10, p.vx = 300, p.delay = 0.5f, p.life = 0.3f, p.width = 2, p.halo = 5;
    p.red = 0.5f, p.alpha = 0.5f, p.drag = 3;
    auto batch = ParticleBatch::create({p});
    // Lifetime is delay plus life, 0.5 + 0.3 = 0.8 s. The samples at 0.49 and 0.81 fall just
    // outside the visible span.
    EXPECT_FLOAT_EQ(batch->lifetime(), 0.8f);
    EXPECT_TRUE(batch->segments(0.49f, 1).empty());
    EXPECT_TRUE(batch->segments(0.81f, 1).empty());
    const auto mid = batch->segments(0.6f, 1);
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_NEAR(mid[0].color.r, 1.0f, 1e-6f);  // un-premultiplied
    EXPECT_NEAR(mid[0].color.a, 0.5f, 1e-6f);  // past the fade-in, before the fade-out
    // Drag 3 limits the travel to 300 / 3 = 100, so the head stays short of 10 + 100 = 110.
    EXPECT_LT(mid[0].head.x, 110.0f);          // drag: never past x + v / k
    // Bounds: start and end points grown by max(width, halo) + 1.
    EXPECT_NEAR(batch->bounds().left(), 10 - 6, 1e-4f);
    const auto empty = ParticleBatch::create({});
    EXPECT_EQ(empty->lifetime(), 0);
    EXPECT_EQ(empty->bounds(), Bounds{});
}

TEST(Scene, PathFlatteningStaysWithinTolerance) {
    // A quarter circle of radius 100 as one cubic.
    const float k = 0.5522847f * 100;
    Path path;
    path.move_to({100, 0}).cubic_to({100, k}, {k, 100}, {0, 100}).line_to({0, 0}).close();
    const auto lines = path.flatten();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].closed);
    const auto& pts = lines[0].points;
    ASSERT_GT(pts.size(), 6u);
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        // The middle of a chord is where it strays furthest from the arc, so its distance from the
        // centre is compared with the radius of 100.
        const Point m = (pts[i - 1] + pts[i]) * 0.5f;
        // The path's corner at the origin ends the arc. The chord leading to it is a straight
        // side, so the loop stops before testing it.
        if (pts[i].x == 0 && pts[i].y == 0) break;
        EXPECT_LT(100 - std::hypot(m.x, m.y), 0.1f + 0.03f);  // chord sag plus the cubic's own error
    }
    EXPECT_EQ(path.bounds(), (Bounds{{0, 0}, {100, 100}}));
}

}  // namespace
}  // namespace ui
