/*
 * Turns highlight slots into text styles and paints a selection over styled runs. Slots index one
 * table of theme tokens, and the colours are looked up at each call. The overlay first fills the
 * gaps between runs, then cuts each run at the selection's two ends. It needs the runs in order of
 * their start, since a single cursor walks over them.
 */
#include "app/reader/highlight_style.hpp"

#include <algorithm>
#include <array>

#include "app/shell/theme.hpp"

namespace reader {
namespace {

// The position is the slot number and the flags are italic, bold, underline in that order; moving
// a row restyles another slot.
constexpr std::array<SlotRow, kSlotCount> kSlots{{
    {4, false, false, false},    // embedded, none
    {89, false, false, false},   // keyword and friends
    {90, false, false, false},   // function
    {91, false, false, false},   // type
    {92, false, false, false},   // string
    {93, false, false, false},   // escape, regex
    {94, false, false, false},   // constant, number
    {95, true, false, false},    // comment
    {96, false, false, false},   // property
    {97, false, false, false},   // tag
    {98, false, false, false},   // attribute
    {101, false, false, false},  // operator
    {102, false, false, false},  // punctuation
    {89, true, false, false},    // variable.builtin
    {99, false, true, false},    // heading
    {92, false, false, false},   // raw markup
    {100, false, false, true},   // link
    {4, true, false, false},     // emphasis
    {4, false, true, false},     // strong
    {103, false, false, false},  // diff.plus
    {104, false, false, false},  // diff.minus
}};

}  // namespace

const SlotRow& slot_row(std::uint8_t slot) { return kSlots[slot < kSlotCount ? slot : 0]; }

ui::HighlightStyle slot_style(std::uint8_t slot) {
    const SlotRow& row = slot_row(slot);
    ui::HighlightStyle s;
    s.color = shell::theme_color(row.token);
    if (row.bold) s.weight = 700;
    if (row.italic) s.font_style = ui::FontStyle::Italic;
    if (row.underline) s.underline = ui::Decoration{1, std::nullopt, false};
    return s;
}

ui::Hsla selection_color() { return shell::theme_color(40); }

std::vector<ui::HighlightRun> overlay_selection(std::size_t length, std::vector<ui::HighlightRun> runs,
                                                std::optional<std::pair<std::size_t, std::size_t>> selection) {
    if (!selection) return runs;
    std::vector<ui::HighlightRun> filled;
    // Each run can have one gap before it, and one more can follow the last.
    filled.reserve(runs.size() * 2 + 1);
    std::size_t cursor = 0;
    for (ui::HighlightRun& r : runs) {
        // With length 10 and one run 2 to 5, the result is 0 to 2, 2 to 5 and 5 to 10, so a
        // selection also shows on unstyled text.
        if (r.start > cursor) filled.push_back({cursor, r.start, {}});
        cursor = std::max(cursor, r.end);
        filled.push_back(std::move(r));
    }
    if (cursor < length) filled.push_back({cursor, length, {}});

    const auto [s, e] = *selection;
    ui::HighlightStyle selected;
    selected.background = selection_color();
    std::vector<ui::HighlightRun> out;
    // Each end of the selection splits at most one run, adding one piece.
    out.reserve(filled.size() + 2);
    for (ui::HighlightRun& r : filled) {
        const std::size_t a = r.start, b = r.end;
        // Up to three pieces: before, inside and after. Selection 3 to 7 cuts run 2 to 5 into 2 to
        // 3 plain and 3 to 5 selected.
        if (a < std::min(b, s)) out.push_back({a, std::min(b, s), r.style});
        if (std::max(a, s) < std::min(b, e)) {
            ui::HighlightStyle over = r.style;
            over.highlight(selected);
            out.push_back({std::max(a, s), std::min(b, e), over});
        }
        // The style is moved only here, after the other two pieces have copied it.
        if (std::max(a, e) < b) out.push_back({std::max(a, e), b, std::move(r.style)});
    }
    return out;
}

}  // namespace reader
