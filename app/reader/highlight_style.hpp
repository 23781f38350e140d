#pragma once
// How highlighted text looks in the source view and in markdown code blocks: the 21 highlight
// slots as styles of the current theme, and the current selection painted into a run list.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/text/text.hpp"

namespace reader {

inline constexpr std::uint8_t kSlotCount = 21;

struct SlotRow {
    int token = 4;
    bool italic = false, bold = false, underline = false;
};
// The row of a slot; a slot past the table reads as slot 0.
const SlotRow& slot_row(std::uint8_t slot);

// Built afresh from the theme at each call, so a theme switch shows at the next render.
ui::HighlightStyle slot_style(std::uint8_t slot);
ui::Hsla selection_color();

// The runs with their gaps filled to `length` and the selected part's background replaced by
// the selection colour; without a selection the runs come back as they were.
std::vector<ui::HighlightRun> overlay_selection(std::size_t length, std::vector<ui::HighlightRun> runs,
                                                std::optional<std::pair<std::size_t, std::size_t>> selection);

}  // namespace reader
