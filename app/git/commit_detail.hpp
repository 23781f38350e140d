#pragma once
// The detail of the selected commit beside the history list: subject, author with a letter
// avatar, age, date and hash, ref chips, the message body, parents that select on a click, and
// the changed files with their line counts. One variable-height list, one item per block and one
// per file row, so a commit of 100,000 changed files costs per frame what a small one does.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/git/git_view.hpp"
#include "ui/element/element.hpp"

namespace git_ui {

// (subject, body): the message up to its first line end, and the rest trimmed.
std::pair<std::string_view, std::string_view> split_message(std::string_view message);
// The first 8 characters of a hash.
std::string_view short_hash(std::string_view hash);
std::string files_changed_text(std::uint64_t n);

ui::AnyElement render_commit_detail(HistoryView& view, ui::Context<HistoryView>& cx);
// A parent chip's click: focus the pane, centre the row in the list, select it.
void click_parent(HistoryView& view, std::size_t row, ui::Window& window, ui::Context<HistoryView>& cx);

}  // namespace git_ui
