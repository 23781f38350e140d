// Any bytes, mixed with resizes, display scrolls, selections and searches: the core must keep its
// cursor on the grid, its display offset within the history, every wide character paired with
// its spacer, and every selection range and search match inside the grid.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "term/emulator.hpp"
#include "term/search.hpp"

namespace {

// Aborts instead of returning, so the fuzzer stops on the very input that broke a rule; unlike
// assert, it stays active when NDEBUG is defined.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "term_fuzz: %s\n", what);
        std::abort();
    }
}

struct Sink : term::Listener {
    void send(term::Event) override {}
};

bool on_grid(const term::Emulator& e, term::Point p) {
    return p.line >= -int(e.history_size()) && p.line < e.screen_lines() && p.column < e.columns();
}

void check_selection(const term::Emulator& e) {
    if (auto r = e.selection_range()) {
        require(on_grid(e, r->start) && on_grid(e, r->end), "selection range off the grid");
        require(!(r->end < r->start) || r->block, "selection range out of order");
    }
    std::string text = e.selection_text();
    // Upper bound: a line gives at most one character per column plus a line break, a cell at most
    // one character plus kMaxMarks marks, and a code point takes at most 4 bytes of UTF-8.
    require(text.size() <= (e.total_lines() * (e.columns() + 1)) * 4 * (1 + term::kMaxMarks), "selection text too long");
}

void search(const term::Emulator& e, const std::uint8_t* p, std::size_t n) {
    std::string pattern(reinterpret_cast<const char*>(p), n);
    auto s = term::RegexSearch::build(pattern, 1 << 20);
    // A pattern that does not compile, or not within the budget, is a normal outcome here.
    if (!s) return;
    term::Point first{-int(e.history_size()), 0}, last{e.screen_lines() - 1, std::uint16_t(e.columns() - 1)};
    auto it = s->matches(e, first, last);
    term::Point prev = first;
    for (int k = 0; k < 200; ++k) {
        auto m = it.next();
        if (!m) break;
        require(on_grid(e, m->start) && on_grid(e, m->end), "match off the grid");
        require(!(m->end < m->start), "match out of order");
        require(!(m->start < prev), "matches not in grid order");
        prev = m->start;
    }
}

void check(const term::Emulator& e) {
    auto p = e.cursor_point();
    require(p.line >= 0 && p.line < e.screen_lines(), "cursor line off the grid");
    require(p.column < e.columns(), "cursor column off the grid");
    require(e.display_offset() <= e.history_size(), "display offset past the history");
    for (int l = -int(e.history_size()); l < e.screen_lines(); ++l) {
        const term::Row& r = e.line(l);
        // Only screen rows must span the full width. A history row may be shorter, so the cell
        // loop runs to r.size() and not to columns().
        if (l >= 0) require(r.size() >= e.columns(), "screen row shorter than the grid");
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (r[c].has(term::kWide))
                require(c + 1 < r.size() && r[c + 1].has(term::kSpacer), "wide character without its spacer");
            if (r[c].has(term::kSpacer)) require(c > 0 && r[c - 1].has(term::kWide), "spacer without its wide character");
            require(r.marks(c).size() <= term::kMaxMarks, "too many marks");
            if (auto h = r.link(c)) require(e.hyperlink(h) != nullptr, "cell names a dropped link");
        }
    }
}

}  // namespace

// Reads the input as a stream of op bytes, each followed by its operands, and checks the whole
// grid after every op, so a broken rule shows right after the step that caused it. An op whose
// operands are cut off by the end of the input falls through to a later branch.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sink sink;
    term::Emulator e(term::Config{20, 6, 30}, &sink);
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t op = data[i++];
        if (op < 0xF0) {
            // Feeds 1 to 64 bytes, fewer at the end of the input: op 0x41 gives 65 % 64 + 1 = 2.
            // Such short pieces also cut escape sequences and UTF-8 characters between two feeds.
            std::size_t n = std::min<std::size_t>(size - i, std::size_t(op % 64) + 1);
            e.feed(std::string_view(reinterpret_cast<const char*>(data + i), n));
            i += n;
        } else if (op == 0xF0 && i + 4 <= size) {
            // Two bytes make an anchor with line -39 to 39 and column 0 to 47, which may lie off
            // the grid. Bytes 0xFF 0x80 give line -1, column 128 % 48 = 32, right side.
            auto anchor = [&](std::size_t k) {
                return term::Anchor{term::Point{int(std::int8_t(data[k])) % 40, std::uint16_t(data[k + 1] % 48)},
                                    data[k + 1] & 0x80 ? term::Side::Right : term::Side::Left};
            };
            e.set_selection(term::SelectionKind(data[i] % 4), anchor(i), anchor(i + 2));
            i += 4;
            check_selection(e);
        } else if (op == 0xF1 && i + 2 <= size) {
            e.update_selection(term::Anchor{term::Point{int(std::int8_t(data[i])), std::uint16_t(data[i + 1] % 48)},
                                            term::Side::Right});
            i += 2;
            check_selection(e);
        } else if (op == 0xF2 && i < size) {
            std::size_t n = std::min<std::size_t>(size - i - 1, data[i] % 16);
            search(e, data + i + 1, n);
            i += 1 + n;
        } else if (op < 0xF8 && i + 2 <= size) {
            // Both sizes can be 0, so degenerate resizes are tried too.
            e.resize(std::uint16_t(data[i] % 40), std::uint16_t(data[i + 1] % 12));
            i += 2;
        } else if (i < size) {
            // The operand is consumed for every case, though only case 0 uses it, as a signed
            // count from -128 to 127.
            int lines = int(std::int8_t(data[i++]));
            switch (op & 7) {
            case 0: e.scroll_display(term::Scroll::by(lines)); break;
            case 1: e.scroll_display(term::Scroll::page_up()); break;
            case 2: e.scroll_display(term::Scroll::page_down()); break;
            case 3: e.scroll_display(term::Scroll::top()); break;
            case 4: e.clear_history(); break;
            default: e.scroll_display(term::Scroll::bottom()); break;
            }
        }
        check(e);
        check_selection(e);
    }
    return 0;
}
