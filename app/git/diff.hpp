#pragma once
// The diff column of the changes pane: a header naming the shown entry (badge, file icon, path,
// line counts, staged or working tree) over its diff, one row per line with both line numbers,
// the marker and the tinted line; hunk headers shaded. Only the visible rows are built.
#include <cstdint>
#include <optional>
#include <string>

#include "app/git/git_view.hpp"
#include "git/diff.hpp"
#include "git/status.hpp"
#include "ui/element/element.hpp"
#include "ui/list/list.hpp"

namespace git_ui {

// A line cell never holds more: no column shows more, and lines never scroll sideways.
inline constexpr std::size_t kMaxCellChars = 2000;

// The width of one line-number cell: room for the largest number's digits.
float gutter_width(const git::FileDiff& diff, float buffer_size);
ui::Div line_number_cell(float gutter, std::optional<std::uint32_t> number);
// What a line shows: "@@ {}" for a hunk header, else its text with each tab as four spaces, cut
// to kMaxCellChars characters.
std::string diff_line_text(const git::DiffLine& line);

struct DiffRowsContext {
    Shared<git::FileDiff> diff;
    float gutter = 0;
};
// The rows of `range`: one per line, then "… diff clipped" when the diff was cut short.
std::vector<ui::AnyElement> render_diff_lines(const DiffRowsContext& context, ui::ItemRange range);

// The column for the shown entry and the diff the view holds.
ui::Div diff_column(const git::StatusEntry& entry, const ChangesView& view);

}  // namespace git_ui
