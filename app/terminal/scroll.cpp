/*
 * Handles the mouse over the terminal: wheel, scroll bar, links, selection and the reports a
 * program asks for. The free functions turn pixels and modes into cells, line counts and bytes,
 * and Terminal's methods keep the gesture between events. A left press goes to the first taker
 * among bar, Ctrl link, report and selection; bar_grab_, pressed_link_ and report_press_active_
 * carry the first three choices to the moves and the release. Layout values come from layout_, and
 * each read of the emulator takes its lock for a short while.
 */
#include "app/terminal/scroll.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "app/shell/settings.hpp"
#include "app/terminal/terminal.hpp"

namespace terminal {

namespace {

constexpr auto kFadeDelay = std::chrono::seconds(1);

// Saturating; not a number gives 0.
std::int64_t to_i32(double v) {
    // std::clamp lets not a number through, and converting that to an integer is undefined, so it
    // is tested first.
    if (std::isnan(v)) return 0;
    return std::int64_t(std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

// A cell size of at most 1 px (or no number) counts as 1 px.
float at_least_one(float v) { return v > 1 ? v : 1; }

// The cell index of a pixel offset: 0 before the grid, `count - 1` past it.
std::uint64_t clamp_cell(double cells, std::uint64_t count) {
    // Written as a negation so that not a number gives cell 0 too. With 80 columns, 12.7 gives 12
    // and 85.2 gives 79.
    if (!(cells > 0)) return 0;
    const double last = double(count == 0 ? 0 : count - 1);
    return cells >= last ? std::uint64_t(last) : std::uint64_t(cells);
}

ReportButton press_kind(ui::MouseButton b) {
    switch (b) {
    case ui::MouseButton::Left: return ReportButton::Left;
    case ui::MouseButton::Middle: return ReportButton::Middle;
    case ui::MouseButton::Right: return ReportButton::Right;
    }
    // Any other button becomes Navigation, for which report_code has no number, so no bytes are
    // sent.
    return ReportButton::Navigation;
}

ReportButton motion_kind(std::optional<ui::MouseButton> b) {
    if (!b) return ReportButton::Motion;
    switch (*b) {
    case ui::MouseButton::Left: return ReportButton::LeftMotion;
    case ui::MouseButton::Middle: return ReportButton::MiddleMotion;
    case ui::MouseButton::Right: return ReportButton::RightMotion;
    }
    return ReportButton::Navigation;
}

// Holding Shift keeps the mouse for the terminal itself even while a program asks for reports.
bool reporting(const term::Modes& modes, const ui::Modifiers& m) { return modes.mouse != term::MouseMode::Off && !m.shift; }

std::string repeated(std::string_view unit, std::uint64_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (std::uint64_t i = 0; i < n; ++i) out += unit;
    return out;
}

}  // namespace

// Reordering one enumeration without the other stops the build here.
static_assert(int(ScrollKind::Kind::Lines) == int(term::Scroll::Kind::Lines) &&
              int(ScrollKind::Kind::Bottom) == int(term::Scroll::Kind::Bottom));

// Gives the history length and the display offset. Both are read under one lock, so they belong to
// the same moment.
std::pair<std::size_t, std::size_t> viewport_metrics(const term::SharedEmulator& emulator) {
    auto e = emulator->lock();
    const std::size_t total = e->total_lines(), screen = e->screen_lines();
    return {total > screen ? total - screen : 0, e->display_offset()};
}

// Lines to scroll while a drag is outside the bounds: positive above, negative below, none inside
// or on the alternate screen. With 20 px lines, 30 px above gives 30^1.1 / 20, about 2.1, rounded
// away from zero to 3, which is also the limit. Even a small overshoot scrolls one line.
std::optional<int> drag_scroll_lines(float pointer_y, ui::Bounds bounds, float line_height, bool alt_screen) {
    if (alt_screen) return std::nullopt;
    const double top = bounds.origin.y, bottom = top + bounds.size.height;
    const double lh = std::max<double>(line_height, 1);
    double n;
    if (pointer_y < top)
        n = std::ceil(std::pow(top - pointer_y, 1.1) / lh);
    else if (pointer_y > bottom)
        n = std::floor(-std::pow(pointer_y - bottom, 1.1) / lh);
    else if (std::isnan(pointer_y))
        return 0;
    else
        return std::nullopt;
    // A line height that is not a number passes through std::max, so the result is tested before
    // the cast to int.
    if (std::isnan(n)) return 0;
    return int(std::clamp(n, -3.0, 3.0));
}


// No bar without history, which also keeps the division by h below from dividing by zero. The
// result's top is measured from the track's start, 8 px below the bounds' top.
std::optional<ScrollBar> scroll_bar(ui::Bounds bounds, std::size_t history, std::size_t offset, std::size_t rows) {
    if (history == 0 || !(bounds.size.width > 12)) return std::nullopt;
    ScrollBar bar;
    bar.track = bounds.size.height - 16;
    const double h = double(history), r = double(rows);
    // The thumb takes the screen's share of all lines, but at least 24 px, or the whole track if
    // that is shorter. A 400 px track with 100 rows and 300 history lines gives 100 px.
    bar.length = float(std::max<double>(std::min(bar.track, 24.0f), double(bar.track) * r / (r + h)));
    // Offset 0 is the newest output and puts the thumb at the bottom: in the 400 px example, top
    // is 300 at offset 0 and 0 at offset 300.
    bar.top = float(double(bar.track - bar.length) * (h - double(std::min(offset, history))) / h);
    return bar;
}

// The 8 px margin and the 16 px taken off the height must match scroll_bar's track, or clicks and
// the drawn thumb drift apart.
bool in_bar_strip(ui::Bounds b, ui::Point p) {
    const float right = b.origin.x + b.size.width, top = b.origin.y + 8;
    return p.x >= right - 12 && p.x < right && p.y >= top && p.y < top + (b.size.height - 16);
}

// The numbers of the xterm mouse protocol: the button in the low bits, plus 32 for motion, and 64
// and up for the wheel. 35 is motion with no button held.
std::optional<int> report_code(ReportButton button) {
    switch (button) {
    case ReportButton::Left: return 0;
    case ReportButton::Middle: return 1;
    case ReportButton::Right: return 2;
    case ReportButton::LeftMotion: return 32;
    case ReportButton::MiddleMotion: return 33;
    case ReportButton::RightMotion: return 34;
    case ReportButton::Motion: return 35;
    case ReportButton::WheelUp: return 64;
    case ReportButton::WheelDown: return 65;
    case ReportButton::Navigation: return std::nullopt;
    }
    return std::nullopt;
}

// On failure nothing has been appended for this coordinate. Without UTF-8 the largest value is
// 222, with it 2014.
bool push_report_coordinate(std::string& out, std::uint64_t value, bool utf8) {
    if (value > 0xFFFF) return false;
    // 32 moves the value out of the control characters and 1 makes it count from 1. Value 100
    // gives 133, sent as the bytes C2 85 in UTF-8 mode.
    const std::uint64_t v = value + 33;
    if (utf8 && v > 127) {
        if (v > 2047) return false;
        out.push_back(char(0xC0 | (v >> 6)));
        out.push_back(char(0x80 | (v & 0x3F)));
        return true;
    }
    if (v > 255) return false;
    out.push_back(char(v));
    return true;
}

std::optional<std::string> mouse_report(ReportButton button, bool pressed, std::uint64_t column, std::uint64_t row,
                                        const ui::Modifiers& modifiers, const term::Modes& modes) {
    const bool motion = button == ReportButton::LeftMotion || button == ReportButton::MiddleMotion ||
                        button == ReportButton::RightMotion || button == ReportButton::Motion;
    // The mode decides which events the program wants: Click takes no motion at all, Drag takes
    // motion only with a button held.
    switch (modes.mouse) {
    case term::MouseMode::Off: return std::nullopt;
    case term::MouseMode::Click:
        if (motion) return std::nullopt;
        break;
    case term::MouseMode::Drag:
        if (button == ReportButton::Motion) return std::nullopt;
        break;
    case term::MouseMode::Motion: break;
    }
    auto code = report_code(button);
    if (!code) return std::nullopt;
    if (modifiers.shift) *code += 4;
    if (modifiers.alt) *code += 8;
    if (modifiers.control) *code += 16;
    // The SGR form writes decimal numbers, so it has no coordinate limit, and its last letter
    // tells press from release. Left with Control at column 4, row 2 gives "16;5;3M" after the
    // prefix.
    if (modes.sgr_mouse) return fmt::format("\x1b[<{};{};{}{}", *code, column + 1, row + 1, pressed ? 'M' : 'm');
    const bool wheel = button == ReportButton::WheelUp || button == ReportButton::WheelDown;
    // The older form has no release letter. Setting both low bits gives button 3, "released", so
    // the program does not learn which button it was; a wheel has no release to send.
    if (!pressed) {
        if (wheel) return std::nullopt;
        *code |= 3;
    }
    std::string out = "\x1b[M";
    out.push_back(char(*code + 32));
    // A coordinate that does not fit drops the whole report, so the program does not get half a
    // sequence.
    if (!push_report_coordinate(out, column, modes.utf8_mouse) || !push_report_coordinate(out, row, modes.utf8_mouse))
        return std::nullopt;
    return out;
}

int wheel_lines(float pixels, float line_height, float screen, float& remainder) {
    const float lh = at_least_one(line_height);
    const float sum = pixels + remainder;
    // The remainder is a running pixel sum, not the rest of one line, and the result is how many
    // line borders this event crossed. With 20 px lines and a remainder of 15, 10 px gives 1 - 0 =
    // 1 and leaves 25; another 10 px gives 1 - 1 = 0.
    const std::int64_t n = to_i32(std::trunc(double(sum) / lh)) - to_i32(std::trunc(double(remainder) / lh));
    // Wrapping at a screenful keeps the sum small, so small deltas are not lost to float
    // precision.
    remainder = std::fmod(sum, std::max(screen, lh));
    if (!std::isfinite(remainder)) remainder = 0;  // an endless delta must not stop the wheel for good
    return int(std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// ---- the Terminal's mouse ----

term::Modes Terminal::modes() const {
    // Returns a copy, so a caller can judge a whole event by one set of modes without holding the
    // lock.
    auto e = emulator_->lock();
    return e->modes();
}

// The cell on the visible screen, whatever the scroll offset. A point outside the grid lands on
// the nearest edge cell.
ReportCell Terminal::screen_cell_at(ui::Point p) const {
    const double cw = at_least_one(layout_.cell_width), lh = at_least_one(layout_.line_height);
    return {clamp_cell((double(p.x) - layout_.text_origin.x) / cw, columns_),
            clamp_cell((double(p.y) - layout_.text_origin.y) / lh, rows_)};
}

term::Anchor Terminal::grid_point_at(ui::Point p) const {
    auto e = emulator_->lock();
    return grid_point_at(*e, p);
}

// For a caller that already holds the lock; the overload above takes it and calls this one.
term::Anchor Terminal::grid_point_at(const term::Emulator& e, ui::Point p) const {
    const std::size_t offset = e.display_offset();
    const double cw = at_least_one(layout_.cell_width);
    double c = (double(p.x) - layout_.text_origin.x) / cw;
    // The negation also turns not a number into 0.
    if (!(c > 0)) c = 0;
    const ReportCell cell = screen_cell_at(p);
    const double whole = std::trunc(c);
    term::Anchor a;
    a.point.column = std::uint16_t(cell.column);
    // Screen row to grid line: scrolled back by 10, row 3 is line -7, in the history.
    a.point.line = std::int32_t(std::int64_t(cell.row) - std::int64_t(offset));
    // The right half of a cell gives the right side. Past the last column the cell is clamped, so
    // the side is forced to the right as well.
    a.side = c - whole >= 0.5 || whole >= double(columns_) ? term::Side::Right : term::Side::Left;
    return a;
}

bool in_grid(const term::Emulator& e, term::Point p) {
    // The sizes are converted to signed before the minus sign; negating an unsigned size would
    // wrap to a huge value.
    return p.line >= -std::int64_t(e.history_size()) && p.line < std::int64_t(e.screen_lines()) && p.column < e.columns();
}

void Terminal::stamp_scroll(ui::Context<Terminal>& cx) {
    last_scroll_ = cx.app().now();
    // The redraw a second later starts the thumb's fade.
    fade_task_ = cx.after(kFadeDelay, [](Terminal&, ui::Context<Terminal>& c) { c.notify(); });
}

void Terminal::send_report(ReportButton button, bool pressed, ui::Point at, const ui::Modifiers& m, const term::Modes& modes) {
    const ReportCell cell = screen_cell_at(at);
    if (auto bytes = mouse_report(button, pressed, cell.column, cell.row, m, modes)) input_.write(std::move(*bytes));
    // Recorded even when no bytes were sent, so the moves and the release of this press still go
    // to the report path and do not start a selection or a hover.
    if (pressed) {
        report_press_active_ = true;
        last_report_cell_ = cell;
    }
}

void Terminal::mouse_press(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<Terminal>& cx) {
    window.focus(focus_);
    const term::Modes m = modes();
    // Taken from the same modes that send_report gets below, so the choice and the encoding agree.
    const bool report = reporting(m, event.modifiers);
    if (event.button == ui::MouseButton::Left) {
        // The bar yields to a program that takes the mouse; Shift gives it back.
        if (!report && in_bar_strip(layout_.bounds, event.position)) {
            const auto [history, offset] = viewport_metrics(emulator_);
            if (auto bar = scroll_bar(layout_.bounds, history, offset, rows_)) {
                if (bar->track <= 0) return;
                const float u = event.position.y - (layout_.bounds.origin.y + 8);
                // On the thumb, the pointer keeps its place on it. Elsewhere on the track half the
                // length is used, so the thumb centres on the pointer: with length 40, a press 10
                // px into the thumb grabs at 10, one beside it at 20.
                const float grab = u >= bar->top && u < bar->top + bar->length ? u - bar->top : bar->length * 0.5f;
                bar_grab_ = grab;
                drag_scroll_bar(event.position.y, grab, cx);
                return;
            }
        }
        // Comes before the report, so a Ctrl click on a link is kept from the program. The link
        // opens only on release.
        if (event.modifiers.control) {
            const term::Anchor at = grid_point_at(event.position);
            if (auto link = link_at(emulator_, at.point.column, at.point.line)) {
                pressed_link_ = std::move(link);
                return;
            }
        }
        if (report) {
            send_report(ReportButton::Left, true, event.position, event.modifiers, m);
            return;
        }
        selection_press(event, cx);
        return;
    }
    if (report) {
        send_report(press_kind(event.button), true, event.position, event.modifiers, m);
        return;
    }
    if (event.button == ui::MouseButton::Middle) paste_primary(cx);
}

void Terminal::motion_report(const ui::MouseMoveEvent& event, const term::Modes& modes) {
    const ReportCell cell = screen_cell_at(event.position);
    // One report per cell: pixel moves within the same cell send nothing.
    if (last_report_cell_ == cell) return;
    last_report_cell_ = cell;
    if (auto bytes = mouse_report(motion_kind(event.pressed_button), true, cell.column, cell.row, event.modifiers, modes))
        input_.write(std::move(*bytes));
}

void Terminal::hover(const ui::MouseMoveEvent& event, bool inside, ui::Context<Terminal>& cx) {
    bool on = false;
    if (inside && in_bar_strip(layout_.bounds, event.position)) {
        const auto [history, offset] = viewport_metrics(emulator_);
        // The strip alone is not enough: without history there is no bar to hover.
        on = scroll_bar(layout_.bounds, history, offset, rows_).has_value();
    }
    if (on != bar_hovered_) {
        bar_hovered_ = on;
        if (!on) stamp_scroll(cx);  // the bar stays for another second
        cx.notify();
    }
    update_hovered_link(event.position, inside && event.modifiers.control, cx);
}

void Terminal::mouse_move(const ui::MouseMoveEvent& event, ui::Window&, ui::Context<Terminal>& cx) {
    pointer_position_ = event.position;
    const bool inside = layout_.bounds.contains(event.position);
    update_hovered_target(event.position, inside, cx);
    // A bar drag takes each move, inside the bounds or not, until the button is up.
    if (bar_grab_) {
        if (event.pressed_button == ui::MouseButton::Left) {
            drag_scroll_bar(event.position.y, *bar_grab_, cx);
        } else {
            bar_grab_.reset();  // the release happened elsewhere
            cx.notify();
        }
        return;
    }
    const term::Modes m = modes();
    if (report_press_active_) {
        motion_report(event, m);
        return;
    }
    // No gesture is under way here, so a plain move goes to the program if it wants reports, else
    // to the hover state.
    if (!pressed_link_ && inside && !press_position_) {
        if (reporting(m, event.modifiers))
            motion_report(event, m);
        else
            hover(event, inside, cx);
        return;
    }
    // Tested without the bounds, so a selection drag goes on when the pointer leaves the terminal.
    if (event.pressed_button == ui::MouseButton::Left && press_position_) {
        selection_drag(event.position, cx);
        return;
    }
    if (!pressed_link_) hover(event, inside, cx);
}

void Terminal::mouse_release(const ui::MouseUpEvent& event, ui::Window&, ui::Context<Terminal>& cx) {
    if (bar_grab_) {
        bar_grab_.reset();
        stamp_scroll(cx);
        cx.notify();
        return;
    }
    // The exchange ends the gesture whether or not a link opens, so a failed match leaves nothing
    // behind.
    if (auto pressed = std::exchange(pressed_link_, std::nullopt)) {
        const term::Anchor at = grid_point_at(event.position);
        auto link = link_at(emulator_, at.point.column, at.point.line);
        // Output may have moved or replaced the text since the press. The link is looked up again
        // and opens only if its ends and its target are unchanged.
        if (link && link->first == pressed->first && link->last == pressed->last && link->target == pressed->target)
            open_link(*link, cx);
        return;
    }
    if (report_press_active_) {
        report_press_active_ = false;
        // Reads the modes afresh: if the program turned reports off during the press, mouse_report
        // gives nothing.
        send_report(press_kind(event.button), false, event.position, event.modifiers, modes());
        // Lets the next motion be reported even if it is in this same cell.
        last_report_cell_.reset();
        return;
    }
    if (event.button == ui::MouseButton::Left && press_position_) selection_release(event, cx);
}

void Terminal::scroll_wheel(const ui::ScrollWheelEvent& event, ui::Window& window, ui::Context<Terminal>& cx) {
    window.stop_propagation();
    const term::Modes m = modes();
    const bool report = reporting(m, event.modifiers);
    // The user's multiplier applies to the terminal's own scrolling; a program gets the plain
    // distance.
    const float multiplier = report ? 1.0f : shell::current_appearance().scroll_multiplier;
    // A new gesture must not inherit the pixel sum of the last one.
    if (event.phase == ui::ScrollPhase::Started) {
        wheel_remainder_ = 0;
        return;
    }
    if (event.phase == ui::ScrollPhase::Ended) return;
    const float px = event.delta.to_pixels(layout_.line_height).y;
    const int n = wheel_lines(multiplier * px, layout_.line_height, float(rows_) * layout_.line_height, wheel_remainder_);
    if (n == 0) return;
    // One event sends at most a screenful: a broken device's huge delta must not flood the program.
    const std::uint64_t copies = std::min<std::uint64_t>(std::uint64_t(std::llabs(std::int64_t(n))), std::max<std::uint64_t>(rows_, 1));
    // Three ways out: scroll the viewport, send arrow keys on an alternate screen that asks for
    // them, or send wheel reports. Only the two that write to the program use the capped count.
    if (!report) {
        if (!(m.alt_screen && m.alternate_scroll) || event.modifiers.shift)
            scroll_viewport(ScrollKind::by(n), cx);
        else
            input_.write(repeated(n > 0 ? "\x1bOA" : "\x1bOB", copies));
        return;
    }
    const ReportCell cell = screen_cell_at(event.position);
    if (auto bytes = mouse_report(n > 0 ? ReportButton::WheelUp : ReportButton::WheelDown, true, cell.column, cell.row,
                                  event.modifiers, m))
        input_.write(repeated(*bytes, copies));
}

void Terminal::drag_scroll_bar(float y, float grab, ui::Context<Terminal>& cx) {
    const auto [history, offset] = viewport_metrics(emulator_);
    const auto bar = scroll_bar(layout_.bounds, history, offset, rows_);
    if (!bar || !(bar->track > 0)) return;
    // At least 1 px, so a thumb that fills the track does not cause a division by zero.
    const float free = std::max(bar->track - bar->length, 1.0f);
    float f = (y - (layout_.bounds.origin.y + 8) - grab) / free;
    f = f > 0 ? std::min(f, 1.0f) : 0;
    // The inverse of scroll_bar's top: f is 0 at the oldest line and 1 at the newest. With 300
    // history lines and f = 0.25 the target offset is 225; from offset 200 that scrolls by 25.
    const auto target = std::int64_t(history) - std::llround(double(f) * double(history));
    scroll_viewport(ScrollKind::by(int(target - std::int64_t(offset))), cx);
}

void Terminal::update_hovered_link(ui::Point p, bool active, ui::Context<Terminal>& cx) {
    if (!active) {
        // Forgetting the cell makes the next active call look again, even at the same place.
        hovered_cell_.reset();
        if (hovered_link_) {
            hovered_link_.reset();
            cx.notify();
        }
        return;
    }
    const term::Point at = grid_point_at(p).point;
    // link_at may read many rows and stat a file, so it is skipped for the same cell and, below,
    // anywhere within the link already shown.
    if (hovered_cell_ == at) return;
    hovered_cell_ = at;
    if (hovered_link_ && hovered_link_->first <= at && at <= hovered_link_->last) return;
    auto link = link_at(emulator_, at.column, at.line);
    if (!hovered_link_ && !link) return;
    if (hovered_link_ && link && link->first == hovered_link_->first && link->last == hovered_link_->last &&
        link->target == hovered_link_->target)
        return;
    hovered_link_ = std::move(link);
    cx.notify();
}

void Terminal::update_hovered_target(ui::Point p, bool inside, ui::Context<Terminal>& cx) {
    // grid_point_at takes the lock itself, so it runs before the block below takes it.
    const term::Point at = grid_point_at(p).point;
    {
        auto e = emulator_->lock();
        const term::Hyperlink* link = nullptr;
        if (inside && at.line >= -std::int32_t(e->history_size()) && at.line < std::int32_t(e->screen_lines())) {
            const term::Row& row = e->line(at.line);
            if (at.column < row.size())
                if (const std::uint32_t handle = row.link(at.column)) link = e->hyperlink(handle);
        }
        // A view into the emulator's hyperlink, so it is compared and assigned while the lock is
        // held. Empty stands for no link.
        const std::string_view uri = link ? std::string_view(link->uri) : std::string_view();
        if (uri == hovered_target_) return;
        hovered_target_ = uri;
    }
    cx.notify();
}

void Terminal::refresh_link_hover(const ui::ModifiersChangedEvent& event, ui::Window& window, ui::Context<Terminal>& cx) {
    const ui::Point p = window.mouse_position();
    // Ctrl can change while the pointer rests. Without this reset, update_hovered_link would
    // return early for the unchanged cell.
    hovered_cell_.reset();
    update_hovered_link(p, event.modifiers.control && layout_.bounds.contains(p), cx);
    cx.notify();
}

}  // namespace terminal
