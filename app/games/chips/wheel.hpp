#pragma once
// The tool wheel along the chips board's left edge: a huge wheel with one slot a tool (repeated
// round the rim), a fixed gold pointer at its right edge, and the icons and names of the slots in
// view. Face, highlight and frame are cached meshes; turning the wheel changes only a transform.
#include <cstdint>

#include "app/games/chips/chips.hpp"

namespace games {

struct WheelGeometry {
    std::uint64_t per_cycle = 8, cycles = 3, slots = 24;  // Y, X, S
    float slot_angle = 0, cycle_angle = 0;                 // E, M
};
WheelGeometry wheel_geometry(std::size_t tools);

void paint_wheel(const ChipsLayout& layout, const world::Mind& log, const ChipsView& view, ChipsMeshes& cache, ui::Window& window,
                 ui::App& app);

}  // namespace games
