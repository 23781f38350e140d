#include "term/selection.hpp"

#include <algorithm>

#include "term/state.hpp"

namespace term::detail {

// Output into a selected line clears the selection: a copy must never return text the user did
// not select.
void State::row_written(int row) {
    damage(row);
    if (!sel_) return;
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
    int floor = into_history ? -int(history_.size()) : 0;
    sel_->start.point.line -= n;
    sel_->end.point.line -= n;
    bool start_gone = sel_->start.point.line < floor;
    bool end_gone = sel_->end.point.line < floor;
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
