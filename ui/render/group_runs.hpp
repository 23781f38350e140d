#pragma once
// Opacity groups as the renderer draws them (internal to it, no GL). A group of more than one
// member is drawn into a layer and composited at its opacity, so overlapping members do not show
// through each other; a group of one primitive just scales that primitive. A group split by paint
// order is composited per run: a run is a stretch of primitives in paint order within one group.
#include <cstdint>
#include <span>
#include <vector>

#include "ui/scene/scene.hpp"

namespace ui::detail {

struct GroupRuns {
    struct Run {
        std::uint32_t group;
        std::uint32_t members = 0;
    };
    std::vector<Run> runs;
    // Per primitive i: the runs it is in, outermost first, at prim_runs[begin[i] .. begin[i + 1]).
    std::vector<std::uint32_t> prim_runs_begin, prim_runs;
    // Whether any group is faded at all; without one, no primitive is in a run.
    bool any_layered = false;

    void plan(const Scene& scene);
    std::span<const std::uint32_t> of(std::size_t prim) const {
        if (!any_layered) return {};
        return std::span(prim_runs).subspan(prim_runs_begin[prim], prim_runs_begin[prim + 1] - prim_runs_begin[prim]);
    }

private:
    std::vector<std::uint32_t> run_stack_;
};

}  // namespace ui::detail
