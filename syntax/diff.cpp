/*
 * Splits a diff into lines and marks the content of added and removed ones, with no parser and no
 * state carried from one line to the next.
 */
#include "syntax/diff.hpp"

#include "syntax/lines.hpp"

namespace syntax {

HighlightedLines highlight_diff(std::string_view text) {
    detail::LineIndex index(text);
    HighlightedLines out(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        std::string_view line = text.substr(index.start(i), index.content_end(i) - index.start(i));
        std::uint8_t slot = 0;
        if (line.starts_with('+') && !line.starts_with("+++ ")) slot = 19;
        if (line.starts_with('-') && !line.starts_with("--- ")) slot = 20;
        // Slot 0 means plain: such a line keeps the empty entry `out` was made with.
        if (slot) index.distribute(index.start(i), index.content_end(i), slot, out);
    }
    return out;
}

}  // namespace syntax
