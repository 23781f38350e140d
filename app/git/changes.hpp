#pragma once
// The changes pane: the status entries grouped into staged, tracked and untracked under counted
// headers, each row with its file icon, name, folder, line counts and kind badge, and the "up" and
// "down" keys stepping through the entries; beside it the diff column (diff.hpp). Also the small
// pieces every git view shows a changed file with: the badge, the line counts and the path split.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/git/git_view.hpp"
#include "git/status.hpp"
#include "ui/element/element.hpp"
#include "ui/list/list.hpp"

namespace git_ui {

// Staged, then tracked, then untracked entries, each group under its header; empty groups add nothing.
std::vector<ChangeRow> change_rows(const std::vector<git::StatusEntry>& entries);
bool in_change_group(const git::StatusEntry& entry, ChangeGroup group);
// The rows of the state's status, kept in the view while the status stays the same.
Shared<std::vector<ChangeRow>> view_change_rows(ChangesView& view, const GitState& state);
// `shown_change`, kept with those rows while the selection stays the same.
std::optional<std::size_t> view_shown_change(ChangesView& view, const GitState& state);
std::string_view group_label(ChangeGroup group);

// The kind's badge letter and colour (fixed, the same in both themes).
std::string_view badge_letter(git::StatusKind kind);
ui::Hsla badge_colour(git::StatusKind kind);

ui::Div status_badge(std::string_view letter, ui::Hsla colour);
// "+n" in green and "−n" in red, each only when not 0; nothing at all for 0 and 0.
ui::Div line_counts(std::uint64_t added, std::uint64_t deleted);
// (file name, folder) around the last "/"; "\" is an ordinary character.
std::pair<std::string_view, std::string_view> split_path(std::string_view path);
// `split_path` of an entry's shown path; an untracked folder goes by its own name, without its "/".
std::pair<std::string_view, std::string_view> entry_name(const git::StatusEntry& entry, std::string_view shown);
// The folder icon for an untracked folder, the file's icon for anything else.
std::uint64_t entry_icon(const git::StatusEntry& entry, std::string_view name);

// What the render hands the row builder for one frame.
struct ChangeRowsContext {
    std::shared_ptr<const std::vector<ChangeRow>> rows;
    std::optional<std::size_t> shown;  // the shown entry's status index
};
// The rows of `range`; an index past the rows or the entries gives an empty row. A click on an
// entry row runs `on_click` with its status index.
using ChangeClick = std::function<void(std::size_t, ui::Window&, ui::App&)>;
std::vector<ui::AnyElement> render_change_rows(const ChangeRowsContext& context, ui::ItemRange range,
                                               const std::vector<git::StatusEntry>& entries, const ChangeClick& on_click);

// The click on an entry row: focuses the pane and selects, without scrolling.
void click_change(ChangesView& view, std::size_t index, ui::Window& window, ui::Context<ChangesView>& cx);
// "up" and "down" over the entries of the display order (no wrap), scrolling the entry into view.
void step_change(ChangesView& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<ChangesView>& cx);

}  // namespace git_ui
