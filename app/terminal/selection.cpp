/*
 * Turns mouse presses, drags and releases into the emulator's selection, and a plain click on a
 * hyperlink into an opened link. The press position, the dragged flag and the autoscroll task
 * carry one gesture from call to call, so a press has to come before its drags, and the release
 * ends them. The emulator is read and changed under its lock, while notifying, clipboard writes
 * and link opening happen after the lock is released.
 */
#include "app/terminal/selection.hpp"

#include <cmath>

#include "app/shell/settings.hpp"
#include "app/terminal/terminal.hpp"
#include "ui/text_input/text_input.hpp"

namespace terminal {

void Terminal::paste_primary(ui::Context<Terminal>& cx) {
    ui::Clipboard& clipboard = ui::clipboard(cx.app());
    if (!clipboard.has_primary()) return;
    auto text = clipboard.read_primary();
    if (!text || text->empty()) return;
    write_to_pty(paste_bytes(*text, modes().bracketed_paste), cx);
}

// A fourth or later click in a row changes nothing, so the line selection of the third stays.
void Terminal::selection_press(const ui::MouseDownEvent& event, ui::Context<Terminal>& cx) {
    press_position_ = event.position;
    selection_dragged_ = false;
    {
        auto e = emulator_->lock();
        const term::Anchor at = grid_point_at(*e, event.position);
        switch (event.click_count) {
        case 1:
            if (event.modifiers.shift && e->selection()) {
                e->update_selection(at);
                // Counting as dragged lets the release copy the extended text even if the pointer
                // never moves.
                selection_dragged_ = true;
            } else {
                e->set_selection(term::SelectionKind::Simple, at);  // empty: a click clears
            }
            break;
        case 2: e->set_selection(term::SelectionKind::Semantic, at); break;
        case 3: e->set_selection(term::SelectionKind::Lines, at); break;
        default: break;
        }
    }
    cx.notify();
}

// Reads press_position_ unchecked, so a press must have set it.
void Terminal::selection_drag(ui::Point p, ui::Context<Terminal>& cx) {
    const ui::Point d = p - *press_position_;
    // A move of (1, 1) is about 1.41 and is ignored; (2, 1) is about 2.24 and starts the drag.
    // Once started, coming back near the press still moves the end.
    if (!selection_dragged_ && std::hypot(d.x, d.y) <= kDragThreshold) return;
    selection_dragged_ = true;
    extend_selection_to(p, cx);
    if (autoscroll_task_.valid()) return;
    if (drag_scroll_lines(p.y, layout_.bounds, layout_.line_height, modes().alt_screen)) schedule_autoscroll(cx);
}

void Terminal::extend_selection_to(ui::Point p, ui::Context<Terminal>& cx) {
    {
        auto e = emulator_->lock();
        if (e->selection()) e->update_selection(grid_point_at(*e, p));
    }
    cx.notify();
}

bool Terminal::selection_drag_tick(ui::Context<Terminal>& cx) {
    if (!selection_dragged_) return false;
    if (auto n = drag_scroll_lines(pointer_position_.y, layout_.bounds, layout_.line_height, modes().alt_screen)) {
        scroll_viewport(ScrollKind::by(*n), cx);
        extend_selection_to(pointer_position_, cx);  // the selection follows the text scrolling in
    }
    // Still true when nothing scrolled: the ticks go on until the release, ready for the pointer
    // to leave the grid again.
    return true;
}

// One task at a time, holding the view only weakly; the release drops it.
void Terminal::schedule_autoscroll(ui::Context<Terminal>& cx) {
    autoscroll_task_ = cx.after(kAutoscrollTick, [](Terminal& t, ui::Context<Terminal>& c) {
        if (t.selection_drag_tick(c))
            t.schedule_autoscroll(c);
        else
            t.autoscroll_task_ = {};
    });
}

void Terminal::selection_release(const ui::MouseUpEvent& event, ui::Context<Terminal>& cx) {
    press_position_.reset();
    autoscroll_task_ = {};
    // A finished selection (a drag, a word or a line) becomes the primary selection, as in
    // every terminal on Linux; with copy-on-select the clipboard's text too.
    auto finished = [&](bool copy) {
        std::string text;
        {
            auto e = emulator_->lock();
            text = e->selection_text();
        }
        if (text.empty()) return;
        ui::Clipboard& clipboard = ui::clipboard(cx.app());
        // The primary selection is written first because the clipboard write moves the text away.
        clipboard.write_primary(text);
        if (copy) clipboard.write_text(std::move(text));
    };
    // Returning here keeps a drag that ends on a hyperlink from opening it.
    if (std::exchange(selection_dragged_, false)) {
        finished(shell::current_appearance().copy_on_select);
        return;
    }
    if (event.click_count == 2 || event.click_count == 3) finished(false);
    if (event.click_count != 1 || event.modifiers.shift) return;
    std::string uri;
    term::Anchor at;
    {
        auto e = emulator_->lock();
        at = grid_point_at(*e, event.position);
        if (!in_grid(*e, at.point)) return;
        const term::Row& row = e->line(at.point.line);
        // A row may hold fewer cells than the grid has columns, so the column is checked before
        // its link is looked up; handle 0 means no link.
        if (at.point.column < row.size())
            if (const std::uint32_t handle = row.link(at.point.column))
                if (const term::Hyperlink* link = e->hyperlink(handle)) uri = link->uri;
    }
    // The opener decides which schemes may leave the program; a file URL goes to the reader.
    if (!uri.empty()) open_link(Link{UrlTarget{std::move(uri)}, at.point, at.point}, cx);
}

}  // namespace terminal
