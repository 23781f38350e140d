#pragma once
// The project rail: the 264-px column at the window's left with the title region that moves the
// window, the PROJECTS list (a block per project, reordered by dragging), the active project's
// file search, and the footer with the user chip and the settings button. Rebuilt every frame on
// the UI thread; its only state is the workspace's `rail_drag` and `rail_scroll`.
//
//     body.child(switcher::render_project_rail(ws, window, cx));   // from the workspace's render
#include <cstddef>
#include <string_view>

#include "app/workspace/reorder.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace switcher {

inline constexpr float kRailWidth = 264;

// Appends the view when its type renders; the branch picker, file search and user chip are
// placed here before their views draw anything.
template <class T>
void child_view(ui::Div& parent, const ui::Entity<T>& view) {
    if constexpr (requires(T& t, ui::Window& w, ui::Context<T>& c) { t.render(w, c); })
        if (view) parent.child(ui::view(view));
}

// Runs the drag step, applies a finished move, and builds the rail.
ui::AnyElement render_project_rail(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx);
// A 28-px caption row; callers may append trailing controls.
ui::Div rail_section_header(std::string_view caption);

// Wraps one row of a reorderable list: records its bounds every frame and, while its list is
// dragged, shifts it to open the gap (the dragged row hidden, with a marker where it goes).
ui::AnyElement rail_item(ReorderState& state, DragList list, std::size_t project, std::size_t index, ui::AnyElement row,
                         ui::Window& window, ui::App& app);
// The drop marker: a 2-px accent pill inset 8 px; the caller places it vertically.
ui::Div rail_item_part();

// A finished drop: the project list reordered (the same project stays active) and saved, or the
// active project's terminal slots moved (saved through the project's change event).
void apply_move(workspace::Workspace& ws, const Move& move, ui::Context<workspace::Workspace>& cx);
// The root's capture-phase key listener: Escape ends a press or returns a drag.
void escape_drag(workspace::Workspace& ws, const ui::KeyDownEvent& event, ui::Window& window,
                 ui::Context<workspace::Workspace>& cx);

}  // namespace switcher
