/*
 * Builds the git page and keeps its selections and background reads in step with the shared
 * GitState. The header is laid out from bounds measured in an earlier frame: invisible canvases
 * record them in a HeaderRoom, and a changed record renders the page again until it settles. Below
 * the header stands the history or the changes view. Both observe the state, and each change of it
 * runs their load function, which returns early when the wanted diff or commit detail is already
 * there or on its way. Otherwise a background task reads it and an apply function stores the
 * result on the view.
 */
#include "app/git/git_view.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "app/git/changes.hpp"
#include "app/git/glyph.hpp"
#include "app/git/history.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/measure.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr shell::TextRecord kHistoryTab{"History", "历史", "履歴"};
constexpr shell::TextRecord kChangesTab{"Changes ({})", "改动 ({})", "変更 ({})"};
constexpr shell::TextRecord kNoGit{"no git", "无 git", "gitなし"};
constexpr shell::TextRecord kUpToDate{"Up to date", "已同步", "最新"};

constexpr float kChipRadius = 8.0f / 1.13f, kSwitchRadius = 12.0f / 1.13f;

float ui_size() { return shell::current_appearance().ui_font.size; }

// Replaces the first "{}" and nothing else, so "Changes ({})" with "3" gives "Changes (3)". The
// value is not read as a format string, so braces in a branch name stay as they are. A text
// without the mark comes back unchanged.
std::string with_value(const shell::TextRecord& record, std::string_view value) {
    std::string t(shell::ui_text(record));
    if (auto at = t.find("{}"); at != std::string::npos) t.replace(at, 2, value);
    return t;
}

// Which field of the room a measure records.
enum class Measure : std::uint8_t { Header, Chip, Tabs, Faces };

// Each measure touches its own fields alone, so the four can share one room without undoing each
// other.
void record(HeaderRoom& room, Measure m, ui::Bounds b) {
    switch (m) {
        case Measure::Header:
            room.header_left = b.left();
            room.header_width = b.size.width;
            break;
        case Measure::Chip: room.branch_right = b.left() + b.size.width; break;
        case Measure::Tabs: room.tabs_left = b.left(); break;
        case Measure::Faces: room.faces_width = b.size.width; break;
    }
}

// An element without paint over the box of its parent that records its bounds for the next
// frame. The record changes after the frame, and only a changed record renders the page again.
ui::Canvas measure(std::shared_ptr<HeaderRoom> room, Measure which, ui::WeakEntity<GitView> page) {
    // Runs during layout, where the room may be read but is not changed. The canvas fills its
    // parent through the absolute inset, so the parent has to be positioned for the bounds to be
    // its own.
    auto prepaint = [room, which, page](ui::Bounds b, ui::Window& window, ui::App&) {
        // A NaN never compares equal: stored, it would render the page in every frame.
        if (!std::isfinite(b.left()) || !std::isfinite(b.top()) || !std::isfinite(b.size.width) || !std::isfinite(b.size.height)) return;
        // Tried on a copy first, so a frame in which nothing moved defers nothing.
        HeaderRoom next = *room;
        record(next, which, b);
        if (next == *room) return;
        window.defer([room, which, page, b](ui::Window&, ui::App& app) {
            // Compared again with the room as it is now, since other deferred records may have run
            // in between. The page is held weakly, so a late callback does not keep it alive.
            const HeaderRoom before = *room;
            record(*room, which, b);
            if (*room != before) page.update(app, [](GitView&, ui::Context<GitView>& cx) { cx.notify(); });
        });
    };
    return ui::canvas(std::move(prepaint), [](ui::Bounds, ui::Window&, ui::PaintContext&) {}).absolute().inset(ui::px(0));
}

// Beside the branch name: gives way before the name does, ellipsized at its end.
ui::Div yielding_text(std::string text) {
    // The large shrink factor makes this text take nearly all of the shortage, and the zero
    // minimum width lets it go below its natural size.
    return ui::div()
        .flex_shrink(1000)
        .min_w(ui::px(0))
        .overflow_hidden()
        .whitespace_nowrap()
        .text_ellipsis()
        .text_size(ui_size() * 0.75f)
        .text_color(theme_color(14))
        .child(std::move(text));
}

// The 6 of padding on each side are the 12 that branch_chip counts per pill when it measures, so
// the two must change together.
ui::Div count_pill(std::string_view arrow, std::uint32_t n) {
    return ui::div()
        .flex_none()
        .px(6)
        .rounded(kChipRadius)
        .shape(2.0f)
        .bg(theme_color(12))
        .font(shell::buffer_font())
        .text_size(ui_size() * 0.75f)
        .text_color(theme_color(13))
        .child(fmt::format("{}{}", arrow, n));
}

// Without an upstream there is nothing beside the name to weigh, and the chip is just glyph and
// name, shortened as needed. With one, the optional parts are measured first and added only if
// fit_header grants them room.
ui::Div branch_chip(const GitState& s, const HeaderRoom& room, ui::Window& window, ui::Canvas chip_measure) {
    const std::optional<std::string> label = branch_label(s);
    const std::string name = label ? *label : std::string(shell::ui_text(kNoGit));
    ui::Div chip = ui::div()
                       .relative_position()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .min_w(ui::px(0))
                       .child(branch_glyph(16, theme_color(4)))
                       .child(ui::div()
                                  .min_w(ui::px(0))
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .overflow_hidden()
                                  .text_size(ui_size() * 0.875f)
                                  .font_weight(widgets::strong_weight())
                                  .text_color(theme_color(4))
                                  .child(name));
    if (s.status.upstream) {
        // These strings serve for measuring, and the empty list stands for \"up to date\". They
        // must read the same as what count_pill draws, or the fit is worked out for other widths.
        std::vector<std::string> pills;
        if (s.status.ahead > 0) pills.push_back(fmt::format("↑{}", s.status.ahead));
        if (s.status.behind > 0) pills.push_back(fmt::format("↓{}", s.status.behind));
        std::string beside = with_value(shell::TextRecord{"→ {}", "→ {}", "→ {}"}, *s.status.upstream);
        const std::string even(shell::ui_text(kUpToDate));
        // Measured with the weight and size the name is drawn in; the regular font would give a
        // different width.
        ui::Font strong = shell::ui_font();
        strong.weight = widgets::strong_weight();
        const float small = ui_size() * 0.75f;
        const float beside_width = widgets::text_width(window, beside, shell::ui_font(), small);
        const HeaderFit fit = fit_header(room, [&](HeaderPart part) {
            switch (part) {
                case HeaderPart::Name: return widgets::text_width(window, name, strong, ui_size() * 0.875f);
                case HeaderPart::Beside: return beside_width;
                case HeaderPart::Pills: {
                    // The 8 is the chip's gap before the text.
                    if (pills.empty()) return 8 + widgets::text_width(window, even, shell::ui_font(), small);
                    float w = 0;
                    // Per pill the gap of 8, the padding of 12 and the text: a count 20 wide takes
                    // 40.
                    for (const auto& p : pills) w += 8 + 12 + widgets::text_width(window, p, shell::buffer_font(), small);
                    return w;
                }
            }
            return 0.0f;
        });
        // Kept, it keeps a few characters before the name gives way.
        if (fit.beside) chip.child(yielding_text(std::move(beside)).min_w(ui::px(std::min(beside_width, kMinBeside))));
        // Both counts go or stay together, as they were measured as one part.
        if (fit.pills) {
            if (s.status.ahead > 0) chip.child(count_pill("↑", s.status.ahead));
            if (s.status.behind > 0) chip.child(count_pill("↓", s.status.behind));
            if (pills.empty()) chip.child(ui::div().flex_none().whitespace_nowrap().text_size(small).text_color(theme_color(14)).child(even));
        }
    }
    return std::move(chip).child(std::move(chip_measure));
}

// The hover colour is set for the unselected tab alone, because the selected one already has it.
ui::Div tab_button(const char* id, std::string label, bool selected, GitTab tab, ui::Context<GitView>& cx) {
    ui::Div b = ui::div()
                    .id(id)
                    .flex_row()
                    .items_center()
                    .h(ui::px(24))
                    .px(10)
                    .rounded(kChipRadius)
                    .shape(2.0f)
                    .cursor_pointer()
                    .whitespace_nowrap()
                    .text_size(ui_size() * 0.875f)
                    .text_color(theme_color(13))
                    .on_click(cx.listener([tab](GitView& v, const ui::ClickEvent&, ui::Window&, ui::Context<GitView>& c) { select_tab(v, tab, c); }))
                    .child(std::move(label));
    if (selected) {
        b.bg(theme_color(2))
            .text_color(theme_color(4))
            .font_weight(widgets::strong_weight())
            .shadow({ui::BoxShadow{theme_color(4).with_alpha(0.08f), {0, 1}, 2, 0, false}});
    } else {
        b.hover([](ui::StyleEdit s) { s.text_color(theme_color(4)); });
    }
    return b;
}

}  // namespace

// ---- the page ----

void set_card_inset(GitView& view, float inset, ui::Context<GitView>& cx) {
    // An unchanged inset does nothing, so a caller may pass it repeatedly without causing a render
    // each time.
    if (!(inset != view.card_inset)) return;
    view.card_inset = inset;
    cx.notify();
}

// Changes which view the page shows and nothing more; both views live on, so their selection and
// loaded data are still there on return.
void select_tab(GitView& view, GitTab tab, ui::Context<GitView>& cx) {
    view.current_tab = tab;
    cx.notify();
}

// Tries the fullest header first and drops a part at a time. Say the name part comes to 100, the
// counts to 60 and the shortened upstream to 70: with 268 free all fit (230), with 200 the name
// and counts do (160), and with 150 the name stands alone.
HeaderFit fit_header(const HeaderRoom& room, const std::function<float(HeaderPart)>& width) {
    // Unmeasured: everything, until the first frame says how much room there is.
    if (room.tabs_left <= 0) return {};
    // The chip's room: up to the tabs, less the padding and the gaps around the spacer.
    const float free = room.tabs_left - room.header_left - 16 - 16;
    // The glyph's 16, the gap of 8 and the name, counted at kMinName at most because a longer one
    // can be shortened.
    const float name = 16 + 8 + std::min(width(HeaderPart::Name), kMinName);
    const float beside = 8 + width(HeaderPart::Beside), pills = width(HeaderPart::Pills);
    // The upstream gives way first (ellipsized, then left out), then the counts: which branch this
    // is matters most.
    if (name + std::min(beside, 8 + kMinBeside) + pills <= free) return {true, true};
    if (name + pills <= free) return {false, true};
    return {false, false};
}

// Centres the faces in the header less the card inset, then keeps them 8 clear of chip and tabs.
// With header_left 100, width 1000, no inset and faces 200 wide the ideal x is 500. A chip ending
// at 542 pushes it to 550, and tabs at 900 would allow up to 692, so `left` is 450 and max_width
// 342.
FacepilePlace facepile_place(const HeaderRoom& room, float card_inset) {
    FacepilePlace out;
    const float left_limit = room.branch_right + 8;
    const float right_limit = room.tabs_left - 8;
    // Left unset until the tabs have been measured, so render does not squeeze the faces on the
    // first frame. Where chip and tabs meet, the width is 0, not negative.
    if (room.tabs_left > 0) out.max_width = std::max(0.0f, right_limit - left_limit);
    const float ideal = room.header_left + (room.header_width - card_inset) / 2 - room.faces_width / 2;
    // The right limit is applied last and so wins when the room is too small: the faces may then
    // pass the left limit, but not the one at the tabs.
    const float x = std::min(right_limit - room.faces_width, std::max(ideal, left_limit));
    // The bounds are in window coordinates, while the holder is placed relative to the header.
    out.left = x - room.header_left;
    return out;
}

ui::AnyElement GitView::render(ui::Window& window, ui::Context<GitView>& cx) {
    const GitState& s = git_state.read(cx.app());
    // Kept by the window under this key from frame to frame. It is shared because the measures'
    // deferred callbacks hold it as well.
    auto& room = window.element_state<std::shared_ptr<HeaderRoom>>("git-header-room", [] { return std::make_shared<HeaderRoom>(); });
    const FacepilePlace place = facepile_place(*room, card_inset);
    if (place.max_width) {
        facepile_view.update(cx.app(), [&](Facepile& f, ui::Context<Facepile>& fc) {
            // Notifying without a change would have each render of the page ask for another one of
            // the facepile.
            if (f.max_width == place.max_width) return;
            f.max_width = place.max_width;
            fc.notify();
        });
    }
    const ui::WeakEntity<GitView> self = cx.weak_entity();
    ui::Div tabs = ui::div()
                       .relative_position()
                       .flex_row()
                       .items_center()
                       .flex_none()
                       .p(2)
                       .gap(2)
                       .rounded(kSwitchRadius)
                       .shape(2.0f)
                       .bg(theme_color(31))
                       .border(1, theme_color(18))
                       .child(tab_button("git-history", std::string(shell::ui_text(kHistoryTab)), current_tab == GitTab::History,
                                         GitTab::History, cx))
                       .child(tab_button("git-changes", with_value(kChangesTab, fmt::format("{}", s.status.entries.size())),
                                         current_tab == GitTab::Changes, GitTab::Changes, cx))
                       .child(measure(room, Measure::Tabs, self));
    // Placed absolutely, so the faces take no room in the row and cannot push the chip or the
    // tabs.
    ui::Div holder = ui::div()
                         .absolute()
                         .top(ui::px(0))
                         .bottom(ui::px(0))
                         .left(ui::px(place.left))
                         .flex_row()
                         .items_center()
                         .child(ui::div()
                                    .relative_position()
                                    .flex_none()
                                    .child(ui::view(facepile_view))
                                    .child(measure(room, Measure::Faces, self)));
    // The inset is added to the right padding, so the measured header width still contains it;
    // that is why facepile_place subtracts it.
    ui::Div header = ui::div()
                         .relative_position()
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .flex_none()
                         .h(ui::px(40))
                         .pl(16)
                         .pr(card_inset + 16)
                         .border_b(1)
                         .border_color(theme_color(18))
                         .bg(theme_color(2))
                         .child(measure(room, Measure::Header, self))
                         .child(branch_chip(s, *room, window, measure(room, Measure::Chip, self)))
                         .child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)))
                         .child(std::move(tabs))
                         .child(std::move(holder));
    // The zero minimum height lets the content shrink to the space below the header instead of
    // growing with its lists.
    ui::Div content = ui::div().flex_col().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_h(ui::px(0)).pr(card_inset);
    if (current_tab == GitTab::History) content.child(ui::view(history_view));
    else content.child(ui::view(changes_view));
    return ui::div().flex_col().size_full().bg(theme_color(2)).child(std::move(header)).child(std::move(content));
}

// ---- changes: selection and the diff load ----

std::optional<std::size_t> shown_change(const ChangesView& view, const git::RepoStatus& status) {
    // The index holds for this status alone, so the selection is stored as path and staged flag;
    // one path can be listed both staged and unstaged. When the selected entry is gone, the first
    // one shows, but the selection is not cleared and takes effect again if the entry returns.
    const auto& entries = status.entries;
    if (view.selected_path)
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == *view.selected_path && entries[i].staged == view.selected_staged) return i;
    // The first entry of the display order, found without building it.
    for (ChangeGroup g : {ChangeGroup::Staged, ChangeGroup::Tracked, ChangeGroup::Untracked})
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (in_change_group(entries[i], g)) return i;
    return std::nullopt;
}

void select_change(ChangesView& view, std::size_t index, ui::Context<ChangesView>& cx) {
    const GitState& s = view.git.read(cx.app());
    // A row drawn from an earlier status may lie past the end of the present list.
    if (index >= s.status.entries.size()) return;
    view.selected_path = s.status.entries[index].path;
    view.selected_staged = s.status.entries[index].staged;
    load_diff(view, cx);
    cx.notify();
}

// Called on selection and on each change of the state, so most of its work is finding out that
// nothing has to be read.
void load_diff(ChangesView& view, ui::Context<ChangesView>& cx) {
    const GitState& s = view.git.read(cx.app());
    if (!s.repo) return;
    const auto shown = shown_change(view, s.status);
    if (!shown) {
        // Cleared together: a key left behind would let the same path, once it came back, pass as
        // the same file and keep the old scroll position.
        view.diff.reset();
        view.diff_key.reset();
        view.diff_task = {};
        return;
    }
    const git::StatusEntry& e = s.status.entries[*shown];
    // The generation makes the diff be read again after each status load, since a file's text can
    // change while its entry stays the same.
    DiffKey key{e.path, e.staged, s.status_generation};
    if (view.diff_key == key) return;
    // Has to be worked out before the old key is overwritten.
    const bool same_file = view.diff_key && view.diff_key->path == key.path && view.diff_key->staged == key.staged;
    // Stored when the read starts, not when it ends, so further notifications in the meantime do
    // not start a second one.
    view.diff_key = std::move(key);
    // Repository and entry are copied because `e` points into a status that the next load
    // replaces.
    view.diff_task = cx.spawn_background(
        [repo = *s.repo, entry = e] {
            auto r = git::read_file_diff(repo, entry);
            // A failed read shows as an empty diff. Its key stays, so it is tried again after the
            // next status load or another selection, not on every notification.
            return r ? std::move(*r) : git::FileDiff{};
        },
        [same_file](ChangesView& v, git::FileDiff d, ui::Context<ChangesView>& c) { apply_diff(v, std::move(d), same_file, c); });
}

void apply_diff(ChangesView& view, git::FileDiff diff, bool same_file, ui::Context<ChangesView>& cx) {
    view.diff_task = {};
    view.diff = std::make_shared<const git::FileDiff>(std::move(diff));
    // A refresh of the same file keeps the reader's place; another file starts at its top.
    if (!same_file) view.diff_scroll.scroll_to_item(0, ui::ScrollStrategy::Top);
    cx.notify();
}

// ---- history: selection and the detail load ----

std::optional<std::size_t> selected_commit_index(const HistoryView& view, const GitState& state) {
    // Looks the hash up anew each time, because rows shift when commits arrive. A hash that is no
    // longer listed falls back to the newest commit, row 0.
    const auto& commits = *state.commits;
    if (commits.empty()) return std::nullopt;
    if (view.selected)
        for (std::size_t i = 0; i < commits.size(); ++i)
            if (commits[i].hash == *view.selected) return i;
    return 0;
}

void select_commit(HistoryView& view, std::size_t row, ui::Context<HistoryView>& cx) {
    const GitState& s = view.git.read(cx.app());
    if (row >= s.commits->size()) return;
    const std::string& hash = (*s.commits)[row].hash;
    // Choosing the selected row again neither restarts the animation nor drops a read under way.
    if (view.selected != hash) {
        view.selected = hash;
        restart_spring(view.selection_spring, cx.app().now());
        // load_commit_detail takes a valid task plus a matching `selected` as a read in progress.
        // `selected` already names the new commit, so the old task left here would pass for its
        // read and the new detail would not be loaded.
        view.detail_task = {};
    }
    view.selection_shown = true;
    load_commit_detail(view, cx);
    cx.notify();
}

// With nothing selected yet, this picks the newest commit and stores its hash. From then on the
// selection stays with that commit, even when newer ones push it down the list.
void load_commit_detail(HistoryView& view, ui::Context<HistoryView>& cx) {
    const GitState& s = view.git.read(cx.app());
    const auto row = selected_commit_index(view, s);
    if (!row) return;
    const std::string hash = (*s.commits)[*row].hash;
    if (view.detail && view.detail->hash == hash) return;
    // The read for this commit is already running, and a state change must not start it over.
    if (view.detail_task.valid() && view.selected == hash) return;
    if (!s.repo) return;
    view.selected = hash;
    view.detail_task = cx.spawn_background(
        [repo = *s.repo, hash]() -> std::optional<git::CommitDetail> {
            auto r = git::read_commit_detail(repo, hash);
            if (!r) return std::nullopt;
            return std::move(*r);
        },
        [](HistoryView& v, std::optional<git::CommitDetail> d, ui::Context<HistoryView>& c) { apply_commit_detail(v, std::move(d), c); });
}

void apply_commit_detail(HistoryView& view, std::optional<git::CommitDetail> detail, ui::Context<HistoryView>& cx) {
    view.detail_task = {};
    // A failed read leaves no detail. As the task is cleared as well, the next change of the state
    // tries again.
    view.detail = detail ? std::make_shared<const git::CommitDetail>(std::move(*detail)) : nullptr;
    view.detail_scroll.set_offset(0);
    cx.notify();
}

// ---- construction ----

ui::Entity<ChangesView> new_changes_view(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<ChangesView>([&](ui::Context<ChangesView>& cx) {
        ChangesView v;
        // The observer is registered before `state` is moved into the view below; the constructors
        // that follow keep the same order.
        v.observing = cx.observe(state, [](ChangesView& self, ui::Context<ChangesView>& c) {
            load_diff(self, c);
            c.notify();
        });
        v.git = std::move(state);
        // The state may have finished loading before this view existed, and then no notification
        // would come to start the first read.
        load_diff(v, cx);
        return v;
    });
}

ui::Entity<HistoryView> new_history_view(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<HistoryView>([&](ui::Context<HistoryView>& cx) {
        HistoryView v;
        const ui::Instant now = app.now();
        v.chain_spring = shell::Spring::at(1, now, shell::Pace::Medium);
        v.new_rows_spring = shell::Spring::at(1, now, shell::Pace::Long);
        v.head_spring = shell::Spring::at(1, now, shell::Pace::Long);
        v.selection_spring = shell::Spring::at(1, now, shell::Pace::Short);
        v.observing = cx.observe(state, [](HistoryView& self, ui::Context<HistoryView>& c) {
            load_commit_detail(self, c);
            c.notify();
        });
        v.git = std::move(state);
        // Runs once here for a history that is already loaded; with no commits yet it returns, and
        // the observer calls it later.
        load_commit_detail(v, cx);
        return v;
    });
}

ui::Entity<Facepile> new_facepile(ui::App& app, ui::Entity<GitState> state, AvatarSources sources) {
    return app.new_entity<Facepile>([&](ui::Context<Facepile>& cx) {
        Facepile v;
        v.sources = std::move(sources);
        // New commits can bring new people, so the lookup runs after each change of the state and
        // once at construction.
        v.observing = cx.observe(state, [](Facepile& self, ui::Context<Facepile>& c) {
            lookup_github_avatars(self, c);
            c.notify();
        });
        v.git_state = std::move(state);
        lookup_github_avatars(v, cx);
        return v;
    });
}

ui::Entity<BranchPicker> new_branch_picker(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<BranchPicker>([&](ui::Context<BranchPicker>& cx) {
        BranchPicker v;
        // Nothing is loaded here; a change of the state just draws the picker again.
        v.observing = cx.observe(state, [](BranchPicker&, ui::Context<BranchPicker>& c) { c.notify(); });
        v.git_state = std::move(state);
        return v;
    });
}

ui::Entity<GitView> new_git_view(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<GitView>([&](ui::Context<GitView>& cx) {
        GitView v;
        // The three views get copies of the same handle, so all of them watch one GitState. The
        // page takes the handle itself last.
        v.changes_view = new_changes_view(app, state);
        v.history_view = new_history_view(app, state);
        v.facepile_view = new_facepile(app, state);
        // The page observes as well, because its header shows the branch, the ahead and behind
        // counts and the number of changes.
        v.observing = cx.observe(state, [](GitView&, ui::Context<GitView>& c) { c.notify(); });
        v.git_state = std::move(state);
        return v;
    });
}

}  // namespace git_ui
