// The game painters' mesh: quads, outlines, arcs and their piece counts, and the finished mesh.
#include "app/game_kit/mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace game_view {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Two different colours, so the tests can tell which corner or radius a colour landed on.
constexpr MeshColor kInk{0.1f, 0.2f, 0.3f, 0.5f};
constexpr MeshColor kRim{0.5f, 0.5f, 0.5f, 1.0f};

// Distance from the origin, so it suits only meshes centred there, as the band below is.
float radius(ui::Point p) { return std::hypot(p.x, p.y); }

TEST(MeshQuad, FourVerticesAndSixIndicesEach) {
    GameMesh m;
    for (int k = 0; k < 5; ++k) mesh_quad(m, {ui::Point{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {kInk, kInk, kInk, kRim});
    EXPECT_EQ(m.positions.size(), 20u);
    EXPECT_EQ(m.colours.size(), 20u);
    ASSERT_EQ(m.indices.size(), 30u);
    // Five quads hold vertices 0 to 19; a top index of 19 shows that each quad's indices are
    // shifted by the vertices before it.
    EXPECT_EQ(*std::max_element(m.indices.begin(), m.indices.end()), 19u);
    // The second quad starts at vertex 4 and is split along the diagonal from its first corner to
    // its third.
    const std::vector<std::uint32_t> second(m.indices.begin() + 6, m.indices.begin() + 12);
    EXPECT_EQ(second, (std::vector<std::uint32_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(m.colours[3], kRim);
}

TEST(MeshQuadOutline, MitredCornersSharedByNeighboursAndAZeroLengthEdgeStaysFinite) {
    GameMesh square;
    // Width 2 puts one unit on either side of the line, so the corner at (0, 0) becomes (1, 1) and
    // (-1, -1).
    mesh_quad_outline(square, {ui::Point{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2, kInk);
    // Each corner once, its two sides a mitre apart: the outline's outer and inner corners.
    ASSERT_EQ(square.positions.size(), 8u);
    // Four sides of six indices each, drawn over only eight shared vertices.
    ASSERT_EQ(square.indices.size(), 24u);
    // Inner then outer vertex for each corner, in the order the corners were given.
    const ui::Point want[8] = {{1, 1}, {-1, -1}, {9, 1}, {11, -1}, {9, 9}, {11, 11}, {1, 9}, {-1, 11}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(square.positions[i].x, want[i].x, 1e-5) << i;
        EXPECT_NEAR(square.positions[i].y, want[i].y, 1e-5) << i;
    }
    // The last edge closes on the first corner's vertices.
    EXPECT_EQ(std::vector<std::uint32_t>(square.indices.end() - 6, square.indices.end()), (std::vector<std::uint32_t>{6, 0, 1, 6, 1, 7}));
    GameMesh m;
    // The second and third corners coincide, so the edge between them has no direction of its own.
    mesh_quad_outline(m, {ui::Point{0, 0}, {10, 0}, {10, 0}, {0, 10}}, 2, kInk);
    ASSERT_EQ(m.positions.size(), 8u);
    for (const ui::Point p : m.positions) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // The corners lie about 7.07 from (5, 5); a limit of 20 leaves room for mitres but catches
        // a spike.
        EXPECT_LT(std::hypot(p.x - 5, p.y - 5), 20);
    }
}

TEST(MeshPolyline, AnOpenLineEndsSquareAndASharpTurnIsHeld) {
    GameMesh m;
    mesh_polyline(m, std::vector<ui::Point>{{0, 0}, {10, 0}, {0, 1}}, 2, kInk, false);
    ASSERT_EQ(m.positions.size(), 6u);
    ASSERT_EQ(m.indices.size(), 12u);
    // The first segment runs along x, so a square end puts its two vertices straight above and
    // below the start.
    EXPECT_NEAR(m.positions[0].y, 1, 1e-6);
    EXPECT_NEAR(m.positions[1].y, -1, 1e-6);
    // The near-reversal at (10, 0) would mitre out far past the line; it stops at four half widths.
    EXPECT_LE(std::hypot(m.positions[2].x - 10, m.positions[2].y), 4 + 1e-4);
    // A single point has no segment, so the mesh keeps its six vertices.
    mesh_polyline(m, std::vector<ui::Point>{{0, 0}}, 2, kInk, false);
    EXPECT_EQ(m.positions.size(), 6u);
}

TEST(MeshArc, PiecesFollowTheRadius) {
    struct Case {
        float outer, sweep;
        std::uint64_t pieces;
    };
    // Ten times the radius takes three times the pieces, 15 to 45. Radii 0.2 and 1 share the count
    // of 5, a negative sweep counts like a positive one, and a zero sweep or non-finite input
    // gives a single piece.
    const Case cases[] = {
        {1, 2 * kPi, 5},     {0.2f, 2 * kPi, 5},  {10, 2 * kPi, 15}, {100, 2 * kPi, 45}, {22, kPi, 11},
        {10, 0, 1},          {10, -2 * kPi, 15},
        {10, std::numeric_limits<float>::quiet_NaN(), 1},
        {10, std::numeric_limits<float>::infinity(), 1},
        {std::numeric_limits<float>::infinity(), 1, 1},
        {std::numeric_limits<float>::quiet_NaN(), 1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(arc_pieces(c.outer, c.sweep), c.pieces) << c.outer << " over " << c.sweep;
}

TEST(MeshArc, ColoursBlendRadiallyAndStartEqualEndStillAddsOne) {
    GameMesh m;
    // Centre (5, 5), then radii 20 and 10, then equal angles: the zero sweep still makes one piece
    // of four vertices.
    mesh_arc(m, 5, 5, 20, 10, 1, 1, kInk, kRim);  // inner past outer: turned inside out, accepted
    ASSERT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.colours[0], kInk);
    EXPECT_EQ(m.colours[1], kInk);
    EXPECT_EQ(m.colours[2], kRim);
    EXPECT_EQ(m.colours[3], kRim);
    // The first vertex lies at the radius given first, 20, so the two radii are not swapped into
    // order.
    EXPECT_NEAR(std::hypot(m.positions[0].x - 5, m.positions[0].y - 5), 20, 1e-4);
}

TEST(MeshArcBand, TheBandExample) {
    GameMesh m;
    mesh_arc_band(m, 20, 0, kPi, 4, kInk);
    // Thickness 4 around radius 20 spans 18 to 22, and an outer radius of 22 over half a turn
    // takes 11 pieces, as in the table above.
    ASSERT_EQ(m.positions.size(), 11u * 4);
    for (std::size_t q = 0; q < 11; ++q) {
        EXPECT_NEAR(radius(m.positions[4 * q]), 18, 1e-4);
        EXPECT_NEAR(radius(m.positions[4 * q + 1]), 18, 1e-4);
        EXPECT_NEAR(radius(m.positions[4 * q + 2]), 22, 1e-4);
        EXPECT_NEAR(radius(m.positions[4 * q + 3]), 22, 1e-4);
    }
    // The pieces run from angle 0 to π in order.
    EXPECT_NEAR(m.positions[0].x, 18, 1e-4);
    // Vertex 1 of the last piece is its inner end, which lies at angle π.
    EXPECT_NEAR(m.positions[4 * 10 + 1].x, -18, 1e-3);
}

TEST(FinishMesh, EmptyGivesNothingElseTheListsMoveOver) {
    EXPECT_FALSE(finish_mesh(GameMesh{}));
    GameMesh m;
    mesh_arc_band(m, 20, 0, kPi, 4, kInk);
    // Taken before the move; the same address afterwards shows that the vector's buffer was passed
    // on.
    const ui::Point* data = m.positions.data();
    auto mesh = finish_mesh(std::move(m));
    ASSERT_TRUE(mesh);
    EXPECT_EQ((*mesh)->positions().data(), data);  // handed over without a copy
    // 11 pieces of six indices each.
    EXPECT_EQ((*mesh)->indices().size(), 66u);
}

}  // namespace
}  // namespace game_view
