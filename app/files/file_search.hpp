#pragma once
// The project's file search: a query over the git state's file list. It asks for the list only
// when it is first used, so a project nobody searches never runs the full file listing.
#include <memory>
#include <string>
#include <vector>

#include "app/files/file_tree.hpp"
#include "app/git/git_state.hpp"
#include "ui/app/app.hpp"

namespace files {

struct FileSearch : ui::View<FileSearch> {
    ui::Entity<git_ui::GitState> state;
    ui::Entity<FileTree> tree;
    std::string query;
    git_ui::Shared<std::vector<std::string>> list;  // the file list last searched
    ui::Subscription observing;
};

ui::Entity<FileSearch> new_file_search(ui::App& app, ui::Entity<git_ui::GitState> state, ui::Entity<FileTree> tree);

// Takes the current file list (switching its loading on).
void search_files(FileSearch& search, ui::Context<FileSearch>& cx);

}  // namespace files
