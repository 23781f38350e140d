#pragma once
// The lane rails at the right of each history row: the lower half of the lines leaving the row
// above and the upper half of those leaving this row, the commit's dot, and the selection and
// HEAD rings. Lines on the selected commit's first-parent path are drawn in full colour, the rest
// faded toward the page; a change of path cross-fades. Curves are meshes built once per shape and
// colour and kept in the view's cache.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/git/git_view.hpp"
#include "git/graph.hpp"
#include "ui/scene/scene.hpp"
#include "ui/window/window.hpp"

namespace git_ui {

inline constexpr float kLaneWidth = 21.0f;
inline constexpr float kRowHeight = 44.0f;
inline constexpr std::uint64_t kMaxLanes = 10;

// The lane colour of a colour number (tokens 48 to 55).
ui::Hsla lane_colour(std::uint64_t colour);
// `full` laid over its faded form at `alpha` (clamped to 0..1).
ui::Hsla toward_full(ui::Hsla full, float alpha);

// The S-curve of a curved segment as an anti-aliased strip (4 vertices per cross-section), built
// on a miss and kept under (lane delta, colour, variant); none when the mesh cannot be made.
std::shared_ptr<const ui::Mesh> lane_mesh(LanePathCache& cache, float lane_width, float row_height, const LaneEdge& edge,
                                          bool faded);

struct RailItem {
    bool reveal = false;
    float reveal_progress = 1;
    LaneEdge edge;
    std::shared_ptr<const ui::Mesh> faded_mesh, full_mesh;
    float visibility = 1;
};

struct RailRow {
    std::vector<RailItem> items;  // in paint order
    bool has_dot = false;
    ui::Hsla dot_colour;
    float dot_radius = 0;
    bool selected = false;
    float selection_progress = 1;
    bool head_ring = false;
    float head_progress = 1;
    std::uint64_t row = 0;
    std::uint64_t dot_lane = 0;
    float lane_width = kLaneWidth, row_height = kRowHeight;
};

// What the rails of a row read of the page's render.
struct RailInputs {
    const std::vector<LaneEdge>* lane_edges = nullptr;
    const std::vector<std::uint64_t>* row_edge_start = nullptr;
    const std::optional<ParentChain>* chain = nullptr;
    const std::optional<ParentChain>* previous_chain = nullptr;
    const std::unordered_set<std::size_t>* new_rows = nullptr;
    LanePathCache* cache = nullptr;
    float chain_progress = 1, new_rows_progress = 1, selection_progress = 1, head_progress = 1;
    bool head_animating = false;
    float lane_width = kLaneWidth, row_height = kRowHeight;
};

// The record of row `row` for its commit and graph row (none past the graph rows).
RailRow build_rail_row(const RailInputs& in, std::size_t row, const git::Commit& commit, const git::GraphRow* graph, bool selected);
void paint_rail_row(const RailRow& rail, ui::Bounds bounds, ui::PaintContext& paint);
void paint_rail(ui::PaintContext& paint, const RailItem& item, float origin_x, float top, float lane_width, float row_height);

// The decoration is HEAD itself or HEAD pointing at a branch.
bool carries_head(const git::Commit& commit);

}  // namespace git_ui
