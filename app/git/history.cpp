/*
 * Keeps the history page's caches in step with the git state and builds its rows: a subject over a
 * line of ref chips, age and hash, with the lane rail to the right. On each render with commits to
 * show, prepare_history refreshes the caches, steps the springs and returns a context; the list's
 * callback then passes that context to build_history_rows for the range it needs. Caches, springs
 * and selection live in the HistoryView, so the preparation has to come before the rows, which
 * read them. Clicks and arrow keys both end in select_commit.
 */
#include "app/git/history.hpp"

#include <algorithm>
#include <unordered_map>

#include "app/git/commit_detail.hpp"
#include "app/git/glyph.hpp"
#include "app/git/people.hpp"
#include "app/git/time_label.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/tip/tip.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/measure.hpp"

namespace git_ui {

namespace {

using shell::theme_color;

constexpr shell::TextRecord kNoRepository{"This project is not a git repository.", "这个项目不是 git 仓库。",
                                          "このプロジェクトはgitリポジトリではありません。"};
constexpr shell::TextRecord kReadingHistory{"Reading history…", "正在读历史…", "履歴を読み込み中…"};
// Each translation needs its `{}`: render hands the text to fmt at run time, so the compiler
// cannot check it.
constexpr shell::TextRecord kSkippedRefs{"Left out branches whose names git refuses: {}", "已略过 git 拒绝其名称的分支：{}",
                                          "git が名前を受け付けないブランチを除外しました: {}"};
constexpr shell::TextRecord kNoCommits{"No commits yet.", "还没有提交。", "まだコミットがありません。"};

constexpr int kFileTextIcon = 12, kTagIcon = 21, kClockIcon = 22;
constexpr float kChipRadius = 8.0f / 1.13f;
constexpr float kGlyphSize = 11.9f;

float ui_size() { return shell::current_appearance().ui_font.size; }

ui::Hsla fixed(std::uint32_t light, std::uint32_t dark, float alpha) { return shell::hsla_of_rgb(shell::dark_mode() ? dark : light, alpha); }

// A chip gives way when the row is short: its name is ellipsized at the end, its marks stay.
ui::Div chip_base() {
    return ui::div()
        .flex_row()
        .flex_shrink(1)
        .min_w(ui::px(0))
        .overflow_hidden()
        .items_center()
        .gap(4)
        .h(ui::px(20))
        .px(6)
        .rounded(kChipRadius)
        .shape(2.0f)
        .whitespace_nowrap()
        .text_size(ui_size() * 0.75f)
        .font_weight(widgets::strong_weight());
}

ui::Div chip_name(std::string_view name) {
    return ui::div().min_w(ui::px(0)).overflow_hidden().whitespace_nowrap().text_ellipsis().child(std::string(name));
}

// What a chip shows of itself for a decoration: the name, and the width of its marks (padding,
// border, dot and glyph) as ref_chip lays them out.
struct ChipParts {
    // A view into the decoration passed in, so that string has to outlive the parts.
    std::string_view name;
    float marks;
};
// The tests and their order mirror ref_chip, so a change to a chip's padding, border, dot or glyph
// there has to be made here too. "HEAD -> main" gives the name "main" and marks of 12 + 6 + 4 +
// 15.9 = 37.9 px; a tag has two 1 px borders instead of the dot, so 29.9 px.
ChipParts chip_parts(std::string_view d, const std::unordered_set<std::string>& remote_names) {
    constexpr float pad = 12, mark = kGlyphSize + 4;
    if (d.size() > 7 && d.starts_with("HEAD -> ")) return {d.substr(8), pad + 6 + 4 + mark};
    if (d == "HEAD") return {d, pad};
    if (d.starts_with("tag: ")) return {d.substr(5), pad + 2 + mark};
    if (remote_names.contains(std::string(d))) return {d, pad + 2};
    return {d, pad + 2 + mark};
}

}  // namespace

// Counts how many chips fit from the front, where `least` holds each chip's smallest readable
// width and `more` the width of the "+N" chip. With a gap of 5, room 150, widths 60, 50, 40 and
// `more` 20, the second chip needs 60 + 5 + 50 + 5 + 20 = 140 and fits; the third needs 115 + 5 +
// 40 = 160 and does not, so the result is 2. A lone chip is shown however little room there is.
std::size_t chips_shown(float room, std::span<const float> least, float more) {
    if (least.empty()) return 0;
    if (least.size() > 1 && least[0] + kMetaGap + more > room) return 0;  // the count alone
    float used = least[0];
    std::size_t shown = 1;
    for (; shown < least.size(); ++shown) {
        const bool last = shown + 1 == least.size();
        // A chip with others after it must also leave room for the count that would stand for
        // them; after the last chip no count is needed.
        const float need = used + kMetaGap + least[shown] + (last ? 0 : kMetaGap + more);
        if (need > room) break;
        used += kMetaGap + least[shown];
    }
    return shown;
}

// Picks the fullest form of age and hash that fits. With a gap of 5, no chips, room 100, a long
// age of 70, a short one of 25 and a hash of 50, the long form needs 125 and fails, and the short
// age with the hash needs 80 and is taken.
MetaFit fit_meta(float room, float age_words, float age_short, float hash, bool chips) {
    const MetaFit forms[] = {{AgeForm::Words, true}, {AgeForm::Short, true}, {AgeForm::Short, false}};
    auto width = [&](const MetaFit& f) { return (f.age == AgeForm::Words ? age_words : age_short) + (f.hash ? kMetaGap + hash : 0); };
    // All forms are tried with the chips' reserve before any is tried without it, so the hash is
    // dropped sooner than the chips lose their room.
    for (float reserve : {chips ? kChipRoom + kMetaGap : 0.0f, 0.0f})
        for (const MetaFit& f : forms)
            if (width(f) + reserve <= room) return f;
    // Reached when even the short age alone is too wide; a narrower hash may still fit.
    if (hash <= room) return {AgeForm::None, true};
    return {AgeForm::None, false};
}

// Puts the spring at rest at 0, from where prepare_history steps it towards 1. Setting `last` to
// now keeps the time before the restart from counting as elapsed.
void restart_spring(shell::Spring& s, ui::Instant now) {
    s.position = s.velocity = s.target = 0;
    s.last = now;
}

std::unordered_set<std::string> remote_branch_names(const std::vector<git::Branch>& branches) {
    std::unordered_set<std::string> out;
    for (const auto& b : branches)
        if (b.is_remote) out.insert(b.name);
    return out;
}

unsigned history_lane_count(const std::vector<git::GraphRow>& rows) {
    // Starting at 1 keeps one lane for an empty graph.
    std::uint32_t widest = 1;
    for (const auto& r : rows) widest = std::max(widest, r.width);
    return std::min<std::uint32_t>(widest, kMaxLanes);
}

// Flattens the edges of all rows into one array. Row i owns the edges from row_edge_start[i] up to
// row_edge_start[i + 1], so rows with 2, 0 and 1 edges give the starts 0, 2, 2, 3; the final total
// closes the last row's range. The parent tables are indexed by commit row and are rebuilt here
// only, so a new commit list needs a new graph with it.
void rebuild_graph_caches(HistoryView& v, const Shared<std::vector<git::GraphRow>>& graph, const std::vector<git::Commit>& commits) {
    v.graph_seen = graph;
    v.lane_edges.clear();
    v.row_edge_start.clear();
    const auto& rows = *graph;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        v.row_edge_start.push_back(v.lane_edges.size());
        for (const auto& out : rows[i].edges_out) {
            if (std::max(out.from, out.to) >= kMaxLanes) continue;
            // The next row may move the line to another lane as it enters: an edge out to lane 2,
            // met by an incoming edge from 2 to 1, is drawn ending at lane 1. An edge with no
            // incoming partner is dropped, while the last row has no successor and keeps its own
            // target.
            std::uint64_t next = out.to;
            if (i + 1 < rows.size()) {
                const auto& in = rows[i + 1].edges_in;
                auto found = std::find_if(in.begin(), in.end(), [&](const git::GraphEdge& e) { return e.from == out.to; });
                if (found == in.end()) continue;
                next = found->to;
                if (next >= kMaxLanes) continue;
            }
            v.lane_edges.push_back({i, out.from, out.to, next, out.colour});
        }
    }
    v.row_edge_start.push_back(v.lane_edges.size());
    v.lane_count = history_lane_count(rows);
    std::unordered_map<std::string_view, std::size_t> row_of;
    row_of.reserve(commits.size());
    for (std::size_t i = 0; i < commits.size(); ++i) row_of[commits[i].hash] = i;
    // A commit without parents gets neither mark, so its path ends at its own row. A first parent
    // missing from the list sets parent_outside, which lets the path run on to the bottom.
    v.first_parent_row.assign(commits.size(), std::nullopt);
    v.parent_outside.assign(commits.size(), false);
    for (std::size_t i = 0; i < commits.size(); ++i) {
        if (commits[i].parents.empty()) continue;
        if (auto it = row_of.find(commits[i].parents.front()); it != row_of.end()) v.first_parent_row[i] = it->second;
        else v.parent_outside[i] = true;
    }
}

void update_commit_caches(HistoryView& v, const Shared<std::vector<git::Commit>>& commits, ui::Instant now) {
    // The search for new commits has to precede the change of `commits_seen`: the old hashes are
    // views into the old list, which that field may be the last to hold.
    const std::size_t before = v.known_hashes.size();
    std::unordered_set<std::size_t> fresh;
    for (std::size_t i = 0; i < commits->size(); ++i)
        if (!v.known_hashes.contains((*commits)[i].hash)) fresh.insert(i);
    // The views point into the new list, which `commits_seen` keeps alive.
    std::unordered_set<std::string_view> known;
    known.reserve(commits->size());
    for (const auto& c : *commits) known.insert(c.hash);
    v.known_hashes = std::move(known);
    v.commits_seen = commits;
    v.head_row.reset();
    for (std::size_t i = 0; i < commits->size() && !v.head_row; ++i)
        if (carries_head((*commits)[i])) v.head_row = i;
    // Only a small addition to a list already seen animates: 3 new commits on top of 30 give the
    // rows 0, 1 and 2 and restart the spring, while a first load or 9 new commits give none.
    // Otherwise the set is cleared, since its row numbers belong to the earlier list.
    if (before != 0 && !fresh.empty() && fresh.size() <= 8) {
        v.new_rows = std::move(fresh);
        restart_spring(v.new_rows_spring, now);
    } else {
        v.new_rows.clear();
    }
}

// Follows first parents from row `r` down; `graph` must have at least `n` rows. Each commit's lane
// fills the rows up to its parent's. From row 1 with its parent at row 4, a root, rows 1 to 3 take
// row 1's lane and row 4 its own, and on_chain is set for 1 and 4 alone.
ParentChain parent_chain(const HistoryView& v, std::size_t r, std::size_t n, const std::vector<git::GraphRow>& graph) {
    ParentChain c;
    c.lane_at_row.assign(n, std::nullopt);
    c.on_chain.assign(n, 0);
    for (std::size_t i = r; i < n;) {
        c.on_chain[i] = 1;
        std::optional<std::size_t> next;
        // Only a parent further down is followed, so `i` grows with each step and the walk ends
        // whatever order the commits come in.
        if (i < v.first_parent_row.size() && v.first_parent_row[i] && *v.first_parent_row[i] > i) next = *v.first_parent_row[i];
        else if (i < v.parent_outside.size() && v.parent_outside[i]) next = n;
        const std::size_t end = std::min(next.value_or(i + 1), n);  // without a next row: this row alone
        for (std::size_t k = i; k < end; ++k) c.lane_at_row[k] = graph[i].column;
        if (!next) break;
        i = *next;
    }
    return c;
}

// Brings the view's caches up to date and returns what the rows need. The order matters: the graph
// caches come before the path, because parent_chain reads the parent tables, and before the
// context takes `lane_count`. The state's commits and graph must not be null.
HistoryRowContext prepare_history(HistoryView& v, const GitState& s, ui::Window* window, ui::Instant now, bool dark, bool reduced) {
    HistoryRowContext ctx;
    ctx.commits = s.commits;
    ctx.graph_rows = s.graph;
    ctx.total_commits = s.history_total;
    const auto& commits = *s.commits;
    // The lane count goes with the graph rows; a new list is scanned once.
    const bool graph_changed = s.graph != v.graph_seen;
    const unsigned lanes = graph_changed ? history_lane_count(*s.graph) : v.lane_count;
    LanePathCache& cache = v.lane_path_cache;
    // A mesh's key holds only lane delta, colour number and fading, so a change of theme or
    // measures has to empty the cache here, or curves made for the old ones would be found again.
    if (!cache.valid || cache.dark != dark || cache.lane_count != lanes || cache.lane_width != kLaneWidth || cache.row_height != kRowHeight) {
        cache.valid = true;
        cache.dark = dark;
        cache.lane_count = lanes;
        cache.lane_width = kLaneWidth;
        cache.row_height = kRowHeight;
        cache.meshes.clear();
    }
    if (graph_changed) rebuild_graph_caches(v, s.graph, commits);
    const bool commits_changed = s.commits != v.commits_seen;
    if (commits_changed) update_commit_caches(v, s.commits, now);

    // The highlighted path: walked only when its key or the list changed.
    std::optional<std::size_t> chain_row;
    // The path is drawn only for a selection the user made or confirmed, not for the row 0 shown
    // by default. The row is looked up by hash because new commits shift the row numbers.
    if (v.selection_shown && v.selected)
        for (std::size_t i = 0; i < commits.size(); ++i)
            if (commits[i].hash == *v.selected) {
                chain_row = i;
                break;
            }
    std::optional<std::string> key = chain_row ? v.selected : std::nullopt;
    auto walk = [&]() -> std::optional<ParentChain> {
        if (!chain_row) return std::nullopt;
        return parent_chain(v, *chain_row, s.graph->size(), *s.graph);
    };
    // Another commit, or none, moves the current path to `previous_chain` and starts the spring at
    // 0. If the commit stays but a list was replaced, the path is walked again for the new rows,
    // the previous one is dropped with its old row numbers, and the spring starts at 1 so that
    // nothing replays.
    if (key != v.chain_key) {
        v.chain_key = std::move(key);
        v.previous_chain = std::move(v.chain);
        // A moved-from optional still holds a value, so this assignment is needed even when the
        // walk returns none.
        v.chain = walk();
        restart_spring(v.chain_spring, now);
    } else if (commits_changed || graph_changed) {
        v.chain = walk();
        v.previous_chain.reset();
        v.chain_spring = shell::Spring::at(1, now, shell::Pace::Medium);
    }

    // HEAD: the first seen does not animate, a move does, none clears quietly.
    if (v.head_row && *v.head_row < commits.size()) {
        const std::string& h = commits[*v.head_row].hash;
        // Compared by hash, as HEAD's row also shifts when other commits are listed above it.
        if (v.head_hash != h) {
            const bool moved = v.head_hash.has_value();
            v.head_hash = h;
            if (moved) restart_spring(v.head_spring, now);
        }
    } else {
        v.head_hash.reset();
    }

    auto step = [&](shell::Spring& sp) {
        // Without a window the springs advance by `now` alone, and the wish for another frame is
        // dropped.
        if (window) return shell::spring_step(sp, 1.0f, *window, reduced);
        bool wants = false;
        return shell::spring_step_at(sp, 1.0f, now, reduced, wants);
    };
    ctx.head_progress = step(v.head_spring);
    ctx.chain_progress = step(v.chain_spring);
    ctx.new_rows_progress = step(v.new_rows_spring);
    ctx.selection_progress = step(v.selection_spring);
    ctx.head_animating = ctx.head_progress < 1;

    if (s.branches != v.branches_seen) {
        v.branches_seen = s.branches;
        // Held by shared pointer, so a context captured by an earlier list keeps its set when a
        // new one replaces it here.
        v.remote_names = std::make_shared<const std::unordered_set<std::string>>(remote_branch_names(*s.branches));
    }
    ctx.remote_names = v.remote_names;
    ctx.selected_row = selected_commit_index(v, s);
    ctx.lane_count = v.lane_count;
    return ctx;
}

// The decoration's form decides first, then the remote names; whatever is left, such as a local
// branch, takes the lane's tint and the glyph. With "origin/main" among the remote names, that
// chip is a plain outline without a glyph.
ui::Div ref_chip(std::string_view d, ui::Hsla tint, const std::unordered_set<std::string>& remote_names) {
    ui::Div chip = chip_base();
    if (d.size() > 7 && d.starts_with("HEAD -> ")) {
        const ui::Hsla text = fixed(0xFFFDFB, 0x0F0E0C, 1);
        return std::move(chip)
            .bg(fixed(0x1A150F, 0xF8F5F1, 1))
            .text_color(text)
            .child(ui::div().flex_none().w(ui::px(6)).h(ui::px(6)).rounded(9999).bg(shell::hsla_of_rgb(0xF8BA3F, 1)))
            .child(branch_glyph(kGlyphSize, text))
            .child(chip_name(d.substr(8)));
    }
    if (d == "HEAD") return std::move(chip).bg(fixed(0x1A150F, 0xF8F5F1, 1)).text_color(fixed(0xFFFDFB, 0x0F0E0C, 1)).child("HEAD");
    if (d.starts_with("tag: ")) {
        const ui::Hsla text = shell::hsla_of_rgb(0x64470E, 1);
        return std::move(chip)
            .bg(fixed(0xFFF2DC, 0x2D200A, 1))
            .border(1, shell::hsla_of_rgb(0xF8BA3F, 0.45f))
            .text_color(text)
            .child(widgets::icon(kTagIcon, kGlyphSize, text).flex_none())
            .child(chip_name(d.substr(5)));
    }
    if (remote_names.contains(std::string(d)))
        return std::move(chip).border(1, fixed(0xDED6C9, 0x403D37, 1)).text_color(fixed(0x766F65, 0xA9A49C, 1)).child(chip_name(d));
    chip.bg(tint.with_alpha(0.16f)).border_l(2).border_color(tint).text_color(tint);
    return std::move(chip).child(branch_glyph(kGlyphSize, tint)).child(chip_name(d));
}

std::vector<ui::AnyElement> build_history_rows(HistoryView& v, const HistoryRowContext& ctx, ui::ItemRange range, ui::Window* window) {
    std::vector<ui::AnyElement> out;
    out.reserve(range.size());
    const auto& commits = *ctx.commits;
    const auto& graph = *ctx.graph_rows;
    static const std::unordered_set<std::string> kNoNames;
    const auto& remotes = ctx.remote_names ? *ctx.remote_names : kNoNames;
    // These point into the view's own caches rather than copying them, so nothing may rebuild the
    // caches while the rows are being made.
    RailInputs in;
    in.lane_edges = &v.lane_edges;
    in.row_edge_start = &v.row_edge_start;
    in.chain = &v.chain;
    in.previous_chain = &v.previous_chain;
    in.new_rows = &v.new_rows;
    in.cache = &v.lane_path_cache;
    in.chain_progress = ctx.chain_progress;
    in.new_rows_progress = ctx.new_rows_progress;
    in.selection_progress = ctx.selection_progress;
    in.head_progress = ctx.head_progress;
    in.head_animating = ctx.head_animating;
    const float meta_size = ui_size() * 0.75f;
    // The meta line's room: the list's width in this frame less the rails and the column's padding.
    const float list_width = v.list_scroll.state().viewport_width;
    // Must match the row built below: the rail's fixed width and the text column's paddings of 16
    // and 10. A 400 px list with 3 lanes of 14 px leaves 400 - 56 - 26 = 318.
    const float meta_room = list_width - static_cast<float>(ctx.lane_count + 1) * ctx.lane_width - 16 - 10;
    const ui::Font ui_face = shell::ui_font(), code_face = shell::buffer_font();
    ui::Font chip_face = ui_face;
    chip_face.weight = widgets::strong_weight();
    for (std::size_t i = range.start; i < range.end; ++i) {
        // The list has one row more than there are commits when the history is longer than what
        // was loaded; that row tells how many are shown. Any index beyond it gives a blank row.
        if (i >= commits.size()) {
            ui::Div row = ui::div().h(ui::px(ctx.row_height)).flex_row().items_center().justify_center();
            if (i == commits.size() && ctx.total_commits > commits.size())
                row.id("history-shown")
                    .text_size(widgets::small_text_size())
                    .text_color(theme_color(13))
                    .child(shown_commits_text(commits.size(), ctx.total_commits));
            out.emplace_back(std::move(row));
            continue;
        }
        const git::Commit& c = commits[i];
        const git::GraphRow* g = i < graph.size() ? &graph[i] : nullptr;
        const bool selected = ctx.selected_row == i;
        const ui::Hsla tint = lane_colour(g ? g->colour : 0);
        const bool merge = c.parents.size() >= 2;
        ui::Div subject = ui::div()
                              .max_w(ui::percent(100))
                              .min_w(ui::px(0))
                              .whitespace_nowrap()
                              .text_ellipsis()
                              .overflow_hidden()
                              .text_size(ui_size() * 0.875f)
                              .text_color(theme_color(merge ? 13 : 4))
                              .child(c.subject);
        if (selected) subject.font_weight(widgets::strong_weight());
        // The chips give way first (ellipsized, then cut at the end); the age and the hash are fitted
        // to the room left and never cut.
        ui::Div meta = ui::div()
                           .flex_row()
                           .items_center()
                           .gap(kMetaGap)
                           .max_w(ui::percent(100))
                           .min_w(ui::px(0))
                           .overflow_hidden()
                           .whitespace_nowrap()
                           .text_size(meta_size)
                           .text_color(fixed(0x8E867B, 0x7C776F, 1));
        std::string age = relative_time_label(c.time, ctx.now);
        MetaFit fit;
        std::size_t shown_chips = c.refs.size();
        std::vector<float> least;
        // Text can be fitted only with a window to measure in and a list width above 0; otherwise
        // every chip is kept.
        if (window && list_width > 0) {
            float words = widgets::text_width(*window, age, ui_face, meta_size);
            const float hash = widgets::text_width(*window, c.short_hash, code_face, meta_size);
            // The short label is made and measured only when the full form, with the chips'
            // reserve, does not fit.
            if (words + kMetaGap + hash + (c.refs.empty() ? 0 : kChipRoom + kMetaGap) > meta_room) {
                std::string short_age = short_time_label(c.time, ctx.now);
                const float short_words = widgets::text_width(*window, short_age, ui_face, meta_size);
                fit = fit_meta(meta_room, words, short_words, hash, !c.refs.empty());
                // Label and width change together, because the chips' room below is reckoned from
                // the width of the age really shown.
                if (fit.age == AgeForm::Short) age = std::move(short_age), words = short_words;
            }
            // Several refs on one commit: as many chips as stay readable, the rest in "+N".
            if (c.refs.size() > 1) {
                const float after = (fit.age != AgeForm::None ? kMetaGap + words : 0) + (fit.hash ? kMetaGap + hash : 0);
                least.reserve(c.refs.size());
                for (const auto& d : c.refs) {
                    const ChipParts parts = chip_parts(d, remotes);
                    // A name counts for at most four times the text size: at size 10, a name of 95
                    // px with marks of 29.9 px needs 69.9 px, and the rest may be ellipsized.
                    least.push_back(parts.marks + std::min(widgets::text_width(*window, parts.name, chip_face, meta_size), 4 * meta_size));
                }
                const std::string plus = fmt::format("+{}", c.refs.size() - 1);  // the widest it gets
                shown_chips = chips_shown(meta_room - after, least, 12 + widgets::text_width(*window, plus, chip_face, meta_size));
            }
        }
        if (!c.refs.empty()) {
            ui::Div chips = ui::div().flex_row().items_center().gap(kMetaGap).flex_shrink(1).min_w(ui::px(0)).overflow_hidden();
            for (std::size_t k = 0; k < shown_chips; ++k) {
                ui::Div chip = ref_chip(c.refs[k], tint, remotes);
                // Stops flex shrinking at the width the count was based on. `least` is empty for a
                // single ref, whose chip may shrink further.
                if (k < least.size()) chip.min_w(ui::px(least[k]));
                chips.child(std::move(chip));
            }
            if (shown_chips < c.refs.size()) {
                std::string names;
                for (std::size_t k = shown_chips; k < c.refs.size(); ++k) names += (names.empty() ? "" : ", ") + c.refs[k];
                chips.child(chip_base()
                                .id(ui::ElementId("history-more-refs", i))
                                .flex_none()
                                .border(1, fixed(0xDED6C9, 0x403D37, 1))
                                .text_color(fixed(0x766F65, 0xA9A49C, 1))
                                .tooltip(tip::tip_builder(std::move(names)))
                                .child(fmt::format("+{}", c.refs.size() - shown_chips)));
            }
            meta.child(std::move(chips));
        }
        if (fit.age != AgeForm::None) meta.child(ui::div().flex_none().child(std::move(age)));
        if (fit.hash) meta.child(ui::div().flex_none().font(code_face).child(c.short_hash));
        RailRow rail = build_rail_row(in, i, c, g, selected);
        ui::Div row = ui::div()
                          .id(ui::ElementId("history-row", i))
                          .w_full()
                          .h(ui::px(ctx.row_height))
                          .flex_row()
                          .items_center()
                          .cursor_pointer()
                          .hover([](ui::StyleEdit s) { s.bg(fixed(0xF2ECE3, 0x2E2B27, 0.7f)); });
        if (selected) row.bg(fixed(0xFFF2DC, 0x2D200A, 0.6f));
        // The row keeps the context's weak handle and its own number, so it does not hold the view
        // alive.
        row.on_click([view = ctx.view, i](const ui::ClickEvent&, ui::Window& w, ui::App& app) {
            view.update(app, [&](HistoryView& hv, ui::Context<HistoryView>& cx) { click_commit(hv, i, w, cx); });
        });
        row.child(ui::div()
                      .flex_grow(1)
                      .flex_shrink(1)
                      .flex_basis(ui::px(0))
                      .min_w(ui::px(0))
                      .h_full()
                      .flex_col()
                      .items_end()
                      .justify_center()
                      .gap(2)
                      .pl(16)
                      .pr(10)
                      .child(std::move(subject))
                      .child(std::move(meta)))
            .child(ui::div()
                       .flex_none()
                       .w(ui::px(static_cast<float>(ctx.lane_count + 1) * ctx.lane_width))
                       .h(ui::px(ctx.row_height))
                       .bg(fixed(0xF9F6F1, 0x262420, 0.35f))
                       .child(ui::canvas([rail = std::move(rail)](ui::Bounds b, ui::Window&, ui::PaintContext& p) { paint_rail_row(rail, b, p); })
                                  .size_full()));
        out.push_back(std::move(row));
    }
    return out;
}

void click_commit(HistoryView& view, std::size_t row, ui::Window& window, ui::Context<HistoryView>& cx) {
    // The pane's key handler works on the focused element, so the focus is what lets the arrow
    // keys go on from the clicked row.
    view.focus_handle.focus(window);
    select_commit(view, row, cx);
}

void history_key_down(HistoryView& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<HistoryView>& cx) {
    const std::string& key = event.keystroke.key;
    if (key == "escape") {
        // With no path to clear, Escape is left unhandled and can reach outer handlers. Clearing
        // leaves `selected` as it is, so the same commit stays on show.
        if (!view.selection_shown) return;
        view.selection_shown = false;
        cx.notify();
        window.stop_propagation();
        return;
    }
    if (key != "up" && key != "down") return;
    const GitState& s = view.git.read(cx.app());
    const auto row = selected_commit_index(view, s);
    if (!row) return;
    const std::size_t count = s.commits->size();
    // Stops at both ends: among 5 commits, down from row 4 stays at 4. An empty list gave no row
    // above, so `count - 1` cannot wrap.
    const std::size_t target = key == "up" ? (*row == 0 ? 0 : *row - 1) : std::min(*row + 1, count - 1);
    view.list_scroll.scroll_to_item(target, ui::ScrollStrategy::Nearest);
    select_commit(view, target, cx);
    window.stop_propagation();
}

ui::AnyElement HistoryView::render(ui::Window& window, ui::Context<HistoryView>& cx) {
    const GitState& s = git.read(cx.app());
    if (!s.repo) return widgets::empty_state(kFileTextIcon, std::string(shell::ui_text(kNoRepository)));
    // Leaving here for an empty list means the code below has at least one commit; `loaded` tells
    // a repository without commits from one still being read.
    if (s.commits->empty()) return widgets::empty_state(kClockIcon, std::string(shell::ui_text(s.loaded ? kNoCommits : kReadingHistory)));
    HistoryRowContext ctx = prepare_history(*this, s, &window, cx.app().now(), shell::dark_mode(), shell::reduced_motion(cx.app()));
    ctx.now = std::max<std::int64_t>(0, cx.app().clock().now_secs());
    ctx.view = cx.weak_entity();
    const std::size_t count = ctx.commits->size() + (ctx.total_commits > ctx.commits->size() ? 1 : 0);
    // The callback keeps its own copy of the context, so the count and the lists it reads belong
    // to the same frame. It goes through `update` because building rows needs the view itself,
    // whose mesh cache it hands on.
    ui::UniformList list = ui::uniform_list("history", count, [ctx](ui::ItemRange r, ui::Window& w, ui::App& app) {
        std::vector<ui::AnyElement> rows;
        ctx.view.update(app, [&](HistoryView& v, ui::Context<HistoryView>&) { rows = build_history_rows(v, ctx, r, &w); });
        return rows;
    });
    list.track_scroll(list_scroll).size_full();
    ui::AnyElement commits_list = std::move(list);
    if (!s.skipped_refs.empty()) {
        std::string names;
        for (const auto& r : s.skipped_refs) names += (names.empty() ? "" : ", ") + r;
        commits_list = ui::div()
                           .flex_col()
                           .size_full()
                           .child(ui::div()
                                      .id("history-skipped")
                                      .flex_none()
                                      .px(12)
                                      .py(4)
                                      .text_size(ui_size() * 0.8125f)
                                      .text_color(theme_color(14))
                                      .child(fmt::format(fmt::runtime(shell::ui_text(kSkippedRefs)), names)))
                           .child(ui::div().flex_grow(1).min_h(ui::px(0)).w_full().child(std::move(commits_list)));
    }
    // Both panes share the spare width equally, but the list starts from the rail's width, so the
    // rail does not eat into its text. With 1000 px and a rail of 60, each side gets 470 and the
    // list is 530 wide.
    return ui::div()
        .flex_row()
        .size_full()
        .child(ui::div()
                   .id("history-pane")
                   .key_context("GitHistory")
                   .track_focus(focus_handle)
                   .on_key_down(cx.listener(&history_key_down))
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(ui::px(static_cast<float>(ctx.lane_count + 1) * kLaneWidth))
                   .min_w(ui::px(0))
                   .h_full()
                   .child(std::move(commits_list)))
        .child(ui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(ui::px(0))
                   .min_w(ui::px(0))
                   .h_full()
                   .p(12)
                   .child(render_commit_detail(*this, cx)));
}

}  // namespace git_ui
