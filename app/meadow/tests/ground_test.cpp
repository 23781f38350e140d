// The ground mesh of real terrain, the sprite tables behind it, and the cache the meadows of one
// seed share: its growth when a paint needs more cells and the background result's arrival.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "app/meadow/ground.hpp"
#include "testing/temp_dir.hpp"
#include "world/hash.hpp"

namespace world {
// Lets gtest print a rectangle when a comparison fails. It has to stay in namespace world, because
// gtest finds it through the argument's type.
std::ostream& operator<<(std::ostream& o, CellRect r) { return o << "(" << r.x0 << ", " << r.y0 << ")..(" << r.x1 << ", " << r.y1 << ")"; }
}  // namespace world

namespace meadow {
namespace {

using world::CellRect;

// The colours a sprite run may use. A drawing with a new colour needs an entry here, and the size
// check below must follow.
constexpr std::uint32_t kPalette[] = {
    0x3D2A32, 0x519152, 0x569A58, 0x586378, 0x5A9258, 0x63C4DD, 0x6EA063, 0x724541, 0x8CE2F7, 0x8DC078,
    0x8F9BAF, 0x96D28B, 0x9A84C2, 0xADE8F7, 0xB27257, 0xB7785E, 0xBD604F, 0xC0C8D5, 0xC6DE9A, 0xC98D69,
    0xCA7FA0, 0xCAB6E9, 0xD2C7B6, 0xDAF1F7, 0xDC944B, 0xE16358, 0xE3AD81, 0xE6EAF1, 0xEB957B, 0xEDB0C7,
    0xF1F1F1, 0xF3F0E6, 0xF5C571, 0xF6B85A, 0xF6CDAA, 0xF78886, 0xF7D9A6, 0xF7F7F7};


std::size_t run_count(const Sprite& s) { return s.runs.size(); }

TEST(MeadowSprites, SetsSizesAndPalette) {
    const std::set<std::uint32_t> palette(std::begin(kPalette), std::end(kPalette));
    // The set drops duplicates, so a colour listed twice in kPalette shows up here as a smaller
    // size.
    ASSERT_EQ(palette.size(), 38u);
    const std::vector<Sprite> all = sprites::all();
    // The terms add up to 53 sprites. Adding a drawing to a set or taking one away means changing
    // its term.
    ASSERT_EQ(all.size(), 1u + 4 + 13 + 13 + 4 + 7 + 4 + 2 + 1 + 4);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Sprite& s = all[i];
        EXPECT_FALSE(s.runs.empty()) << "sprite " << i;
        for (const SpriteRun& r : s.runs) {
            EXPECT_TRUE(palette.contains(r.rgb)) << "sprite " << i << std::hex << " colour " << r.rgb;
            EXPECT_GE(r.w, 1);
            EXPECT_GE(r.h, 1);
            // A run must end inside its sprite, because the placement code works from width and
            // height alone: a run past the edge would spill into a neighbouring cell or off the
            // anchor.
            EXPECT_LE(r.x + r.w, s.width) << "sprite " << i;
            EXPECT_LE(r.y + r.h, s.height) << "sprite " << i;
        }
    }
    struct Size {
        Sprite s;
        int w, h;
    };
    using K = world::DecorationKind;
    // Decorations are trimmed to their drawing, so their sizes differ, while the ground tiles stay
    // at 16 x 16. High variants such as Tree 8 and Sunflower 9 must still find a picture, as a
    // world variant is passed to the lookup unchanged.
    const Size sizes[] = {
        {sprites::tuft(), 16, 16},          {sprites::flowers(7), 16, 16},        {sprites::path(12), 16, 16},
        {sprites::water(0), 16, 16},        {sprites::soil(3), 16, 16},           {sprites::decoration(K::Tree, 0), 15, 15},
        {sprites::decoration(K::Tree, 8), 15, 15}, {sprites::decoration(K::Tree, 2), 12, 16}, {sprites::decoration(K::Tree, 4), 14, 15},
        {sprites::decoration(K::Tree, 5), 10, 12}, {sprites::decoration(K::Tree, 6), 13, 15}, {sprites::decoration(K::Shrub, 4), 16, 16},
        {sprites::decoration(K::Shrub, 1), 14, 12}, {sprites::decoration(K::Shrub, 2), 14, 12}, {sprites::decoration(K::Shrub, 3), 16, 12},
        {sprites::decoration(K::Rock, 2), 15, 14}, {sprites::decoration(K::Rock, 1), 16, 13}, {sprites::decoration(K::Sunflower, 9), 12, 16},
        {sprites::hive(), 16, 14},          {sprites::hover(), 16, 16},           {sprites::bee(), 16, 15},
        {sprites::lost_badge(), 8, 9},
    };
    for (const Size& c : sizes) {
        EXPECT_EQ(c.s.width, c.w);
        EXPECT_EQ(c.s.height, c.h);
    }
    // Slots share pictures in pairs; the flowers and rocks wrap by their low bits.
    auto same = [](Sprite a, Sprite b) {
        // Compares the runs by content and in order, so two slots count as equal even when their
        // tables lie at different addresses. Spans of different length compare unequal.
        return std::ranges::equal(a.runs, b.runs, [](const SpriteRun& p, const SpriteRun& q) {
            return p.x == q.x && p.y == q.y && p.w == q.w && p.h == q.h && p.rgb == q.rgb;
        });
    };
    EXPECT_TRUE(same(sprites::decoration(K::Tree, 0), sprites::decoration(K::Tree, 1)));
    EXPECT_TRUE(same(sprites::decoration(K::Tree, 2), sprites::decoration(K::Tree, 3)));
    EXPECT_FALSE(same(sprites::decoration(K::Tree, 1), sprites::decoration(K::Tree, 2)));
    // Variant 7 comes back to the picture of variant 0, while 4, 5 and 6 have sizes of their own
    // in the table above.
    EXPECT_TRUE(same(sprites::decoration(K::Tree, 7), sprites::decoration(K::Tree, 0)));
    EXPECT_TRUE(same(sprites::flowers(5), sprites::flowers(1)));
    EXPECT_FALSE(same(sprites::flowers(0), sprites::flowers(1)));
    // The soil ridge keeps to the lower 12 rows.
    for (std::uint8_t v = 0; v < 4; ++v)
        for (const SpriteRun& r : sprites::soil(v).runs) EXPECT_GE(r.y, 4) << int(v);
}

// Pins two drawings run by run. The order counts as much as the content, because the mesh stores
// its quads in run order and later quads cover earlier ones.
TEST(MeadowSprites, TuftAndTheFullPathPiece) {
    const SpriteRun tuft[] = {{2, 1, 2, 2, 0x96D28B},  {5, 1, 2, 2, 0x96D28B},   {2, 3, 2, 1, 0x6EA063},  {5, 3, 2, 1, 0x6EA063},
                              {4, 4, 1, 1, 0x6EA063},  {6, 6, 1, 1, 0x6EA063},   {8, 6, 1, 1, 0x6EA063},  {7, 7, 1, 1, 0x6EA063},
                              {10, 11, 2, 2, 0x96D28B}, {13, 11, 2, 2, 0x96D28B}, {1, 12, 1, 1, 0x6EA063}, {3, 12, 1, 1, 0x6EA063},
                              {2, 13, 1, 1, 0x6EA063}, {10, 13, 2, 1, 0x6EA063}, {13, 13, 2, 1, 0x6EA063}, {12, 14, 1, 1, 0x6EA063}};
    const Sprite t = sprites::tuft();
    ASSERT_EQ(run_count(t), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        const SpriteRun& a = t.runs[i];
        const SpriteRun& b = tuft[i];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.rgb == b.rgb) << "run " << i;
    }
    const Sprite full = sprites::path(4);
    // The full path piece is a single 16 x 16 run of one colour, so a tile inside a path costs one
    // quad.
    ASSERT_EQ(run_count(full), 1u);
    EXPECT_TRUE(full.runs[0].x == 0 && full.runs[0].y == 0 && full.runs[0].w == 16 && full.runs[0].h == 16);
    EXPECT_EQ(full.runs[0].rgb, 0xE3AD81u);
}

// Fixes the vertex format: four corners per run, clockwise on screen from the top left, one colour
// per corner, and two triangles sharing the diagonal from corner 0 to corner 2.
TEST(MeadowGround, QuadLayout) {
    MeshParts m;
    const SpriteRun runs[] = {{1, 2, 3, 4, 0xFF8000}, {0, 0, 1, 1, 0x000033}};
    paint_pixel_sprite(m, runs, 10, -20);
    ASSERT_EQ(m.positions.size(), 8u);
    const std::vector<ui::Point> first(m.positions.begin(), m.positions.begin() + 4);
    // The run {1, 2, 3, 4} placed at (10, -20) spans x from 10 + 1 = 11 to 11 + 3 = 14 and y from
    // -20 + 2 = -18 to -18 + 4 = -14.
    EXPECT_EQ(first, (std::vector<ui::Point>{{11, -18}, {14, -18}, {14, -14}, {11, -14}}));
    EXPECT_EQ(m.positions[4], (ui::Point{10, -20}));
    EXPECT_EQ(m.colors[0], (ui::Mesh::Color{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}));
    // Vertex 7 is the last corner of the second quad, so the colour has to be repeated for each
    // corner. 0x33 is 51, and 51 / 255 = 0.2.
    EXPECT_EQ(m.colors[7], (ui::Mesh::Color{0.0f, 0.0f, 0.2f, 1.0f}));
    // The second quad's indices are the first quad's plus 4, the number of vertices already in the
    // mesh.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

// Maps a tile to its drawing independently of the builder, so that expected_mesh can check the
// builder's choice. The switch has no default, which lets a compiler's switch warning point at a
// newly added tile kind. None ends in the empty sprite below.
Sprite sprite_of(world::Tile t) {
    switch (t.sprite) {
        case world::TileSprite::None: break;
        case world::TileSprite::Tuft: return sprites::tuft();
        case world::TileSprite::Flowers: return sprites::flowers(t.variant);
        case world::TileSprite::PathPiece: return sprites::path(t.variant);
        case world::TileSprite::WaterPiece: return sprites::water(t.variant);
        case world::TileSprite::SoilRow: return sprites::soil(t.variant);
    }
    return {};
}

// The mesh as the painter lays it out: every tile in grid order, then every decoration in y order.
MeshParts expected_mesh(const world::World& w, CellRect r) {
    MeshParts m;
    const auto tiles = world::tile_grid(w, r);
    // Both edges belong to the rectangle, hence the + 1. The subtraction is done in 64 bits
    // because the difference of two 32-bit edges may not fit in 32.
    const std::int64_t width = std::int64_t{r.x1} - r.x0 + 1;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Sprite s = sprite_of(tiles[i]);
        if (s.runs.empty()) continue;
        // The grid runs row by row. In a grid 105 cells wide, entry 107 is column 2 of row 1 and
        // lands at (32, 16), counted from the rectangle's own corner and not from cell 0.
        paint_pixel_sprite(m, s.runs, 16.0f * (static_cast<std::int64_t>(i) % width), 16.0f * (static_cast<std::int64_t>(i) / width));
    }
    for (const auto& d : world::scatter_decorations(w, r)) {
        const Sprite s = sprites::decoration(d.kind, d.variant);
        // The anchor is rounded to a whole sprite pixel before the sprite's size is taken off, so
        // a decoration never lands between pixels. A 15 wide sprite moves left by 7, the halved
        // width rounded down. The last term makes the position relative to the rectangle.
        paint_pixel_sprite(m, s.runs, std::round(d.x * 16) - (s.width >> 1) - 16.0f * r.x0, std::round(d.y * 16) - s.height - 16.0f * r.y0);
    }
    return m;
}

TEST(MeadowGround, BuildsTilesThenDecorationsOfRealTerrain) {
    nbtest::TempDir project("nb-meadow-project");
    // One fixed path gives the same terrain on each run, and the temporary folder gives a second
    // seed.
    for (const std::string& path : {std::string("abc"), project.path().native()}) {
        SCOPED_TRACE(path);
        const world::World w = world::world_for_path(path);
        const Ground g = build_ground(w, kDefaultGroundRect);
        EXPECT_EQ(g.rect, kDefaultGroundRect);
        ASSERT_TRUE(g.mesh);
        const MeshParts want = expected_mesh(w, kDefaultGroundRect);
        EXPECT_EQ(g.mesh->positions().size() % 4, 0u);
        // Each quad has 4 vertices and 6 indices.
        EXPECT_EQ(g.mesh->indices().size(), g.mesh->positions().size() / 4 * 6);
        EXPECT_EQ(g.mesh->positions(), want.positions);
        EXPECT_EQ(g.mesh->colors(), want.colors);
        EXPECT_EQ(g.mesh->indices(), want.indices);
        // The same folder gives the same ground; the background job is the same build.
        EXPECT_EQ(build_default_ground(path).mesh->positions(), g.mesh->positions());

        // The first drawn tile's quads sit at its cell of the grid, its runs in order.
        const auto tiles = world::tile_grid(w, kDefaultGroundRect);
        std::size_t i = 0;
        while (tiles[i].sprite == world::TileSprite::None) ++i;
        // 105 is the width in cells of kDefaultGroundRect, -24..80, so the number has to change
        // along with the rectangle.
        const float tx = 16.0f * (i % 105), ty = 16.0f * (i / 105);
        const Sprite tuft = sprite_of(tiles[i]);
        for (std::size_t r = 0; r < tuft.runs.size(); ++r)
            EXPECT_EQ(g.mesh->positions()[4 * r], (ui::Point{tx + tuft.runs[r].x, ty + tuft.runs[r].y}));

        // Decorations come in y order and are anchored at the middle of their bottom edge.
        const auto decorations = world::scatter_decorations(w, kDefaultGroundRect);
        ASSERT_FALSE(decorations.empty());
        // Ascending y paints a decoration further down the picture later, and so over the ones
        // standing behind it.
        for (std::size_t d = 1; d < decorations.size(); ++d) EXPECT_LE(decorations[d - 1].y, decorations[d].y);
        const auto& last = decorations.back();
        const Sprite s = sprites::decoration(last.kind, last.variant);
        // Decorations follow the tiles, so the last decoration's first vertex lies 4 vertices per
        // run before the end of the array.
        const std::size_t at = g.mesh->positions().size() - 4 * s.runs.size();
        // The default rectangle starts at cell (-24, -32). Taking that origin off adds 16 * 24 to
        // x here and 16 * 32 to y below.
        const float ax = static_cast<float>(world::round_i32(last.x * 16) - (s.width >> 1) + 16 * 24);
        const float ay = static_cast<float>(world::round_i32(last.y * 16) - s.height + 16 * 32);
        EXPECT_EQ(g.mesh->positions()[at], (ui::Point{ax + s.runs[0].x, ay + s.runs[0].y}));
    }
}

TEST(MeadowGround, NothingDrawnGivesNoMesh) {
    const world::World w = world::world_for_path("abc");
    // x1 = 4 lies left of x0 = 5, which is how an inclusive rectangle says that it holds no cells.
    EXPECT_FALSE(build_ground(w, {5, 5, 4, 5}).mesh);  // empty
    // A cell of bare grass with no decoration reaching into it.
    bool found = false;
    // Searches the terrain of this seed for a suitable cell instead of naming one. Both loops test
    // the flag, so the first hit ends the search, and the check after them fails if there was
    // none.
    for (std::int32_t y = -30; y < -10 && !found; ++y)
        for (std::int32_t x = 40; x < 80 && !found; ++x) {
            const CellRect one{x, y, x, y};
            if (world::tile_grid(w, one)[0].sprite != world::TileSprite::None || !world::scatter_decorations(w, one).empty()) continue;
            found = true;
            const Ground g = build_ground(w, one);
            // The rectangle is reported even without a mesh. A cache can then tell ground with
            // nothing on it from ground that was not built yet.
            EXPECT_EQ(g.rect, one);
            EXPECT_FALSE(g.mesh);
        }
    EXPECT_TRUE(found);
}

TEST(MeadowGround, AnchorsRoundHalfAwayFromZero) {
    // The anchors are in single precision; x * 16 ending in .5 rounds outward on both sides of 0.
    EXPECT_EQ(world::round_i32(-2.53125f * 16), -41);
    // 2.53125 * 16 is exactly 40.5 in single precision, so this is a true tie and not a value that
    // lies near one.
    EXPECT_EQ(world::round_i32(2.53125f * 16), 41);
}

// Traces the growth rule. The visible cells widen outward to blocks of 8, then gain one block on
// each side. The union with the cached rectangle is taken while it holds at most 12,288 cells;
// otherwise the widened rectangle stands alone.
TEST(GroundCache, GrowthAndAlignment) {
    GroundCache empty;
    // Null meshes are enough here, since coverage is decided from present and rect.
    GroundCache defaults{true, kDefaultGroundRect, nullptr};
    GroundCache wide{true, {-8, 0, 183, 47}, nullptr};  // 192 x 48 cells
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        const GroundCache* cache;
        CellRect visible;
        std::optional<CellRect> build;
    };
    // For {-3, -2, 10, 5}, x widens to -8..15 and y to -8..7, and the margin makes that -16..23 by
    // -16..15. For {0, 49, 0, 56} beside the wide cache, the union would be 192 x 72 = 13,824
    // cells, over the limit, so the cache's cells are given up. At the ends of the 32-bit range
    // neither the alignment nor the margin may wrap.
    const Case cases[] = {
        {"inside the cache", &defaults, {-24, -22, 47, 24}, std::nullopt},
        {"a 1280 x 720 view reaches x = -33", &defaults, {-33, -22, 47, 24}, CellRect{-48, -32, 80, 39}},
        {"empty: blocks of 8 and a block of margin", &empty, {-3, -2, 10, 5}, CellRect{-16, -16, 23, 15}},
        {"aligned already", &empty, {0, 8, 7, 15}, CellRect{-8, 0, 15, 23}},
        {"beyond x = 80: the widened union", &defaults, {-10, -20, 90, 20}, CellRect{-24, -32, 103, 32}},
        {"a union of 12,288 cells is kept", &wide, {0, 48, 0, 48}, CellRect{-8, 0, 183, 63}},
        {"a larger union: the wanted rectangle alone", &wide, {0, 49, 0, 56}, CellRect{-8, 40, 15, 71}},
        {"far away: the wanted rectangle alone", &defaults, {100, 0, 180, 10}, CellRect{88, -8, 191, 23}},
        {"extreme cells saturate", &empty, {lo, lo, hi, hi}, CellRect{lo, lo, hi, hi}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = rect_to_build(*c.cache, c.visible);
        ASSERT_EQ(got.has_value(), c.build.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.build);
        }
    }
    EXPECT_EQ(cell_count({-8, 0, 183, 63}), 12288);
}

// A 32-bit product would wrap for rectangles that the cell type can express, and the growth limit
// would then let a huge union through.
TEST(GroundCache, CellCountsAreSixtyFourBit) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(cell_count({0, 0, hi, 1}), (std::int64_t{hi} + 1) * 2);
    // One full row of 32-bit cells is 2^32 cells, already past what 32 bits hold.
    EXPECT_EQ(cell_count({lo, 0, hi, 0}), std::int64_t{1} << 32);
    EXPECT_EQ(cell_count({1, 0, 0, 0}), 0);
    // 2^64 cells do not fit: the count stops at the largest.
    EXPECT_EQ(cell_count({lo, lo, hi, hi}), std::numeric_limits<std::int64_t>::max());
}

TEST(GroundCache, SynchronousBuildHappensOnce) {
    const world::World w = world::world_for_path("abc");
    GroundCache cache;
    // The result tells whether a build took place: true for the first request, false below for
    // cells that the cache already holds.
    EXPECT_TRUE(ensure_ground(cache, w, {-3, -2, 10, 5}));
    EXPECT_TRUE(cache.present);
    // The cache records the widened rectangle, so a small pan afterwards stays inside it.
    EXPECT_EQ(cache.rect, (CellRect{-16, -16, 23, 15}));
    ASSERT_TRUE(cache.mesh);
    EXPECT_EQ(cache.mesh->positions(), build_ground(w, {-16, -16, 23, 15}).mesh->positions());
    const auto kept = cache.mesh;
    EXPECT_FALSE(ensure_ground(cache, w, {-3, -2, 10, 5}));
    // The same pointer shows that nothing was rebuilt; equal positions alone would not.
    EXPECT_EQ(cache.mesh, kept);
    // A paint holding the old mesh keeps it while the cache moves on.
    EXPECT_TRUE(ensure_ground(cache, w, {30, -2, 40, 5}));
    EXPECT_NE(cache.mesh, kept);
    EXPECT_EQ(kept->positions().empty(), false);
}

// Tests the rule for a background result: it is stored in an empty cache or when it contains the
// cached rectangle, and dropped otherwise. A late default build therefore cannot shrink ground
// that a paint has already widened.
TEST(GroundCache, StoredWhenEmptyOrCovered) {
    struct Case {
        const char* what;
        GroundCache before;
        CellRect result;
        bool stored;
    };
    const Case cases[] = {
        {"empty", {}, {0, 0, 1, 1}, true},
        {"the result contains the cache", {true, {-16, -16, 23, 15}, nullptr}, kDefaultGroundRect, true},
        {"equal", {true, kDefaultGroundRect, nullptr}, kDefaultGroundRect, true},
        {"a paint stored a wider one", {true, {-24, -32, 103, 32}, nullptr}, kDefaultGroundRect, false},
        {"elsewhere", {true, {88, -8, 191, 23}, nullptr}, kDefaultGroundRect, false},
    };
    // Each case is copied because store_ground changes the cache that it is given.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        const CellRect had = c.before.rect;
        EXPECT_EQ(store_ground(c.before, Ground{c.result, nullptr}), c.stored);
        EXPECT_TRUE(c.before.present);
        EXPECT_EQ(c.before.rect, c.stored ? c.result : had);
    }
}

// Covers the handover between threads: the pool builds the ground and the UI executor stores it,
// so the cache is touched on one thread.
TEST(GroundCache, LoadGroundOnThePoolAndTheUiExecutor) {
    base::FakeClock clock;
    ui::ForegroundExecutor fg(clock);
    ui::BackgroundExecutor pool(2);
    auto wait_for = [&](auto&& done) {
        // The pool works in real time, so the wait uses the steady clock and not the fake one. The
        // deadline turns a lost result into a failed check instead of an endless loop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < until) {
            fg.run_ready();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    // Built on the pool, stored on the UI executor.
    auto cache = std::make_shared<GroundCache>();
    load_ground(ui::spawn_background(pool, [] { return build_default_ground("abc"); }), cache, fg);
    // Holds even if the pool has already finished, because the foreground executor has not run
    // since load_ground was called.
    EXPECT_FALSE(cache->present);  // only the UI executor stores it
    ASSERT_TRUE(wait_for([&] { return cache->present; }));
    EXPECT_EQ(cache->rect, kDefaultGroundRect);
    ASSERT_TRUE(cache->mesh);
    EXPECT_FALSE(fg.has_pending());  // no repaint or other work asked for

    // A paint stored a wider rectangle first: the default result is dropped.
    auto wider = std::make_shared<GroundCache>(GroundCache{true, {-24, -32, 103, 32}, nullptr});
    // A task that is already complete needs no pool, so running the foreground until it is idle
    // settles the outcome.
    load_ground(ui::Task<Ground>::ready(build_default_ground("abc")), wider, fg);
    fg.run_until_idle();
    EXPECT_EQ(wider->rect, (CellRect{-24, -32, 103, 32}));
    EXPECT_FALSE(wider->mesh);

    // The meadow closed before its ground arrived: the result is dropped, nothing else happens.
    auto gone = std::make_shared<GroundCache>();
    // The weak pointer shows that load_ground keeps no owning reference. If it did, a closed
    // meadow's cache would live until its build ended.
    std::weak_ptr<GroundCache> watch = gone;
    // Written on a pool thread and read by the polling loop here, hence atomic.
    std::atomic<bool> built = false;
    load_ground(ui::spawn_background(pool,
                                     [&built] {
                                         Ground g = build_default_ground("abc");
                                         built = true;
                                         return g;
                                     }),
                gone, fg);
    gone.reset();
    EXPECT_TRUE(watch.expired());
    // First waits for the build to end, then for the foreground to take the result, so the last
    // check comes after the moment when a store could have happened.
    ASSERT_TRUE(wait_for([&] { return built.load(); }));
    EXPECT_TRUE(wait_for([&] { return !fg.has_pending(); }));
    fg.run_until_idle();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace meadow
