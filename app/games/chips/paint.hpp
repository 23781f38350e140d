#pragma once
// Text rules of the chips cards: the hard character wrap of their multi-line texts and the short
// letter label in their corners. Both take any bytes; a byte that is not UTF-8 reads as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace games {

// Lines of at most `width` (at least 4) characters, each ending after a blank or a slash where
// one fits; past `max_lines` lines the last one keeps the text's end behind "…".
std::vector<std::string> wrap_chars(std::string_view text, std::size_t width, std::size_t max_lines);
// "Read" → "Re", "WebFetch" → "WF", "LS" → "LS", an "mcp__" tool by the part after its last "__".
std::string corner_label(std::string_view name);

}  // namespace games
