#pragma once
// The line index shared by the highlighters: where each line starts and where its content ends
// (before "\n" and a "\r" before it), and how a byte range is laid over lines as spans.
#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/highlight.hpp"

namespace syntax::detail {

class LineIndex {
public:
    explicit LineIndex(std::string_view text);

    std::size_t size() const { return starts_.size(); }
    std::uint32_t start(std::size_t line) const { return starts_[line]; }
    std::uint32_t content_end(std::size_t line) const { return ends_[line]; }

    // Lays [s, e) in `slot` over the lines it touches, merging with a touching span of one slot.
    void distribute(std::uint32_t s, std::uint32_t e, std::uint8_t slot, HighlightedLines& out) const;

    // The same for ranges that arrive in text order, collected flat and cut into lines once, so
    // every line's list is allocated at its final size.
    struct Flat {
        std::vector<std::uint32_t> line;
        std::vector<HighlightSpan> spans;
    };
    void distribute(std::uint32_t s, std::uint32_t e, std::uint8_t slot, Flat& out) const;
    HighlightedLines split(const Flat& flat) const;

private:
    // Calls add(line, from, to) for each line [s, e) touches, with the piece's offsets in that line.
    template <class Add>
    void each_piece(std::uint32_t s, std::uint32_t e, Add&& add) const;

    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> ends_;
};

}  // namespace syntax::detail
