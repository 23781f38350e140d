#pragma once
// The branch picker of the project rail: a chip with the current branch and, under it, a popover
// listing local and remote branches (or stashes), narrowed by a fuzzy filter with the matched
// letters highlighted. Up, Down and Enter or a click switch to a branch, making a tracking branch
// for a remote one; a refused switch shows git's own message in a toast. The list is a
// variable-height list, so a repository of 10,000 branches costs per frame what ten do.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/git/git_view.hpp"
#include "base/error.hpp"
#include "ui/element/element.hpp"

namespace git_ui {

// A close this recent ignores a click on the button (the press that closed it came first).
inline constexpr ui::Duration kReopenGuard = std::chrono::milliseconds(250);

std::shared_ptr<const std::string> branch_row_subtitle(std::int64_t now, std::string_view author, std::int64_t time,
                                                       std::string_view subject);
// The entries of the open pane for the filter: local rows before remote ones, each group under
// its header, best match first within a group.
std::vector<BranchEntry> branch_entries(const BranchPicker& picker, const GitState& state, std::int64_t now);
// The same, kept in the picker while the filter, pane, lists, language and second stay the same,
// so a typed key and the render after it match the names once.
Shared<std::vector<BranchEntry>> picker_entries(BranchPicker& picker, const GitState& state, std::int64_t now);
// The positions of the row entries.
std::vector<std::size_t> selectable_positions(const std::vector<BranchEntry>& entries);

void toggle_popover(BranchPicker& picker, ui::Window& window, ui::Context<BranchPicker>& cx);
void dismiss_popover(BranchPicker& picker, ui::Context<BranchPicker>& cx);
void popover_key_down(BranchPicker& picker, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<BranchPicker>& cx);
void choose_row(BranchPicker& picker, std::size_t row, bool is_current, bool is_remote, std::shared_ptr<const std::string> name,
                ui::Context<BranchPicker>& cx);
void select_pane(BranchPicker& picker, std::uint8_t pane, ui::Context<BranchPicker>& cx);

// Refuses the current branch, the stashes pane and a second switch; otherwise runs the switch in
// the background and marks the picker as switching.
void start_switch(BranchPicker& picker, bool is_current, bool is_remote, std::shared_ptr<const std::string> name,
                  ui::Context<BranchPicker>& cx);
void finish_switch(BranchPicker& picker, const std::string& name, const base::Result<>& result, ui::Context<BranchPicker>& cx);
// git's message of a failed switch: the text after the first "error: ", trimmed, else all of it.
std::string switch_error_detail(const base::Error& error);

ui::Div render_branch_button(const BranchPicker& picker, const GitState& state, ui::Context<BranchPicker>& cx);

}  // namespace git_ui
