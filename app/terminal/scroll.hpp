#pragma once
// Moving the terminal's view over its history: the request kinds, the metrics callers read, and
// how far a selection dragged past an edge scrolls on each tick.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "term/event_loop.hpp"
#include "ui/geometry/geometry.hpp"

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

}  // namespace terminal
