#pragma once
// A selection on the emulator's grid: two anchors kept in the order they were set, each a grid
// point with a side, and the rule (simple, semantic, lines, block) that widens them into a range.
#include <cstdint>
#include <optional>

namespace term {

// A grid point: line 0 is the top screen line, history lines are negative (-1 the newest).
struct Point {
    std::int32_t line = 0;
    std::uint16_t column = 0;
    friend auto operator<=>(const Point&, const Point&) = default;
};

enum class SelectionKind : std::uint8_t { Simple, Semantic, Lines, Block };
enum class Side : std::uint8_t { Left, Right };

struct Anchor {
    Point point;
    Side side = Side::Left;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Selection {
    SelectionKind kind = SelectionKind::Simple;
    Anchor start, end;
};

// Inclusive cell range in grid order; `block` keeps the same columns on every line.
struct SelectionRange {
    Point start, end;
    bool block = false;
    friend bool operator==(const SelectionRange&, const SelectionRange&) = default;
};

namespace detail {
using SelectionState = std::optional<Selection>;
}

}  // namespace term
