#pragma once
// A project's git state and the views that read it, made once when the project opens.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/files/file_search.hpp"
#include "app/files/file_tree.hpp"
#include "app/git/git_state.hpp"
#include "app/git/git_view.hpp"
#include "ui/app/app.hpp"

namespace git_ui {

struct GitViews {
    ui::Entity<GitState> state;
    ui::Entity<files::FileSearch> file_search;
    ui::Entity<BranchPicker> branch_picker;
    ui::Entity<GitView> git_view;
};

// On the UI thread while the project opens; runs one git query here (`repo_paths`) and starts
// the first load (history and status).
GitViews build_git_views(std::filesystem::path folder, ui::Entity<files::FileTree> tree, ui::App& app,
                         GitLoader loader = {});

}  // namespace git_ui
