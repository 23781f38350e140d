#pragma once
// Moving the terminal's view over its history: the request kinds, the metrics callers read, how
// far a selection dragged past an edge scrolls on each tick, the scroll bar's geometry, and the
// xterm mouse reports a program asks for.
//
//     auto bytes = terminal::mouse_report(ReportButton::Left, true, 0, 0, {}, modes);  // "\e[<0;1;1M"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "term/emulator.hpp"
#include "term/event_loop.hpp"
#include "ui/geometry/geometry.hpp"
#include "ui/input/input.hpp"

namespace terminal {

struct ScrollKind {
    enum class Kind : std::uint8_t { Lines, PageUp, PageDown, Top, Bottom };
    Kind kind = Kind::Lines;
    int lines = 0;  // Lines: positive towards older output
    static ScrollKind by(int n) { return {Kind::Lines, n}; }
    static ScrollKind page_up() { return {Kind::PageUp, 0}; }
    static ScrollKind page_down() { return {Kind::PageDown, 0}; }
    static ScrollKind top() { return {Kind::Top, 0}; }
    static ScrollKind bottom() { return {Kind::Bottom, 0}; }
    term::Scroll to_core() const { return {term::Scroll::Kind(kind), lines}; }
};

// History size H and display offset D, read under the lock.
std::pair<std::size_t, std::size_t> viewport_metrics(const term::SharedEmulator& emulator);

// Lines to scroll on one drag tick with the pointer at `pointer_y` (window coordinates) beside a
// grid at `bounds`: positive above it, negative below, none over it or in the alternate screen;
// at most three either way.
std::optional<int> drag_scroll_lines(float pointer_y, ui::Bounds bounds, float line_height, bool alt_screen);

// The scroll bar beside a grid at `bounds` with `history` lines above `rows` screen lines, the
// view `offset` lines back; none without history or for a grid 12 px wide or less. The track
// starts 8 px below the top; `top` is the thumb's, from the track's start.
struct ScrollBar {
    float track = 0, length = 0, top = 0;
};
std::optional<ScrollBar> scroll_bar(ui::Bounds bounds, std::size_t history, std::size_t offset, std::size_t rows);
// The 12 px strip at the right edge, along the track, where the pointer grabs the bar.
bool in_bar_strip(ui::Bounds bounds, ui::Point p);

// ---- mouse reports ----

enum class ReportButton : std::uint8_t {
    Left, Middle, Right,                    // press or release
    LeftMotion, MiddleMotion, RightMotion,  // motion with the button held
    Motion,                                 // motion without a button
    WheelUp, WheelDown,
    Navigation,                             // back and forward: never reported
};
// The xterm button code, without the modifier bits.
std::optional<int> report_code(ReportButton button);
// Appends a 0-based coordinate of the normal form (one byte, or two in UTF-8 mode); false when
// it is beyond the form's reach (222, or 2014 in UTF-8 mode).
bool push_report_coordinate(std::string& out, std::uint64_t value, bool utf8);
// One report in the program's form (SGR, else normal or UTF-8), or nothing: no report mode, a
// motion the mode does not report, a wheel release, or a cell out of the form's reach.
std::optional<std::string> mouse_report(ReportButton button, bool pressed, std::uint64_t column, std::uint64_t row,
                                        const ui::Modifiers& modifiers, const term::Modes& modes);

// A screen cell, counted from the top of the visible screen.
struct ReportCell {
    std::uint64_t column = 0, row = 0;
    friend bool operator==(const ReportCell&, const ReportCell&) = default;
};

// Wheel movement: the lines one event moves with the carried remainder (`remainder` updated;
// `screen` = rows x line height bounds it).
int wheel_lines(float pixels, float line_height, float screen, float& remainder);

}  // namespace terminal
