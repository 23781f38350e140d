/*
 * Carries a drag of one rail row from press to settled place. Pointer and Escape handlers move it
 * through its phases: Pressed, Dragging, then Dropping or Returning. In a render, drag_step takes
 * over the row bounds recorded before, places the ghost, scrolls near the list's edges and hands
 * back the finished Move; the lists themselves are not changed here. Rows then ask step_row_shift
 * for their offsets, so drag_step has to come first. Everything shares one ReorderState, and row
 * indexes refer to the order before the move.
 */
#include "app/workspace/reorder.hpp"

#include <algorithm>
#include <cmath>

namespace switcher {
namespace {

shell::Spring seated(float value, ui::Instant now) { return shell::Spring::at(value, now, shell::Pace::Medium); }

bool at_rest(const shell::Spring& s) { return s.velocity == 0 && s.position == s.target; }

bool drag_in(const RailDrag& d, DragList list, std::size_t project) {
    return d.list == list && (list == DragList::Projects || d.project == project);
}

// What pointer events between frames go by: the last frame's layout once it has measured the
// list (a rail not rendered again since keeps only that), else the one the last render took over.
const RowBounds& latest(const ReorderState& state) {
    return state.shared && state.shared->list_bounds ? *state.shared : state.measured;
}

}  // namespace

const std::vector<std::optional<ui::Bounds>>& rows_of(const RowBounds& bounds, DragList list) {
    return list == DragList::Projects ? bounds.project_rows : bounds.terminal_rows;
}

std::optional<ui::Bounds> row_bounds(const RowBounds& bounds, DragList list, std::size_t index) {
    const auto& rows = rows_of(bounds, list);
    return index < rows.size() ? rows[index] : std::nullopt;
}

void record_row_bounds(RowBounds& bounds, DragList list, std::size_t index, ui::Bounds row) {
    auto& rows = list == DragList::Projects ? bounds.project_rows : bounds.terminal_rows;
    // Rows may be recorded in any order: index 3 first leaves 0 to 2 empty, which row_bounds
    // reports as unmeasured.
    if (rows.size() <= index) rows.resize(index + 1);
    rows[index] = row;
}

void record_list_bounds(RowBounds& bounds, ui::Bounds list) { bounds.list_bounds = list; }

bool arm_drag(ReorderState& state, DragList list, std::size_t project, std::size_t index, ui::Point at, ui::Instant now) {
    // A fresh press replaces one that never became a drag, but a drag under way or still settling
    // keeps its state and the press is refused.
    if (state.drag && state.drag->phase != DragPhase::Pressed) return false;
    state.suppress_click = false;
    RailDrag d;
    d.list = list;
    d.project = list == DragList::Terminals ? project : 0;
    d.ghost = seated(0, now);
    d.from = d.target = index;
    d.press = d.pointer = at;
    d.grab = 0;
    d.phase = DragPhase::Pressed;
    state.drag = d;
    return true;
}

bool drag_pointer_moved(ReorderState& state, ui::Point at, ui::Instant now) {
    if (!state.drag) return false;
    RailDrag& d = *state.drag;
    d.pointer = at;
    switch (d.phase) {
    case DragPhase::Pressed: {
        const std::optional<ui::Bounds> r = row_bounds(latest(state), d.list, d.from);
        if (!r || std::hypot(at.x - d.press.x, at.y - d.press.y) <= kDragThreshold) return false;
        // grab is the pointer's offset inside the row: pressed at y 110 on a row whose top is 100,
        // it is 10 and the ghost starts at 100, exactly over the row.
        d.grab = d.press.y - r->origin.y;
        d.ghost = seated(r->origin.y, now);
        d.phase = DragPhase::Dragging;
        return true;
    }
    case DragPhase::Dragging: return true;
    case DragPhase::Returning:
    case DragPhase::Dropping: return false;
    }
    return false;
}

void drag_pointer_released(ReorderState& state) {
    if (!state.drag) return;
    RailDrag& d = *state.drag;
    if (d.phase == DragPhase::Pressed) {
        state.drag.reset();
        return;
    }
    if (d.phase != DragPhase::Dragging) return;
    const RowBounds& bounds = latest(state);
    const std::optional<ui::Bounds>& l = bounds.list_bounds;
    // The last move decides, not the release point.
    const bool inside = l && d.pointer.x >= l->left() - kDropMargin && d.pointer.x < l->right() + kDropMargin &&
                        d.pointer.y >= l->top() - kDropMargin && d.pointer.y < l->bottom() + kDropMargin;
    if (inside) {
        // Frames pick the target, but the last moves and the release can come before the next
        // one: the target follows the last move here too.
        d.target = drop_target(d, bounds);
        d.phase = DragPhase::Dropping;
    } else {
        d.phase = DragPhase::Returning;
        d.target = d.from;
    }
    state.suppress_click = true;
}

EscapeOutcome cancel_drag_on_escape(ReorderState& state) {
    if (!state.drag) return EscapeOutcome::Ignored;
    RailDrag& d = *state.drag;
    if (d.phase == DragPhase::Pressed) {
        state.drag.reset();
        return EscapeOutcome::PressDropped;
    }
    if (d.phase != DragPhase::Dragging) return EscapeOutcome::Ignored;
    d.phase = DragPhase::Returning;
    d.target = d.from;
    state.suppress_click = true;
    return EscapeOutcome::Cancelled;
}

std::size_t drop_target(const ReorderState& state) { return drop_target(*state.drag, state.measured); }

std::size_t drop_target(const RailDrag& d, const RowBounds& bounds) {
    // Compares a point 14 below the ghost's top with the middles of the other rows. Counting the
    // rows passed, without the dragged one, gives its index after the move: with rows 28 high at
    // 0, 30 and 60, dragging row 0 to a probe of 50 passes only the middle at 44, so the target is
    // 1. Unmeasured rows do not count.
    const float probe = d.pointer.y - d.grab + 14;
    const auto& rows = rows_of(bounds, d.list);
    std::size_t target = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i != d.from && rows[i] && rows[i]->origin.y + rows[i]->size.height * 0.5f < probe) ++target;
    return target;
}

std::optional<float> ghost_home(const ReorderState& state) {
    if (!state.drag) return std::nullopt;
    const RailDrag& d = *state.drag;
    const std::optional<ui::Bounds> f = row_bounds(state.measured, d.list, d.from);
    if (!f) return std::nullopt;
    const std::optional<ui::Bounds> t = row_bounds(state.measured, d.list, d.target);
    if (!t) return f->origin.y;
    if (d.target <= d.from) return t->origin.y;
    // Moving down, the rows between close up, so the bottoms line up instead of the tops: a row at
    // 0 to 28 dropped on one at 60 to 100 lands at 72.
    return f->origin.y + t->bottom() - f->bottom();
}

StepOutput drag_step(ReorderState& state, const StepInput& in) {
    StepOutput out;
    // Takes the recorded layout and empties the shared one, so the coming frame records afresh and
    // rows that are gone leave no bounds behind. state.shared must be set.
    state.measured = std::move(*state.shared);
    *state.shared = RowBounds{};

    if (state.drag) {
        const RailDrag& d = *state.drag;
        const bool gone = d.list == DragList::Projects
                              ? d.from >= in.projects
                              : !in.active || d.project != *in.active || d.from >= in.active_slots;
        if (gone) state.drag.reset();
    }
    if (!state.drag) {
        state.row_springs.clear();
        state.scroll_spring.reset();
        return out;
    }
    RailDrag& d = *state.drag;

    const std::optional<ui::Bounds>& list = state.measured.list_bounds;
    if (d.phase == DragPhase::Dragging && list) {
        const float dist = in.scroll_distance, max = in.scroll_max;
        // When something other than this spring has moved the list, the spring starts again from
        // the real distance instead of pulling the list back.
        if (!state.scroll_spring || std::abs(state.scroll_spring->position - dist) > 0.5f)
            state.scroll_spring = seated(dist, in.now);
        const float y = d.pointer.y, top = list->top(), bottom = list->bottom();
        float f = 0;
        // The size of f grows from 0 at the zone's inner border to 1 at the list's edge and
        // beyond, negative towards the top: a quarter of the way in gives 0.25 of the full step.
        if (y < top + kEdgeZone) f = -std::min((top + kEdgeZone - y) / kEdgeZone, 1.0f);
        else if (y > bottom - kEdgeZone) f = std::min((y - (bottom - kEdgeZone)) / kEdgeZone, 1.0f);
        if (f != 0 && max > 0) {
            bool frame = false;
            const float aim = std::min(max, std::max(0.0f, dist + kEdgeStep * f));
            const float p = shell::spring_step_at(*state.scroll_spring, aim, in.now, in.reduced, frame);
            out.wants_frame |= frame;
            const float next = std::min(max, std::max(0.0f, p));
            if (next != dist) out.scroll_to = next;
        } else {
            state.scroll_spring = seated(dist, in.now);
        }
    } else {
        state.scroll_spring.reset();
    }

    switch (d.phase) {
    case DragPhase::Pressed: break;
    case DragPhase::Dragging: {
        d.target = drop_target(state);
        float y = d.pointer.y - d.grab;
        // Keeps the ghost's top between 14 above the list's top and 14 above its bottom: 86 to 386
        // for a list from 100 to 400.
        if (list) y = std::min(std::max(y, list->top() - 14), std::max(list->bottom() - 14, list->top() - 14));
        d.ghost = seated(y, in.now);
        break;
    }
    case DragPhase::Returning:
    case DragPhase::Dropping: {
        const float home = ghost_home(state).value_or(d.ghost.position);
        bool frame = false;
        shell::spring_step_at(d.ghost, home, in.now, in.reduced, frame);
        out.wants_frame |= frame;
        const bool rows_rest = std::all_of(state.row_springs.begin(), state.row_springs.end(),
                                           [](const auto& kv) { return at_rest(kv.second); });
        if (at_rest(d.ghost) && rows_rest) {
            // Only a drop on another index yields a move; d refers into state.drag, so the move is
            // copied out before the reset.
            if (d.phase == DragPhase::Dropping && d.target != d.from) out.apply = Move{d.list, d.project, d.from, d.target};
            state.drag.reset();
            state.row_springs.clear();
            out.wants_frame = false;
        } else {
            // The rows step after this, in the same render: the frame that sees them all at rest
            // must come, or nothing else may ever draw again to end the drag.
            out.wants_frame = true;
        }
        break;
    }
    }
    return out;
}

std::optional<std::pair<std::size_t, std::size_t>> fit_project_move(std::size_t from, std::size_t to, std::size_t count) {
    // Also catches an empty list, so count - 1 below cannot wrap. With 3 projects, 1 to 9 becomes
    // 1 to 2, while 2 to 9 clamps onto itself and gives nothing.
    if (from >= count) return std::nullopt;
    to = std::min(to, count - 1);
    if (from == to) return std::nullopt;
    return std::pair{from, to};
}

bool drag_moves_list(const ReorderState& state, DragList list, std::size_t project) {
    return state.drag && drag_in(*state.drag, list, project) && state.drag->phase != DragPhase::Pressed;
}

std::optional<float> row_shift_target(const ReorderState& state, DragList list, std::size_t project, std::size_t index,
                                      bool reduced) {
    if (reduced || !drag_moves_list(state, list, project)) return std::nullopt;
    const RailDrag& d = *state.drag;
    const std::size_t j = d.from, l = d.target;
    const std::optional<ui::Bounds> bj = row_bounds(state.measured, list, j), bl = row_bounds(state.measured, list, l);
    if (!bj || !bl) return 0.0f;
    if (index == j) return l > j ? bl->bottom() - bj->bottom() : bl->origin.y - bj->origin.y;
    // Rows the dragged one passes fill its gap: dragging 1 to 3 moves rows 2 and 3 up by its
    // height plus the row gap, while dragging 3 to 1 moves 1 and 2 down.
    if (j < index && index <= l) return -(bj->size.height + kRowGap);
    if (l <= index && index < j) return bj->size.height + kRowGap;
    return 0.0f;
}

float step_row_shift(ReorderState& state, DragList list, std::size_t project, std::size_t index, ui::Instant now,
                     bool reduced, bool& wants_frame) {
    wants_frame = false;
    const std::optional<float> target = row_shift_target(state, list, project, index, reduced);
    if (!target) return 0;
    auto it = state.row_springs.find(index);
    if (it == state.row_springs.end()) it = state.row_springs.emplace(index, seated(0, now)).first;
    // Reduced motion has already returned above, hence the plain false. wants_frame holds this
    // row's answer alone, so a caller stepping several rows has to combine them.
    return shell::spring_step_at(it->second, *target, now, false, wants_frame);
}

}  // namespace switcher
