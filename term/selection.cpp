/*
 * Keeps a selection's two anchors in step with the moving grid and turns them into a cell range or
 * text on request. The anchors are stored in the order they were set; State::row_written and
 * State::lines_scrolled work on that same optional value as output arrives, shifting or dropping
 * it. Nothing derived is stored: each read goes through to_range, which clamps, orders and widens
 * the anchors by kind. selection_text builds on that range and copies row by row, so every reader
 * agrees on what is selected.
 */
#include "term/selection.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "term/state.hpp"

namespace term::detail {

// Output into a selected line clears the selection: a copy must never return text the user did
// not select.
void State::row_written(int row) {
    // The row is marked before the early return, since a write changes the picture with or without
    // a selection.
    damage(row);
    if (!sel_) return;
    // The end anchor may lie above the start, so the lines are ordered first. The test goes by
    // whole rows: output at column 70 drops a selection that covers only columns 0 to 5 of the
    // same row.
    int a = std::min(sel_->start.point.line, sel_->end.point.line);
    int b = std::max(sel_->start.point.line, sel_->end.point.line);
    if (row >= a && row <= b) sel_.reset();
}

// Lines moved: the anchors follow their text when the whole screen scrolled up; a scroll of a
// region or downwards that touches the selection clears it.
void State::lines_scrolled(int top, int bottom, int n, bool into_history) {
    if (!sel_) return;
    int a = std::min(sel_->start.point.line, sel_->end.point.line);
    int b = std::max(sel_->start.point.line, sel_->end.point.line);
    bool full = top == 0 && bottom == rows_ - 1;
    if (!full || n < 0) {
        if (b >= top && a <= bottom) sel_.reset();
        return;
    }
    // The history size is read as it stands at this call, so text that moves from row 0 to line -1
    // survives only if its row is already counted there.
    int floor = into_history ? -int(history_.size()) : 0;
    sel_->start.point.line -= n;
    sel_->end.point.line -= n;
    bool start_gone = sel_->start.point.line < floor;
    bool end_gone = sel_->end.point.line < floor;
    // With floor -100 and n = 3, anchors on lines -99 and -98 become -102 and -101: nothing
    // selected is left. If only one anchor falls off, the rest stays selected from the oldest line
    // on.
    if (start_gone && end_gone) {
        sel_.reset();
        return;
    }
    auto keep = [floor](Anchor& an) {
        if (an.point.line < floor) an = Anchor{Point{floor, 0}, Side::Left};
    };
    keep(sel_->start);
    keep(sel_->end);
}

}  // namespace term::detail

namespace term {

namespace {

// A space with extra data, such as combining marks, counts as text.
bool is_blank(const Cell& c) { return c.ch() == U' ' && !c.has(kExtra); }

// The limits are read once at construction, so a Grid is good for a single call and not across
// output or a resize.
class Grid {
public:
    explicit Grid(const Emulator& e) : e_(e), cols_(e.columns()), top_(-int(e.history_size())), rows_(e.screen_lines()) {}
    int top() const { return top_; }
    int bottom() const { return rows_ - 1; }
    int cols() const { return cols_; }
    const Row& row(int line) const { return e_.line(line); }
    // A row may hold fewer cells than the grid has columns; the null returned there reads as a
    // plain space in ch and as false in spacer and wide. The line is not checked, so callers clamp
    // first.
    const Cell* cell(Point p) const {
        const Row& r = row(p.line);
        return p.column < r.size() ? &r[p.column] : nullptr;
    }
    char32_t ch(Point p) const {
        const Cell* c = cell(p);
        return c ? c->ch() : U' ';
    }
    bool spacer(Point p) const {
        const Cell* c = cell(p);
        return c && c->has(kSpacer);
    }
    bool wide(Point p) const {
        const Cell* c = cell(p);
        return c && c->has(kWide);
    }
    bool wrapped(int line) const { return row(line).wrapped(); }
    Point clamp(Point p) const {
        p.line = std::clamp(p.line, top_, bottom());
        p.column = std::uint16_t(std::min<int>(p.column, cols_ - 1));
        return p;
    }
    // The first and last rows of the logical line through `line`.
    int logical_start(int line) const {
        while (line > top_ && wrapped(line - 1)) --line;
        return line;
    }
    // A wrap mark ties a row to the one below it, so the walk down tests the current row and the
    // walk up tests the row above.
    int logical_end(int line) const {
        while (line < bottom() && wrapped(line)) ++line;
        return line;
    }

private:
    const Emulator& e_;
    int cols_, top_, rows_;
};

bool before(const Anchor& a, const Anchor& b) {
    if (a.point != b.point) return a.point < b.point;
    return a.side < b.side;
}

bool separator(std::u32string_view seps, char32_t c) { return seps.find(c) != std::u32string_view::npos; }

// The word bound left of p (same logical line), by the separators.
Point word_start(const Grid& g, Point p, std::u32string_view seps) {
    if (g.spacer(p) && p.column > 0) --p.column;
    // A separator is a word of its own, one character long.
    if (separator(seps, g.ch(p))) return p;
    for (;;) {
        Point prev = p;
        if (prev.column > 0) {
            --prev.column;
        } else if (prev.line > g.top() && g.wrapped(prev.line - 1)) {
            --prev.line;
            prev.column = std::uint16_t(g.cols() - 1);
        } else {
            return p;
        }
        if (g.spacer(prev) && prev.column > 0) --prev.column;
        if (separator(seps, g.ch(prev))) return p;
        p = prev;
    }
}

Point word_end(const Grid& g, Point p, std::u32string_view seps) {
    if (g.spacer(p) && p.column > 0) --p.column;
    auto last = [&](Point q) {
        if (g.wide(q) && q.column + 1 < g.cols()) ++q.column;
        return q;
    };
    if (separator(seps, g.ch(p))) return last(p);
    for (;;) {
        Point next = p;
        // A wide character at column 78 of 80 gives 80, so the word either goes on at column 0 of
        // the next row or ends here, with `last` covering the spacer at 79.
        next.column = std::uint16_t(next.column + (g.wide(p) ? 2 : 1));
        if (next.column >= g.cols()) {
            if (!g.wrapped(p.line) || p.line >= g.bottom()) return last(p);
            ++next.line;
            next.column = 0;
        }
        if (separator(seps, g.ch(next))) return last(p);
        p = next;
    }
}

std::optional<SelectionRange> to_range(const Emulator& e, const Selection& sel) {
    Grid g(e);
    Anchor a = sel.start, b = sel.end;
    // Stored anchors are clamped again because the grid may have shrunk since they were set.
    a.point = g.clamp(a.point);
    b.point = g.clamp(b.point);
    if (before(b, a)) std::swap(a, b);
    Point start = a.point, end = b.point;
    switch (sel.kind) {
    case SelectionKind::Simple: {
        if (a == b) return std::nullopt;
        // A side tells whether the anchor's own cell is in: from column 3 Right to column 7 Left
        // the range is 4 to 6. Column 3 Right to column 4 Left gives start 4 and end 3, which the
        // check below turns into no range.
        if (a.side == Side::Right) {
            if (g.wide(start)) ++start.column;  // the other half of the character
            if (start.column + 1 >= g.cols()) {
                if (start.line >= g.bottom()) return std::nullopt;
                ++start.line;
                start.column = 0;
            } else {
                ++start.column;
            }
        }
        if (b.side == Side::Left) {
            if (g.spacer(end)) --end.column;
            if (end.column == 0) {
                if (end.line <= g.top()) return std::nullopt;
                --end.line;
                end.column = std::uint16_t(g.cols() - 1);
            } else {
                --end.column;
            }
        }
        if (end < start) return std::nullopt;
        break;
    }
    case SelectionKind::Semantic:
        start = word_start(g, start, e.word_separators());
        end = word_end(g, end, e.word_separators());
        break;
    case SelectionKind::Lines:
        start = Point{g.logical_start(start.line), 0};
        end = Point{g.logical_end(end.line), std::uint16_t(g.cols() - 1)};
        break;
    case SelectionKind::Block: {
        std::uint16_t lo = std::min(start.column, end.column), hi = std::max(start.column, end.column);
        return SelectionRange{{start.line, lo}, {end.line, hi}, true};
    }
    }
    // A wide character is never cut in half.
    if (g.spacer(start) && start.column > 0) --start.column;
    if (g.wide(end) && end.column + 1 < g.cols()) ++end.column;
    return SelectionRange{start, end, false};
}

// The cells' text; with `trim`, blanks at the end are dropped.
void append_cells(const Row& row, int from, int to, bool trim, std::string& out) {
    // `keep` is the output length after the last cell worth keeping. It starts at the current
    // length, so trimming a blank row never eats into text appended before it.
    std::size_t keep = out.size();
    for (int c = from; c <= to && c < int(row.size()); ++c) {
        const Cell& cell = row[std::size_t(c)];
        if (cell.ch() < 0x80 && !cell.has(kSpacer | kExtra)) {
            out += char(cell.ch());
            if (!trim || cell.ch() != U' ') keep = out.size();
            continue;
        }
        if (cell.has(kSpacer)) continue;
        char32_t cps[1 + kMaxMarks];
        std::size_t n = 0;
        cps[n++] = cell.ch();
        if (cell.has(kExtra))
            for (char32_t m : row.marks(std::size_t(c))) cps[n++] = m;
        for (std::size_t k = 0; k < n; ++k) base::append_utf8(out, cps[k]);
        if (!trim || !is_blank(cell)) keep = out.size();
    }
    out.resize(keep);
}

}  // namespace

void Emulator::set_selection(SelectionKind kind, Anchor start, Anchor end) {
    Grid g(*this);
    start.point = g.clamp(start.point);
    end.point = g.clamp(end.point);
    s_->sel_ = Selection{kind, start, end};
}

void Emulator::update_selection(Anchor end) {
    // Without a selection there is nothing to extend, so a late update, say after output cleared
    // it, does not start a new one.
    if (!s_->sel_) return;
    end.point = Grid(*this).clamp(end.point);
    s_->sel_->end = end;
}

void Emulator::clear_selection() { s_->sel_.reset(); }

std::optional<Selection> Emulator::selection() const { return s_->sel_; }

std::optional<SelectionRange> Emulator::selection_range() const {
    if (!s_->sel_) return std::nullopt;
    return to_range(*this, *s_->sel_);
}

std::string Emulator::selection_text() const {
    auto range = selection_range();
    if (!range) return {};
    std::string out;
    int cols = columns();
    for (int l = range->start.line; l <= range->end.line; ++l) {
        const Row& row = line(l);
        int from = range->block || l == range->start.line ? range->start.column : 0;
        int to = range->block || l == range->end.line ? range->end.column : cols - 1;
        if (range->block) {
            append_cells(row, from, to, true, out);
            if (l != range->end.line) out += '\n';
            continue;
        }
        // A wrapped row goes on in the next one: its blanks are text, and no newline between.
        bool joins = row.wrapped() && l != range->end.line && to == cols - 1;
        // The last selected row is trimmed even when it is wrapped, because none of the text after
        // it is copied.
        append_cells(row, from, to, !joins, out);
        if (!joins && l != range->end.line) out += '\n';
    }
    return out;
}

}  // namespace term
