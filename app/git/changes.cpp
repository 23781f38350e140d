/*
 * Turns a git status listing into the changes pane: a list of file rows grouped as staged, tracked
 * and untracked, beside a diff column for the shown entry. Status entries are flattened into rows
 * that are either a group header or an index into the entries, and that row list is cached in the
 * view with the shown index. Rendering, clicks and arrow keys work from the same cached rows, so
 * they agree on order. Row drawing happens later than the building of the rows and reads the
 * entries afresh, so it checks its indices before using them.
 */
#include "app/git/changes.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "app/widgets/file_icons.hpp"
#include "app/git/diff.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "git/runner.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/one_line.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr shell::TextRecord kNoRepository{"This project is not a git repository.", "这个项目不是 git 仓库。",
                                          "このプロジェクトはgitリポジトリではありません。"};
constexpr shell::TextRecord kReadingStatus{"Reading git status…", "正在读 git 状态…", "gitの状態を読み込み中…"};
constexpr shell::TextRecord kClean{"No changes. The working tree is clean.", "没有改动。工作区是干净的。",
                                   "変更はありません。ワークツリーはクリーンです。"};

constexpr int kFileTextIcon = 12, kCheckCircleIcon = 16;

constexpr std::uint32_t kGreen = 0x2a9b4f, kAmber = 0xdb9a0d, kRed = 0xdc2627, kBlue = 0x3a81d7;
// Indexed by the numeric value of git::StatusKind, as is the colour table below, so both must
// follow the enum's order and keep the same length.
constexpr std::array<std::string_view, 7> kBadgeLetters = {"M", "A", "D", "R", "U", "!", "M"};
constexpr std::array<std::uint32_t, 7> kBadgeColours = {kAmber, kGreen, kRed, kBlue, kGreen, kRed, kAmber};

constexpr float kRowRadius = 8.0f / 1.13f;

// Read on each call rather than stored, so sizes follow a change of the appearance settings at the
// next render.
float ui_size() { return shell::current_appearance().ui_font.size; }

// A value past the end of the tables falls back to slot 0, so the letter and colour lookups stay
// in bounds.
std::size_t kind_index(git::StatusKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kBadgeLetters.size() ? i : 0;
}

ui::AnyElement header_row(const ChangeHeader& h) {
    return ui::div()
        .flex_row()
        .items_end()
        .gap(6)
        .h(ui::px(28))
        .px(12)
        .pb(4)
        .text_size(ui_size() * 0.75f)
        .font_weight(widgets::strong_weight())
        .text_color(theme_color(14))
        .child(std::string(group_label(h.group)))
        .child(ui::div().font_weight(static_cast<std::uint16_t>(shell::ui_font().weight)).child(fmt::format("{}", h.count)));
}

// `row` is the place in the flattened list and only makes the element id; `index` is the place in
// the status entries and is what a click reports. The two differ because headers take up rows.
ui::AnyElement entry_row(std::size_t row, std::size_t index, const git::StatusEntry& e, bool selected, const ChangeClick& on_click) {
    const std::string shown = git::git_text(e.path);
    // Both names are views into `shown`, which therefore has to stay alive until the children are
    // built.
    const auto [name, folder] = entry_name(e, shown);
    const bool deleted = e.kind == git::StatusKind::deleted;
    ui::Div name_box = ui::div().flex_none().max_w(ui::percent(55)).whitespace_nowrap().text_ellipsis().overflow_hidden();
    name_box.text_color(theme_color(deleted ? 14 : 4));
    if (deleted) name_box.strikethrough(ui::Decoration{1, std::nullopt, false});
    name_box.child(widgets::one_line(name));
    ui::Div d = ui::div()
                    .id(ui::ElementId("change", row))
                    .flex_row()
                    .items_center()
                    .gap(6)
                    .h(ui::px(28))
                    .w_full()
                    .px(8)
                    .rounded(kRowRadius)
                    .shape(2.0f)
                    .cursor_pointer()
                    .text_size(ui_size() * 0.875f)
                    .hover([](ui::StyleEdit s) { s.bg(theme_color(17)); });
    if (selected) d.bg(theme_color(29));
    // The name takes at most 55% of the width. The folder starts from a zero basis and grows into
    // what is left, which pushes the counts and badge to the right edge; its zero minimum width
    // lets a long folder shrink to an ellipsis.
    d.child(files::file_icon_element(entry_icon(e, name)))
        .child(std::move(name_box))
        .child(ui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(ui::px(0))
                   .min_w(ui::px(0))
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .overflow_hidden()
                   .text_size(ui_size() * 0.75f)
                   .text_color(theme_color(14))
                   .child(widgets::one_line(folder)))
        .child(line_counts(e.added, e.deleted))
        .child(status_badge(badge_letter(e.kind), badge_colour(e.kind)));
    if (on_click) d.on_click([on_click, index](const ui::ClickEvent&, ui::Window& w, ui::App& app) { on_click(index, w, app); });
    return d;
}

}  // namespace

bool in_change_group(const git::StatusEntry& e, ChangeGroup g) {
    switch (g) {
        case ChangeGroup::Staged: return e.staged;
        // Staged is tested first, so a staged modification is listed under Staged and not a second
        // time here.
        case ChangeGroup::Tracked: return !e.staged && e.kind != git::StatusKind::untracked;
        case ChangeGroup::Untracked: return e.kind == git::StatusKind::untracked;
    }
    return false;
}

// Returns the cached rows while the status generation and the entries' address and size are
// unchanged, else rebuilds them. Callers share ownership, so rows they hold survive a later
// rebuild.
Shared<std::vector<ChangeRow>> view_change_rows(ChangesView& view, const GitState& s) {
    const auto& entries = s.status.entries;
    if (view.rows && view.rows_generation == s.status_generation && view.rows_entries == entries.data() && view.rows_count == entries.size())
        return view.rows;
    view.rows = std::make_shared<const std::vector<ChangeRow>>(change_rows(entries));
    view.rows_generation = s.status_generation;
    view.rows_entries = entries.data();
    view.rows_count = entries.size();
    return view.rows;
}

std::optional<std::size_t> view_shown_change(ChangesView& view, const GitState& s) {
    const Shared<std::vector<ChangeRow>> rows = view_change_rows(view, s);
    // Comparing pointers is enough to detect a rebuild: `shown_rows` keeps the old list alive, so
    // a new list can't reuse its address. The selected path and staged flag are the other inputs
    // that make the index stale.
    if (view.shown_rows == rows && view.shown_path == view.selected_path && view.shown_staged == view.selected_staged) return view.shown_index;
    view.shown_index = shown_change(view, s.status);
    view.shown_rows = rows;
    view.shown_path = view.selected_path;
    view.shown_staged = view.selected_staged;
    return view.shown_index;
}

// Makes one pass per group, keeping entry order within it; a group without entries gets no header.
// For entries {untracked, staged, staged} the rows are: Staged header with 2, index 1, index 2,
// Untracked header with 1, index 0.
std::vector<ChangeRow> change_rows(const std::vector<git::StatusEntry>& entries) {
    std::vector<ChangeRow> rows;
    for (ChangeGroup g : {ChangeGroup::Staged, ChangeGroup::Tracked, ChangeGroup::Untracked}) {
        const std::size_t header = rows.size();
        std::size_t count = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!in_change_group(entries[i], g)) continue;
            // The count is known only after the pass, so the header goes in with 0 and is filled
            // in below. It is found again by position because growing the vector may move it.
            if (count++ == 0) rows.emplace_back(ChangeHeader{g, 0});
            rows.emplace_back(i);
        }
        if (count) std::get<ChangeHeader>(rows[header]).count = count;
    }
    return rows;
}

std::string_view group_label(ChangeGroup group) {
    switch (group) {
        case ChangeGroup::Staged: return shell::staged_text();
        case ChangeGroup::Tracked: return shell::tracked_text();
        case ChangeGroup::Untracked: return shell::untracked_text();
    }
    return {};
}

std::string_view badge_letter(git::StatusKind kind) { return kBadgeLetters[kind_index(kind)]; }
ui::Hsla badge_colour(git::StatusKind kind) { return shell::hsla_of_rgb(kBadgeColours[kind_index(kind)], 1); }

ui::Div status_badge(std::string_view letter, ui::Hsla colour) {
    return ui::div()
        .flex_row()
        .flex_none()
        .w(ui::px(16))
        .h(ui::px(16))
        .items_center()
        .justify_center()
        .rounded(kRowRadius)
        .shape(2.0f)
        .bg(colour.with_alpha(0.14f))
        .text_color(colour.with_alpha(1))
        .text_size(ui_size() * 0.75f)
        .font_weight(widgets::strong_weight())
        .child(std::string(letter));
}

// A zero count is left out, so an entry with neither gives an empty box.
ui::Div line_counts(std::uint64_t added, std::uint64_t deleted) {
    ui::Div d = ui::div().flex_row().flex_none().gap(4).font(shell::buffer_font()).text_size(ui_size() * 0.75f);
    if (added) d.child(ui::div().text_color(shell::hsla_of_rgb(kGreen, 1)).child(fmt::format("+{}", added)));
    if (deleted) d.child(ui::div().text_color(shell::hsla_of_rgb(kRed, 1)).child(fmt::format("\u2212{}", deleted)));
    return d;
}

// Splits at the last slash into name and folder: "src/ui/a.cpp" gives "a.cpp" and "src/ui", while
// "a.cpp" gives an empty folder. The results are views into the argument.
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {path, {}};
    return {path.substr(slash + 1), path.substr(0, slash)};
}

std::pair<std::string_view, std::string_view> entry_name(const git::StatusEntry& entry, std::string_view shown) {
    // An untracked folder's path can end in a slash. Without this, "build/out/" would split into
    // an empty name and "build/out" instead of "out" and "build".
    if (git::untracked_folder(entry) && shown.ends_with('/')) shown.remove_suffix(1);
    return split_path(shown);
}

std::uint64_t entry_icon(const git::StatusEntry& entry, std::string_view name) {
    return git::untracked_folder(entry) ? files::folder_icon_for(name, false) : files::file_icon_for(name);
}

std::vector<ui::AnyElement> render_change_rows(const ChangeRowsContext& context, ui::ItemRange range,
                                               const std::vector<git::StatusEntry>& entries, const ChangeClick& on_click) {
    std::vector<ui::AnyElement> out;
    out.reserve(range.size());
    for (std::size_t r = range.start; r < range.end; ++r) {
        // The rows were built at render time; the list may have moved on since.
        if (!context.rows || r >= context.rows->size()) {
            out.emplace_back(ui::div().h(ui::px(28)));
            continue;
        }
        const ChangeRow& row = (*context.rows)[r];
        if (const auto* h = std::get_if<ChangeHeader>(&row)) {
            out.push_back(header_row(*h));
            continue;
        }
        const std::size_t i = std::get<std::size_t>(row);
        // The index comes from the kept rows but `entries` is the current list, which may have
        // become shorter.
        if (i >= entries.size()) {
            out.emplace_back(ui::div().h(ui::px(28)));
            continue;
        }
        // An empty `context.shown` compares unequal to every index, so no row is then marked as
        // selected.
        out.push_back(entry_row(r, i, entries[i], context.shown == i, on_click));
    }
    return out;
}

void click_change(ChangesView& view, std::size_t index, ui::Window& window, ui::Context<ChangesView>& cx) {
    // Focus goes to the pane so that the arrow keys reach step_change after a click.
    view.focus_handle.focus(window);
    select_change(view, index, cx);
}

// Moves the selection one entry up or down in displayed order, skipping headers and stopping at
// both ends. Other keys, and a list with nothing shown, return early and let the event travel on.
void step_change(ChangesView& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<ChangesView>& cx) {
    const std::string& key = event.keystroke.key;
    if (key != "down" && key != "up") return;
    const int step = key == "down" ? 1 : -1;
    const GitState& s = view.git.read(cx.app());
    const Shared<std::vector<ChangeRow>> kept = view_change_rows(view, s);
    const std::vector<ChangeRow>& rows = *kept;
    // Parallel lists: entry index and row position. With rows {header, 1, 2, header, 0} they are
    // {1, 2, 0} and {1, 2, 4}; Down from entry 2 goes to entry 0 and scrolls to row 4.
    std::vector<std::size_t> entries, row_of;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (const auto* i = std::get_if<std::size_t>(&rows[r])) {
            entries.push_back(*i);
            row_of.push_back(r);
        }
    const auto shown = view_shown_change(view, s);
    if (!shown || entries.empty()) return;
    const auto at = std::find(entries.begin(), entries.end(), *shown);
    const auto pos = static_cast<std::ptrdiff_t>(at == entries.end() ? 0 : at - entries.begin());
    // Signed arithmetic matters here: Up from position 0 gives -1, which clamps to 0, where an
    // unsigned value would wrap round to a huge one.
    const auto target = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(pos + step, 0, static_cast<std::ptrdiff_t>(entries.size()) - 1));
    view.changes_scroll.scroll_to_item(row_of[target], ui::ScrollStrategy::Nearest);
    select_change(view, entries[target], cx);
    window.stop_propagation();
}

ui::AnyElement ChangesView::render(ui::Window&, ui::Context<ChangesView>& cx) {
    const GitState& s = git.read(cx.app());
    if (!s.repo) return widgets::empty_state(kFileTextIcon, std::string(shell::ui_text(kNoRepository)));
    // An empty list means a clean tree only once a status has been loaded; until then the reading
    // message shows.
    if (s.status.entries.empty())
        return widgets::empty_state(kCheckCircleIcon, std::string(shell::ui_text(s.loaded ? kClean : kReadingStatus)));
    ChangeRowsContext context{view_change_rows(*this, s), view_shown_change(*this, s)};
    const std::size_t count = context.rows->size();
    // The click handler holds the view weakly, so a handler kept by an element doesn't extend the
    // view's life.
    ui::WeakEntity<ChangesView> weak = cx.weak_entity();
    ChangeClick on_click = [weak](std::size_t i, ui::Window& w, ui::App& app) {
        weak.update(app, [&](ChangesView& v, ui::Context<ChangesView>& c) { click_change(v, i, w, c); });
    };
    // The row builder captures the entity and reads the entries when it runs, rather than keeping
    // the reference `s` beyond this call. `context` is captured by value and shares ownership of
    // the rows.
    ui::Entity<GitState> state = git;
    ui::UniformList list = ui::uniform_list("changes", count, [context, state, on_click](ui::ItemRange r, ui::Window&, ui::App& app) {
        return render_change_rows(context, r, state.read(app).status.entries, on_click);
    });
    list.track_scroll(changes_scroll).size_full().p(4);
    // Relies on the early return for an empty list and on shown_change giving a valid index for a
    // non-empty one.
    const git::StatusEntry& shown = s.status.entries[*context.shown];
    return ui::div()
        .flex_row()
        .size_full()
        .child(ui::div()
                   .id("changes-pane")
                   .key_context("GitChanges")
                   .track_focus(focus_handle)
                   .on_key_down(cx.listener(&step_change))
                   .w(ui::px(360))
                   .h_full()
                   .flex_none()
                   .border_r(1)
                   .border_color(theme_color(18))
                   .bg(theme_color(1))
                   .child(std::move(list)))
        .child(diff_column(shown, *this));
}

}  // namespace git_ui
