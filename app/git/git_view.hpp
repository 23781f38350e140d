#pragma once
// The git page and the views inside it: the page itself with its header (`GitView`), the changes
// pane (`ChangesView`), the history page (`HistoryView`), the people facepile (`Facepile`) and the
// branch picker of the project rail (`BranchPicker`). Each holds its own handle of the project's
// state, observes it, and reloads what depends on it: the shown change's diff, the selected
// commit's detail, the people's avatars. A load of one item keeps its key and its task; storing a
// new task drops the old one, which cancels it, so a superseded load never applies its result.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/git/avatars.hpp"
#include "app/git/git_state.hpp"
#include "app/shell/motion.hpp"
#include "git/detail.hpp"
#include "git/diff.hpp"
#include "ui/app/app.hpp"
#include "ui/focus/focus.hpp"
#include "ui/list/list.hpp"
#include "ui/scene/scene.hpp"
#include "ui/window/window.hpp"

namespace git_ui {

// The entry and status generation of the diff on show or in flight.
struct DiffKey {
    std::string path;
    bool staged = false;
    std::uint64_t generation = 0;
    friend bool operator==(const DiffKey&, const DiffKey&) = default;
};

enum class ChangeGroup : std::uint8_t { Staged = 0, Tracked = 1, Untracked = 2 };

// One row of the changes list's display order: a group's header with its entry count, or a status index.
struct ChangeHeader {
    ChangeGroup group;
    std::size_t count;
    friend bool operator==(const ChangeHeader&, const ChangeHeader&) = default;
};
using ChangeRow = std::variant<ChangeHeader, std::size_t>;

struct ChangesView : ui::View<ChangesView> {
    ui::Entity<GitState> git;
    std::optional<std::string> selected_path;  // with `selected_staged`: the entry the user chose
    bool selected_staged = false;
    std::optional<DiffKey> diff_key;
    Shared<git::FileDiff> diff;
    ui::Task<git::FileDiff> diff_task;
    ui::FocusHandle focus_handle;
    ui::UniformListScrollHandle changes_scroll;
    ui::UniformListScrollHandle diff_scroll;
    // The display order of the status seen last: its generation and entries.
    Shared<std::vector<ChangeRow>> rows;
    std::uint64_t rows_generation = 0;
    const git::StatusEntry* rows_entries = nullptr;
    std::size_t rows_count = 0;
    // The shown entry found for `rows` and the selection at that time.
    Shared<std::vector<ChangeRow>> shown_rows;
    std::optional<std::string> shown_path;
    bool shown_staged = false;
    std::optional<std::size_t> shown_index;
    ui::Subscription observing;

    ui::AnyElement render(ui::Window& window, ui::Context<ChangesView>& cx);
};

// One drawn line segment: from the middle of row `row` at lane `from` to the middle of the next
// row at lane `next`; `to` is the lane the graph row gave.
struct LaneEdge {
    std::uint64_t row = 0, from = 0, to = 0, next = 0, colour = 0;
    friend bool operator==(const LaneEdge&, const LaneEdge&) = default;
};

// The first-parent path of one commit: per graph row the lane it runs in, and the rows it stops at.
struct ParentChain {
    std::vector<std::optional<std::uint64_t>> lane_at_row;
    std::vector<std::uint8_t> on_chain;
    friend bool operator==(const ParentChain&, const ParentChain&) = default;
};

// (lane delta, colour number, faded) → the curve's mesh.
using LaneMeshKey = std::tuple<std::int64_t, std::uint64_t, bool>;
struct LanePathCache {
    bool valid = false;
    unsigned lane_count = 0;
    float lane_width = 0, row_height = 0;
    bool dark = false;
    std::map<LaneMeshKey, std::shared_ptr<const ui::Mesh>> meshes;
};

struct HistoryView : ui::View<HistoryView> {
    ui::Entity<GitState> git;
    ui::FocusHandle focus_handle;
    ui::UniformListScrollHandle list_scroll;
    ui::ListState detail_scroll;
    std::optional<std::string> selected;  // a full hash
    bool selection_shown = false;         // made or confirmed by the user; Escape clears it
    Shared<git::CommitDetail> detail;
    ui::Task<std::optional<git::CommitDetail>> detail_task;
    // The line totals of `totals_of`, summed once per record rather than once per frame.
    Shared<git::CommitDetail> totals_of;
    std::uint64_t detail_added = 0, detail_deleted = 0;

    LanePathCache lane_path_cache;
    // Rebuilt when the graph rows are replaced.
    Shared<std::vector<git::GraphRow>> graph_seen;
    std::vector<LaneEdge> lane_edges;
    std::vector<std::uint64_t> row_edge_start;  // one per graph row, then the total
    std::vector<std::optional<std::size_t>> first_parent_row;
    std::vector<bool> parent_outside;
    unsigned lane_count = 1;  // kept with the graph: the widest row, 1 to 10
    // Updated when the commit list is replaced; the hashes are views into `commits_seen`.
    Shared<std::vector<git::Commit>> commits_seen;
    std::unordered_set<std::string_view> known_hashes;
    std::unordered_set<std::size_t> new_rows;
    std::optional<std::size_t> head_row;  // kept with the commit list
    std::optional<std::string> chain_key;
    std::optional<ParentChain> chain, previous_chain;
    std::optional<std::string> head_hash;
    // The remote names of the branch list seen last.
    Shared<std::vector<git::Branch>> branches_seen;
    std::shared_ptr<const std::unordered_set<std::string>> remote_names;

    shell::Spring chain_spring, new_rows_spring, head_spring, selection_spring;
    ui::Subscription observing;

    ui::AnyElement render(ui::Window& window, ui::Context<HistoryView>& cx);
};

struct Facepile : ui::View<Facepile> {
    ui::Entity<GitState> git_state;
    std::optional<float> max_width;  // written by the git page's header
    std::optional<ui::Instant> closed_at;
    ui::FocusHandle focus_handle;
    ui::UniformListScrollHandle people_scroll;
    std::map<std::string, std::string> avatar_urls;  // e-mail → URL the GitHub CLI found; only grows
    Shared<git::People> looked_up_people;            // the list the last lookup was started for
    bool popover_open = false;
    AvatarSources sources;
    ui::Subscription observing;

    ui::AnyElement render(ui::Window& window, ui::Context<Facepile>& cx);
};

// One entry of the branch picker's list: a section header or a row.
struct BranchEntry {
    bool header = false;
    std::string_view label;                                    // a header's section title
    std::vector<std::pair<std::size_t, std::size_t>> highlights;  // byte ranges of matched characters
    std::shared_ptr<const std::string> name, subtitle;
    bool is_current = false;
    bool is_remote = false;
};

// What the picker's entries were made from.
struct BranchEntriesKey {
    std::string filter;
    std::uint8_t pane = 0, language = 0;
    std::int64_t now = 0;
    Shared<std::vector<git::Branch>> branches;
    Shared<std::vector<git::Stash>> stashes;
    friend bool operator==(const BranchEntriesKey&, const BranchEntriesKey&) = default;
};

// The rows one pane can show, for its lists, language and second; a filter only matches them.
struct BranchCandidate {
    std::shared_ptr<const std::string> name, subtitle;
    std::string_view label;
    bool is_current = false, is_remote = false;
};
struct BranchCandidates {
    std::vector<BranchCandidate> rows;
    std::vector<std::string_view> names;  // into the rows' names, for the matcher
};

struct BranchPicker : ui::View<BranchPicker> {
    std::string filter;
    bool filter_selected = false;  // selected whole (Ctrl+A): typing replaces it
    std::optional<ui::Instant> closed_at;  // the last close by an outside press, Escape or a switch
    ui::FocusHandle focus_handle;
    std::shared_ptr<const std::string> switching;  // the branch whose switch runs
    ui::Entity<GitState> git_state;
    ui::ListState scroll_handle;
    std::size_t selected = 0;  // among the rows, headers not counted
    bool open = false;
    std::uint8_t pane = 0;  // 0 branches, 1 stashes
    float list_height = 0;  // the list's height in the last render
    std::optional<BranchEntriesKey> entries_key;
    Shared<std::vector<BranchEntry>> entries;
    std::optional<BranchEntriesKey> candidates_key;  // its filter left empty
    Shared<BranchCandidates> candidates;
    ui::Subscription observing;

    ui::AnyElement render(ui::Window& window, ui::Context<BranchPicker>& cx);
};

enum class GitTab : std::uint8_t { Changes = 0, History = 1 };

// The header's measures of the last frame, in window coordinates; all 0 at first.
struct HeaderRoom {
    float header_left = 0;
    float header_width = 0;
    float branch_right = 0;
    float tabs_left = 0;
    float faces_width = 0;
    friend bool operator==(const HeaderRoom&, const HeaderRoom&) = default;
};

// What the header shows beside the branch name when it is short of room: the upstream ("→
// origin/main") and the ahead/behind counts (or "Up to date" when even), each kept or left out. `width` gives each part's width. The name and the upstream shrink to an ellipsis: the name
// is counted at most kMinName wide, and the upstream, kept, keeps kMinBeside.
enum class HeaderPart : std::uint8_t { Name, Beside, Pills };
struct HeaderFit {
    bool beside = true, pills = true;
    friend bool operator==(const HeaderFit&, const HeaderFit&) = default;
};
inline constexpr float kMinBeside = 48, kMinName = 96;
HeaderFit fit_header(const HeaderRoom& room, const std::function<float(HeaderPart)>& width);

struct GitView : ui::View<GitView> {
    ui::Entity<GitState> git_state;
    ui::Entity<ChangesView> changes_view;
    ui::Entity<HistoryView> history_view;
    ui::Entity<Facepile> facepile_view;
    float card_inset = 0;
    GitTab current_tab = GitTab::History;
    ui::Subscription observing;

    ui::AnyElement render(ui::Window& window, ui::Context<GitView>& cx);
};

ui::Entity<ChangesView> new_changes_view(ui::App& app, ui::Entity<GitState> state);
ui::Entity<HistoryView> new_history_view(ui::App& app, ui::Entity<GitState> state);
ui::Entity<Facepile> new_facepile(ui::App& app, ui::Entity<GitState> state, AvatarSources sources = default_avatar_sources());
ui::Entity<BranchPicker> new_branch_picker(ui::App& app, ui::Entity<GitState> state);
// Makes its changes pane, history page and facepile, in this order, while it is being built.
ui::Entity<GitView> new_git_view(ui::App& app, ui::Entity<GitState> state);

// ---- the page ----

// Stores the width of the terminal card over the page's right edge; renders only on a change.
void set_card_inset(GitView& view, float inset, ui::Context<GitView>& cx);
void select_tab(GitView& view, GitTab tab, ui::Context<GitView>& cx);

// Where the facepile goes for the measures of the last frame: its holder's left edge in the
// header row and the room between the branch chip and the tabs (none before the tabs are measured).
struct FacepilePlace {
    float left = 0;  // relative to the header's left edge
    std::optional<float> max_width;
};
FacepilePlace facepile_place(const HeaderRoom& room, float card_inset);

// ---- changes: selection and the diff load ----

// The entry to show: the one the user chose while it exists, else the first of the display order.
std::optional<std::size_t> shown_change(const ChangesView& view, const git::RepoStatus& status);
void select_change(ChangesView& view, std::size_t index, ui::Context<ChangesView>& cx);
// Makes the diff on show match the shown entry; nothing without a repository.
void load_diff(ChangesView& view, ui::Context<ChangesView>& cx);
void apply_diff(ChangesView& view, git::FileDiff diff, bool same_file, ui::Context<ChangesView>& cx);

// ---- history: selection and the detail load ----

// The commit to show: the selected one while it is listed, else row 0; none for no commits.
std::optional<std::size_t> selected_commit_index(const HistoryView& view, const GitState& state);
void select_commit(HistoryView& view, std::size_t row, ui::Context<HistoryView>& cx);
// Makes the detail on show match `selected_commit_index`, selecting row 0 when nothing else is.
void load_commit_detail(HistoryView& view, ui::Context<HistoryView>& cx);
void apply_commit_detail(HistoryView& view, std::optional<git::CommitDetail> detail, ui::Context<HistoryView>& cx);

// ---- people: the avatar lookup ----

// Once per people list: with the CLI installed and a repository, starts the background lookup of
// the candidates; its result reaches `apply_github_avatars` unless the facepile is gone.
void lookup_github_avatars(Facepile& view, ui::Context<Facepile>& cx);
// Merges the found URLs (a later one for an e-mail wins) and renders again.
void apply_github_avatars(Facepile& view, AvatarFound found, ui::Context<Facepile>& cx);

}  // namespace git_ui
