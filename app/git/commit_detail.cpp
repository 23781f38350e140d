/*
 * Draws the detail column of the commit held in the view as one list whose items are built on
 * demand. render_commit_detail gathers the detail, the commit list, the graph and the line totals
 * into a shared DetailModel and decides which blocks this commit has. The list's callback then
 * maps an item index to block() for the leading blocks or to file_row() for the changed files
 * after them. The line totals and the scroll position live in the view, so they outlast a single
 * render. A click on a parent chip goes back through a weak handle to click_parent, which moves
 * the history selection.
 */
#include "app/git/commit_detail.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "app/widgets/file_icons.hpp"
#include "app/git/changes.hpp"
#include "app/git/history.hpp"
#include "app/git/time_label.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/one_line.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr shell::TextRecord kParent{"Parent", "父提交", "親コミット"};
constexpr shell::TextRecord kMergeOf{"Merge of", "合并自", "マージ元"};

constexpr int kChevronIcon = 3, kClockIcon = 22;
constexpr float kRowRadius = 8.0f / 1.13f, kInsetRadius = 12.0f / 1.13f, kPaneRadius = 28.0f / 1.13f;

float ui_size() { return shell::current_appearance().ui_font.size; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Scans from the front and gives the first row with this hash. Having no row is an ordinary
// result, for instance for a parent that is not in the loaded list, and callers then draw a
// plainer form.
std::optional<std::size_t> row_of(const std::vector<git::Commit>& commits, std::string_view hash) {
    for (std::size_t i = 0; i < commits.size(); ++i)
        if (commits[i].hash == hash) return i;
    return std::nullopt;
}

// What the list's items are built from, shared by every item of one render.
struct DetailModel {
    Shared<git::CommitDetail> detail;
    Shared<std::vector<git::Commit>> commits;
    Shared<std::vector<git::GraphRow>> graph;
    std::shared_ptr<const std::unordered_set<std::string>> remote_names;
    // Row of the shown commit in `commits`, empty when the list does not hold it. The Refs block
    // dereferences it unchecked, so that block may be listed only when this is set.
    std::optional<std::size_t> index;
    // The commit's lane colour in the graph, or the subject's text colour when it has no graph
    // row.
    ui::Hsla lane;
    std::int64_t now = 0;
    std::uint64_t added = 0, deleted = 0;
    std::vector<int> blocks;  // the block kinds before the file rows
};

// Unscoped so that the values fit a vector of int and the switch over an int kind. The order on
// screen comes from the order in which render_commit_detail pushes them, not from the order here.
enum Block : int { Header, Author, Meta, Refs, Body, ParentsHeading, Parents, FilesHeading };

// One parent as a row of dot, short hash and subject. A parent found in the loaded commits takes
// its lane colour and subject and can be clicked; one that is not found keeps a neutral dot and an
// empty subject and does nothing. `p` must be below the number of parents.
ui::Div parent_chip(const DetailModel& m, std::size_t p, const ui::WeakEntity<HistoryView>& view) {
    const std::string& hash = m.detail->parents[p];
    const auto i = row_of(*m.commits, hash);
    // Commits and graph rows are matched by position, and the graph may be the shorter of the two,
    // so the row is checked against the graph's size before it is read.
    const ui::Hsla dot = i && *i < m.graph->size() ? lane_colour((*m.graph)[*i].colour) : theme_color(14);
    ui::Div chip = ui::div()
                       .id(ui::ElementId("parent", p))
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .h(ui::px(28))
                       .px(8)
                       .rounded(kRowRadius)
                       .shape(2.0f)
                       .text_size(ui_size() * 0.875f)
                       .child(ui::div().flex_none().w(ui::px(8)).h(ui::px(8)).rounded(9999).bg(dot))
                       .child(ui::div().flex_none().font(shell::buffer_font()).text_color(theme_color(13)).child(std::string(short_hash(hash))))
                       .child(ui::div()
                                  .flex_grow(1)
                                  .flex_shrink(1)
                                  .flex_basis(ui::px(0))
                                  .min_w(ui::px(0))
                                  .whitespace_nowrap()
                                  .text_ellipsis()
                                  .overflow_hidden()
                                  .text_color(theme_color(4))
                                  .child(i ? (*m.commits)[*i].subject : std::string()));
    // The row number is copied into the handler because `i` is gone once this function returns.
    // The view is held weakly, so a chip that is still on screen does not keep the view alive.
    if (i) {
        chip.cursor_pointer()
            .hover([](ui::StyleEdit s) { s.bg(theme_color(17)); })
            .child(widgets::icon(kChevronIcon, 14, theme_color(14)).flex_none())
            .on_click([view, row = *i](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                view.update(app, [&](HistoryView& v, ui::Context<HistoryView>& cx) { click_parent(v, row, w, cx); });
            });
    }
    return chip;
}

// Builds the item for one entry of `m.blocks`. Refs, Body and the parent blocks rely on
// render_commit_detail having listed them only when there is something to show. The subject and
// body are views into the detail's message, so they are copied into strings before they go into an
// element.
ui::AnyElement block(const DetailModel& m, int kind, const ui::WeakEntity<HistoryView>& view) {
    const git::CommitDetail& d = *m.detail;
    const auto [subject, body] = split_message(d.body);
    switch (kind) {
        case Header:
            return ui::div()
                .flex_row()
                .items_start()
                .gap(8)
                .child(ui::div().flex_none().w(ui::px(10)).h(ui::px(10)).mt(6).rounded(9999).bg(m.lane))
                .child(ui::div()
                           .flex_grow(1)
                           .flex_shrink(1)
                           .flex_basis(ui::px(0))
                           .min_w(ui::px(0))
                           .text_size(ui_size())
                           .font_weight(widgets::strong_weight())
                           .text_color(theme_color(4))
                           .child(std::string(subject)));
        case Author: {
            ui::Div who = ui::div().flex_col().min_w(ui::px(0)).child(ui::div()
                                                                             .whitespace_nowrap()
                                                                             .text_ellipsis()
                                                                             .overflow_hidden()
                                                                             .text_size(ui_size() * 0.875f)
                                                                             .font_weight(widgets::strong_weight())
                                                                             .text_color(theme_color(4))
                                                                             .child(d.author_name));
            // Without an address the second line is left out altogether, so the name alone is
            // centred against the avatar.
            if (!d.author_email.empty())
                who.child(ui::div()
                              .whitespace_nowrap()
                              .text_ellipsis()
                              .overflow_hidden()
                              .text_size(ui_size() * 0.75f)
                              .text_color(theme_color(14))
                              .child(d.author_email));
            return ui::div().flex_row().items_center().gap(10).child(widgets::letter_avatar(d.author_name, 32)).child(std::move(who));
        }
        case Meta:
            return ui::div()
                .flex_row()
                .flex_wrap()
                .items_center()
                .gap(6)
                .text_size(ui_size() * 0.75f)
                .text_color(theme_color(13))
                .child(widgets::icon(kClockIcon, 14, theme_color(14)).flex_none())
                .child(relative_time_label(d.time, m.now))
                .child("•")
                .child(ui::div().font(shell::buffer_font()).text_color(theme_color(14)).child(d.date))
                .child("•")
                .child(ui::div().font(shell::buffer_font()).text_color(theme_color(14)).child(std::string(short_hash(d.hash))));
        case Refs: {
            ui::Div row = ui::div().flex_row().flex_wrap().gap(6);
            // Stands in when the view has no set of remote names. Both arms of the conditional
            // below are const lvalues, so no set is copied per chip.
            static const std::unordered_set<std::string> kNone;
            for (const auto& r : (*m.commits)[*m.index].refs) row.child(ref_chip(r, m.lane, m.remote_names ? *m.remote_names : kNone));
            return row;
        }
        case Body: {
            ui::Div box = ui::div()
                              .flex_col()
                              .p(12)
                              .rounded(kInsetRadius)
                              .shape(2.0f)
                              .bg(theme_color(12))
                              .text_size(ui_size() * 0.875f)
                              .text_color(theme_color(13));
            // Makes one element per line of the body. For "a\n\nb" the steps are "a" at 0, an
            // empty line at 2 and "b" at 3, where no further line end is found and the loop stops.
            // On that last step the length passed is npos, which takes the rest of the text.
            for (std::size_t at = 0;;) {
                const auto nl = body.find('\n', at);
                // An empty line has no text to give it height; the minimum height keeps the gap
                // between paragraphs visible.
                box.child(ui::div().min_h(ui::px(ui_size() * 0.875f)).child(std::string(body.substr(at, nl == std::string_view::npos ? nl : nl - at))));
                if (nl == std::string_view::npos) break;
                at = nl + 1;
            }
            return box;
        }
        // Listed only when there is at least one parent, so a count other than 1 means two or
        // more, which is a merge.
        case ParentsHeading:
            return ui::div()
                .text_size(ui_size() * 0.75f)
                .font_weight(widgets::strong_weight())
                .text_color(theme_color(14))
                .child(std::string(shell::ui_text(d.parents.size() == 1 ? kParent : kMergeOf)));
        case Parents: {
            // The negative margins cancel the chips' own padding of 8. The dots then line up with
            // the other blocks' left edge, while the hover background reaches 8 beyond it.
            ui::Div col = ui::div().flex_col().ml(-8).mr(-8);
            for (std::size_t p = 0; p < d.parents.size(); ++p) col.child(parent_chip(m, p, view));
            return col;
        }
        case FilesHeading:
            return ui::div()
                .flex_row()
                .items_center()
                .gap(8)
                .pt(4)
                .child(ui::div()
                           .text_size(ui_size() * 0.75f)
                           .font_weight(widgets::strong_weight())
                           .text_color(theme_color(14))
                           .child(files_changed_text(d.files.size())))
                .child(line_counts(m.added, m.deleted));
    }
    // Reached only for a kind outside the enum; an empty element keeps the list's item count
    // right.
    return ui::div();
}

// One changed file: icon, name, folder and line counts. The name may take up to 55 percent of the
// row, and the folder text shrinks with an ellipsis in whatever is left.
ui::AnyElement file_row(const git::NumstatRecord& f) {
    const auto [name, folder] = split_path(f.path);
    // A renamed file shows where it came from after its folder: "src/b.cpp" renamed from
    // "old/a.cpp" reads "src ← old/a.cpp".
    std::string second = widgets::one_line(f.orig_path ? fmt::format("{} \u2190 {}", folder, *f.orig_path) : std::string(folder));
    return ui::div()
        .flex_row()
        .items_center()
        .gap(6)
        .h(ui::px(28))
        .px(8)
        .rounded(kRowRadius)
        .text_size(ui_size() * 0.875f)
        .child(files::file_icon_element(files::file_icon_for(name)))
        .child(ui::div()
                   .flex_none()
                   .max_w(ui::percent(55))
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .overflow_hidden()
                   .text_color(theme_color(4))
                   .child(widgets::one_line(name)))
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
                   .child(std::move(second)))
        .child(line_counts(f.added, f.deleted));
}

}  // namespace

// Both results are views into `message` and are valid only as long as it is. "Fix\n\n  Text\n"
// gives "Fix" and "Text": the blank line goes, and so does the indentation of the body's first
// line. A message without a line end is all subject, and a rest of nothing but white space gives
// an empty body.
std::pair<std::string_view, std::string_view> split_message(std::string_view message) {
    const auto nl = message.find('\n');
    if (nl == std::string_view::npos) return {message, {}};
    std::string_view body = message.substr(nl + 1);
    while (!body.empty() && is_space(body.front())) body.remove_prefix(1);
    while (!body.empty() && is_space(body.back())) body.remove_suffix(1);
    return {message.substr(0, nl), body};
}

// Returns a view into `hash`, or the whole of it when it has 8 characters or fewer.
std::string_view short_hash(std::string_view hash) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < hash.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and do not start a character, so the cut
        // below cannot fall inside one.
        if ((static_cast<unsigned char>(hash[i]) & 0xC0) == 0x80) continue;
        // The comparison uses the count before the increment, so it is true at the start of the
        // ninth character. For "0123456789" that is i = 8, giving "01234567".
        if (chars++ == 8) return hash.substr(0, i);
    }
    return hash;
}

// Chinese and Japanese pass the same wording for both forms because their text does not change
// with the number. A language code other than 1 or 2 gets the English text.
std::string files_changed_text(std::uint64_t n) {
    const std::uint8_t lang = shell::language();
    if (lang == 1) return shell::count_text(lang, n, "# 个文件有改动", "# 个文件有改动");
    if (lang == 2) return shell::count_text(lang, n, "#個のファイルを変更", "#個のファイルを変更");
    return shell::count_text(0, n, "# file changed", "# files changed");
}

// `row` must index the commit list that the history list shows. A parent can lie far from the rows
// now visible, hence the scroll along with the selection.
void click_parent(HistoryView& view, std::size_t row, ui::Window& window, ui::Context<HistoryView>& cx) {
    view.focus_handle.focus(window);
    view.list_scroll.scroll_to_item(row, ui::ScrollStrategy::Center);
    select_commit(view, row, cx);
}

ui::AnyElement render_commit_detail(HistoryView& view, ui::Context<HistoryView>& cx) {
    ui::Div root = ui::div().size_full().bg(theme_color(1)).border(1, theme_color(18)).rounded(kPaneRadius).overflow_hidden();
    // Everything below dereferences the detail, so a view without one ends here with the
    // placeholder.
    if (!view.detail) return std::move(root).child(widgets::empty_state(kClockIcon, std::string()));
    const GitState& s = view.git.read(cx.app());
    auto m = std::make_shared<DetailModel>();
    m->detail = view.detail;
    m->commits = s.commits;
    m->graph = s.graph;
    m->remote_names = view.remote_names;
    // A negative clock reading counts as 0, so the age label is not worked out from a negative
    // present.
    m->now = std::max<std::int64_t>(0, cx.app().clock().now_secs());
    // Looked up by hash on each render rather than kept as a row number, since a commit's position
    // can change when the commit list does.
    m->index = row_of(*s.commits, view.detail->hash);
    m->lane = m->index && *m->index < s.graph->size() ? lane_colour((*s.graph)[*m->index].colour) : theme_color(4);
    // Summing walks the whole file list, so it is done only when the held detail differs from the
    // one last summed; other renders reuse the totals kept in the view.
    if (view.totals_of != view.detail) {
        // Summed in 64 bits: a large import passes 2^32 lines.
        view.detail_added = view.detail_deleted = 0;
        for (const auto& f : view.detail->files) {
            view.detail_added += f.added;
            view.detail_deleted += f.deleted;
        }
        view.totals_of = view.detail;
    }
    m->added = view.detail_added;
    m->deleted = view.detail_deleted;
    // The order of the pushes is the order on screen. A commit with refs, a body and two parents
    // has 8 blocks; with 5 changed files the list has 13 items, and items 8 to 12 are the files.
    m->blocks = {Header, Author, Meta};
    // The index is tested first, both for the read here and because block() dereferences it for
    // Refs.
    if (m->index && !(*s.commits)[*m->index].refs.empty()) m->blocks.push_back(Refs);
    if (!split_message(view.detail->body).second.empty()) m->blocks.push_back(Body);
    if (!view.detail->parents.empty()) {
        m->blocks.push_back(ParentsHeading);
        m->blocks.push_back(Parents);
    }
    m->blocks.push_back(FilesHeading);
    const std::size_t count = m->blocks.size() + view.detail->files.size();
    // The list state is reset only when the number of items changes. The offset is read before the
    // reset and put back after it, so the scroll position carries over.
    if (view.detail_scroll.item_count() != count) {
        const float offset = view.detail_scroll.offset();
        view.detail_scroll.reset(count);
        view.detail_scroll.set_offset(offset);
    }
    // The callback may run after this function has returned, so it shares ownership of the model
    // and holds the view weakly.
    ui::List list(view.detail_scroll, [m, weak = cx.weak_entity()](std::size_t i, ui::Window&, ui::App&) -> ui::AnyElement {
        const std::size_t blocks = m->blocks.size();
        // Header, Author, Meta and FilesHeading are pushed for any commit, so the sum is at least
        // 4 and the subtraction cannot wrap, even with no files.
        const std::size_t last = blocks + m->detail->files.size() - 1;
        // The column's padding and gaps: 20 around, 12 between blocks, none between file rows.
        ui::Div item = ui::div().px(20);
        if (i == 0) item.pt(20);
        if (i < blocks) {
            // The gap goes under a block only if something follows it. With no files the files
            // heading is the last item and gets just the closing 20.
            if (i + 1 < blocks || !m->detail->files.empty()) item.pb(12);
            item.child(block(*m, m->blocks[i], weak));
        } else {
            // 12 here and the row's own padding of 8 make up the 20 of the blocks, so file icons
            // line up with the text above them.
            item.px(12).child(file_row(m->detail->files[i - blocks]));
        }
        if (i == last) item.pb(20);
        return item;
    });
    list.size_full();
    return std::move(root).child(ui::div().id("commit-detail").size_full().child(std::move(list)));
}

}  // namespace git_ui
