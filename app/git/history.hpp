#pragma once
// The history page: the commit list with its lane rails beside the selected commit's detail;
// the per-render preparation the rows and rails read (lane count, lane edges, first-parent links,
// the highlighted path of the selected commit, the commits new since the last reload, the commit
// that carries HEAD) kept against the identity of the shared lists; the four springs that animate
// their changes; the pane's keys; and the commit rows with their ref chips.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/git/git_view.hpp"
#include "app/git/rails.hpp"
#include "git/graph.hpp"
#include "git/refs.hpp"
#include "ui/element/element.hpp"
#include "ui/list/list.hpp"

namespace git_ui {

// A restart: value, velocity and target 0, its clock now; each render then steps it back to 1.
void restart_spring(shell::Spring& spring, ui::Instant now);

// The names of the remote-tracking branches, as stored ("origin/main").
std::unordered_set<std::string> remote_branch_names(const std::vector<git::Branch>& branches);

// What the render hands the commit list for building rows.
struct HistoryRowContext {
    std::optional<std::size_t> selected_row;
    Shared<std::vector<git::Commit>> commits;
    Shared<std::vector<git::GraphRow>> graph_rows;
    std::uint64_t total_commits = 0;  // above the list's size: a last row says how many are shown
    std::shared_ptr<const std::unordered_set<std::string>> remote_names;
    unsigned lane_count = 1;
    float lane_width = kLaneWidth;
    float row_height = kRowHeight;
    std::int64_t now = 0;
    bool head_animating = false;
    float head_progress = 1, chain_progress = 1, new_rows_progress = 1, selection_progress = 1;
    ui::WeakEntity<HistoryView> view;
};

// The widest graph row, 1 to 10.
unsigned history_lane_count(const std::vector<git::GraphRow>& rows);
// Rebuilds the graph-derived caches of the view for these lists.
void rebuild_graph_caches(HistoryView& view, const Shared<std::vector<git::GraphRow>>& graph, const std::vector<git::Commit>& commits);
// Takes in a replaced commit list; gives whether rows new since the last list started the spring.
void update_commit_caches(HistoryView& view, const Shared<std::vector<git::Commit>>& commits, ui::Instant now);
// The first-parent path from row `row`.
ParentChain parent_chain(const HistoryView& view, std::size_t row, std::size_t graph_rows, const std::vector<git::GraphRow>& graph);
// Steps 4 to 10 of a render: caches, the highlighted path, HEAD and the springs; the window asks
// for frames while a spring moves (none given: the springs are stepped at `now` without one).
HistoryRowContext prepare_history(HistoryView& view, const GitState& state, ui::Window* window, ui::Instant now, bool dark, bool reduced);

// One chip per ref decoration: HEAD, detached HEAD, tag, remote and branch, tried in this order.
ui::Div ref_chip(std::string_view decoration, ui::Hsla tint, const std::unordered_set<std::string>& remote_names);
// What a commit row's meta line shows after its chips when the row is short: the age in words or
// short ("6d"), or none, and the short hash or not; nothing shown is cut inside a word. `room` is
// the line's width, the others the widths of the texts; chips, when there are some, keep a little
// room while the age can still shorten or the hash go.
enum class AgeForm : std::uint8_t { Words, Short, None };
struct MetaFit {
    AgeForm age = AgeForm::Words;
    bool hash = true;
    friend bool operator==(const MetaFit&, const MetaFit&) = default;
};
inline constexpr float kMetaGap = 6, kChipRoom = 40;
MetaFit fit_meta(float room, float age_words, float age_short, float hash, bool chips);
// How many of a row's chips are shown when several refs point at one commit: each shown chip keeps
// at least its readable width (`least`, its marks and the start of its name), and those that do not
// fit fold into one "+N" chip `more` wide; where not even the first fits beside the count, the
// count stands alone. A lone chip always shows; it may still ellipsize.
std::size_t chips_shown(float room, std::span<const float> least, float more);

// The rows of `range`; a click focuses the pane and selects the row. Past the commits, the row
// that says how many of the history's commits the list holds. With a window, the meta line of a
// row too short for it is fitted (`fit_meta`) to the list's width in this frame.
std::vector<ui::AnyElement> build_history_rows(HistoryView& view, const HistoryRowContext& context, ui::ItemRange range,
                                               ui::Window* window = nullptr);

// "up", "down" and "escape" in the history pane.
void history_key_down(HistoryView& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<HistoryView>& cx);
// A commit row's click: focus and select, no scroll.
void click_commit(HistoryView& view, std::size_t row, ui::Window& window, ui::Context<HistoryView>& cx);

}  // namespace git_ui
