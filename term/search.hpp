#pragma once
// Regular-expression search over the history and the screen. Each logical line (rows joined by
// their wrap marks) is matched as one UTF-8 text with a map from byte offsets back to cells, so
// a match may cross wrapped rows; spacers are skipped and zero-width characters belong to their
// cell. Matches come lazily in grid order; the caller holds the fair lock while it iterates and
// stops where it wants.
//
//     auto search = term::RegexSearch::build("err(or)?");     // fails past the memory budget
//     for (auto it = search->matches(emu, {-int(emu.history_size()), 0}, last); auto m = it.next();)
//         list.push_back(*m);
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "term/emulator.hpp"

namespace re2 {
class RE2;
}

namespace term {

struct Match {
    Point start, end;  // inclusive; a wide character's end covers its spacer
    friend bool operator==(const Match&, const Match&) = default;
};

class RegexSearch {
public:
    static constexpr std::size_t kDefaultBudget = 8u << 20;

    // Case-insensitive unless the pattern holds an upper-case letter (ASCII or any Unicode Lu).
    static base::Result<RegexSearch> build(std::string_view pattern, std::size_t memory_budget = kDefaultBudget);

    RegexSearch(RegexSearch&&) noexcept;
    RegexSearch& operator=(RegexSearch&&) noexcept;
    ~RegexSearch();

    bool case_sensitive() const { return case_sensitive_; }

    class Matches {
    public:
        std::optional<Match> next();

    private:
        friend class RegexSearch;
        Matches(const re2::RE2& re, const Emulator& e, Point start, Point end);
        bool load_block();
        void load_line();
        std::optional<Match> to_match(std::size_t begin, std::size_t finish) const;
        Point point_of(std::size_t offset) const;
        const re2::RE2& re_;
        const Emulator& e_;
        Point start_, end_;
        int next_line_;  // first row of the next logical line to load
        // A block of logical lines, each ended by "\n", matched in one call; a match that
        // reaches over a line end is looked for again inside its own line.
        std::string text_;
        struct Span {
            std::uint32_t begin;  // byte offset of the row's text
            std::int32_t line;
            bool simple;  // ASCII only, one byte per column
        };
        std::vector<Span> rows_;
        std::vector<std::size_t> line_ends_;  // offset of each line's "\n"
        std::size_t pos_ = 0;
        bool done_ = false;
    };

    // Matches that start at or after `start` and no later than `end`, in grid order.
    Matches matches(const Emulator& e, Point start, Point end) const;

private:
    RegexSearch() = default;
    std::unique_ptr<re2::RE2> re_;
    bool case_sensitive_ = false;
};

}  // namespace term
