/*
 * Works out the terrain class, ground sprite and standing decorations of cells from a World's
 * seeds, keeping no state between calls. world_for_path turns a folder's path into those seeds,
 * and tile_kind then decides a cell by the fixed shapes first and the pond noise last. tile_grid
 * classifies a whole rectangle before picking sprites, because a sprite depends on neighbouring
 * cells, while scatter_decorations asks tile_kind cell by cell to keep props off path and water.
 * Different constants xored into the seed separate the draws made for one cell.
 */
#include "world/terrain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/json.hpp"
#include "world/hash.hpp"

namespace world {

namespace {

// Neighbours wrap as 32-bit values, never as signed overflow.
std::int32_t step(std::int32_t v, std::int32_t by) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(by));
}

// Summed in 64 bits: the same as the 32-bit sum wherever that one does not overflow.
float dist(std::int64_t a, std::int64_t b) { return std::sqrt(static_cast<float>(a * a + b * b)); }

// In cells around (13, 0): offset (2, 1) is 2.24 away and inside, (2, 2) is 2.83 away and outside,
// so the garden is a 5-by-5 square without its corners.
constexpr float kGardenRadius = 2.6f;

bool in_garden(std::int32_t x, std::int32_t y) { return dist(std::int64_t{x} - 13, y) < kGardenRadius; }

// The sine term stays within 0.1 to 1.9, so the row is 0, 1 or 2. For c = 4 it is about 1.73, row
// 2; for c = 5 about 1.34, row 1.
std::int64_t path_row(std::int64_t c) { return round_i32(std::sin(static_cast<float>(c) * 0.55f) * 0.9f + 1.0f); }

// Each column spans its own row and the next column's, plus one. Column 4 (rows 2 then 1) covers
// 1..3 and column 5 covers 1..2, so neighbours share two rows and the path has no break where it
// steps. Column 10 has no successor and uses its own row twice.
bool on_band(std::int32_t c, std::int32_t r) {
    if (c < 2 || c > 10) return false;
    const std::int64_t a = path_row(c), b = path_row(c <= 9 ? c + 1 : 10);
    return std::min(a, b) <= r && r <= std::max(a, b) + 1;
}

// The cheap tests first and the noise last: most cells never reach it.
bool water_eligible(const World& w, std::int32_t c, std::int32_t r) {
    // Keeps ponds clear of the origin, the garden and the box around the path.
    if (dist(c, r) < 4.6f) return false;
    if (dist(std::int64_t{c} - 13, r) < 5.1f) return false;
    if (-1 <= c && c <= 14 && -2 <= r && r <= 5) return false;
    return value_noise(w.terrain_noise, static_cast<float>(c), static_cast<float>(r)) < 0.28f;
}

// Whether any of the four 2-by-2 blocks holding (x, y) has all four cells passing `test`.
template <class Test>
bool in_full_block(std::int32_t x, std::int32_t y, Test&& test) {
    // The offsets are the top-left cells of the four blocks. Requiring a full block drops one-cell
    // strips, for which autotile_variant has no piece: it assumes a vertical and a horizontal
    // neighbour of the same kind.
    constexpr std::pair<int, int> tops[] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
    for (auto [dx, dy] : tops) {
        const std::int32_t c = step(x, dx), r = step(y, dy);
        const std::int32_t c1 = step(c, 1), r1 = step(r, 1);
        if (test(c, r) && test(c1, r) && test(c, r1) && test(c1, r1)) return true;
    }
    return false;
}

// An ascending key under the IEEE total order of f32.
std::uint32_t total_order_key(float v) {
    // Negatives are inverted so that a larger magnitude sorts earlier; the rest get the top bit
    // and land above them. -1 becomes 0x407FFFFF and 1 becomes 0xBF800000.
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

}  // namespace

World world_for_path(std::string_view path) {
    World w;
    w.seed = fnv1a32(base::utf8_lossy(path));
    w.terrain_noise = {w.seed ^ 0x5151u, 0.06f, 4, 2.0f, 0.5f};
    w.scatter_noise = {w.seed ^ 0xA7A7u, 0.05f, 4, 2.0f, 0.5f};
    return w;
}

float value_noise(const NoiseParams& p, float x, float y) {
    if (p.octaves == 0) return std::numeric_limits<float>::quiet_NaN();
    float sum = 0, total = 0, amplitude = 1, frequency = p.frequency;
    std::uint32_t s = p.seed;
    for (std::uint32_t o = 0; o < p.octaves; ++o) {
        const float fx = x * frequency, fy = y * frequency;
        // Flooring, not truncating, keeps the fractions counting upwards on the negative side:
        // -0.25 gives lattice cell -1 and fraction 0.75.
        const std::int32_t ix = floor_i32(fx), iy = floor_i32(fy);
        const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
        const float c00 = cell_unit(s, ix, iy), c10 = cell_unit(s, step(ix, 1), iy);
        const float c01 = cell_unit(s, ix, step(iy, 1)), c11 = cell_unit(s, step(ix, 1), step(iy, 1));
        // Runs from 0 to 1 with flat ends, so the noise shows no creases along lattice lines.
        auto fade = [](float t) { return ((t * 6.0f - 15.0f) * t + 10.0f) * (t * t * t); };
        const float sx = fade(tx), sy = fade(ty);
        const float a = (c10 - c00) * sx + c00;
        const float b = (c11 - c01) * sx + c01;
        const float v = (b - a) * sy + a;
        sum += v * amplitude;
        total += amplitude;
        amplitude *= p.gain;
        frequency *= p.lacunarity;
        // Gives the next octave its own lattice values; with one seed, all octaves would repeat
        // the same corners near the origin.
        s += 1013u;
    }
    // Brings the sum back to the range of one octave: four octaves at gain 0.5 weigh 1 + 0.5 +
    // 0.25 + 0.125 = 1.875.
    return sum / total;
}

TileKind tile_kind(const World& w, std::int32_t x, std::int32_t y) {
    if (in_garden(x, y)) return TileKind::Garden;
    if (in_full_block(x, y, on_band)) return TileKind::Path;
    if (in_full_block(x, y, [&](std::int32_t c, std::int32_t r) { return water_eligible(w, c, r); }))
        return TileKind::Water;
    return TileKind::Grass;
}

std::vector<Tile> tile_grid(const World& w, CellRect r) {
    if (r.x1 < r.x0 || r.y1 < r.y0) return {};
    const std::int64_t width = std::int64_t{r.x1} - r.x0 + 1, height = std::int64_t{r.y1} - r.y0 + 1;
    // Every kind once, over the rectangle widened by a cell: the autotile reads its neighbours here.
    const std::int64_t gw = width + 2, gh = height + 2;
    std::vector<TileKind> kinds(static_cast<std::size_t>(gw * gh));
    // Entry (i, j) holds cell (x0 + i - 1, y0 + j - 1), which is why `at` below adds one to both
    // indices.
    for (std::int64_t j = 0; j < gh; ++j)
        for (std::int64_t i = 0; i < gw; ++i)
            kinds[static_cast<std::size_t>(j * gw + i)] =
                tile_kind(w, step(r.x0, static_cast<std::int32_t>(i - 1)), step(r.y0, static_cast<std::int32_t>(j - 1)));

    std::vector<Tile> out;
    out.reserve(static_cast<std::size_t>(width * height));
    for (std::int64_t j = 0; j < height; ++j) {
        const std::int32_t y = step(r.y0, static_cast<std::int32_t>(j));
        for (std::int64_t i = 0; i < width; ++i) {
            const std::int32_t x = step(r.x0, static_cast<std::int32_t>(i));
            auto at = [&](int dx, int dy) { return kinds[static_cast<std::size_t>((j + 1 + dy) * gw + (i + 1 + dx))]; };
            const TileKind k = at(0, 0);
            const std::uint64_t t = cell_bits(w.seed ^ 0x7177u, x, y);
            auto same = [&](int dx, int dy) { return at(dx, dy) == k; };
            Tile tile;
            switch (k) {
            case TileKind::Path:
                tile = {TileSprite::PathPiece, autotile_variant(same)};
                break;
            case TileKind::Water:
                tile = {TileSprite::WaterPiece, autotile_variant(same)};
                break;
            case TileKind::Garden:
                // The unsigned cast makes the parity test hold for negative rows too: -1 counts as
                // odd. scatter_decorations uses the same parity to stand sunflowers on the even
                // rows.
                if (static_cast<std::uint32_t>(y) & 1u) {
                    tile = {TileSprite::Flowers, static_cast<std::uint8_t>(t >> 8)};
                } else {
                    const bool left = same(-1, 0), right = same(1, 0);
                    // 0 is the left end, 1 the middle, 2 the right end and 3 a lone cell. In row
                    // 0, x = 11 gets 0, 12 to 14 get 1 and 15 gets 2.
                    tile = {TileSprite::SoilRow, static_cast<std::uint8_t>(left && right ? 1 : left ? 2 : right ? 0 : 3)};
                }
                break;
            case TileKind::Grass:
                if (cell_unit(w.seed ^ 0xF10Eu, x, y) > 0.93f)
                    tile = {TileSprite::Flowers, static_cast<std::uint8_t>(t >> 8)};
                else
                    tile = {static_cast<std::uint32_t>(t) % 5 == 0 ? TileSprite::Tuft : TileSprite::None,
                            static_cast<std::uint8_t>(t)};
                break;
            }
            out.push_back(tile);
        }
    }
    return out;
}

std::vector<Decoration> scatter_decorations(const World& w, CellRect r) {
    if (r.x1 < r.x0 || r.y1 < r.y0) return {};
    std::vector<Decoration> out;
    // Counted in 64 bits so that the extra rows past the largest 32-bit value end the loop
    // normally; the cast then wraps them. Decorations are placed by their bottom edge, so those
    // standing just below can reach up into the rectangle.
    for (std::int64_t yy = std::int64_t{r.y0}; yy <= std::int64_t{r.y1} + 2; ++yy) {
        const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(yy));
        for (std::int64_t xx = std::int64_t{r.x0} - 1; xx <= std::int64_t{r.x1} + 1; ++xx) {
            const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(xx));
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            if (!(static_cast<std::uint32_t>(y) & 1u) && in_garden(x, y)) {
                out.push_back({fx + 0.5f, fy + 0.75f, DecorationKind::Sunflower, 0});
                continue;
            }
            const float home = dist(x, y), garden = dist(std::int64_t{x} - 13, y);
            if (home < 2.6f || garden < 3.4f) continue;
            const TileKind k = tile_kind(w, x, y);
            if (k == TileKind::Path || k == TileKind::Water) continue;
            // One draw serves all three kinds, so their order matters: with p = 0.01 a cell far
            // out becomes a tree where the noise exceeds 0.7 and a rock elsewhere.
            const float p = cell_unit(w.seed ^ 0xDEC0u, x, y);
            // The noise only where a tree or a shrub is still possible.
            float n = -1;
            auto noise = [&] {
                if (n < 0) n = value_noise(w.scatter_noise, fx, fy);
                return n;
            };
            DecorationKind kind;
            if (home > 9.0f && p < 0.55f && garden > 6.0f && noise() > 0.7f)
                kind = DecorationKind::Tree;
            else if (p < 0.025f)
                kind = DecorationKind::Rock;
            else if (p < 0.08f && noise() > 0.6f)
                kind = DecorationKind::Shrub;
            else
                continue;
            // The shifts are at most 0.22 across and 0.15 down, so the foot stays inside its own
            // cell.
            const float dx = fx + 0.5f + (cell_unit(w.seed ^ 0x1177u, x, y) - 0.5f) * 0.44f;
            const float dy = fy + 0.8f + (cell_unit(w.seed ^ 0x2299u, x, y) - 0.5f) * 0.3f;
            out.push_back({dx, dy, kind, static_cast<std::uint8_t>(cell_bits(w.seed ^ 0x5EEDu, x, y) >> 4)});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Decoration& a, const Decoration& b) { return total_order_key(a.y) < total_order_key(b.y); });
    return out;
}

}  // namespace world
