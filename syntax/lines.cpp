/*
 * Cuts a text into lines and lays byte ranges over them as spans relative to each line's start.
 * The constructor fills two parallel lists, and each_piece uses them to break a range at line ends
 * for both forms of distribute. Both merge with the last span alone, so ranges must arrive in text
 * order.
 */
#include "syntax/lines.hpp"

#include <algorithm>

namespace syntax::detail {

// "ab\r\n\ncd" gives [0, 2), [4, 4) and [5, 7). Empty text has no lines.
LineIndex::LineIndex(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        std::size_t end = next;
        if (nl != std::string_view::npos) --end;
        // The test end > at keeps an empty first line from reading before the text.
        if (end > at && text[end - 1] == '\r') --end;
        starts_.push_back(static_cast<std::uint32_t>(at));
        ends_.push_back(static_cast<std::uint32_t>(end));
        at = next;
    }
}

// Over the lines above, [1, 6) gives (0, 1, 2) and (2, 0, 1); the empty line is skipped.
template <class Add>
void LineIndex::each_piece(std::uint32_t s, std::uint32_t e, Add&& add) const {
    if (starts_.empty() || s >= e) return;
    auto it = std::upper_bound(starts_.begin(), starts_.end(), s);
    // The first start is 0, so upper_bound is past it and the subtraction cannot wrap.
    std::size_t line = static_cast<std::size_t>(it - starts_.begin()) - 1;
    for (; line < starts_.size() && starts_[line] < e; ++line) {
        std::uint32_t a = std::max(s, starts_[line]);
        std::uint32_t b = std::min(ends_[line], e);
        if (a >= b) continue;
        add(line, a - starts_[line], b - starts_[line]);
    }
}

// `out` must already hold a list for every line.
void LineIndex::distribute(std::uint32_t s, std::uint32_t e, std::uint8_t slot, HighlightedLines& out) const {
    each_piece(s, e, [&](std::size_t line, std::uint32_t rs, std::uint32_t re) {
        auto& spans = out[line];
        if (!spans.empty() && spans.back().slot == slot && spans.back().end == rs) {
            spans.back().end = re;
        } else {
            spans.push_back({rs, re, slot});
        }
    });
}

void LineIndex::distribute(std::uint32_t s, std::uint32_t e, std::uint8_t slot, Flat& out) const {
    each_piece(s, e, [&](std::size_t line, std::uint32_t rs, std::uint32_t re) {
        // Offsets restart on each line, so without the line test spans of neighbouring lines could
        // merge.
        if (!out.spans.empty() && out.line.back() == line && out.spans.back().slot == slot && out.spans.back().end == rs) {
            out.spans.back().end = re;
        } else {
            out.line.push_back(static_cast<std::uint32_t>(line));
            out.spans.push_back({rs, re, slot});
        }
    });
}

HighlightedLines LineIndex::split(const Flat& flat) const {
    HighlightedLines out(starts_.size());
    std::size_t i = 0;
    while (i < flat.spans.size()) {
        std::size_t j = i;
        while (j < flat.spans.size() && flat.line[j] == flat.line[i]) ++j;
        // A line's spans must be contiguous, because a second run would replace the first.
        out[flat.line[i]].assign(flat.spans.begin() + static_cast<std::ptrdiff_t>(i),
                                 flat.spans.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return out;
}

}  // namespace syntax::detail
