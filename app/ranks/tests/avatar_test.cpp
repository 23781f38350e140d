// The seeded figures: the draw chain, the layer tables, the merge and the glow, and the cache.
#include "app/ranks/avatar.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "app/ranks/avatar_tables.hpp"

namespace ranks {
namespace {

using widgets::SpriteRun;

// Pins the whole draw chain for one seed, so a changed order or modulus of draws shows up here.
// The crown raises the top of the head from row 2 to row 0.
TEST(Avatar, SeedZeroAsTheExampleDraws) {
    const AvatarLook a = avatar_look(0, false);
    EXPECT_EQ(a.skin, 3);
    EXPECT_EQ(a.hair, 3);
    EXPECT_EQ(a.body, 1);
    EXPECT_EQ(a.legs, 6);
    EXPECT_EQ(a.shoes, 6);
    EXPECT_TRUE(a.long_outfit);
    EXPECT_EQ(a.outfit, 64);
    EXPECT_EQ(a.hairstyle, 0);
    EXPECT_FALSE(a.beard);
    EXPECT_FALSE(a.crown);
    EXPECT_FALSE(a.hat);
    EXPECT_FALSE(a.prop);
    EXPECT_FALSE(a.sunglasses);
    EXPECT_FALSE(a.glows);
    EXPECT_EQ(make_avatar(0, false).head_top, 2);

    const AvatarLook f = avatar_look(0, true);
    EXPECT_TRUE(f.crown);
    EXPECT_EQ(make_avatar(0, true).head_top, 0);
}

TEST(Avatar, SkinSharesAndTheFirstPlacesCrown) {
    // Percentages that add up to 100. Over 100,000 figures the tolerance of 0.5 allows each skin
    // to be 500 figures off.
    constexpr double want[8] = {18, 18, 17, 15, 15, 13, 2.5, 1.5};
    std::array<int, 8> count{};
    constexpr int n = 100'000;
    for (std::uint64_t s = 0; s < n; ++s) {
        // The multiplication wraps, which is well defined for unsigned values, and spreads the
        // consecutive counters over the whole 64-bit range. The seeds are fixed, so the counts are
        // the same on every run.
        ++count[avatar_look(s * 0x9E3779B97F4A7C15ull + 17, false).skin];
        // Samples 1,031 of the plain counters, which is enough to show that the crown does not
        // hang on the seed.
        if (s % 97 == 0) {
            EXPECT_TRUE(avatar_look(s, true).crown) << s;
        }
    }
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(100.0 * count[i] / n, want[i], 0.5) << "skin " << i;
}

// Every drawing stays in the rows, columns and colours its layer may use.
TEST(Avatar, LayerTablesKeepToTheirRows) {
    struct Layer {
        const char* name;
        tables::Table table;
        std::size_t variants;
        // Inclusive limits in a 16 by 16 grid. right stays 15 unless a layer is narrower, as the
        // prop is, which must keep to columns 0 to 4.
        int top, bottom, right = 15;
    };
    const Layer layers[] = {
        {"body", tables::body, 2, 2, 15},         {"legs", tables::legs, 10, 13, 15},
        {"shoes", tables::shoes, 10, 14, 15},     {"outfit short", tables::outfit_short, 48, 4, 14},
        {"outfit long", tables::outfit_long, 72, 6, 14}, {"beard", tables::beard, 4, 6, 12},
        {"hairstyle", tables::hairstyle, 12, 0, 12}, {"hat", tables::hat, 36, 0, 7},
        {"prop", tables::prop, 11, 1, 15, 4},
    };
    for (const Layer& l : layers) {
        ASSERT_EQ(l.table.size(), l.variants) << l.name;
        for (std::size_t v = 0; v < l.table.size(); ++v) {
            EXPECT_FALSE(l.table[v].empty()) << l.name << " " << v;
            for (const SpriteRun& r : l.table[v]) {
                EXPECT_GE(r.y, l.top) << l.name << " " << v;
                // A run starting at y with height h ends on row y + h - 1, so one at row 13 with
                // height 3 just reaches 15.
                EXPECT_LE(r.y + r.h - 1, l.bottom) << l.name << " " << v;
                EXPECT_LE(r.x + r.w - 1, l.right) << l.name << " " << v;
                EXPECT_GT(r.w, 0);
                EXPECT_GT(r.h, 0);
            }
        }
    }
    // The hair layers draw only in the hair colours they substitute.
    for (tables::Table t : {tables::beard, tables::hairstyle})
        for (auto variant : t)
            for (const SpriteRun& r : variant) EXPECT_TRUE(r.rgb == 0x9c805f || r.rgb == 0x6f5a42) << std::hex << r.rgb;
    // The body's eyes, unsubstituted, and its top row.
    for (auto variant : tables::body) {
        // Runs are laid down in table order, so where two overlap the later colour is the one
        // checked.
        SpriteCanvas c{};
        int top = 16;
        for (const SpriteRun& r : variant) {
            top = std::min<int>(top, r.y);
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) c[y][x] = {true, r.rgb};
        }
        EXPECT_EQ(top, 2);
        EXPECT_EQ(c[5][6].rgb, 0x9c805fu);
        EXPECT_EQ(c[5][9].rgb, 0x9c805fu);
    }
    int hair_top = 16;
    // This style begins on the same row as the body, which agrees with the head_top of 2 for seed
    // 0, whose hairstyle is 0.
    for (const SpriteRun& r : tables::hairstyle[0]) hair_top = std::min<int>(hair_top, r.y);
    EXPECT_EQ(hair_top, 2);
    EXPECT_EQ(kCrown.size(), 17u);
    for (const SpriteRun& r : kCrown) EXPECT_LE(r.y + r.h - 1, 4);
    EXPECT_EQ(kSunglasses.size(), 6u);
}

// Fills a canvas from runs. overlap is raised but never lowered, so the caller must start it as
// false; runs must lie inside the canvas, as the indexing has no bounds check.
SpriteCanvas paint(const std::vector<SpriteRun>& runs, bool& overlap) {
    SpriteCanvas c{};
    for (const SpriteRun& r : runs)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                overlap |= c[y][x].set;
                c[y][x] = {true, r.rgb};
            }
    return c;
}

// Compares two routes to the same figure: the composed canvas cell by cell, and the merged runs
// painted back. Every 13th seed is drawn as first place, so crowned figures are covered too.
TEST(Avatar, MergedRunsRepaintTheFigureAndTheGlowHugsIt) {
    for (std::uint64_t seed = 0; seed < 10'000; ++seed) {
        const bool first = seed % 13 == 0;
        const SpriteCanvas figure = compose_avatar(avatar_look(seed, first));
        const Avatar a = make_avatar(seed, first);
        bool overlap = false;
        const SpriteCanvas back = paint(a.runs, overlap);
        ASSERT_FALSE(overlap) << seed;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(back[y][x].set, figure[y][x].set) << seed;
                // Colours are compared for set cells alone, since the colour of an empty cell
                // carries no meaning here.
                if (figure[y][x].set) {
                    ASSERT_EQ(back[y][x].rgb, figure[y][x].rgb) << seed;
                }
            }
        for (std::size_t i = 0; i < a.runs.size(); ++i) {
            const SpriteRun& r = a.runs[i];
            if (i > 0) {
                const SpriteRun& p = a.runs[i - 1];
                // Strictly increasing by row, then column, which also rules out two runs with the
                // same start.
                ASSERT_TRUE(p.y < r.y || (p.y == r.y && p.x < r.x)) << seed;  // scan order
            }
            // Maximal to the right: the next cell is not the same colour still free.
            if (r.x + r.w < 16 && figure[r.y][r.x + r.w].set && figure[r.y][r.x + r.w].rgb == r.rgb) {
                // The right neighbour may share the colour if an earlier run took it. A run on row
                // 3 ending at column 4 may stop there when a taller run from row 2 already covers
                // column 5.
                bool taken_before = false;
                for (std::size_t j = 0; j < i; ++j) {
                    const SpriteRun& q = a.runs[j];
                    taken_before |= r.x + r.w >= q.x && r.x + r.w < q.x + q.w && r.y >= q.y && r.y < q.y + q.h;
                }
                ASSERT_TRUE(taken_before) << seed;
            }
        }
        bool glow_overlap = false;
        const SpriteCanvas glow = paint(a.glow, glow_overlap);
        ASSERT_FALSE(glow_overlap) << seed;
        // Cells outside the grid count as empty, so the neighbour test below can look past the
        // edges without reading out of bounds.
        auto set = [&](int x, int y) { return x >= 0 && x < 16 && y >= 0 && y < 16 && figure[y][x].set; };
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (!glow[y][x].set) continue;
                ASSERT_FALSE(figure[y][x].set) << seed;
                // Only the four direct neighbours count; a glow cell touching the figure just at a
                // corner fails.
                ASSERT_TRUE(set(x - 1, y) || set(x + 1, y) || set(x, y - 1) || set(x, y + 1)) << seed;
            }
        // Glow runs carry no colour of their own: the painter supplies one for each frame.
        for (const SpriteRun& g : a.glow) ASSERT_EQ(g.rgb, 0u);
    }
}

TEST(Avatar, TheCacheComposesOnceAndEmptiesPastItsLimit) {
    AvatarCache cache;
    auto a = avatar_for(cache, 42, false);
    auto b = avatar_for(cache, 42, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache.composed(), 1u);
    // The first-place flag is part of the key, so one seed can be cached twice, with and without
    // the crown.
    EXPECT_NE(avatar_for(cache, 42, true), a);
    EXPECT_EQ(cache.composed(), 2u);

    AvatarCache full;
    // Seed 0 and the loop's 1 to 1023 make 1,024 entries. The limit is tested before a lookup and
    // must be exceeded, so one more key still fits and the lookup after it clears everything, even
    // for a key that was present.
    AvatarRef held = avatar_for(full, 0, false);
    for (std::uint64_t s = 1; s < 1024; ++s) avatar_for(full, s, false);
    ASSERT_EQ(full.size(), 1024u);
    avatar_for(full, 5000, false);  // the 1,025th key is taken
    EXPECT_EQ(full.size(), 1025u);
    const std::uint64_t before = full.composed();
    avatar_for(full, 7, false);  // a hit, but the cache is emptied first and composes anew
    EXPECT_EQ(full.size(), 1u);
    EXPECT_EQ(full.composed(), before + 1);
    EXPECT_EQ(held->head_top, make_avatar(0, false).head_top);  // still valid after the clear
    EXPECT_FALSE(held->runs.empty());
}

}  // namespace
}  // namespace ranks
