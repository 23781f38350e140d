/*
 * Finds regular-expression matches in the terminal grid by turning rows into text. `build`
 * compiles the pattern and `matches` makes an iterator whose `next` loads blocks of whole logical
 * lines, runs RE2 over them and maps byte offsets back to cells. `rows_` and `line_ends_` describe
 * the current `text_` and are rebuilt with it, so an offset holds only until the next block is
 * loaded. Mapping reads the rows again, so they must still be as they were when the block was
 * loaded.
 */
#include "term/search.hpp"

#include <algorithm>

#include <re2/re2.h>
#include <utf8proc.h>

#include "base/utf8.hpp"

namespace term {

namespace {

// Decides the case rule for `build`: a pattern without uppercase letters ignores case, so "foo"
// finds "Foo", while "Foo" finds only itself. Malformed bytes are stepped over one at a time.
bool has_upper(std::string_view pattern) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(pattern.data() + i),
                                  utf8proc_ssize_t(pattern.size() - i), &cp);
        if (n <= 0) {
            ++i;
            continue;
        }
        if (utf8proc_category(cp) == UTF8PROC_CATEGORY_LU) return true;
        i += std::size_t(n);
    }
    return false;
}

}  // namespace

RegexSearch::RegexSearch(RegexSearch&&) noexcept = default;
RegexSearch& RegexSearch::operator=(RegexSearch&&) noexcept = default;
RegexSearch::~RegexSearch() = default;

base::Result<RegexSearch> RegexSearch::build(std::string_view pattern, std::size_t memory_budget) {
    RE2::Options opts;
    opts.set_encoding(RE2::Options::EncodingUTF8);
    opts.set_log_errors(false);
    opts.set_max_mem(std::int64_t(memory_budget));
    bool sensitive = has_upper(pattern);
    opts.set_case_sensitive(sensitive);
    // Logical lines are matched a block at a time, each ended by "\n": "^" and "$" keep to a line.
    std::string full = "(?m)" + std::string(pattern);
    auto re = std::make_unique<RE2>(re2::StringPiece(full.data(), full.size()), opts);
    if (!re->ok()) return base::fail("cannot search for this pattern: {}", re->error());
    RegexSearch s;
    s.re_ = std::move(re);
    s.case_sensitive_ = sensitive;
    return s;
}

RegexSearch::Matches RegexSearch::matches(const Emulator& e, Point start, Point end) const {
    return Matches(*re_, e, start, end);
}

RegexSearch::Matches::Matches(const re2::RE2& re, const Emulator& e, Point start, Point end)
    : re_(re), e_(e), start_(start), end_(end) {
    int top = -int(e.history_size());
    start_.line = std::max(start_.line, top);
    end_.line = std::min<int>(end_.line, e.screen_lines() - 1);
    // Begin with the logical line that holds the start point.
    int l = start_.line;
    while (l > top && e.line(l - 1).wrapped()) --l;
    // A match may begin in a row above the start point that wraps into it, so loading starts
    // there; `next` then drops matches that start too early.
    next_line_ = l;
    if (end_ < start_) done_ = true;
}

// Appends one logical line, that is, a row and those it wraps into, and records for each row where
// its text begins. Rows of plain ASCII stay `simple`: one byte per column, so an offset converts
// by subtraction.
void RegexSearch::Matches::load_line() {
    int bottom = e_.screen_lines() - 1;
    int cols = e_.columns();
    int l = next_line_;
    for (;; ++l) {
        const Row& row = e_.line(l);
        int n = std::min<int>(cols, int(row.size()));
        std::size_t at = text_.size();
        rows_.push_back(Span{std::uint32_t(at), l, true});
        text_.resize(at + std::size_t(n));
        char* out = text_.data() + at;
        const Cell* cells = row.cells().data();
        int c = 0;
        for (; c < n; ++c) {
            const Cell& cell = cells[c];
            char32_t ch = cell.ch();
            if (ch >= 0x80 || cell.has(kSpacer | kExtra | kWide)) break;
            out[c] = char(ch);
        }
        if (c < n) {
            // Wide characters, marks or non-ASCII text: byte offsets and columns part.
            rows_.back().simple = false;
            // Keeps the ASCII prefix already copied and appends the remaining cells with their
            // marks. A row "aéb" takes 4 bytes, with 'b' at offset 3 but in column 2.
            text_.resize(at + std::size_t(c));
            for (; c < n; ++c) {
                const Cell& cell = cells[c];
                if (cell.has(kSpacer)) continue;
                base::append_utf8(text_, cell.ch());
                if (cell.has(kExtra))
                    for (char32_t m : row.marks(std::size_t(c))) base::append_utf8(text_, m);
            }
        }
        if (!row.wrapped() || l >= bottom) {
            // Blanks after the last character of the line are not text: "$" matches after it.
            std::size_t line_start = line_ends_.empty() ? 0 : line_ends_.back() + 1;
            // Stops at the start of the last row, so blanks that end an earlier, wrapped row stay
            // and the recorded row offsets remain true.
            while (text_.size() > std::max<std::size_t>(line_start, rows_.back().begin) && text_.back() == ' ') {
                text_.pop_back();
            }
            break;
        }
    }
    // Records the offset of the line's '\n'. Lines "foo" and "bar" give the text "foo\nbar\n" and
    // line ends 3 and 7.
    line_ends_.push_back(text_.size());
    text_ += '\n';
    next_line_ = l + 1;
}

bool RegexSearch::Matches::load_block() {
    int bottom = e_.screen_lines() - 1;
    // Blocks hold whole logical lines, so a match within one line is never split between blocks.
    // The last line is loaded in full even where it runs past the end point.
    if (next_line_ > end_.line || next_line_ > bottom) return false;
    text_.clear();
    rows_.clear();
    line_ends_.clear();
    pos_ = 0;
    while (text_.size() < 64 * 1024 && next_line_ <= end_.line && next_line_ <= bottom) load_line();
    return true;
}

Point RegexSearch::Matches::point_of(std::size_t offset) const {
    auto it = std::upper_bound(rows_.begin(), rows_.end(), offset,
                               [](std::size_t off, const Span& s) { return off < s.begin; });
    // Takes the last row that begins at or before the offset. The first span begins at 0, so there
    // is always one.
    const Span& span = *(it - 1);
    if (span.simple) return Point{span.line, std::uint16_t(offset - span.begin)};
    // Walk the row's cells to the one whose text holds the byte.
    const Row& row = e_.line(span.line);
    std::size_t pos = span.begin;
    std::string tmp;
    int n = std::min<int>(e_.columns(), int(row.size()));
    int last = 0;
    for (int c = 0; c < n; ++c) {
        const Cell& cell = row[std::size_t(c)];
        if (cell.has(kSpacer)) continue;
        tmp.clear();
        base::append_utf8(tmp, cell.ch());
        if (cell.has(kExtra))
            for (char32_t m : row.marks(std::size_t(c))) base::append_utf8(tmp, m);
        if (offset < pos + tmp.size()) return Point{span.line, std::uint16_t(c)};
        pos += tmp.size();
        last = c;
    }
    return Point{span.line, std::uint16_t(last)};
}

// `finish` is one past the last byte, while a Match ends on its last cell; the match must not be
// empty, or finish - 1 would lie before it. A wide character's text belongs to its first cell, so
// an end in column 4 is moved to 5 to cover the spacer.
std::optional<Match> RegexSearch::Matches::to_match(std::size_t begin, std::size_t finish) const {
    Match match{point_of(begin), point_of(finish - 1)};
    const Row& end_row = e_.line(match.end.line);
    if (match.end.column < end_row.size() && end_row[match.end.column].has(kWide) && match.end.column + 1 < e_.columns())
        ++match.end.column;
    return match;
}

std::optional<Match> RegexSearch::Matches::next() {
    while (!done_) {
        // Also true on the first call, while text_ is still empty, so this loads the first block
        // as well.
        if (pos_ >= text_.size()) {
            if (!load_block()) {
                done_ = true;
                return std::nullopt;
            }
        }
        re2::StringPiece m;
        if (!re_.Match(text_, pos_, text_.size(), RE2::UNANCHORED, &m, 1)) {
            pos_ = text_.size();
            continue;
        }
        std::size_t begin = std::size_t(m.data() - text_.data());
        std::size_t finish = begin + m.size();
        // The line that holds the match's start; a match past its end is sought in it alone.
        std::size_t li = std::size_t(std::lower_bound(line_ends_.begin(), line_ends_.end(), begin) - line_ends_.begin());
        std::size_t line_end = line_ends_[li];
        // A pattern such as "o\s*" can run across the '\n'. In "foo\nbar" the match from offset 2
        // would end at 4, past the line end 3, so it is sought again within the line and gives
        // just "o". If nothing fits, or the match starts at the '\n' itself, the search moves to
        // the next line.
        if (finish > line_end || begin == line_end) {
            if (begin < line_end && re_.Match(text_, pos_ > begin ? pos_ : begin, line_end, RE2::UNANCHORED, &m, 1)) {
                begin = std::size_t(m.data() - text_.data());
                finish = begin + m.size();
            } else {
                pos_ = line_end + 1;
                continue;
            }
        }
        if (m.empty()) {
            // Empty matches are skipped: step over one character.
            std::size_t p = begin + 1;
            while (p < text_.size() && (std::uint8_t(text_[p]) & 0xC0) == 0x80) ++p;
            // Moves past a whole UTF-8 character, so the search never resumes inside one and
            // always advances.
            pos_ = p;
            continue;
        }
        // Resuming at the end of this match keeps matches from overlapping.
        pos_ = finish;
        auto match = to_match(begin, finish);
        if (match->start < start_) continue;
        // Only the start is compared with the end point: a match that begins by then is returned
        // even if it finishes later.
        if (end_ < match->start) {
            done_ = true;
            return std::nullopt;
        }
        return match;
    }
    return std::nullopt;
}

}  // namespace term
