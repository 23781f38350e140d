#pragma once
// The meadow's picture: the cached ground mesh, the hive with a bee hovering over it, and every
// bee of the hive on its curved flight to the garden with a dotted trail. A sprite pixel is always
// a whole number of device pixels; everything is single precision so every frame and machine
// shows the same picture.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/meadow/ground.hpp"
#include "base/clock.hpp"
#include "ui/window/window.hpp"

namespace meadow {

enum class BeeState : std::uint8_t { Flying = 0, Returned = 1, Lost = 2 };

struct MeadowBee {
    std::string name;
    std::uint64_t index = 0;  // its place in the list
    float progress = 0;       // 0 at the hive, 1 at the garden
    BeeState state = BeeState::Flying;
};

// Where the scene was last painted, for the view's next render.
struct SceneBounds {
    bool present = false;
    float x = 0, y = 0, width = 0, height = 0;
};

struct Camera {
    float g = 1;                     // logical pixels per sprite pixel
    float left = 0, top = 0;         // sprite pixels at the canvas's left and top edges
    world::CellRect visible;
};
// `cover` is the fraction of the width at the right that the terminal card hides.
Camera place_camera(float width, float height, float cover, float scale);

struct Flight {
    std::uint32_t hash = 0;
    float angle = 0, reach = 0, phase = 0, side = 0;
    ui::Point end, control;  // cells
};
Flight flight_of(std::string_view name, std::uint64_t index);
// The point of the flight at parameter p, in cells.
ui::Point flight_at(const Flight& f, float p);
// The top-left sprite points of the trail's 2 x 2 dots behind a bee at `progress`.
std::vector<ui::Point> trail_dots(const Flight& f, float progress);
// The bee sprite's top-left sprite point; a flying bee is lifted a pixel on alternate ticks.
ui::Point bee_top_left(const Flight& f, float progress, BeeState state, std::uint64_t tick);
ui::Point badge_top_left(const Flight& f, float progress);
// The hover sprite's lift in sprite pixels (-2, -1 or 0) over a 1.2 s sweep of the wall clock.
int hover_offset(const base::Clock& clock);

struct SceneInput {
    std::vector<MeadowBee> bees;
    std::shared_ptr<SceneBounds> bounds;
    std::shared_ptr<const world::World> world;
    std::shared_ptr<GroundCache> ground;
    std::uint64_t tick = 0;  // 140 ms steps since the meadow was made
    float card_cover = 0;
    const base::Clock* clock = &base::system_clock();
};

// The meadow canvas's paint callback.
void paint_meadow_scene(const SceneInput& in, ui::Bounds bounds, ui::Window& window);

}  // namespace meadow
