/*
 * Builds the project rail for one frame and carries its drag reordering. Each render steps the
 * drag first, then scrolls the list or follows the active row, applies a finished move, and only
 * after that builds the rows, so they already stand in the new order. Canvases in the rows and the
 * list frame record their bounds into the drag state's shared measurements, which the floating
 * copy of the dragged row is placed by. Window-wide listeners feed pointer moves, releases and
 * Escape back into the same drag state and notify the workspace, which brings the next render.
 */
#include "app/switcher/rail.hpp"

#include <algorithm>

#include "app/edge/edge.hpp"
#include "app/prefs/view.hpp"
#include "app/workspace/preferences.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/rows.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/one_line.hpp"
#include "app/workspace/agent_icon.hpp"
#include "ui/overlay/overlay.hpp"

namespace switcher {
namespace {

using shell::theme_color;
using workspace::Project;
using workspace::Workspace;

constexpr int kIconLogo = 0, kIconFolder = 1, kIconFolderPlus = 2, kIconChevron = 3, kIconSettings = 29;

ui::Div divider() { return ui::div().h(1).mx(8).my(6).bg(theme_color(22)); }

// The zero basis and zero minimum width let a long name shrink to an ellipsis; otherwise its text
// would push the fixed-width ghost wider.
ui::Div ghost_name(std::string text) {
    return ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(0).overflow_hidden().whitespace_nowrap().text_ellipsis().child(
        widgets::one_line(text));
}

// The floating copy of the dragged row, above everything in the window.
std::optional<ui::AnyElement> drag_ghost(const Workspace& ws, ui::App& app) {
    const ReorderState& st = ws.rail_drag;
    // A press that has not yet become a drag shows no ghost, so a plain click on a row does not
    // flash one.
    if (!st.drag || st.drag->phase == DragPhase::Pressed) return std::nullopt;
    const RailDrag& d = *st.drag;
    // The bounds come from an earlier layout. A row that has none recorded gives no ghost, as
    // there would be neither a width nor a left edge for it.
    const std::optional<ui::Bounds> f = row_bounds(st.measured, d.list, d.from);
    if (!f) return std::nullopt;
    ui::Div content = ui::div()
                          .flex()
                          .flex_row()
                          .flex_grow(1)
                          .flex_shrink(1)
                          .flex_basis(ui::px(0))
                          .min_w(0)
                          .items_center()
                          .gap(6)
                          .text_size(widgets::control_text_size())
                          .text_color(theme_color(4));
    if (d.list == DragList::Projects) {
        // The drag holds plain indices and the lists can change while it lasts, so each index is
        // checked before it is used, here and in the terminal branch.
        if (d.from >= ws.projects.size()) return std::nullopt;
        content.px(6)
            .font_weight(widgets::strong_weight())
            .child(widgets::icon(kIconChevron, 14, theme_color(14)))
            .child(widgets::icon(kIconFolder, 16, theme_color(14)))
            .child(ghost_name(ws.projects[d.from].read(app).display_name));
    } else {
        if (d.project >= ws.projects.size()) return std::nullopt;
        const Project& p = ws.projects[d.project].read(app);
        if (d.from >= p.slots.size()) return std::nullopt;
        const workspace::TerminalSlot& slot = p.slots[d.from];
        // The left padding of 24 against 6 for a project keeps a terminal's ghost indented under
        // its project's name.
        content.pl(24).pr(6)
            .child(workspace::agent_icon(terminal::running_program(slot.terminal.read(app)), 14, app))
            .child(ghost_name(terminal::terminal_title(slot, d.from, app)));
    }
    ui::Div card = ui::div()
                       .id("rail-ghost")
                       .flex()
                       .flex_row()
                       .items_center()
                       .w(f->size.width)
                       .h(28)
                       .bg(theme_color(2))
                       .border(1, theme_color(23))
                       .rounded(widgets::radius(12))
                       .shape(2.0f)
                       .shadow(shell::theme_shadows(3))
                       .child(std::move(content));
    // Only the vertical position follows the drag; the left edge stays at the measured row's, so
    // the ghost slides along the list. Deferred drawing takes it out of the rail's paint order and
    // puts it over what was drawn before.
    return ui::AnyElement(
        ui::deferred(ui::AnyElement(ui::anchored().position({f->origin.x, d.ghost.position}).snap_margin(0).child(std::move(card))))
            .with_priority(1));
}

// The window-wide pointer listeners, registered anew each frame it paints whether or not a press
// is on: a press and the moves and release after it can reach the window before the frame after
// the press has painted (a loaded machine, the host merging moves), and then only the last
// frame's listeners hear them. Without a press or drag they do nothing.
ui::AnyElement drag_listeners(ui::WeakEntity<Workspace> weak, bool escape) {
    // A canvas of no size, placed absolutely: it takes no room in the rail and exists for its
    // paint step, where the window listeners are registered.
    return ui::AnyElement(
        ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                   [weak, escape](ui::Bounds, ui::Window& window, ui::PaintContext&) {
                       window.on_window_mouse_move(
                           [weak](const ui::MouseMoveEvent& e, ui::Window&, ui::App& app) {
                               weak.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) {
                                   if (!self.rail_drag.drag) return;
                                   // A release that came before the listeners did: the button is up.
                                   if (e.pressed_button != ui::MouseButton::Left) {
                                       drag_pointer_released(self.rail_drag);
                                       cx.notify();
                                       return;
                                   }
                                   // Notifies only when the drag state reports a change, so
                                   // pointer moves that alter nothing cost no render.
                                   if (drag_pointer_moved(self.rail_drag, e.position, app.now())) cx.notify();
                               });
                           },
                           ui::DispatchPhase::Capture);
                       // The capture phase comes before the elements' own handlers, so an element
                       // that stops the event on its way up cannot hide the release and leave the
                       // drag hanging.
                       window.on_window_mouse_up(
                           [weak](const ui::MouseUpEvent& e, ui::Window&, ui::App& app) {
                               // Letting go of another button does not end the drag.
                               if (e.button != ui::MouseButton::Left) return;
                               weak.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) {
                                   if (!self.rail_drag.drag) return;
                                   drag_pointer_released(self.rail_drag);
                                   cx.notify();
                               });
                           },
                           ui::DispatchPhase::Capture);
                       // Unlike the pointer listeners, this one is registered only by a frame
                       // built with a press or drag on, so ordinary typing does not pass through
                       // the workspace.
                       if (escape)
                           window.on_window_key_down([weak](const ui::KeyDownEvent& e, ui::Window& w, ui::App& app) {
                               weak.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { escape_drag(self, e, w, cx); });
                           });
                   })
            .absolute()
            .w(0)
            .h(0));
}

}  // namespace

// The caption takes all the free width, so whatever a caller adds afterwards, like the button
// beside the projects caption, lands at the right end. Its text is three quarters of the interface
// font: 16 gives 12.
ui::Div rail_section_header(std::string_view caption) {
    const float size = shell::current_appearance().ui_font.size;
    return ui::div()
        .flex()
        .flex_row()
        .items_center()
        .h(28)
        .px(8)
        .text_size(size * 0.75f)
        .font_weight(widgets::strong_weight())
        .text_color(theme_color(14))
        .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).child(std::string(caption)));
}

// A 2 px bar with round ends, inset 8 px on both sides. It has no vertical place of its own; the
// caller has to set top or bottom.
ui::Div rail_item_part() { return ui::div().absolute().left(8).right(8).h(2).rounded(9999).bg(theme_color(37)); }

// Wraps a row in two boxes: the outer one stays where layout puts it and is measured, the inner
// one carries the sideways-free shift that makes room for the dragged row. Measuring the inner box
// would feed the shift back into the bounds the drag works from.
ui::AnyElement rail_item(ReorderState& state, DragList list, std::size_t project, std::size_t index, ui::AnyElement row,
                         ui::Window& window, ui::App& app) {
    const bool reduced = shell::reduced_motion(app);
    bool frame = false;
    // Steps this row's shift once per frame and sets `frame` while another frame is needed;
    // without the request below, the movement would stop halfway.
    const float shift = step_row_shift(state, list, project, index, app.now(), reduced, frame);
    if (frame) window.request_animation_frame();

    // Columns, so the row takes the list's width.
    ui::Div outer = ui::div().flex().flex_col().relative_position().flex_none();
    outer.child(ui::canvas(
                    [shared = state.shared, list, index](ui::Bounds b, ui::Window&, ui::App&) {
                        record_row_bounds(*shared, list, index, b);
                    },
                    [](ui::Bounds, ui::Window&, ui::PaintContext&) {})
                    .absolute()
                    .top(0)
                    .left(0)
                    .size_full());
    ui::Div inner = ui::div().flex().flex_col().relative_position().top(shift);
    // Holds only for rows of the list being reordered; for the rest `d` stays null and they are
    // drawn plainly.
    const bool moving = drag_moves_list(state, list, project);
    const RailDrag* d = moving ? &*state.drag : nullptr;
    if (d && index == d->from) {
        // With reduced motion the dragged row stays visible at half strength in its old place.
        if (reduced) {
            inner.child(ui::div().flex().flex_col().opacity(0.5f).child(std::move(row)));
        } else {
            // The row turns invisible but keeps its room, and a bar marks the gap. The margin of
            // -1 centres the 2 px bar: in a 28 px row it runs from 13 to 15.
            inner.child(ui::div().flex().flex_col().opacity(0).child(std::move(row))).child(rail_item_part().top(ui::relative(0.5f)).mt(-1));
        }
    } else {
        inner.child(std::move(row));
    }
    outer.child(std::move(inner));
    // With reduced motion a bar shows where the row will land. Moving up it goes above the target
    // row, moving down below it: from 3 to 1 it is at the top of row 1, from 1 to 3 at the bottom
    // of row 3.
    if (d && reduced && index == d->target && index != d->from) {
        ui::Div marker = rail_item_part();
        if (d->target < d->from) marker.top(0);
        else marker.bottom(0);
        outer.child(std::move(marker));
    }
    return ui::AnyElement(std::move(outer));
}

void apply_move(Workspace& ws, const Move& move, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    if (move.list == DragList::Terminals) {
        // The move was recorded by index, so a project that is no longer in the list makes it a
        // no-op.
        if (move.project >= ws.projects.size()) return;
        ws.projects[move.project].update(app, [&](Project& p, ui::Context<Project>& pcx) {
            workspace::move_terminal(p, move.from, move.to, pcx);
        });
        return;
    }
    const auto fit = fit_project_move(move.from, move.to, ws.projects.size());
    if (!fit) return;
    // The active project is remembered by id because its index can change with the move. With A,
    // B, C and B active at 1, moving A to the end gives B, C, A, and the loop below sets the index
    // to 0.
    std::optional<ui::EntityId> active;
    if (ws.active < ws.projects.size()) active = ws.projects[ws.active].id();
    move_item(ws.projects, fit->first, fit->second);
    // Subscriptions are matched to projects by index, so both lists take the same move; skipping
    // this one would pair them wrongly.
    move_item(ws.project_subscriptions, fit->first, fit->second);
    if (active)
        for (std::size_t i = 0; i < ws.projects.size(); ++i)
            if (ws.projects[i].id() == *active) ws.active = i;
    // Saved only once the order and the active index agree again.
    workspace::save_workspace(ws, app);
    cx.notify();
}

// The active row comes into view whenever it changes: a new terminal, another one chosen, another
// project, the first frame. The row is the active terminal's in an open project, else the header
// (rows as render_project_row lays them out: a 28 px header, the column's 2 px, rows 28 + 2 apart).
void follow_active_row(Workspace& ws, ui::Window& window, ui::App& app) {
    if (ws.active >= ws.projects.size()) {
        // Forgets the last row followed, so the next active project is scrolled to even if it is
        // the same one as before.
        ws.rail_shown.reset();
        return;
    }
    const ui::Entity<Project>& handle = ws.projects[ws.active];
    const Project& p = handle.read(app);
    const bool on_row = p.expanded && p.active_slot < p.slots.size();
    // Made of ids, not indices: reordering projects or terminals leaves the key alone and does not
    // scroll the list. Folding or opening the active project does change it, since an empty id
    // stands for the header.
    const std::pair key{handle.id(), on_row ? p.slots[p.active_slot].terminal.id() : ui::EntityId{}};
    if (ws.rail_shown == key) return;
    // A new target restarts the count of tries; the same target keeps counting.
    if (!ws.rail_shown_for || ws.rail_shown_for->first != key) ws.rail_shown_for = std::pair{key, 0};
    // The third terminal, slot 2, starts at 30 + 60 = 90 and its row ends at 118; the header
    // starts at 0.
    const float top = on_row ? 30 + 30 * static_cast<float>(p.active_slot) : 0;
    // The 16 px taken off are the rail's left and right padding of 8 each.
    const ui::Bounds part{{0, top}, {kRailWidth - 16, 28}};
    // The row lands clear of the list's edge fades, not under them; the list's ends clamp this.
    const float fade = edge::kFadeStrip;
    ws.rail_scroll.scroll_to_item(ws.active, ui::Bounds{{0, top - fade}, {part.size.width, part.size.height + 2 * fade}});
    // An opening project reaches the row only as its list grows: asked again each frame until the
    // last layout held the row (a drag that keeps it folded gives up after two seconds).
    const std::optional<ui::Bounds> laid = ws.rail_scroll.child_bounds(ws.active);
    // For slot 2 the project's last layout must be at least 118 px high. The counter rises only
    // while that fails, and the 121st failed try ends the wait.
    if ((laid && laid->size.height >= part.bottom()) || ++ws.rail_shown_for->second > 120) {
        // Stored only when the row was reached or given up; until then each render finds a
        // different key and scrolls again.
        ws.rail_shown = key;
        ws.rail_shown_for.reset();
    } else {
        window.request_animation_frame();
    }
}

// The key is kept from other handlers only when it really cancelled a drag; in all other cases
// Escape travels on, to a terminal for example.
void escape_drag(Workspace& ws, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Workspace>& cx) {
    if (event.keystroke.key != "escape") return;
    if (cancel_drag_on_escape(ws.rail_drag) != EscapeOutcome::Cancelled) return;
    window.stop_propagation();
    cx.notify();
}

ui::AnyElement render_project_rail(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    StepInput in;
    in.projects = ws.projects.size();
    // Without a valid active project, `active` and `active_slots` keep their defaults, and no
    // project is read.
    if (ws.active < ws.projects.size()) {
        in.active = ws.active;
        in.active_slots = ws.projects[ws.active].read(app).slots.size();
    }
    const ui::Point offset = ws.rail_scroll.offset();
    // The scroll handle's offset goes negative as the list moves down, while the drag step counts
    // distance upwards from 0: an offset of -60 goes in as 60. The sign is turned back when a new
    // distance is set below.
    in.scroll_distance = -offset.y;
    in.scroll_max = ws.rail_scroll.max_offset().y;
    in.now = app.now();
    in.reduced = shell::reduced_motion(app);
    const StepOutput step = drag_step(ws.rail_drag, in);
    // The drag's own scrolling comes first, and following the active row waits until no press or
    // drag is on, or the list would slide away under the pointer.
    if (step.scroll_to) ws.rail_scroll.set_offset({offset.x, -*step.scroll_to});
    else if (!ws.rail_drag.drag) follow_active_row(ws, window, app);
    if (step.wants_frame) window.request_animation_frame();
    // Has to come before the rows are built: the loop below reads the project list and the active
    // index that this changes.
    if (step.apply) apply_move(ws, *step.apply, cx);

    // The zero minimum height lets the list become shorter than its rows, which is what makes it
    // scroll inside the frame's height limit.
    ui::Div list = ui::div().id("projects").flex().flex_col().flex_shrink(1).min_h(0).gap(2).overflow_y_scroll().track_scroll(ws.rail_scroll);
    for (std::size_t j = 0; j < ws.projects.size(); ++j)
        list.child(rail_item(ws.rail_drag, DragList::Projects, 0, j, render_project_row(ws, j, window, cx), window, app));

    const float size = shell::current_appearance().ui_font.size;
    ui::Div title = ui::div()
                        .id("rail-title")
                        .flex()
                        .flex_col()
                        .flex_none()
                        .on_mouse_down(ui::MouseButton::Left,
                                       [](const ui::MouseDownEvent& e, ui::Window& w, ui::App&) {
                                           // The top of the rail acts as the window's title bar:
                                           // the second press of a double click gets the title bar
                                           // action, any other press starts moving the window.
                                           if (e.click_count == 2) w.title_bar_double_click();
                                           else w.start_window_move();
                                       })
                        .child(ui::div().h(40))
                        .child(ui::div()
                                   .flex()
                                   .flex_row()
                                   .items_center()
                                   .gap(8)
                                   .h(32)
                                   .px(8)
                                   .child(widgets::icon(kIconLogo, 20, theme_color(4)))
                                   .child(ui::div()
                                              .text_size(size)
                                              .font_weight(widgets::strong_weight())
                                              .text_color(theme_color(4))
                                              .child("NuvrinCode")));

    ui::Div projects_header = rail_section_header(shell::rail_projects_text());
    projects_header.child(widgets::icon_button("open-project", kIconFolderPlus, 15, window, app)
                              .on_click(cx.listener([](Workspace& self, const ui::ClickEvent&, ui::Window& w,
                                                       ui::Context<Workspace>& c) { workspace::prompt_open_project(self, w, c); })));

    // Read anew because the drag step or the row following above may have scrolled the list. The
    // fades take the distance hidden above and below: an offset of -60 with a maximum of 200 gives
    // 60 and 140.
    const ui::Point max = ws.rail_scroll.max_offset();
    const ui::Point now_offset = ws.rail_scroll.offset();
    // The projects get at most 42 percent of the rail's height. The canvas at the end records this
    // visible frame for the drag, not the full length of the rows.
    ui::Div frame = ui::div()
                        .flex()
                        .flex_col()
                        .relative_position()
                        .max_h(ui::relative(0.42f))
                        .child(std::move(list))
                        .child(edge::scroll_fades(theme_color(0), -now_offset.y, max.y + now_offset.y))
                        // A wheel or a scroll to a row moves the list without rendering the rail.
                        .child(edge::fades_follow(
                            -now_offset.y, max.y + now_offset.y,
                            [scroll = ws.rail_scroll] { return std::pair{-scroll.offset().y, scroll.max_offset().y + scroll.offset().y}; },
                            [weak = cx.weak_entity()](ui::App& a) { weak.update(a, [](Workspace&, ui::Context<Workspace>& c) { c.notify(); }); }))
                        .child(ui::canvas([shared = ws.rail_drag.shared](ui::Bounds b, ui::Window&,
                                                                        ui::App&) { record_list_bounds(*shared, b); },
                                          [](ui::Bounds, ui::Window&, ui::PaintContext&) {})
                                   .absolute()
                                   .top(0)
                                   .left(0)
                                   .size_full());

    // Takes the height the other parts leave and stays in place, empty, without an active project,
    // so the footer keeps to the bottom.
    ui::Div files = ui::div().flex().flex_col().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_h(0);
    if (const auto* p = workspace::active_project(ws)) child_view(files, p->read(app).git.file_search);

    ui::Div footer = ui::div()
                         .flex()
                         .flex_row()
                         .flex_none()
                         .items_center()
                         .gap(4)
                         .pt(4)
                         // The user chip's cell.
                         .child(ui::div()
                                    .id("rail-chip")
                                    .flex()
                                    .flex_col()
                                    .justify_end()
                                    .flex_grow(1)
                                    .flex_shrink(1)
                                    .flex_basis(ui::px(0))
                                    .min_w(0)
                                    .child(ui::view(ws.chip)))
                         .child(widgets::icon_button("open-settings", kIconSettings, 15, window, app)
                                    .on_click(cx.listener([](Workspace& self, const ui::ClickEvent&, ui::Window& w,
                                                             ui::Context<Workspace>& c) { prefs::open_preferences(self, w, c); })));

    ui::Div rail = ui::div()
                       .id("rail")
                       .flex()
                       .flex_col()
                       .flex_none()
                       .w(kRailWidth)
                       .h(ui::relative(1))
                       .pr(8)
                       .pb(8)
                       .pl(8)
                       .gap(4)
                       .child(std::move(title))
                       .child(std::move(projects_header))
                       .child(std::move(frame))
                       .child(divider())
                       .child(rail_section_header(shell::rail_files_text()))
                       .child(std::move(files))
                       .child(divider())
                       .child(std::move(footer));
    if (std::optional<ui::AnyElement> ghost = drag_ghost(ws, app)) rail.child(std::move(*ghost));
    // The flag is read after the drag step, so a drag that ended in this render no longer listens
    // for Escape.
    rail.child(drag_listeners(cx.weak_entity(), ws.rail_drag.drag.has_value()));
    return ui::AnyElement(std::move(rail));
}

}  // namespace switcher
