#pragma once
// Highlighting a whole text: the text is cut into lines and every line gets its spans, each with
// one of the highlight slots 1 to 20, injected languages (a script in HTML, a fence in markdown)
// included. Runs on any thread; a caller's cancellation flag stops it early.
#include <atomic>
#include <functional>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/budget.hpp"

namespace syntax {

// One span of one line: byte offsets from the line's start, end exclusive, and its slot.
struct HighlightSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t slot = 0;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

// One list per line, in line order; spans sorted, disjoint, never covering "\n" or the "\r" before
// it, and neighbours of one slot merged. A text ending in "\n" has no empty last line.
using HighlightedLines = std::vector<std::vector<HighlightSpan>>;

// Any non-zero value asks a running highlight to stop.
using CancelFlag = std::atomic<std::size_t>;

// Highlights `text` (UTF-8) in language `id` (0 to 34). None when the language has no
// configuration, when the text is not valid UTF-8, when cancelled, or past the budget (by
// default `Budget::for_text` of the text from the call on): the text then stays plain.
std::optional<HighlightedLines> highlight(std::string_view text, std::uint8_t id,
                                          const CancelFlag* cancel = nullptr);
std::optional<HighlightedLines> highlight(std::string_view text, std::uint8_t id, const CancelFlag* cancel,
                                          Budget budget);

// The same over one parse in two passes: first the lines [first_line, end_line) alone, handed to
// `visible` (one list per line, empty outside those) as soon as they are done, then the whole
// text, returned. A screen's worth of lines costs the parse and a fraction of the queries, so a
// reader can show the screen it opens on long before the rest. A text without a parse (a diff)
// has one pass only and calls nothing early.
std::optional<HighlightedLines> highlight_visible_first(std::string_view text, std::uint8_t id, const CancelFlag* cancel,
                                                        Budget budget, std::size_t first_line, std::size_t end_line,
                                                        const std::function<void(HighlightedLines)>& visible);

}  // namespace syntax
