#pragma once
// Reordering the rail's rows by dragging: a press arms a drag, a move past 8 px starts it, the
// ghost follows the pointer while the other rows open a gap, the list scrolls by itself near its
// edges, and a release over the list glides the ghost into the gap before the move is applied.
// Everything here is plain state and rules on the UI thread; the rail renders it.
//
//     arm_drag(state, DragList::Projects, 0, index, press, now);        // a row's left press
//     if (auto move = drag_step(state, frame).apply) apply_move(*move);  // each rail render
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/shell/motion.hpp"
#include "ui/geometry/geometry.hpp"

namespace switcher {

// Every row of the rail's lists stands this far from the next.
inline constexpr float kRowGap = 2;
inline constexpr float kDragThreshold = 8;
// A release this far outside the list still drops.
inline constexpr float kDropMargin = 28;
inline constexpr float kEdgeZone = 24;
inline constexpr float kEdgeStep = 12;

// Window coordinates of the last laid-out frame; entries are absent for rows not laid out.
struct RowBounds {
    std::vector<std::optional<ui::Bounds>> project_rows;
    std::vector<std::optional<ui::Bounds>> terminal_rows;
    std::optional<ui::Bounds> list_bounds;
};

enum class DragList : std::uint8_t { Projects = 0, Terminals = 1 };
enum class DragPhase : std::uint8_t { Returning = 0, Dropping = 1, Pressed = 2, Dragging = 3 };

struct RailDrag {
    DragList list = DragList::Projects;
    std::size_t project = 0;  // whose terminals, for DragList::Terminals
    shell::Spring ghost;      // the ghost's top in window coordinates
    std::size_t from = 0;
    ui::Point press;
    ui::Point pointer;
    std::size_t target = 0;
    float grab = 0;  // press y less the dragged row's top
    DragPhase phase = DragPhase::Pressed;
};

struct ReorderState {
    std::optional<RailDrag> drag;
    RowBounds measured;
    // Filled by the measuring canvases during layout, taken over at the next rail render.
    std::shared_ptr<RowBounds> shared = std::make_shared<RowBounds>();
    std::optional<shell::Spring> scroll_spring;  // position: scroll distance from the top
    std::unordered_map<std::size_t, shell::Spring> row_springs;
    bool suppress_click = false;
};

const std::vector<std::optional<ui::Bounds>>& rows_of(const RowBounds& bounds, DragList list);
std::optional<ui::Bounds> row_bounds(const RowBounds& bounds, DragList list, std::size_t index);
void record_row_bounds(RowBounds& bounds, DragList list, std::size_t index, ui::Bounds row);
void record_list_bounds(RowBounds& bounds, ui::Bounds list);

// A left press on a row. Accepted only with no drag or one still pressed; gives whether it was.
bool arm_drag(ReorderState& state, DragList list, std::size_t project, std::size_t index, ui::Point at, ui::Instant now);
// The window-wide move listener; gives whether the rail must render again.
bool drag_pointer_moved(ReorderState& state, ui::Point at, ui::Instant now);
// The window-wide release of the left button.
void drag_pointer_released(ReorderState& state);
enum class EscapeOutcome : std::uint8_t { Ignored, PressDropped, Cancelled };
// Escape: a pending press goes (the key goes on), a drag returns (the key stops there).
EscapeOutcome cancel_drag_on_escape(ReorderState& state);

// What the rail knows at the start of its render.
struct StepInput {
    std::size_t projects = 0;
    std::optional<std::size_t> active;  // the active project's index, when it names one
    std::size_t active_slots = 0;       // its terminal slots
    float scroll_distance = 0;          // the list's scroll from the top (0 or more)
    float scroll_max = 0;
    ui::Instant now{};
    bool reduced = false;
};
struct Move {
    DragList list = DragList::Projects;
    std::size_t project = 0;
    std::size_t from = 0, to = 0;
};
struct StepOutput {
    std::optional<Move> apply;
    std::optional<float> scroll_to;  // a new scroll distance for the list
    bool wants_frame = false;
};
// The per-frame step, run before the rail builds anything.
StepOutput drag_step(ReorderState& state, const StepInput& in);

// Where a dropped or returning ghost comes to rest; nothing without the dragged row's bounds.
std::optional<float> ghost_home(const ReorderState& state);
// The target for the pointer now: rows other than `from` whose middle lies above the probe.
std::size_t drop_target(const ReorderState& state);
std::size_t drop_target(const RailDrag& drag, const RowBounds& bounds);

// A project drop onto a list that changed during the glide: a `from` past it is dropped, a `to`
// past it lands last. Nothing when no move is left.
std::optional<std::pair<std::size_t, std::size_t>> fit_project_move(std::size_t from, std::size_t to, std::size_t count);
// Moves the element at `from` to `to`, the ones between by one place.
template <class T>
void move_item(std::vector<T>& items, std::size_t from, std::size_t to) {
    if (from >= items.size() || to >= items.size() || from == to) return;
    T item = std::move(items[from]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}

// Whether a drag in `list` (of `project`, for terminals) is under way past the press.
bool drag_moves_list(const ReorderState& state, DragList list, std::size_t project);
// The target of row `index`'s shift while its list is dragged, or nothing when it stays put
// (no drag in the list, only pressed, reduced motion).
std::optional<float> row_shift_target(const ReorderState& state, DragList list, std::size_t project, std::size_t index,
                                      bool reduced);
// Steps row `index`'s spring toward its target; 0 when the row stays put.
float step_row_shift(ReorderState& state, DragList list, std::size_t project, std::size_t index, ui::Instant now,
                     bool reduced, bool& wants_frame);

}  // namespace switcher
