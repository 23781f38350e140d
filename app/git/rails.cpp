/*
 * Turns one row of the commit history into a record of lines, dot and rings, then paints that
 * record. `build_rail_row` reads the edge table and the animation values, blends each edge between
 * the previous path and the present one, and gets its curves from `lane_mesh`, which fills the
 * shared cache. `paint_rail_row` takes geometry and progress from the record, so the record must
 * be built again when a progress value moves. A line runs from the centre of its row to the centre
 * of the next; both rows paint it and clip it to their own bounds.
 */
#include "app/git/rails.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/theme.hpp"

namespace git_ui {

namespace {

const ui::Hsla& amber() {
    static const ui::Hsla c = shell::hsla_of_rgb(0xF8BA3F, 1);
    return c;
}

// 1 when the chain is absent or runs through the edge's row in its lane, else 0.
float presence(const std::optional<ParentChain>& chain, const LaneEdge& e) {
    if (!chain) return 1;
    if (e.row >= chain->lane_at_row.size()) return 0;
    const auto& lane = chain->lane_at_row[e.row];
    // Both ends must lie in the chain's lane: with the chain in lane 2, an edge from 2 to 2 gives
    // 1 and one from 2 to 3 gives 0.
    return lane && *lane == e.from && *lane == e.to ? 1 : 0;
}

float on_chain(const std::optional<ParentChain>& chain, std::size_t row) {
    if (!chain) return 1;
    return row < chain->on_chain.size() && chain->on_chain[row] == 1 ? 1 : 0;
}

// Going from a premultiplied colour to all zeros lowers the opacity without darkening the hue,
// which the soft edges in `lane_mesh` depend on.
std::array<float, 4> premultiplied(ui::Hsla c) {
    const ui::Rgba r = c.to_rgba();
    return {r.r * r.a, r.g * r.a, r.b * r.a, r.a};
}

void ring(ui::PaintContext& paint, float cx, float cy, float radius, ui::Hsla colour) {
    const ui::Bounds b{{cx - radius, cy - radius}, {2 * radius, 2 * radius}};
    paint.quad(b, ui::Fill(), ui::Corners::all(radius), ui::Edges::all(1.5f), colour);
}

}  // namespace

// The low three bits choose the colour, so numbers repeat after eight: 10 & 7 is 2, which gives
// token 50.
ui::Hsla lane_colour(std::uint64_t colour) { return shell::theme_color(48 + static_cast<int>(colour & 7)); }

// Matches what `paint_rail` does for curves when it lays the full mesh over the faded one, so
// straight and curved segments fade alike.
ui::Hsla toward_full(ui::Hsla full, float alpha) {
    return shell::composite_over(shell::blend_with_page(full), full.with_alpha(std::clamp(alpha, 0.0f, 1.0f)));
}

bool carries_head(const git::Commit& commit) {
    for (const auto& r : commit.refs)
        if (r == "HEAD" || r.starts_with("HEAD -> ")) return true;
    return false;
}

std::shared_ptr<const ui::Mesh> lane_mesh(LanePathCache& cache, float lane_width, float row_height, const LaneEdge& edge, bool faded) {
    // Keyed by the lane delta, so edges from 1 to 2 and from 4 to 5 in one colour share a mesh
    // that `paint_rail` moves into place. Casting before subtracting keeps a step to a lower lane
    // negative.
    const LaneMeshKey key{static_cast<std::int64_t>(edge.next) - static_cast<std::int64_t>(edge.from), edge.colour, faded};
    if (auto it = cache.meshes.find(key); it != cache.meshes.end()) return it->second;
    ui::Hsla colour = lane_colour(edge.colour);
    if (faded) colour = shell::blend_with_page(colour);
    const auto line = premultiplied(colour);
    const ui::Mesh::Color clear{0, 0, 0, 0};
    const float h = row_height;
    const float dx = lane_width * static_cast<float>(edge.next + 1) - lane_width * static_cast<float>(edge.from + 1);
    const ui::Point p0{0, 0}, p1{0, h / 2}, p2{dx, h / 2}, p3{dx, h};
    const auto dist = [](ui::Point a, ui::Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
    // A quarter of control polygon plus chord, or about one segment per two pixels. For one lane
    // over at 21 by 44, (22 + 21 + 22 + 48.8) / 4 is 28.4, so n is 29.
    const float length = (dist(p0, p1) + dist(p1, p2) + dist(p2, p3) + dist(p0, p3)) * 0.5f * 0.5f;
    auto n = static_cast<std::uint32_t>(std::ceil(length));
    if (n < 9) n = 8;
    if (n > 64) n = 64;
    std::vector<ui::Point> positions;
    std::vector<ui::Mesh::Color> colours;
    std::vector<std::uint32_t> indices;
    positions.reserve(4 * (n + 1));
    colours.reserve(4 * (n + 1));
    indices.reserve(18 * n);
    for (std::uint32_t s = 0; s <= n; ++s) {
        const float u = static_cast<float>(s) / static_cast<float>(n), v = 1 - u;
        const ui::Point b{3 * v * u * u * dx + u * u * u * dx, 3 * v * v * u * (h / 2) + 3 * v * u * u * (h / 2) + u * u * u * h};
        const ui::Point d{6 * dx * u * (1 - u), 3 * (h / 2) * ((1 - u) * (1 - u) + u * u)};
        const float len = std::max(std::hypot(d.x, d.y), 1.1920929e-7f);
        const ui::Point normal{-d.y / len, d.x / len};
        // A solid core 1.5 px wide, with 0.5 px on each side fading to nothing. The four colours
        // pushed below follow the order of these offsets.
        for (const float o : {1.25f, 0.75f, -0.75f, -1.25f}) positions.push_back({b.x + o * normal.x, b.y + o * normal.y});
        colours.push_back(clear);
        colours.push_back(line);
        colours.push_back(line);
        colours.push_back(clear);
    }
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t a = 4 * j + k;
            indices.insert(indices.end(), {a, a + 4, a + 5, a, a + 5, a + 1});
        }
    auto mesh = ui::Mesh::create(std::move(positions), std::move(colours), std::move(indices));
    if (!mesh) return nullptr;  // skipped without a message, like a failed tessellation
    // Only a finished mesh is stored, so a key that failed is tried again on the next call.
    cache.meshes.emplace(key, *mesh);
    return *mesh;
}

RailRow build_rail_row(const RailInputs& in, std::size_t i, const git::Commit& commit, const git::GraphRow* graph, bool selected) {
    RailRow r;
    r.row = i;
    r.lane_width = in.lane_width;
    r.row_height = in.row_height;
    const auto& starts = *in.row_edge_start;
    // Reads `starts[row + 1]`, so both calls below check that index first.
    auto add_row = [&](std::size_t row) {
        for (std::uint64_t k = starts[row]; k < starts[row + 1] && k < in.lane_edges->size(); ++k) {
            const LaneEdge& e = (*in.lane_edges)[k];
            RailItem item;
            item.edge = e;
            const float now = presence(*in.chain, e), before = presence(*in.previous_chain, e);
            // An edge leaving the path has `before` 1 and `now` 0; at progress 0.25 its visibility
            // is 0.75, and both meshes are needed.
            item.visibility = (now - before) * in.chain_progress + before;
            if (e.from != e.next) {
                if (item.visibility < 1) item.faded_mesh = lane_mesh(*in.cache, in.lane_width, in.row_height, e, true);
                if (item.visibility > 0) item.full_mesh = lane_mesh(*in.cache, in.lane_width, in.row_height, e, false);
            }
            item.reveal = in.new_rows_progress < 1 && in.new_rows->contains(e.row);
            item.reveal_progress = in.new_rows_progress;
            r.items.push_back(std::move(item));
        }
    };
    if (i >= 1 && i < starts.size()) add_row(i - 1);
    if (i + 1 < starts.size()) add_row(i);
    if (r.items.size() >= 2)
        std::stable_sort(r.items.begin(), r.items.end(), [](const RailItem& a, const RailItem& b) {
            // Brighter lines come last and so lie on top. Ties keep their edge order, and
            // `std::strong_order` stays a valid ordering even for NaN.
            return std::strong_order(a.visibility, b.visibility) < 0;
        });

    const bool head = carries_head(commit);
    const std::uint64_t column = graph ? graph->column : 0;
    if (column < kMaxLanes) {
        r.has_dot = true;
        if (head) {
            r.dot_colour = amber();
        } else {
            const float now = on_chain(*in.chain, i), before = on_chain(*in.previous_chain, i);
            r.dot_colour = toward_full(lane_colour(graph ? graph->colour : 0), (now - before) * in.chain_progress + before);
        }
        r.dot_radius = head ? 5.0f : commit.parents.size() >= 2 ? 3.0f : 4.0f;
        if (in.new_rows->contains(i)) r.dot_radius *= in.new_rows_progress;
    }
    // A commit in lane 10 or beyond has no dot, but its rings still need a place, so the lane
    // stops at 9.
    r.dot_lane = std::min<std::uint64_t>(column, kMaxLanes - 1);
    r.selected = selected;
    r.selection_progress = in.selection_progress;
    r.head_ring = in.head_animating && head;
    r.head_progress = in.head_progress;
    return r;
}

void paint_rail(ui::PaintContext& paint, const RailItem& item, float origin_x, float top, float lane_width, float row_height) {
    const LaneEdge& e = item.edge;
    const float x = origin_x + lane_width * static_cast<float>(e.from + 1);
    const float y = top + row_height * (static_cast<float>(e.row) + 0.5f);
    const float t = item.visibility;
    if (e.from == e.next) {
        paint.quad(ui::Bounds{{x - 1, y - 1}, {2, row_height + 2}}, ui::Fill(toward_full(lane_colour(e.colour), t)));
        return;
    }
    const auto at = ui::Transform2D::translation(x, y);
    if (item.faded_mesh && t < 1) paint.mesh(item.faded_mesh, at, 1);
    if (item.full_mesh && t > 0) paint.mesh(item.full_mesh, at, std::min(t, 1.0f));
}

void paint_rail_row(const RailRow& rail, ui::Bounds b, ui::PaintContext& paint) {
    paint.with_mask(ui::ContentMask{b, {}}, [&] {
        // The y that row 0 would have, which lets edges use absolute row numbers. With row 3 at y
        // 132 and a height of 44 this is 0, and a line from row 2 starts at 110, above the mask.
        const float top = b.top() - static_cast<float>(rail.row) * rail.row_height;
        for (const RailItem& item : rail.items) {
            if (!item.reveal) {
                paint_rail(paint, item, b.left(), top, rail.lane_width, rail.row_height);
                continue;
            }
            const float y0 = top + rail.row_height * (static_cast<float>(item.edge.row) + 0.5f) - 1;
            // The window starts 1 px above the row's centre, as the straight quad does, and its
            // lower end moves down with progress, so the line seems to grow.
            const ui::Bounds reveal{{b.left(), y0}, {b.size.width, 1 + rail.row_height * item.reveal_progress}};
            paint.with_mask(ui::ContentMask{reveal, {}}, [&] { paint_rail(paint, item, b.left(), top, rail.lane_width, rail.row_height); });
        }
        const float cx = b.left() + rail.lane_width * static_cast<float>(rail.dot_lane + 1);
        const float cy = top + rail.row_height * (static_cast<float>(rail.row) + 0.5f);
        float r = rail.dot_radius;
        if (rail.has_dot && r >= 0.1f) {
            paint.quad(ui::Bounds{{cx - r, cy - r}, {2 * r, 2 * r}}, ui::Fill(rail.dot_colour), ui::Corners::all(r));
        }
        if (!rail.has_dot) r = 4;
        if (rail.selected) {
            const float p = std::clamp(rail.selection_progress, 0.0f, 1.0f);
            // Shrinks from `r + 7` to `r + 3` while it fades in; the HEAD ring below shrinks from
            // `r + 12` to `r + 3` while it fades out.
            ring(paint, cx, cy, r + 3 + 4 * (1 - p), shell::theme_color(4).with_alpha(p));
        }
        if (rail.head_ring) {
            const float q = std::clamp(rail.head_progress, 0.0f, 1.0f);
            ring(paint, cx, cy, r + 3 + 9 * (1 - q), amber().with_alpha(1 - q));
        }
    });
}

}  // namespace git_ui
