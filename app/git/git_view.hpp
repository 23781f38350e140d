#pragma once
// The git page and the views inside it, as far as the git state needs them: each holds its own
// handle of the state, observes it, and reloads what depends on it (the selected entry's diff,
// the selected commit's detail, the people's avatars).
#include <optional>
#include <string>

#include "app/git/git_state.hpp"
#include "git/detail.hpp"
#include "git/diff.hpp"
#include "ui/app/app.hpp"

namespace git_ui {

struct ChangesView : ui::View<ChangesView> {
    ui::Entity<GitState> state;
    std::optional<std::string> selected;  // a status entry's path; the first entry when unset
    std::optional<git::FileDiff> diff;
    ui::Task<base::Result<git::FileDiff>> diff_task;
    ui::Subscription observing;
};

struct HistoryView : ui::View<HistoryView> {
    ui::Entity<GitState> state;
    std::optional<std::string> selected;  // a commit hash
    std::optional<git::CommitDetail> detail;
    ui::Task<base::Result<git::CommitDetail>> detail_task;
    ui::Subscription observing;
};

struct Facepile : ui::View<Facepile> {
    ui::Entity<GitState> state;
    std::optional<std::string> origin;  // the repository's origin, looked up for the avatars
    ui::Task<std::optional<std::string>> lookup_task;
    ui::Subscription observing;
};

struct BranchPicker : ui::View<BranchPicker> {
    ui::Entity<GitState> state;
    ui::Subscription observing;
};

struct GitView : ui::View<GitView> {
    ui::Entity<GitState> state;
    ui::Entity<ChangesView> changes;
    ui::Entity<HistoryView> history;
    ui::Entity<Facepile> facepile;
    ui::Subscription observing;
};

ui::Entity<ChangesView> new_changes_view(ui::App& app, ui::Entity<GitState> state);
ui::Entity<HistoryView> new_history_view(ui::App& app, ui::Entity<GitState> state);
ui::Entity<Facepile> new_facepile(ui::App& app, ui::Entity<GitState> state);
ui::Entity<BranchPicker> new_branch_picker(ui::App& app, ui::Entity<GitState> state);
// Makes its changes pane, history page and facepile, in this order, while it is being built.
ui::Entity<GitView> new_git_view(ui::App& app, ui::Entity<GitState> state);

// Reads the selected entry's diff in the background; nothing without a repository.
void load_diff(ChangesView& view, ui::Context<ChangesView>& cx);
// Reads the selected commit's detail in the background; nothing without a selection.
void load_commit_detail(HistoryView& view, ui::Context<HistoryView>& cx);
// Looks up the origin for the people's avatars when the GitHub tool is installed.
void lookup_github_avatars(Facepile& view, ui::Context<Facepile>& cx);

}  // namespace git_ui
