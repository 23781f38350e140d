/*
 * Draws the branch button and its popover, and switches branches from it. The git state's branches
 * or stashes become candidates with a name and subtitle, the filter turns these into entries with
 * group headers, and the popover shows them in a list; picker_entries caches both stages for
 * drawing and key handling alike. Clicks and Enter meet in start_switch, which runs git in the
 * background, and finish_switch then closes the popover or reports the error. Two numberings run
 * through the code: `selected` counts rows without headers, while the list counts every entry.
 */
#include "app/git/branch_picker.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "app/git/glyph.hpp"
#include "app/git/popover.hpp"
#include "app/git/time_label.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/search.hpp"
#include "git/fuzzy.hpp"
#include "git/refs.hpp"
#include "ui/overlay/overlay.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr shell::TextRecord kNoGit{"no git", "无 git", "gitなし"};
constexpr shell::TextRecord kFilterBranches{"Filter branches", "筛选分支", "ブランチを絞り込む"};
constexpr shell::TextRecord kFilterStashes{"Filter stashes", "筛选贮藏", "スタッシュを絞り込む"};
constexpr shell::TextRecord kNoBranches{"No branches", "没有分支", "ブランチがありません"};
constexpr shell::TextRecord kNoStashes{"No stashes", "没有贮藏", "スタッシュがありません"};
constexpr shell::TextRecord kSwitching{"Switching…", "正在切换…", "切り替え中…"};
constexpr shell::TextRecord kBranchesTab{"Branches", "分支", "ブランチ"};
constexpr shell::TextRecord kStashes{"Stashes", "贮藏", "スタッシュ"};
constexpr shell::TextRecord kLocalBranches{"Local Branches", "本地分支", "ローカルブランチ"};
constexpr shell::TextRecord kRemoteBranches{"Remote Branches", "远程分支", "リモートブランチ"};
// finish_switch looks for the "{}" and replaces it with the branch name. Each translation must
// keep it, because replacing at a position that was not found throws.
constexpr shell::TextRecord kCouldNotSwitch{"Could not switch to {}", "无法切换到 {}", "{}に切り替えられません"};

constexpr int kCheckIcon = 20;
constexpr float kRowRadius = 8.0f / 1.13f, kSwitchRadius = 12.0f / 1.13f;
constexpr float kListMaxHeight = 456;

float ui_size() { return shell::current_appearance().ui_font.size; }

// The bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    // The lead bytes F8 to FF fail the bound of the first test and end up here as stray bytes of
    // length 1. Continuation bytes, 80 to BF, reach the last return.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// A clock before the epoch counts as 0, so the time handed on is never negative.
std::int64_t now_secs(ui::App& app) { return std::max<std::int64_t>(0, app.clock().now_secs()); }

// Records the time for the reopen guard in toggle_popover. It does not notify, so the caller has
// to.
void close(BranchPicker& p, ui::Context<BranchPicker>& cx) {
    p.open = false;
    p.closed_at = cx.app().now();
}

// The name with its matched characters in the match colour and the strong weight.
ui::Text highlighted_name(const BranchEntry& e) {
    // The runs must cover the name from end to end, so unmatched stretches get plain runs as well.
    // For "main" with the ranges 0–1 and 1–2 the runs are 1 and 1 byte highlighted, then 2 plain.
    std::vector<ui::StyledRun> runs;
    std::size_t at = 0;
    const std::string& name = *e.name;
    for (auto [start, end] : e.highlights) {
        // A range that starts before `at` overlaps one already taken; letting it through would
        // make the runs longer than the name.
        if (start < at || end > name.size()) continue;  // past the name's end: ignored
        if (start > at) runs.push_back({start - at, {}, std::nullopt});
        ui::TextStyleRefinement r;
        r.color = theme_color(37);
        r.weight = widgets::strong_weight();
        runs.push_back({end - start, r, std::nullopt});
        at = end;
    }
    if (at < name.size()) runs.push_back({name.size() - at, {}, std::nullopt});
    return ui::styled_text(name, std::move(runs));
}

// A basis of 0 with equal growth gives both tabs the same width whatever their labels. Only the
// inactive tab reacts to hovering, as the active one already has the stronger colour.
ui::Div pane_tab(const BranchPicker& picker, const char* id, std::string label, std::uint8_t pane, ui::Context<BranchPicker>& cx) {
    ui::Div tab = ui::div()
                      .id(id)
                      .flex_row()
                      .flex_grow(1)
                      .flex_shrink(1)
                      .flex_basis(ui::px(0))
                      .h(ui::px(24))
                      .rounded(kRowRadius)
                      .shape(2.0f)
                      .items_center()
                      .justify_center()
                      .cursor_pointer()
                      .text_size(ui_size() * 0.75f)
                      .text_color(theme_color(13))
                      .on_click(cx.listener([pane](BranchPicker& p, const ui::ClickEvent&, ui::Window&, ui::Context<BranchPicker>& c) {
                          select_pane(p, pane, c);
                      }))
                      .child(std::move(label));
    if (picker.pane == pane) tab.bg(theme_color(2)).text_color(theme_color(4)).font_weight(widgets::strong_weight());
    else tab.hover([](ui::StyleEdit s) { s.text_color(theme_color(4)); });
    return tab;
}

// `r` is the row number without headers, the same count as picker.selected. A header ignores it.
ui::AnyElement entry_element(const BranchPicker& picker, const BranchEntry& e, std::size_t r, ui::Context<BranchPicker>& cx) {
    if (e.header) {
        return ui::div()
            .flex_row()
            .items_end()
            .h(ui::px(24))
            .px(8)
            .pb(2)
            .text_size(ui_size() * 0.75f)
            .font_weight(widgets::strong_weight())
            .text_color(theme_color(14))
            .child(std::string(e.label));
    }
    // Header entries are built without a name, so the header case has to return before this
    // dereference.
    const bool switching_here = picker.switching && *picker.switching == *e.name;
    ui::Div row = ui::div().id(ui::ElementId("branch-row", r)).flex_row().py(6).px(8).gap(8).rounded(kRowRadius).shape(2.0f);
    if (r == picker.selected || switching_here) row.bg(theme_color(17));
    // Only a branch other than the current one can be clicked, and none while a switch runs. Stash
    // rows are for reading: they get no handler, and start_switch refuses that pane as well.
    if (!picker.switching && picker.pane == 0 && !e.is_current) {
        row.cursor_pointer().hover([](ui::StyleEdit s) { s.bg(theme_color(17)); });
        // The handler keeps its own copies of the row's data, since the entries may be rebuilt
        // between drawing and the click.
        row.on_click(cx.listener([r, current = e.is_current, remote = e.is_remote, name = e.name](
                                     BranchPicker& p, const ui::ClickEvent&, ui::Window&, ui::Context<BranchPicker>& c) {
            choose_row(p, r, current, remote, name, c);
        }));
    }
    // The column keeps its 14 px without a check mark, so that all the titles line up.
    ui::Div mark = ui::div().flex_none().w(ui::px(14)).pt(2);
    if (e.is_current) mark.child(widgets::icon(kCheckIcon, 14, theme_color(4)));
    ui::Div title = ui::div()
                        .whitespace_nowrap()
                        .text_ellipsis()
                        .overflow_hidden()
                        .text_size(ui_size() * 0.875f)
                        .text_color(theme_color(4))
                        .child(highlighted_name(e));
    if (e.is_current) title.font_weight(widgets::strong_weight());
    // The zero minimum width on the column lets it shrink below the width of its texts; without it
    // a long name would push the row wider instead of ending in an ellipsis.
    return std::move(row)
        .child(std::move(mark))
        .child(ui::div()
                   .flex_col()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(ui::px(0))
                   .min_w(ui::px(0))
                   .gap(2)
                   .child(std::move(title))
                   .child(ui::div()
                              .whitespace_nowrap()
                              .text_ellipsis()
                              .overflow_hidden()
                              .text_size(ui_size() * 0.75f)
                              .text_color(theme_color(14))
                              .child(switching_here ? std::string(shell::ui_text(kSwitching)) : *e.subtitle)));
}

// Builds the popover from the cached entries: the tabs, the filter box and the list. It also
// writes the list height and scroll state back to the picker, so drawing is not free of side
// effects.
ui::AnyElement render_branch_popover(BranchPicker& picker, const GitState& s, bool focused, ui::Window& window, ui::Context<BranchPicker>& cx) {
    const Shared<std::vector<BranchEntry>> entries = picker_entries(picker, s, now_secs(cx.app()));
    ui::AnyElement list;
    if (entries->empty()) {
        list = ui::div()
                   .py(12)
                   .px(8)
                   .text_size(ui_size() * 0.75f)
                   .text_color(theme_color(14))
                   .child(std::string(shell::ui_text(picker.pane == 0 ? kNoBranches : kNoStashes)));
    } else {
        // Row indices for the builder: the rows before each entry.
        auto rows_before = std::make_shared<std::vector<std::size_t>>();
        rows_before->reserve(entries->size());
        // For the entries header, a, b, header, c this stores 0, 0, 1, 2, 2: each row gets its
        // number without headers, and a header gets the number of the row after it.
        std::size_t r = 0;
        for (const auto& e : *entries) {
            rows_before->push_back(r);
            if (!e.header) ++r;
        }
        // Reset only when the number of entries changes; a reset on every draw would lose the
        // scroll position.
        if (picker.scroll_handle.item_count() != entries->size()) picker.scroll_handle.reset(entries->size());
        // The list is as high as its rows, up to 456 px; rows are measured as they are built, and
        // a changed total lays the list out again in the next frame.
        const auto& st = picker.scroll_handle.state();
        const float est = picker.scroll_handle.estimated_height();
        float total = 0;
        // A negative height marks a row not measured yet, which counts with the estimate. With an
        // estimate of 40, three rows measured at 44 and ten unmeasured give 132 + 400 = 532, cut
        // to 456.
        for (float h : st.heights) total += h >= 0 ? h : est;
        const float height = std::min(total, kListMaxHeight);
        // A new frame is asked for only when the height changed, so the drawing comes to rest once
        // the rows are measured.
        if (height != picker.list_height) {
            picker.list_height = height;
            window.request_animation_frame();
        }
        // The builder holds the picker weakly but shares the entries and the row numbers, so both
        // indices belong to the same list even if the picker has cached a newer one since.
        ui::WeakEntity<BranchPicker> weak = cx.weak_entity();
        ui::List l(picker.scroll_handle, [entries, rows_before, weak](std::size_t i, ui::Window&, ui::App& app) -> ui::AnyElement {
            ui::AnyElement e;
            weak.update(app, [&](BranchPicker& p, ui::Context<BranchPicker>& c) { e = entry_element(p, (*entries)[i], (*rows_before)[i], c); });
            return e;
        });
        l.w_full().h(ui::px(height));
        list = std::move(l);
    }
    ui::Div box = popover_box("branch-popover", "BranchPicker", picker.focus_handle, 6, &popover_key_down, &dismiss_popover, cx);
    box.child(ui::div()
                  .flex_row()
                  .p(2)
                  .gap(2)
                  .rounded(kSwitchRadius)
                  .shape(2.0f)
                  .bg(theme_color(31))
                  .child(pane_tab(picker, "pane-branches", std::string(shell::ui_text(kBranchesTab)), 0, cx))
                  .child(pane_tab(picker, "pane-stashes", std::string(shell::ui_text(kStashes)), 1, cx)))
        .child(widgets::search_box(std::string(shell::ui_text(picker.pane == 0 ? kFilterBranches : kFilterStashes)), picker.filter,
                                   std::nullopt, focused, picker.filter_selected))
        .child(ui::div().id("branch-list").flex_col().child(std::move(list)));
    // Placed from the top left of the button's box: the button is 20 px high, so an offset of 24
    // leaves a gap of 4 px. Deferring draws the popover after the content it lies over.
    return ui::div().absolute().top(ui::px(0)).left(ui::px(0)).child(
        ui::deferred(ui::AnyElement(ui::anchored().offset({0, 24}).snap_margin(8).child(std::move(box)))).with_priority(1));
}

}  // namespace

// Without an author, as for stashes, the line starts with the age, so no stray separator is left
// in front.
std::shared_ptr<const std::string> branch_row_subtitle(std::int64_t now, std::string_view author, std::int64_t time, std::string_view subject) {
    const std::string age = relative_time_label(time, now);
    if (author.empty()) return std::make_shared<const std::string>(fmt::format("{} • {}", age, subject));
    return std::make_shared<const std::string>(fmt::format("{} • {} • {}", author, age, subject));
}

namespace {

// Builds every row of one pane, unfiltered. The list for that pane must be set in `s`, as it is
// dereferenced unchecked. The subtitles contain ages and the labels are translated, so the result
// holds only for this `now` and the current language.
Shared<BranchCandidates> branch_candidates(std::uint8_t pane, const GitState& s, std::int64_t now) {
    auto out = std::make_shared<BranchCandidates>();
    if (pane == 0) {
        out->rows.reserve(s.branches->size());
        // Two passes put all local branches before the remote ones, each group in its given order.
        // match_candidates depends on this when it finds the border by binary search.
        for (bool remote : {false, true})
            for (const auto& b : *s.branches) {
                if (b.is_remote != remote) continue;
                out->rows.push_back({std::make_shared<const std::string>(b.name), branch_row_subtitle(now, b.author, b.time, b.subject),
                                     shell::ui_text(remote ? kRemoteBranches : kLocalBranches), b.is_head, remote});
            }
    } else {
        for (const auto& st : *s.stashes)
            out->rows.push_back({std::make_shared<const std::string>(st.selector), branch_row_subtitle(now, {}, st.time, st.subject),
                                 shell::ui_text(kStashes), false, false});
    }
    // The names are views into the strings the rows share, laid out side by side for the matcher.
    // They stay valid only as long as the rows keep those strings.
    out->names.reserve(out->rows.size());
    for (const auto& r : out->rows) out->names.push_back(*r.name);
    return out;
}

// The byte ranges of the matched characters: the positions count characters, and both ascend.
std::vector<std::pair<std::size_t, std::size_t>> highlight_ranges(const std::string& name, const std::vector<std::uint64_t>& positions) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (positions.empty()) return out;
    out.reserve(positions.size());
    // Walks the name once, with `position` counting characters and `at` counting bytes. For "é-x"
    // and the positions 0 and 2, the first character takes two bytes, so the ranges are 0–2 and
    // 3–4.
    auto next = positions.begin();
    std::uint64_t position = 0;
    for (std::size_t at = 0; at < name.size() && next != positions.end(); ++position) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(name[at]));
        // A sequence cut off at the end of the name is clamped, so a range never passes the last
        // byte.
        const std::size_t end = std::min(name.size(), at + len);
        while (next != positions.end() && *next < position) ++next;
        // A position given twice yields one range: the next round skips the second copy as already
        // passed.
        if (next != positions.end() && *next == position) out.emplace_back(at, end);
        at = end;
    }
    return out;
}

// Turns the filter's hits into the entries on show, with a header before each group. Names and
// subtitles are shared with the candidates, so a new filter copies no strings.
std::vector<BranchEntry> match_candidates(std::string_view filter, const BranchCandidates& c) {
    const std::vector<git::FuzzyHit> hits = git::fuzzy_match(filter, std::span<const std::string_view>(c.names), git::kNoLimit);
    // Local rows before remote ones, each group best first, without a sort: the candidates list
    // the local rows first, so an index tells the group without the row.
    const std::size_t locals = static_cast<std::size_t>(
        std::partition_point(c.rows.begin(), c.rows.end(), [](const BranchCandidate& r) { return !r.is_remote; }) - c.rows.begin());
    // Holds pointers into `hits`, which therefore must stay unchanged until the end. In the stash
    // pane no row is remote, so the border lies at the end and the second pass adds nothing.
    std::vector<const git::FuzzyHit*> order;
    order.reserve(hits.size());
    for (bool remote : {false, true})
        for (const auto& h : hits)
            if ((h.index >= locals) == remote) order.push_back(&h);
    // The rows, their names and the names' bytes are scattered over the heap and taken in match
    // order: each is fetched a few hits ahead, the later ones once the earlier have arrived.
    constexpr std::size_t kRowsAhead = 12, kNamesAhead = 8, kBytesAhead = 4;
    const auto row_at = [&](std::size_t i) -> const BranchCandidate& { return c.rows[order[i]->index]; };
    std::vector<BranchEntry> out;
    // Room for one header per group, of which there are at most two: local and remote.
    out.reserve(hits.size() + 2);
    std::string_view previous;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The prefetches are hints and do not affect the result. The bounds checks are still
        // needed, because working out the address reads `order`.
        if (i + kRowsAhead < order.size()) __builtin_prefetch(&row_at(i + kRowsAhead));
        if (i + kNamesAhead < order.size()) {
            // Reading the pointers here touches the row itself, which was asked for four hits
            // earlier.
            __builtin_prefetch(row_at(i + kNamesAhead).name.get());
            __builtin_prefetch(row_at(i + kNamesAhead).subtitle.get());
        }
        // Without matched positions highlight_ranges returns before it reads the name, so fetching
        // its bytes would be wasted.
        if (i + kBytesAhead < order.size() && !order[i + kBytesAhead]->positions.empty())
            __builtin_prefetch(row_at(i + kBytesAhead).name->data());
        const BranchCandidate& row = row_at(i);
        // The hits are already grouped, so a changed label marks the start of a group. A group
        // without hits gets no header.
        if (row.label != previous) {
            BranchEntry header;
            header.header = true;
            header.label = row.label;
            out.push_back(std::move(header));
            previous = row.label;
        }
        BranchEntry& e = out.emplace_back();
        e.highlights = highlight_ranges(*row.name, order[i]->positions);
        e.name = row.name;
        e.subtitle = row.subtitle;
        e.is_current = row.is_current;
        e.is_remote = row.is_remote;
    }
    return out;
}

}  // namespace

// The uncached way to the same entries: it rebuilds the candidates on every call and leaves the
// picker untouched.
std::vector<BranchEntry> branch_entries(const BranchPicker& picker, const GitState& s, std::int64_t now) {
    return match_candidates(picker.filter, *branch_candidates(picker.pane, s, now));
}

// Keeps two results: the entries for the exact filter, and the candidates, which do not depend on
// it. Typing "ma" after "m" within the same second reuses the candidates and only matches again.
// As `now` is part of the key, both are rebuilt when the second changes, which keeps the ages in
// the subtitles current.
Shared<std::vector<BranchEntry>> picker_entries(BranchPicker& picker, const GitState& s, std::int64_t now) {
    BranchEntriesKey key{picker.filter, picker.pane, shell::language(), now, s.branches, s.stashes};
    if (picker.entries && picker.entries_key == key) return picker.entries;
    // The same key with the filter cleared, so candidates match whatever was typed. Every other
    // input still counts: pane, language, time and both lists.
    BranchEntriesKey pane_key = key;
    pane_key.filter.clear();
    if (!picker.candidates || picker.candidates_key != pane_key) {
        picker.candidates = branch_candidates(picker.pane, s, now);
        picker.candidates_key = std::move(pane_key);
    }
    picker.entries = std::make_shared<const std::vector<BranchEntry>>(match_candidates(picker.filter, *picker.candidates));
    picker.entries_key = std::move(key);
    return picker.entries;
}

// Translates a row number into a list index. For header, a, b, header, c the result is 1, 2, 4, so
// row 2 is the entry at index 4.
std::vector<std::size_t> selectable_positions(const std::vector<BranchEntry>& entries) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].header) out.push_back(i);
    return out;
}

// Opens or closes on a click on the button. Shortly after close() the click is ignored, so the one
// that dismissed the popover does not open it again at once.
void toggle_popover(BranchPicker& p, ui::Window& window, ui::Context<BranchPicker>& cx) {
    window.stop_propagation();
    const ui::Instant now = cx.app().now();
    // A close in the future counts as just now.
    if (p.closed_at && (now < *p.closed_at || now - *p.closed_at < kReopenGuard)) return;
    p.open = !p.open;
    if (p.open) {
        // Each opening starts with an empty filter and the first row; the pane stays the one used
        // last.
        p.filter.clear();
        p.filter_selected = false;
        p.selected = 0;
        // Key presses reach popover_key_down through this focus, so the filter can be typed into
        // right away.
        p.focus_handle.focus(window);
    }
    cx.notify();
}

void dismiss_popover(BranchPicker& p, ui::Context<BranchPicker>& cx) {
    // Returning early keeps closed_at as it is; a fresh time on a closed popover would make the
    // button ignore the next click.
    if (!p.open) return;
    close(p, cx);
    cx.notify();
}

// The row number means nothing in the other pane's list, so it starts over. The filter stays and
// applies to the new pane.
void select_pane(BranchPicker& p, std::uint8_t pane, ui::Context<BranchPicker>& cx) {
    p.pane = pane;
    p.selected = 0;
    cx.notify();
}

void popover_key_down(BranchPicker& p, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<BranchPicker>& cx) {
    const GitState& s = p.git_state.read(cx.app());
    const std::int64_t now = now_secs(cx.app());
    // This call may already change the filter and its selection, so the entries are fetched only
    // after it.
    const widgets::QueryKey key = widgets::query_key(p.filter, p.filter_selected, event.keystroke, cx.app());
    // An ignored key returns before stop_propagation and stays available to other handlers.
    if (key == widgets::QueryKey::Ignored) return;
    // After an edit the old row number would point at an unrelated match, so the selection returns
    // to the first row.
    if (key == widgets::QueryKey::Handled) p.selected = 0;
    // After the filter's edit: the render that follows finds the same entries kept.
    const Shared<std::vector<BranchEntry>> entries = picker_entries(p, s, now);
    const std::vector<std::size_t> rows = selectable_positions(*entries);
    const std::size_t n = rows.size();
    switch (key) {
        case widgets::QueryKey::Ignored:
        case widgets::QueryKey::Handled: break;
        case widgets::QueryKey::Up:
            // Adding n first keeps the unsigned subtraction from wrapping below zero: with five
            // rows, going up from 0 gives (0 + 5 - 1) % 5 = 4. The test for n avoids a division by
            // zero on an empty list.
            if (n) p.selected = (p.selected + n - 1) % n;
            break;
        case widgets::QueryKey::Down:
            if (n) p.selected = (p.selected + 1) % n;
            break;
        case widgets::QueryKey::Enter:
            // The selection can lie past the end when the list is empty or became shorter since it
            // was set.
            if (p.selected < rows.size()) {
                const BranchEntry& e = (*entries)[rows[p.selected]];
                start_switch(p, e.is_current, e.is_remote, e.name, cx);
            }
            break;
        case widgets::QueryKey::Escape:
            if (p.open) close(p, cx);
            break;
    }
    // Row 0 sits at index 1, under its header; scrolling to item 0 instead brings the header into
    // view too.
    if (p.selected < rows.size()) p.scroll_handle.scroll_to_item(p.selected == 0 ? 0 : rows[p.selected]);
    window.stop_propagation();
    cx.notify();
}

void choose_row(BranchPicker& p, std::size_t row, bool is_current, bool is_remote, std::shared_ptr<const std::string> name,
                ui::Context<BranchPicker>& cx) {
    // Set before the switch starts, so the highlight stays on the clicked row even if the switch
    // is refused or fails.
    p.selected = row;
    start_switch(p, is_current, is_remote, std::move(name), cx);
}

// The one way into a switch, for clicks and for Enter. The keyboard can reach rows that have no
// click handler, so the conditions are checked again here.
void start_switch(BranchPicker& p, bool is_current, bool is_remote, std::shared_ptr<const std::string> name, ui::Context<BranchPicker>& cx) {
    if (is_current || p.pane != 0 || p.switching || !name) return;
    const GitState& s = p.git_state.read(cx.app());
    if (!s.repo) return;
    // Set before the job starts: it blocks a second switch and makes the row show the switching
    // text. finish_switch clears it whatever the outcome.
    p.switching = name;
    cx.notify();
    // Names reach git as separate arguments, never through a shell.
    cx.spawn_background([repo = *s.repo, name, is_remote] { return git::switch_branch(repo, *name, is_remote); },
                        [name](BranchPicker& picker, base::Result<> r, ui::Context<BranchPicker>& c) { finish_switch(picker, *name, r, c); })
        .detach();
}

// Cuts git's message down to what follows the first "error: ", which is 7 characters long, and
// trims it. "git: error: no such branch" gives "no such branch"; a text without the marker is kept
// whole, and a blank one gives an empty string.
std::string switch_error_detail(const base::Error& error) {
    std::string text = error.to_string();
    if (auto at = text.find("error: "); at != std::string::npos) text = text.substr(at + 7);
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Runs when the background job has ended. A failure leaves the popover as it is, so another branch
// can be chosen; a success closes it if it is still open.
void finish_switch(BranchPicker& p, const std::string& name, const base::Result<>& result, ui::Context<BranchPicker>& cx) {
    // `name` refers to the string the completion callback holds, not to the picker's pointer, so
    // it can still be used for the title after this reset.
    p.switching.reset();
    if (!result) {
        std::string title(shell::ui_text(kCouldNotSwitch));
        title.replace(title.find("{}"), 2, name);
        shell::push_toast(cx.app(), shell::with_key(shell::with_body(shell::new_toast(shell::ToastKind::Error, std::move(title)),
                                                                     switch_error_detail(result.error())),
                                                    "branch-switch"));
    } else if (p.open) {
        close(p, cx);
    }
    cx.notify();
}

// A long branch name ends in an ellipsis at the button's maximum width, and without a label the
// "no git" text takes its place. The press is kept from spreading further, and the click alone
// toggles the popover.
ui::Div render_branch_button(const BranchPicker& p, const GitState& s, ui::Context<BranchPicker>& cx) {
    const std::optional<std::string> label = branch_label(s);
    ui::Div b = ui::div()
                    .id("branch-label")
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .gap(4)
                    .h(ui::px(20))
                    .max_w(ui::px(110.88f))
                    .px(4)
                    .rounded(kRowRadius)
                    .shape(2.0f)
                    .cursor_pointer()
                    .text_size(ui_size() * 0.75f)
                    .font_weight(static_cast<std::uint16_t>(shell::ui_font().weight))
                    .text_color(theme_color(14))
                    .hover([](ui::StyleEdit e) { e.bg(theme_color(17)).text_color(theme_color(4)); })
                    .on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); })
                    .on_click(cx.listener([](BranchPicker& picker, const ui::ClickEvent&, ui::Window& w, ui::Context<BranchPicker>& c) {
                        toggle_popover(picker, w, c);
                    }))
                    .child(branch_glyph(14, theme_color(14)))
                    .child(ui::div()
                               .min_w(ui::px(0))
                               .whitespace_nowrap()
                               .text_ellipsis()
                               .overflow_hidden()
                               .child(label ? *label : std::string(shell::ui_text(kNoGit))));
    // While the popover is open the button keeps the colours it has under the mouse.
    if (p.open) b.bg(theme_color(17)).text_color(theme_color(4));
    return b;
}

ui::AnyElement BranchPicker::render(ui::Window& window, ui::Context<BranchPicker>& cx) {
    const GitState& s = git_state.read(cx.app());
    ui::Div root = ui::div().relative_position().flex_none().child(render_branch_button(*this, s, cx));
    // An open popover also needs a repository: if that goes away the popover disappears while
    // `open` stays set, and it shows again once a repository is back.
    if (open && s.repo) root.child(render_branch_popover(*this, s, focus_handle.is_focused(window), window, cx));
    return root;
}

}  // namespace git_ui
