/*
 * Walks the primitives in paint order and records which runs of faded groups each belongs to,
 * using a stack of the runs still open.
 */
#include "ui/render/group_runs.hpp"

#include <algorithm>

namespace ui::detail {

void GroupRuns::plan(const Scene& scene) {
    runs.clear(), run_stack_.clear(), prim_runs_begin.clear(), prim_runs.clear();
    const auto& groups = scene.groups();
    any_layered = std::any_of(groups.begin(), groups.end(), [](const OpacityGroup& g) { return g.opacity < 1; });
    if (!any_layered) return;
    std::vector<std::uint32_t> chain;
    for (const Primitive& p : scene.primitives()) {
        chain.clear();
        // Group ids start at 1 and 0 means none. Fully opaque ancestors are skipped, as they need
        // no layer.
        for (std::uint32_t g = p.group; g != 0 && g <= groups.size(); g = groups[g - 1].parent)
            if (groups[g - 1].opacity < 1) chain.push_back(g);
        std::reverse(chain.begin(), chain.end());
        std::size_t keep = 0;
        while (keep < run_stack_.size() && keep < chain.size() && runs[run_stack_[keep]].group == chain[keep]) ++keep;
        // Runs shared with the previous primitive stay open; a group returned to after an
        // interruption gets a new run.
        run_stack_.resize(keep);
        for (std::size_t i = keep; i < chain.size(); ++i) {
            run_stack_.push_back(static_cast<std::uint32_t>(runs.size()));
            runs.push_back({chain[i], 0});
        }
        prim_runs_begin.push_back(static_cast<std::uint32_t>(prim_runs.size()));
        for (std::uint32_t r : run_stack_) {
            ++runs[r].members;
            prim_runs.push_back(r);
        }
    }
    // The closing entry gives the last primitive an end.
    prim_runs_begin.push_back(static_cast<std::uint32_t>(prim_runs.size()));
}

}  // namespace ui::detail
