#pragma once
// The seeded ground of a project folder: for any cell of an unbounded grid its terrain class
// (grass, the fixed path and garden, ponds from value noise), the autotiled ground sprite of each
// cell of a rectangle, and the trees, shrubs, rocks and sunflowers standing in it. Everything is a
// pure function of the folder's path and the cells, in single precision, so the same folder shows
// the same meadow on every start and machine, and rectangles can be asked for in any order.
//
//     auto w = world::world_for_path("/home/me/proj");
//     auto tiles = world::tile_grid(w, {-24, -32, 80, 32});
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace world {

struct NoiseParams {
    std::uint32_t seed = 0;
    float frequency = 0;
    std::uint32_t octaves = 0;
    float lacunarity = 0;
    float gain = 0;
    bool operator==(const NoiseParams&) const = default;
};

struct World {
    std::uint32_t seed = 0;
    NoiseParams terrain_noise;  // water
    NoiseParams scatter_noise;  // trees and shrubs
    bool operator==(const World&) const = default;
};

// Inclusive at both ends.
struct CellRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const CellRect&) const = default;
};

enum class TileKind : std::uint8_t { Grass = 0, Path = 1, Water = 2, Garden = 3 };
enum class TileSprite : std::uint8_t { None = 0, Tuft = 1, Flowers = 2, PathPiece = 3, WaterPiece = 4, SoilRow = 5 };
enum class DecorationKind : std::uint8_t { Tree = 0, Shrub = 1, Rock = 2, Sunflower = 3 };

struct Tile {
    TileSprite sprite = TileSprite::None;
    std::uint8_t variant = 0;
    bool operator==(const Tile&) const = default;
};

struct Decoration {
    float x = 0, y = 0;  // the middle of the sprite's bottom edge, in cells
    DecorationKind kind = DecorationKind::Tree;
    std::uint8_t variant = 0;  // a raw hash byte the painter reduces
};

// The path's bytes are hashed as UTF-8 with each invalid sequence replaced by U+FFFD.
World world_for_path(std::string_view path);
// In [0, 1] for at least one octave; not a number for none.
float value_noise(const NoiseParams& p, float x, float y);
TileKind tile_kind(const World& w, std::int32_t x, std::int32_t y);
// One tile per cell, row by row from y0: cell (x, y) at (y - y0) * width + (x - x0).
std::vector<Tile> tile_grid(const World& w, CellRect r);
// Rows y0..y1 + 2 and columns x0 - 1..x1 + 1, sorted by y (equal y in generation order).
std::vector<Decoration> scatter_decorations(const World& w, CellRect r);

// The 3-by-3 edge set (0..8) and the four inner corners (9..12) of a path or water cell, from
// `same(dx, dy)`: whether the neighbour at that offset has the cell's own kind.
template <class Same>
std::uint8_t autotile_variant(Same&& same) {
    const std::uint8_t row = !same(0, -1) ? 0 : same(0, 1) ? 3 : 6;
    const std::uint8_t col = !same(-1, 0) ? 0 : same(1, 0) ? 1 : 2;
    const std::uint8_t v = row + col;
    if (v != 4) return v;
    constexpr std::pair<int, int> corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (std::uint8_t i = 0; i < 4; ++i)
        if (!same(corners[i].first, corners[i].second)) return 9 + i;
    return 4;
}

}  // namespace world
