/*
 * Turns the emulator's grid and a recorded list of events into plain strings that tests can
 * compare. The screen and history dumps both build on line_text, with history rows numbered
 * upwards from the oldest negative line to -1. attr_line walks the same cells but reports their
 * flags, and unlike the text dump it keeps spacers and trailing blanks.
 */
#include "screen.hpp"
#include "base/utf8.hpp"

namespace term::testing {

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) base::append_utf8(out, c);
    return out;
}

std::string Recorder::writes() const {
    std::string out;
    for (auto& e : events)
        if (auto* w = std::get_if<PtyWrite>(&e)) out += w->bytes;
    return out;
}

std::vector<std::string> Recorder::titles() const {
    std::vector<std::string> out;
    for (auto& e : events) {
        if (auto* t = std::get_if<TitleSet>(&e)) out.push_back(t->title);
        // A reset is put in the list in its place, so a test can check its order among the titles.
        if (std::holds_alternative<TitleReset>(e)) out.push_back("<reset>");
    }
    return out;
}

std::string line_text(const Emulator& e, int line) {
    const Row& row = e.line(line);
    std::u32string s;
    // A row's stored length may differ from the grid width, so the smaller of the two bounds the
    // loop.
    std::size_t n = std::min<std::size_t>(row.size(), e.columns());
    for (std::size_t c = 0; c < n; ++c) {
        if (row[c].has(kSpacer)) continue;
        s += row[c].ch();
        s += row.marks(c);
    }
    while (!s.empty() && s.back() == U' ') s.pop_back();
    return utf8(s);
}

std::vector<std::string> screen_text(const Emulator& e) {
    std::vector<std::string> out;
    for (int l = 0; l < e.screen_lines(); ++l) out.push_back(line_text(e, l));
    return out;
}

std::vector<std::string> history_text(const Emulator& e) {
    std::vector<std::string> out;
    for (int l = -int(e.history_size()); l < 0; ++l) out.push_back(line_text(e, l));
    return out;
}

std::string attr_line(const Emulator& e, int line) {
    const Row& row = e.line(line);
    std::string out;
    std::size_t n = std::min<std::size_t>(row.size(), e.columns());
    for (std::size_t c = 0; c < n; ++c) {
        const Cell& cell = row[c];
        std::string s;
        if (cell.has(kBold)) s += 'b';
        if (cell.has(kDim)) s += 'd';
        if (cell.has(kItalic)) s += 'i';
        if (cell.underline() != Underline::None) s += 'u';
        if (cell.has(kInverse)) s += 'v';
        if (cell.has(kHidden)) s += 'h';
        if (cell.has(kStrike)) s += 's';
        if (cell.has(kBlink)) s += 'k';
        if (cell.has(kWide)) s += 'w';
        if (cell.has(kSpacer)) s += '_';
        // Brackets keep a cell with several flags readable as one unit: bold and inverse give
        // "[bv]", two plain cells give "..". Letters follow the order of the tests above, not the
        // order in which flags were set.
        out += s.empty() ? "." : s.size() == 1 ? s : "[" + s + "]";
    }
    return out;
}

}  // namespace term::testing
