// The seeded ground: hashes, noise, terrain classes, tiles and decorations, against worked values.
#include "world/terrain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "world/hash.hpp"

namespace world {
namespace {

// The world behind the pinned values below. Its two noise seeds are its seed XOR 0x5151 and XOR
// 0xA7A7, which keeps the terrain and the scatter apart though both come from one path.
const World kAbc = world_for_path("abc");

TEST(WorldHash, SeedsAndCellHashes) {
    EXPECT_EQ(world_for_path("").seed, 0x811C9DC5u);
    EXPECT_EQ(kAbc.seed, 0x1A47E90Bu);
    EXPECT_EQ(kAbc.terrain_noise.seed, 0x1A47B85Au);
    EXPECT_EQ(kAbc.scatter_noise.seed, 0x1A474EACu);
    EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
    // Invalid bytes hash as U+FFFD.
    EXPECT_EQ(world_for_path("a\xff").seed, fnv1a32("a\xEF\xBF\xBD"));

    EXPECT_EQ(cell_unit(0, 0, 0), 0.0f);
    EXPECT_NEAR(cell_unit(0, 1, 0), 0.065200, 5e-7);
    EXPECT_NEAR(cell_unit(0, 0, 1), 0.667558, 5e-7);
    // Negative coordinates are their 32-bit patterns.
    EXPECT_EQ(cell_key(7, -1, 0), (std::uint64_t{0xFFFFFFFFu} << 32) | 7);
    // The row has to be widened from its unsigned 32-bit pattern. Sign-extending -1 to 64 bits
    // before the multiplication would give the negated constant, and so another key.
    EXPECT_EQ(cell_key(0, 0, -1), std::uint64_t{0xFFFFFFFFu} * 0x9E3779B9ull);
}

TEST(WorldHash, ConversionsSaturate) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int32_t floor, round;
    };
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3, while floor goes down, so -0.4 floors
    // to -1 but rounds to 0. NaN becomes 0, and values out of range stop at the nearest limit.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {inf, INT32_MAX, INT32_MAX},
        {-inf, INT32_MIN, INT32_MIN},
        {3e9f, INT32_MAX, INT32_MAX},
        {-3e9f, INT32_MIN, INT32_MIN},
        {2.5f, 2, 3},
        {-2.5f, -3, -3},
        {-0.4f, -1, 0},
        {1.4999999f, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floor_i32(c.in), c.floor) << c.in;
        EXPECT_EQ(round_i32(c.in), c.round) << c.in;
    }
    EXPECT_EQ(saturate<std::uint8_t>(300.0f), 255);
    EXPECT_EQ(saturate<std::uint8_t>(-1.0f), 0);
    EXPECT_EQ(saturate<std::uint32_t>(5e9f), UINT32_MAX);
}

TEST(WorldNoise, WorkedValuesAndRange) {
    EXPECT_NEAR(value_noise(kAbc.terrain_noise, 0, 0), 0.15746f, 5e-6);
    EXPECT_NEAR(value_noise(kAbc.terrain_noise, 20, 10), 0.40246f, 5e-6);
    EXPECT_NEAR(value_noise(kAbc.scatter_noise, 10, -7), 0.35772f, 5e-6);
    EXPECT_NEAR(value_noise(kAbc.terrain_noise, -6, 3), 0.26573f, 5e-6);
    EXPECT_NEAR(value_noise(kAbc.terrain_noise, -5, -2), 0.21909f, 5e-6);

    // With no octaves there is nothing to average and the result is NaN, so a caller needs at
    // least one.
    NoiseParams none = kAbc.terrain_noise;
    none.octaves = 0;
    EXPECT_TRUE(std::isnan(value_noise(none, 1, 2)));

    // Takes 510 samples at mostly fractional coordinates on both sides of zero, where a mistake in
    // flooring to the lattice would show. Both ends of the range are allowed.
    for (int y = -50; y <= 50; y += 7)
        for (int x = -50; x <= 50; x += 3) {
            const float v = value_noise(kAbc.scatter_noise, x * 0.37f, y * 1.3f);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
}

TEST(WorldTerrain, WorkedKinds) {
    struct Case {
        int x, y;
        TileKind kind;
    };
    // The two water cells have noise of 0.26573 and 0.21909 in the test above. The origin has
    // less, 0.15746, yet is grass: the clearing around it overrides the noise.
    const Case cases[] = {
        {0, 0, TileKind::Grass}, {6, 0, TileKind::Path}, {13, 0, TileKind::Garden},
        {-6, 3, TileKind::Water}, {-5, -2, TileKind::Water},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_kind(kAbc, c.x, c.y), c.kind) << c.x << "," << c.y;
}

// The path and the garden are the same for every seed; only the ponds move.
TEST(WorldTerrain, PathAndGardenCellsForEverySeed) {
    // The expected cells are written out by row: 20 for the path, and for the garden a 5 by 5
    // square around (13, 0) without its corners, 21 cells.
    std::set<std::pair<int, int>> path, garden;
    for (int x = 2; x <= 4; ++x) path.insert({x, 3});
    for (int x = 2; x <= 6; ++x) path.insert({x, 2});
    for (int x = 4; x <= 10; ++x) path.insert({x, 1});
    for (int x = 6; x <= 10; ++x) path.insert({x, 0});
    for (int y = -2; y <= 2; ++y) {
        const int half = (y == -2 || y == 2) ? 1 : 2;
        for (int x = 13 - half; x <= 13 + half; ++x) garden.insert({x, y});
    }
    ASSERT_EQ(garden.size(), 21u);
    for (int s = 0; s < 50; ++s) {
        const World w = world_for_path("/home/u/project-" + std::to_string(s));
        // The scan reaches beyond both shapes on each side, and whole sets are compared, so a
        // stray cell fails the test just as a missing one does.
        std::set<std::pair<int, int>> got_path, got_garden;
        for (int y = -6; y <= 8; ++y)
            for (int x = -4; x <= 18; ++x) {
                const TileKind k = tile_kind(w, x, y);
                if (k == TileKind::Path) got_path.insert({x, y});
                if (k == TileKind::Garden) got_garden.insert({x, y});
            }
        EXPECT_EQ(got_path, path) << s;
        EXPECT_EQ(got_garden, garden) << s;
    }
}

TEST(WorldTerrain, PondsAreWholeBlocksAwayFromTheClearings) {
    const CellRect r{-100, -100, 99, 99};
    const std::vector<Tile> grid = tile_grid(kAbc, r);
    // Reads the grid computed once for the whole rectangle and asks tile_kind for cells beyond its
    // edge. Without that, a pond crossing the border would look cut and fail the block check.
    auto water = [&](int x, int y) {
        if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) return tile_kind(kAbc, x, y) == TileKind::Water;
        return grid[static_cast<std::size_t>((y - r.y0) * 200 + (x - r.x0))].sprite == TileSprite::WaterPiece;
    };
    int cells = 0;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            if (!water(x, y)) continue;
            ++cells;
            bool in_block = false;
            // A cell lies in four possible 2 by 2 squares, whose upper-left corners are the cell
            // itself and its neighbours to the left, above and diagonally between. One square full
            // of water is enough.
            for (int dy = -1; dy <= 0 && !in_block; ++dy)
                for (int dx = -1; dx <= 0 && !in_block; ++dx)
                    in_block = water(x + dx, y + dy) && water(x + dx + 1, y + dy) && water(x + dx, y + dy + 1) &&
                               water(x + dx + 1, y + dy + 1);
            EXPECT_TRUE(in_block) << x << "," << y;
            EXPECT_GE(std::hypot(float(x), float(y)), 4.6f);
            EXPECT_GE(std::hypot(float(x - 13), float(y)), 5.1f);
        }
    EXPECT_GT(cells, 1000);  // a sweep that found no pond would prove nothing
}

TEST(WorldTerrain, WorkedTileGrid) {
    using S = TileSprite;
    // Rows run from y = 0 down, five cells each from x = 4. In the first, the path starts at x =
    // 6, whose piece 0 is an upper-left corner. Below it, (6, 1) has path to the north and west
    // but not to the northwest, so it takes the inner corner 9. Cells without a sprite still carry
    // a number of their own.
    const std::vector<Tile> want = {
        {S::None, 57}, {S::None, 128}, {S::PathPiece, 0}, {S::PathPiece, 1}, {S::PathPiece, 1},
        {S::PathPiece, 0}, {S::PathPiece, 1}, {S::PathPiece, 9}, {S::PathPiece, 7}, {S::PathPiece, 7},
        {S::PathPiece, 9}, {S::PathPiece, 7}, {S::PathPiece, 8}, {S::None, 159}, {S::None, 155},
    };
    EXPECT_EQ(tile_grid(kAbc, {4, 0, 8, 2}), want);
}

TEST(WorldTerrain, GardenRowsAlternateSoilAndFlowers) {
    const std::vector<Tile> g = tile_grid(kAbc, {11, -2, 15, 2});
    auto at = [&](int x, int y) { return g[static_cast<std::size_t>((y + 2) * 5 + (x - 11))]; };
    // In a soil row the number tells the position: 0 at the left end, 1 in the middle, 2 at the
    // right end.
    EXPECT_EQ(at(11, 0), (Tile{TileSprite::SoilRow, 0}));
    EXPECT_EQ(at(13, 0), (Tile{TileSprite::SoilRow, 1}));
    EXPECT_EQ(at(15, 0), (Tile{TileSprite::SoilRow, 2}));
    // Row -2 is one of the shortened rows and starts at x = 12, so x = 11 would not be garden.
    EXPECT_EQ(at(12, -2).sprite, TileSprite::SoilRow);
    for (int x = 11; x <= 15; ++x) EXPECT_EQ(at(x, -1).sprite, TileSprite::Flowers) << x;
}

// Kind grids drawn by hand: '#' is the cell's own kind.
TEST(WorldTerrain, AutotileVariants) {
    struct Case {
        const char* rows[3];
        int want;
    };
    // Pieces 0 to 8 form a 3 by 3 sheet read by rows, with 4 in the middle. Pieces 9 to 12 are for
    // a cell whose four sides match but one diagonal does not: northwest, northeast, southeast,
    // southwest. A cell with no neighbour of its kind falls to 0, as the missing north and west
    // decide first.
    const Case cases[] = {
        {{"...", ".##", ".##"}, 0}, {{"...", "##.", "##."}, 2},  // a one-block pond's upper row
        {{".##", ".##", "..."}, 6}, {{"##.", "##.", "..."}, 8},  // and its lower row
        {{".##", "###", "###"}, 9}, {{"##.", "###", "###"}, 10},
        {{"###", "###", "##."}, 11}, {{"###", "###", ".##"}, 12},
        {{"###", "###", "###"}, 4}, {{"...", "###", "###"}, 1},
        {{".#.", "###", "..."}, 7}, {{"...", "###", ".#."}, 1},  // south only looked at when north is the same
        {{"...", "...", "..."}, 0},
    };
    for (const Case& c : cases) {
        auto same = [&](int dx, int dy) { return c.rows[1 + dy][1 + dx] == '#'; };
        EXPECT_EQ(autotile_variant(same), c.want) << c.rows[0] << "/" << c.rows[1] << "/" << c.rows[2];
    }
}

TEST(WorldTerrain, RectanglesAgreeWithTheirParts) {
    const CellRect whole{-30, -12, 33, 17};
    const std::vector<Tile> all = tile_grid(kAbc, whole);
    // The parts meet between x = 0 and x = 1 and are 31 and 33 cells wide, 64 together. Pieces
    // along the seam depend on neighbours outside their own rectangle, so a grid that looked only
    // inside it would differ here.
    const std::vector<Tile> left = tile_grid(kAbc, {-30, -12, 0, 17}), right = tile_grid(kAbc, {1, -12, 33, 17});
    for (int y = whole.y0; y <= whole.y1; ++y)
        for (int x = whole.x0; x <= whole.x1; ++x) {
            const Tile a = all[static_cast<std::size_t>((y - whole.y0) * 64 + (x - whole.x0))];
            const Tile b = x <= 0 ? left[static_cast<std::size_t>((y - whole.y0) * 31 + (x + 30))]
                                  : right[static_cast<std::size_t>((y - whole.y0) * 33 + (x - 1))];
            EXPECT_EQ(a, b) << x << "," << y;
        }
    // A rectangle whose end lies before its start, in either direction, is empty and gives an
    // empty list.
    EXPECT_TRUE(tile_grid(kAbc, {5, 0, 4, 3}).empty());
    EXPECT_TRUE(tile_grid(kAbc, {0, 5, 3, 4}).empty());
    EXPECT_TRUE(scatter_decorations(kAbc, {5, 0, 4, 3}).empty());
    EXPECT_TRUE(scatter_decorations(kAbc, {0, 5, 3, 4}).empty());
}

TEST(WorldDecorations, WorkedRocks) {
    const std::vector<Decoration> d = scatter_decorations(kAbc, {-3, 0, 4, 3});
    struct Want {
        float x, y;
        int variant;
    };
    // The rectangle ends at row 3, yet the last two rocks stand in rows 4 and 5: decorations are
    // also gathered from two rows below the one asked for.
    const Want want[] = {{3.7148f, 0.8614f, 77}, {-1.7103f, 2.7191f, 114}, {-0.2806f, 4.6884f, 86}, {1.5390f, 5.9072f, 23}};
    ASSERT_EQ(d.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d[i].kind, DecorationKind::Rock) << i;
        EXPECT_NEAR(d[i].x, want[i].x, 5e-5) << i;
        EXPECT_NEAR(d[i].y, want[i].y, 5e-5) << i;
        EXPECT_EQ(d[i].variant, want[i].variant) << i;
    }
}

TEST(WorldDecorations, TheDefaultGroundCountsAndOrder) {
    const CellRect r{-24, -32, 80, 32};
    const std::vector<Decoration> d = scatter_decorations(kAbc, r);
    std::map<DecorationKind, int> counts;
    for (const Decoration& x : d) ++counts[x.kind];
    // The four kinds add up to the total, 91 + 37 + 152 + 11 = 291, so no other kind can be
    // present.
    EXPECT_EQ(d.size(), 291u);
    EXPECT_EQ(counts[DecorationKind::Tree], 91);
    EXPECT_EQ(counts[DecorationKind::Shrub], 37);
    EXPECT_EQ(counts[DecorationKind::Rock], 152);
    EXPECT_EQ(counts[DecorationKind::Sunflower], 11);
    for (std::size_t i = 1; i < d.size(); ++i) EXPECT_LE(d[i - 1].y, d[i].y) << i;
    // Sunflowers share one y per row: generation order (left to right) survives the sort.
    for (std::size_t i = 1; i < d.size(); ++i)
        if (d[i - 1].y == d[i].y) {
            EXPECT_LT(d[i - 1].x, d[i].x) << i;
        }

    // Decorations from a margin to the left, to the right and below must be included, or objects
    // would be lost at the borders.
    bool below = false, left = false, right = false;
    for (const Decoration& x : d) {
        below |= std::floor(x.y) > r.y1;
        left |= std::floor(x.x) < r.x0;
        right |= std::floor(x.x) > r.x1;
    }
    EXPECT_TRUE(below && left && right);
}

// A cell's decoration does not depend on the rectangle it was asked with.
TEST(WorldDecorations, SameInEveryRectangleThatCoversIt) {
    // Keys each decoration by the cell its position falls in. This works as long as a decoration
    // stays within its own cell; of two in one cell, the later would replace the earlier.
    auto by_cell = [](const std::vector<Decoration>& list) {
        std::map<std::pair<int, int>, std::tuple<float, float, DecorationKind, int>> out;
        for (const Decoration& d : list)
            out[{int(std::floor(d.x)), int(std::floor(d.y))}] = {d.x, d.y, d.kind, d.variant};
        return out;
    };
    const auto big = by_cell(scatter_decorations(kAbc, {-40, -20, 40, 20}));
    const CellRect parts[] = {{-40, -20, -1, -1}, {0, -20, 40, 3}, {-7, 4, 22, 20}, {13, -2, 13, -2}};
    for (const CellRect& p : parts)
        for (const auto& [cell, d] : by_cell(scatter_decorations(kAbc, p))) {
            // Parts bring a margin of their own, which can reach past the area compared. The lower
            // bound is 22 rather than 20 because the big list also holds the two rows below its
            // rectangle.
            if (cell.first < -40 || cell.first > 40 || cell.second < -20 || cell.second > 22) continue;
            auto it = big.find(cell);
            ASSERT_NE(it, big.end()) << cell.first << "," << cell.second;
            // Compares the floats exactly, since the same cell must go through the same arithmetic
            // whichever rectangle asked for it.
            EXPECT_EQ(it->second, d) << cell.first << "," << cell.second;
        }
}

TEST(WorldDecorations, NoneInTheClearingsOrOnPathAndWater) {
    for (const Decoration& d : scatter_decorations(kAbc, {-30, -30, 40, 30})) {
        const int x = int(std::floor(d.x)), y = int(std::floor(d.y));
        if (d.kind == DecorationKind::Sunflower) {
            EXPECT_EQ(tile_kind(kAbc, x, y), TileKind::Garden);
            // Sunflowers grow in the garden, at most about 2.24 from its centre, so they would
            // fail the distance check of 3.4 that holds for the other kinds.
            continue;
        }
        // Distances are taken from the cell's whole-number coordinates, not from the decoration's
        // shifted position, which may lie slightly nearer.
        EXPECT_GE(std::hypot(float(x), float(y)), 2.6f);
        EXPECT_GE(std::hypot(float(x - 13), float(y)), 3.4f);
        const TileKind k = tile_kind(kAbc, x, y);
        EXPECT_TRUE(k == TileKind::Grass) << x << "," << y;
        // Trees keep a wider distance from the origin than rocks and shrubs: more than 9 instead
        // of 2.6.
        if (d.kind == DecorationKind::Tree) {
            EXPECT_GT(std::hypot(float(x), float(y)), 9.0f);
        }
    }
}

}  // namespace
}  // namespace world
