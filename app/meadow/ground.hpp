#pragma once
// The meadow's ground as one triangle mesh of pixel quads (a quad per run of every tile and
// decoration sprite), the cache of it that the meadows of one world seed share, and its build on
// the background pool.
//
//     auto g = meadow::build_ground(world::world_for_path("/home/me/proj"), meadow::kDefaultGroundRect);
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/widgets/containers.hpp"
#include "ui/executor/executor.hpp"
#include "ui/scene/scene.hpp"
#include "world/terrain.hpp"

namespace meadow {

using widgets::SpriteRun;

struct Sprite {
    std::span<const SpriteRun> runs;
    std::uint8_t width = 0, height = 0;
};

// The sprite sets, drawn in assets/pixel/meadow.
namespace sprites {
Sprite tuft();
Sprite flowers(std::uint8_t variant);  // variant AND 3
Sprite path(std::uint8_t variant);     // autotile variant 0..12
Sprite water(std::uint8_t variant);
Sprite soil(std::uint8_t variant);     // 0 left end, 1 middle, 2 right end, 3 single
Sprite decoration(world::DecorationKind kind, std::uint8_t variant);
Sprite hive();
Sprite hover();
Sprite bee();
Sprite lost_badge();
// Every sprite of every set, for the tables' checks and the review sheet.
std::vector<Sprite> all();
}  // namespace sprites

// Positions in sprite pixels from the top-left of the first cell of the ground's rectangle.
struct MeshParts {
    std::vector<ui::Point> positions;
    std::vector<ui::Mesh::Color> colors;
    std::vector<std::uint32_t> indices;
};

// Appends one quad (4 vertices, 6 indices) per run at the offset.
void paint_pixel_sprite(MeshParts& mesh, std::span<const SpriteRun> runs, float ox, float oy);

struct Ground {
    world::CellRect rect;
    std::shared_ptr<const ui::Mesh> mesh;  // none when nothing in the rectangle is drawn
};

// Pure; runs on any thread.
Ground build_ground(const world::World& w, world::CellRect rect);

inline constexpr world::CellRect kDefaultGroundRect{-24, -32, 80, 32};
// The background job: the folder's world, its default rectangle.
Ground build_default_ground(std::string_view path);

// The ground of one world seed, shared by its meadows and their paint callbacks; the UI thread's.
struct GroundCache {
    bool present = false;
    world::CellRect rect;
    std::shared_ptr<const ui::Mesh> mesh;
};

bool rect_contains(world::CellRect outer, world::CellRect inner);
// 64-bit, so no rectangle of i32 corners overflows; 0 for an inverted one.
std::int64_t cell_count(world::CellRect r);

// A background result replaces the cache when the cache is empty or the result covers it;
// gives whether it did.
bool store_ground(GroundCache& cache, Ground ground);
// Stores the job's result once it arrives on `fg`, unless the cache is gone by then.
void load_ground(ui::Task<Ground> job, std::weak_ptr<GroundCache> cache, ui::ForegroundExecutor& fg);

// The rectangle a paint showing `visible` must build, or none when the cache covers it: the
// visible cells widened to blocks of 8 with a block of margin, joined with the cache unless the
// union would reach 12,289 cells.
std::optional<world::CellRect> rect_to_build(const GroundCache& cache, world::CellRect visible);
// Builds synchronously what `rect_to_build` asks for; gives whether it built.
bool ensure_ground(GroundCache& cache, const world::World& w, world::CellRect visible);

// The rectangle the background build covers for a meadow first painted in a window of
// `window` logical pixels at `scale`, its card covering `cover` of the width: the default one,
// widened as that paint would widen it, so the paint finds it built.
world::CellRect first_paint_rect(std::optional<ui::Size> window, float scale, float cover);

// The per-application map from world seed to its live cache; it keeps none alive.
struct GroundCaches {
    std::unordered_map<std::uint32_t, std::weak_ptr<GroundCache>> by_seed;
    std::size_t builds = 0;  // background builds started
    float card_cover = 0;    // the last cover a meadow was given, for the next one's first paint
};

}  // namespace meadow
