#include "term/search.hpp"

#include <algorithm>

#include <re2/re2.h>
#include <utf8proc.h>

namespace term {

namespace {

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

void put_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    }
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
    auto re = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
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
    next_line_ = l;
    if (end_ < start_) done_ = true;
}

bool RegexSearch::Matches::load_line() {
    int bottom = e_.screen_lines() - 1;
    if (next_line_ > end_.line || next_line_ > bottom) return false;
    text_.clear();
    offsets_.clear();
    cells_.clear();
    pos_ = 0;
    int cols = e_.columns();
    int l = next_line_;
    for (;; ++l) {
        const Row& row = e_.line(l);
        int n = std::min<int>(cols, int(row.size()));
        for (int c = 0; c < n; ++c) {
            const Cell& cell = row[std::size_t(c)];
            if (cell.has(kSpacer)) continue;
            offsets_.push_back(text_.size());
            cells_.push_back(Point{l, std::uint16_t(c)});
            put_utf8(cell.ch(), text_);
            for (char32_t m : row.marks(std::size_t(c))) put_utf8(m, text_);
        }
        if (!row.wrapped() || l >= bottom) {
            // Blanks after the last character of the line are not text: "$" matches after it.
            while (!cells_.empty() && cells_.back().line == l && text_.size() == offsets_.back() + 1 &&
                   text_.back() == ' ' && !row[cells_.back().column].has(kExtra)) {
                text_.pop_back();
                offsets_.pop_back();
                cells_.pop_back();
            }
            break;
        }
    }
    next_line_ = l + 1;
    return true;
}

std::optional<Match> RegexSearch::Matches::next() {
    while (!done_) {
        if (!loaded_ || pos_ > text_.size()) {
            if (!load_line()) {
                done_ = true;
                return std::nullopt;
            }
            loaded_ = true;
        }
        re2::StringPiece m;
        if (!re_.Match(text_, pos_, text_.size(), RE2::UNANCHORED, &m, 1)) {
            pos_ = text_.size() + 1;  // this line is done
            continue;
        }
        std::size_t begin = std::size_t(m.data() - text_.data());
        std::size_t finish = begin + m.size();
        if (m.empty()) {
            // Empty matches are skipped: step over one character.
            std::size_t p = begin + 1;
            while (p < text_.size() && (std::uint8_t(text_[p]) & 0xC0) == 0x80) ++p;
            pos_ = p;
            if (begin >= text_.size()) pos_ = text_.size() + 1;
            continue;
        }
        pos_ = finish;
        auto cell_of = [&](std::size_t off) {
            auto it = std::upper_bound(offsets_.begin(), offsets_.end(), off);
            return std::size_t(it - offsets_.begin()) - 1;
        };
        std::size_t first = cell_of(begin), last = cell_of(finish - 1);
        Match match{cells_[first], cells_[last]};
        const Row& end_row = e_.line(match.end.line);
        if (match.end.column < end_row.size() && end_row[match.end.column].has(kWide) &&
            match.end.column + 1 < e_.columns())
            ++match.end.column;
        if (match.start < start_) continue;
        if (end_ < match.start) {
            done_ = true;
            return std::nullopt;
        }
        return match;
    }
    return std::nullopt;
}

}  // namespace term
