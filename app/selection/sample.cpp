/*
 * Draws a page of four text pieces and keeps one mouse selection that can run across them. Each
 * render empties the group, cuts the pieces into styled runs for the link and the selected bytes,
 * and hands the group to the new elements, which register their layouts while prepainted. The
 * press handler and the overlay read that group to move the ends of the selection and then notify
 * the view, so the next render shows the new range and text. A plain click comes back through the
 * overlay and is compared with the link range.
 */
#include "app/selection/sample.hpp"

#include <algorithm>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"

namespace selection {
namespace {

using shell::theme_color;

constexpr int kSelectionToken = 40;

// Runs may not overlap, so the link and the selection are cut at each other's ends.
std::vector<ui::HighlightRun> piece_runs(std::size_t length, std::optional<std::pair<std::size_t, std::size_t>> link,
                                         std::optional<std::pair<std::size_t, std::size_t>> selected) {
    // With length 10, a link at 2-6 and a selection at 4-8, the cuts are 0, 2, 4, 6, 8, 10. That
    // gives runs 2-4 (link), 4-6 (both) and 6-8 (background).
    std::vector<std::size_t> cuts{0, length};
    for (const auto& r : {link, selected})
        if (r) cuts.insert(cuts.end(), {r->first, r->second});
    std::sort(cuts.begin(), cuts.end());
    // A shared end would otherwise make a zero-length slice. For an empty piece the cuts shrink to
    // a single 0 and no run is made.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // The ends of both ranges are cuts, so a slice lies wholly inside a range or wholly outside
    // it; partial overlap cannot occur.
    const auto inside = [](const auto& r, std::size_t a, std::size_t b) { return r && r->first <= a && b <= r->second; };
    std::vector<ui::HighlightRun> runs;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const std::size_t a = cuts[k], b = cuts[k + 1];
        ui::HighlightStyle s;
        if (inside(link, a, b)) {
            s.color = theme_color(100);
            s.underline = ui::Decoration{1, std::nullopt, false};
        }
        if (inside(selected, a, b)) s.background = theme_color(kSelectionToken);
        if (s.color || s.background) runs.push_back({a, b, s});
    }
    return runs;
}

}  // namespace

SelectionSample::SelectionSample()
    : pieces{"Text laid out in many pieces can be selected with the mouse: drag from here into the next paragraph.",
             "Double-click a word such as na\xC3\xAFve_caf\xC3\xA9 or \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, "
             "triple-click a whole piece, or follow the guide link.",
             "Shift-click moves only the moving end of the selection.",
             "fn main() { println!(\"hello\"); }"} {
    // The link is found by search, in bytes, so the multi-byte characters before it are counted.
    // Piece 1 must contain the word, and 5 is its length.
    const std::string& p = pieces[1];
    const std::size_t at = p.find("guide");
    link = {{at, at + 5}};
}

ui::AnyElement SelectionSample::render(ui::Window&, ui::Context<SelectionSample>& cx) {
    selection.group->clear();
    const ui::WeakEntity<SelectionSample> self = cx.weak_entity();
    ui::Div col = ui::div()
                      .id("selection-sample")
                      .track_focus(focus)
                      .relative_position()
                      .size_full()
                      .flex_col()
                      .gap(12)
                      .p(24)
                      .bg(theme_color(2))
                      .text_color(theme_color(4))
                      .font(shell::ui_font())
                      .text_size(15)
                      .cursor(ui::Cursor::IBeam);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The piece index is also its key in the group, so ordering points by key follows the
        // order on the page.
        std::vector<ui::HighlightRun> runs = piece_runs(pieces[i].size(), i == 1 ? std::optional(link[0]) : std::nullopt,
                                                        selected_range(selection, i, pieces[i].size()));
        std::vector<ui::FontFamilyRun> families;
        if (i == 3) families.push_back({0, pieces[i].size(), shell::buffer_font().family});
        // The runs merely style the link; the range passed here is what gives it the pointing
        // hand.
        col.child(ui::div().w_full().child(SelectableText(pieces[i], std::move(runs), std::move(families),
                                                          i == 1 ? link : std::vector<std::pair<std::size_t, std::size_t>>{},
                                                          selection.group, i)));
    }
    col.child(ui::div().h(1).bg(theme_color(18)));
    col.child(ui::div().text_size(12).text_color(theme_color(14)).child(selection.empty() ? std::string("Nothing selected") : "Selected: " + selected_text()));
    col.child(ui::div().text_size(12).text_color(theme_color(14)).child(clicked.empty() ? std::string("No link clicked") : "Clicked: " + clicked));
    col.on_mouse_down(ui::MouseButton::Left, selection_press(self, &SelectionSample::selection, focus));
    // This runs after the overlay's own update of the view has returned, so the two updates are
    // not nested.
    col.child(selection_overlay(self, &SelectionSample::selection, [self](SelectionPoint p, ui::Window&, ui::App& app) {
        self.update(app, [&](SelectionSample& s, ui::Context<SelectionSample>& c) { s.click(p, c); });
    }));
    return col;
}

std::string SelectionSample::selected_text() const {
    const auto [first, last] = selection.ordered();
    std::string out;
    // A piece that is touched but has no selected bytes still gets its line break: from the end of
    // piece 0 to (1, 6) yields "\nDouble".
    for (std::uint64_t i = first.part; i <= last.part && i < pieces.size(); ++i) {
        if (i != first.part) out += '\n';
        if (const auto r = selected_range(selection, i, pieces[i].size())) out += pieces[i].substr(r->first, r->second - r->first);
    }
    return out;
}

void SelectionSample::click(SelectionPoint p, ui::Context<SelectionSample>& cx) {
    // The end is exclusive, as in the hover test of SelectableText::paint.
    if (p.part == 1 && link[0].first <= p.index && p.index < link[0].second) {
        clicked = "guide";
        cx.notify();
    }
}

}  // namespace selection
