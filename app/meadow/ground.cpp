/*
 * Turns the tiles and decorations of a world into one mesh of coloured quads, and decides which
 * rectangle of cells is built and kept. The sprite functions look up runs in the tables,
 * `build_ground` paints them into a mesh, and the result reaches a `GroundCache` by one of two
 * ways: `load_ground` hands a finished job to `store_ground`, while `ensure_ground` builds on the
 * calling thread what is still uncovered. Both `ensure_ground` and `first_paint_rect` take their
 * rectangle from `rect_to_build`. Corners of a rectangle are inclusive throughout.
 */
#include "app/meadow/ground.hpp"

#include <algorithm>
#include <limits>

#include "app/meadow/scene.hpp"
#include "app/meadow/sprite_tables.hpp"
#include "world/hash.hpp"

namespace meadow {

namespace sprites {

namespace {

// The index wraps at the table's size, so it stays in range for any `i`; the table must not be
// empty.
Sprite pick(tables::Table t, std::size_t i, std::uint8_t w, std::uint8_t h) { return {t[i % t.size()], w, h}; }

struct Size {
    std::uint8_t w, h;
};
// Sizes run parallel to the sprite tables: `decoration` uses one index for both. The 7, 4 and 2
// entries here set the `% 7u`, `& 3u` and `& 1u` there and the loop limits in `all`, so they
// change together.
constexpr Size kTrees[] = {{15, 15}, {15, 15}, {12, 16}, {12, 16}, {14, 15}, {10, 12}, {13, 15}};
constexpr Size kShrubs[] = {{16, 16}, {14, 12}, {14, 12}, {16, 12}};
constexpr Size kRocks[] = {{15, 14}, {16, 13}};

}  // namespace

Sprite tuft() { return pick(tables::tuft, 0, 16, 16); }
Sprite flowers(std::uint8_t variant) { return pick(tables::flowers, variant & 3u, 16, 16); }
// Path and water variants above 12 stay at piece 12, where flowers and soil wrap: 13 gives path
// piece 12 but flower 1.
Sprite path(std::uint8_t variant) { return pick(tables::path, std::min<std::uint8_t>(variant, 12), 16, 16); }
Sprite water(std::uint8_t variant) { return pick(tables::water, std::min<std::uint8_t>(variant, 12), 16, 16); }
Sprite soil(std::uint8_t variant) { return pick(tables::soil, variant & 3u, 16, 16); }

Sprite decoration(world::DecorationKind kind, std::uint8_t variant) {
    switch (kind) {
        case world::DecorationKind::Tree: {
            const std::size_t i = variant % 7u;
            return pick(tables::trees, i, kTrees[i].w, kTrees[i].h);
        }
        case world::DecorationKind::Shrub: {
            const std::size_t i = variant & 3u;
            return pick(tables::shrubs, i, kShrubs[i].w, kShrubs[i].h);
        }
        case world::DecorationKind::Rock: {
            const std::size_t i = variant & 1u;
            return pick(tables::rocks, i, kRocks[i].w, kRocks[i].h);
        }
        case world::DecorationKind::Sunflower: return pick(tables::sunflower, 0, 12, 16);
    }
    return {};
}

Sprite hive() { return pick(tables::hive, 0, 16, 14); }
Sprite hover() { return pick(tables::hover, 0, 16, 16); }
Sprite bee() { return pick(tables::bee, 0, 16, 15); }
Sprite lost_badge() { return pick(tables::lost, 0, 8, 9); }

std::vector<Sprite> all() {
    std::vector<Sprite> out{tuft()};
    for (std::uint8_t v = 0; v < 4; ++v) out.push_back(flowers(v));
    for (std::uint8_t v = 0; v < 13; ++v) out.push_back(path(v));
    for (std::uint8_t v = 0; v < 13; ++v) out.push_back(water(v));
    for (std::uint8_t v = 0; v < 4; ++v) out.push_back(soil(v));
    for (std::uint8_t v = 0; v < 7; ++v) out.push_back(decoration(world::DecorationKind::Tree, v));
    for (std::uint8_t v = 0; v < 4; ++v) out.push_back(decoration(world::DecorationKind::Shrub, v));
    for (std::uint8_t v = 0; v < 2; ++v) out.push_back(decoration(world::DecorationKind::Rock, v));
    out.push_back(decoration(world::DecorationKind::Sunflower, 0));
    for (Sprite s : {hive(), hover(), bee(), lost_badge()}) out.push_back(s);
    return out;
}

}  // namespace sprites

void paint_pixel_sprite(MeshParts& mesh, std::span<const SpriteRun> runs, float ox, float oy) {
    for (const SpriteRun& r : runs) {
        // The index of this quad's first vertex, read before the insert below. With two quads
        // already in the mesh it is 8, and the triangles are 8, 9, 10 and 8, 10, 11, sharing the
        // diagonal from top-left to bottom-right.
        const auto n = static_cast<std::uint32_t>(mesh.positions.size());
        const float x = ox + r.x, y = oy + r.y, w = r.w, h = r.h;
        mesh.positions.insert(mesh.positions.end(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
        const ui::Mesh::Color c{static_cast<float>((r.rgb >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((r.rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(r.rgb & 0xFF) / 255.0f, 1.0f};
        mesh.colors.insert(mesh.colors.end(), 4, c);
        mesh.indices.insert(mesh.indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
    }
}

namespace {

Sprite tile_sprite(world::Tile t) {
    switch (t.sprite) {
        case world::TileSprite::None: return {};
        case world::TileSprite::Tuft: return sprites::tuft();
        case world::TileSprite::Flowers: return sprites::flowers(t.variant);
        case world::TileSprite::PathPiece: return sprites::path(t.variant);
        case world::TileSprite::WaterPiece: return sprites::water(t.variant);
        case world::TileSprite::SoilRow: return sprites::soil(t.variant);
    }
    return {};
}

}  // namespace

Ground build_ground(const world::World& w, world::CellRect rect) {
    const std::vector<world::Tile> tiles = world::tile_grid(w, rect);
    const std::vector<world::Decoration> decorations = world::scatter_decorations(w, rect);
    // Sized once: growing a mesh of several megabytes step by step costs more than building it.
    std::size_t runs = 0;
    // Counts with the same lookups that the painting below uses, so the reserved sizes match what
    // gets appended.
    for (world::Tile t : tiles) runs += tile_sprite(t).runs.size();
    for (const world::Decoration& d : decorations) runs += sprites::decoration(d.kind, d.variant).runs.size();
    MeshParts mesh;
    mesh.positions.reserve(4 * runs);
    mesh.colors.reserve(4 * runs);
    mesh.indices.reserve(6 * runs);
    if (!tiles.empty()) {
        // Tiles come row by row, so the remainder gives the column and the quotient the row. The
        // default rectangle is 80 + 24 + 1 = 105 cells wide: tile 106 is column 1, row 1, painted
        // at (16, 16). The subtraction is in 64 bits because two far corners can differ by more
        // than an i32 holds.
        const std::int64_t width = std::int64_t{rect.x1} - rect.x0 + 1;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const Sprite s = tile_sprite(tiles[i]);
            if (s.runs.empty()) continue;
            const auto at = static_cast<std::int64_t>(i);
            paint_pixel_sprite(mesh, s.runs, static_cast<float>(16 * (at % width)), static_cast<float>(16 * (at / width)));
        }
    }
    for (const world::Decoration& d : decorations) {
        const Sprite s = sprites::decoration(d.kind, d.variant);
        // A decoration's position is the middle of its foot, in cells. A 15 by 15 tree at (2.5, 3)
        // in a rectangle starting at (-24, -32) lands at x = 40 - 7 + 384 = 417 and y = 48 - 15 +
        // 512 = 545.
        const std::int64_t x = std::int64_t{world::round_i32(d.x * 16.0f)} - (s.width >> 1) - 16 * std::int64_t{rect.x0};
        const std::int64_t y = std::int64_t{world::round_i32(d.y * 16.0f)} - s.height - 16 * std::int64_t{rect.y0};
        paint_pixel_sprite(mesh, s.runs, static_cast<float>(x), static_cast<float>(y));
    }
    // The rectangle is kept even without a mesh, so a cache holding an empty area still counts as
    // covering it and is not built again.
    Ground out{rect, nullptr};
    if (mesh.positions.empty()) return out;
    // Valid by construction; a refusal still only means nothing is drawn.
    if (auto m = ui::Mesh::create(std::move(mesh.positions), std::move(mesh.colors), std::move(mesh.indices))) out.mesh = *m;
    return out;
}

Ground build_default_ground(std::string_view path) { return build_ground(world::world_for_path(path), kDefaultGroundRect); }

bool rect_contains(world::CellRect o, world::CellRect i) { return o.x0 <= i.x0 && o.y0 <= i.y0 && o.x1 >= i.x1 && o.y1 >= i.y1; }

std::int64_t cell_count(world::CellRect r) {
    if (r.x1 < r.x0 || r.y1 < r.y0) return 0;
    // `h` is at least 1 after the check above, so the division below is defined, and dividing
    // tests the product without overflowing. The default rectangle gives 105 * 65 = 6825.
    const std::int64_t w = std::int64_t{r.x1} - r.x0 + 1, h = std::int64_t{r.y1} - r.y0 + 1;
    // Each side is at most 2^32, so only the full plane overflows.
    if (w > std::numeric_limits<std::int64_t>::max() / h) return std::numeric_limits<std::int64_t>::max();
    return w * h;
}

bool store_ground(GroundCache& cache, Ground ground) {
    // `ensure_ground` may have widened the cache while the job ran; a late, smaller result must
    // not shrink it again.
    if (cache.present && !rect_contains(ground.rect, cache.rect)) return false;
    cache.present = true;
    cache.rect = ground.rect;
    cache.mesh = std::move(ground.mesh);
    return true;
}

void load_ground(ui::Task<Ground> job, std::weak_ptr<GroundCache> cache, ui::ForegroundExecutor& fg) {
    // Holding the cache weakly lets it die with its last meadow while the job still runs. The
    // store happens on `fg`, which keeps the cache to one thread.
    job.then(fg, [cache = std::move(cache)](Ground ground) {
        if (auto live = cache.lock()) store_ground(*live, std::move(ground));
    });
    job.detach();
}

namespace {

std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
// Down to the block of 8, then `add`, in 64 bits.
std::int32_t block(std::int32_t v, std::int64_t add) { return clamp_i32((std::int64_t{v} & ~std::int64_t{7}) + add); }

}  // namespace

std::optional<world::CellRect> rect_to_build(const GroundCache& cache, world::CellRect visible) {
    if (cache.present && rect_contains(cache.rect, visible)) return std::nullopt;
    // The mask rounds down for negative cells too. Visible columns -3 to 13 become -8 - 8 = -16 to
    // 8 + 15 = 23, which is five whole blocks. The margin lets the view move a little before the
    // next build.
    const world::CellRect wanted{block(visible.x0, -8), block(visible.y0, -8), block(visible.x1, 15), block(visible.y1, 15)};
    if (!cache.present) return wanted;
    const world::CellRect both{std::min(wanted.x0, cache.rect.x0), std::min(wanted.y0, cache.rect.y0),
                               std::max(wanted.x1, cache.rect.x1), std::max(wanted.y1, cache.rect.y1)};
    // Past the limit the old ground is given up rather than letting the cache grow with each move.
    // `wanted` itself has no limit, since the visible cells must be covered.
    return cell_count(both) >= 12289 ? wanted : both;
}

world::CellRect first_paint_rect(std::optional<ui::Size> window, float scale, float cover) {
    if (!window) return kDefaultGroundRect;
    // Stands for a cache that already holds the default ground. The null mesh does no harm, as
    // `rect_to_build` reads just the flag and the rectangle.
    const GroundCache defaults{true, kDefaultGroundRect, nullptr};
    return rect_to_build(defaults, place_camera(window->width, window->height, cover, scale).visible).value_or(kDefaultGroundRect);
}

bool ensure_ground(GroundCache& cache, const world::World& w, world::CellRect visible) {
    const std::optional<world::CellRect> r = rect_to_build(cache, visible);
    if (!r) return false;
    Ground g = build_ground(w, *r);
    // Replaces the cache without the containment test of `store_ground`, because `rect_to_build`
    // may have chosen a rectangle that leaves part of the old one out. A second call with the same
    // visible cells then builds nothing.
    cache.present = true;
    cache.rect = g.rect;
    cache.mesh = std::move(g.mesh);
    return true;
}

}  // namespace meadow
