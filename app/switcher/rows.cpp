/*
 * Builds one project's block: a header and, while the block is at least partly open, a clipped
 * column of terminal rows. The slots are first copied into plain records, then a spring kept in
 * the window under the project's id gives the openness that turns the chevron and sets the
 * column's height and opacity. Presses arm a drag in the shared `rail_drag`; row clicks look at
 * its `suppress_click` before they act. Listeners hold only ids and indices and make their changes
 * through workspace functions.
 */
#include "app/switcher/rows.hpp"

#include <algorithm>
#include <numbers>
#include <string>

#include "app/feed/feed.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/rail.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/one_line.hpp"
#include "app/workspace/agent_icon.hpp"

namespace switcher {
namespace {

using shell::theme_color;
using workspace::Project;
using workspace::Workspace;

constexpr int kIconFolder = 1, kIconChevron = 3, kIconPlus = 4, kIconBot = 6, kIconClose = 7;

// A copy of what one row shows, with no references into the slot. `index` is the slot's position
// and changes when slots move; `terminal` is the entity id, used for element ids so that hover and
// animation state stay with the terminal.
struct RowRecord {
    std::string hive_name;
    std::string title;
    std::size_t index = 0;
    ui::EntityId terminal = 0;
    std::optional<std::string> program;
    std::size_t running = 0;
    bool active = false;
};

std::vector<RowRecord> row_records(const Project& project, ui::App& app) {
    std::vector<RowRecord> rows;
    rows.reserve(project.slots.size());
    for (std::size_t i = 0; i < project.slots.size(); ++i) {
        const workspace::TerminalSlot& slot = project.slots[i];
        RowRecord r;
        r.hive_name = slot.hive_name;
        r.title = terminal::terminal_title(slot, i, app);
        r.index = i;
        r.terminal = slot.terminal.id();
        r.program = terminal::running_program(slot.terminal.read(app));
        r.running = slot.glance.flying;
        r.active = i == project.active_slot;
        rows.push_back(std::move(r));
    }
    return rows;
}

ui::Div name_cell(std::string text) {
    // A zero basis with min_w(0) lets the cell shrink below its text's width, so a long name ends
    // in an ellipsis instead of pushing the icons after it out of the row.
    return ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(0).overflow_hidden().whitespace_nowrap().text_ellipsis().child(
        widgets::one_line(text));
}

// The rename is matched by project id and hive name, not by position, so the field stays with its
// terminal if the rows change order. A rename begun from the dashboard leaves the rail row as it
// is.
bool renaming_row(const Workspace& ws, ui::EntityId project, const RowRecord& row) {
    return ws.rename && !ws.rename->from_dashboard && ws.rename->project.id() == project &&
           ws.rename->hive_name == row.hive_name && static_cast<bool>(ws.rename->field);
}

// A click is any button's press and release: the rows act on the left one (or a key) only, so
// the right button's release (the project's removal, which may ask first) changes nothing else.
bool left_click(const ui::ClickEvent& e) { return e.keyboard || e.down.button == ui::MouseButton::Left; }

}  // namespace

// `index` must be a valid position in `ws.projects`; it is not checked here.
ui::AnyElement render_project_row(Workspace& ws, std::size_t index, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    const ui::Entity<Project>& handle = ws.projects[index];
    const ui::EntityId pid = handle.id();
    const Project& project = handle.read(app);
    const std::vector<RowRecord> rows = row_records(project, app);
    const bool is_active = index == ws.active;
    const bool reduced = shell::reduced_motion(app);

    // Once a project drag is past the press, the active block folds so that blocks move as headers
    // alone. A mere press does not fold it, so a plain click causes no flicker.
    const bool project_drag = ws.rail_drag.drag && ws.rail_drag.drag->list == DragList::Projects &&
                              ws.rail_drag.drag->phase != DragPhase::Pressed;
    const float grow_target = is_active && project.expanded && !project_drag ? 1.0f : 0.0f;
    // The spring starts at its target, so a block seen for the first time appears open or closed
    // without animating. Keying it by project id keeps its motion when the list is reordered.
    auto& grow = window.element_state<shell::Spring>(ui::ElementId("project-grow", pid),
                                                     [&] { return shell::Spring::at(grow_target, app.now()); });
    // A spring can overshoot; a value such as 1.04 is cut to 1 before it drives height, rotation
    // and opacity.
    const float g = std::clamp(shell::spring_step(grow, grow_target, window, reduced), 0.0f, 1.0f);

    ui::Div header = widgets::nav_button("project", pid, false, window, app).flex_none().px(6);
    if (is_active) header.text_color(theme_color(4)).font_weight(widgets::strong_weight());
    // The chevron turns by a quarter when open: g = 0.5 gives 45 degrees, g = 1 gives 90.
    header.child(widgets::icon(kIconChevron, 14, theme_color(14)).rotate(g * std::numbers::pi_v<float> / 2))
        .child(widgets::icon(kIconFolder, 16, theme_color(14)))
        .child(name_cell(project.display_name));
    if (is_active) child_view(header, project.git.branch_picker);
    header.on_mouse_down(ui::MouseButton::Left, cx.listener([index](Workspace& self, const ui::MouseDownEvent& e, ui::Window& w,
                                                                    ui::Context<Workspace>& c) {
        arm_drag(self.rail_drag, DragList::Projects, 0, index, e.position, c.app().now());
        c.notify();
        (void)w;
    }));
    header.on_click(cx.listener([index](Workspace& self, const ui::ClickEvent& e, ui::Window& w, ui::Context<Workspace>& c) {
        // The index dates from the frame that built this row, so it is checked again in case the
        // list has become shorter.
        if (!left_click(e) || self.rail_drag.suppress_click || index >= self.projects.size()) return;
        workspace::on_project_row_click(self, index, w, c);
    }));
    // The release, so the pointer can still slide off; the workspace asks first while work runs.
    header.on_mouse_up(ui::MouseButton::Right, cx.listener([pid](Workspace& self, const ui::MouseUpEvent&, ui::Window& w,
                                                                 ui::Context<Workspace>& c) {
        // The project is looked up by id because its position may have changed since the frame; if
        // it is gone, nothing happens.
        for (std::size_t i = 0; i < self.projects.size(); ++i)
            if (self.projects[i].id() == pid) return workspace::remove_project(self, i, w, c);
    }));

    ui::Div block = ui::div().flex().flex_col();
    block.child(std::move(header));
    // The rows are skipped only when fully closed. A block that has just stopped being active
    // still draws them while it folds, hence the `is_active` checks below.
    if (!(g > 0)) return block;

    ui::Div column = ui::div().flex().flex_col().gap(2).pt(2);
    for (const RowRecord& row : rows) {
        const std::string group = "terminal-row-" + std::to_string(row.terminal);
        const bool renaming = renaming_row(ws, pid, row);
        ui::Div button = widgets::nav_button("terminal", row.terminal, row.active, window, app).flex_none().pl(24).pr(6).group(group);
        button.child(workspace::agent_icon(row.program, 14, app));
        // A row being renamed gets no close button, drag or click listener, so pressing in the
        // text field cannot select, move or close the terminal.
        if (renaming) {
            button = widgets::field_frame(std::move(button));
            ui::Div cell = ui::div().flex().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(0).child(ui::view(ws.rename->field));
            button.child(ui::with_animation(std::move(cell), ui::ElementId("rename", row.terminal), widgets::pop_animation(false),
                                            shell::fade_in));
        } else {
            button.child(name_cell(row.title));
            if (row.running > 0)
                button.child(widgets::icon(kIconBot, 14, theme_color(37)))
                    .child(ui::div().text_size(widgets::small_text_size()).text_color(theme_color(13)).child(std::to_string(row.running)));
            const ui::ElementId close_id("close-row", row.terminal);
            const widgets::ControlSnapshot c = widgets::control_state(close_id, false, window, app);
            // Hidden by opacity rather than left out: the button keeps its 24 px, so the title
            // does not change width when the pointer enters the row.
            ui::Div close = ui::div()
                                .id(close_id)
                                .flex()
                                .flex_none()
                                .items_center()
                                .justify_center()
                                .w(24)
                                .h(24)
                                .rounded(widgets::radius(12))
                                .shape(2.0f)
                                .cursor(ui::Cursor::PointingHand)
                                .bg(theme_color(17).with_alpha_scaled(c.hover))
                                .hover([](ui::StyleEdit s) { s.bg(theme_color(18)); })
                                .opacity(0)
                                .group_hover(group, [](ui::StyleEdit s) { s.opacity(1); })
                                .child(widgets::icon(kIconClose, 16, theme_color(14)));
            close = widgets::track_hover(std::move(close), c, window);
            const std::size_t slot = row.index;
            // Keeps the press from reaching the row, where it would arm a terminal drag.
            close.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); });
            close.on_click(cx.listener([index, slot](Workspace& self, const ui::ClickEvent& e, ui::Window& w, ui::Context<Workspace>& cc) {
                // Stopped before the button test, so no click on the close button also selects the
                // row.
                w.stop_propagation();
                if (!left_click(e)) return;
                workspace::close_slot_terminal(self, index, slot, w, cc);
            }));
            button.child(std::move(close));
            // Only the active project's terminals can be dragged, which matches the rail_item
            // wrapping below that records row bounds for the drag.
            if (is_active)
                button.on_mouse_down(ui::MouseButton::Left, cx.listener([index, slot](Workspace& self, const ui::MouseDownEvent& e,
                                                                                    ui::Window&, ui::Context<Workspace>& cc) {
                    arm_drag(self.rail_drag, DragList::Terminals, index, slot, e.position, cc.app().now());
                    cc.notify();
                }));
            button.on_click(cx.listener([index, slot](Workspace& self, const ui::ClickEvent& e, ui::Window& w, ui::Context<Workspace>& cc) {
                if (!left_click(e) || self.rail_drag.suppress_click) return;
                // The first click of a double click selects the terminal and the second, with a
                // count of 2, starts the rename. A key press always selects.
                if (!e.keyboard && e.up.click_count >= 2) workspace::start_rename(self, index, slot, false, w, cc);
                else workspace::select_terminal(self, index, slot, w, cc);
            }));
        }
        if (is_active) column.child(rail_item(ws.rail_drag, DragList::Terminals, index, row.index, std::move(button), window, app));
        else column.child(std::move(button));
    }
    ui::Div add = widgets::nav_button("new-terminal", pid, false, window, app).flex_none().pl(24).text_color(theme_color(14));
    add.child(widgets::icon(kIconPlus, 14, theme_color(14))).child(std::string(shell::rail_new_terminal_text()));
    add.on_click(cx.listener([](Workspace& self, const ui::ClickEvent& e, ui::Window& w, ui::Context<Workspace>& cc) {
        if (left_click(e)) workspace::add_terminal(self, w, cc);
    }));
    column.child(std::move(add));

    // Each row counts for 30 px, 2 of them the column's top padding or a gap, and the extra one is
    // New terminal. Three terminals at g = 0.5 give 0.5 * 30 * 4 = 60 px; the rows do not shrink,
    // so the rest is clipped.
    const float height = g * 30 * static_cast<float>(rows.size() + 1);
    block.child(ui::div().flex().flex_col().flex_none().h(height).overflow_hidden().opacity(g).child(std::move(column)));
    return block;
}

}  // namespace switcher
