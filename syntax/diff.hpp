#pragma once
// Diff text has no grammar here: its added and removed lines are told by their first character.
#include <string_view>

#include "syntax/highlight.hpp"

namespace syntax {

// Slot 19 for a line starting with "+" (but not "+++ "), slot 20 for "-" (but not "--- "), each
// over the line's content; other lines plain.
HighlightedLines highlight_diff(std::string_view text);

}  // namespace syntax
