#pragma once
// The project's git state and views, as far as the project reaches them: made at opening,
// refreshed when the project becomes active.
#include <string>

#include "app/files/file_tree.hpp"
#include "ui/app/app.hpp"

namespace workspace {

struct ProjectGit {
    std::string root;
    std::uint64_t refreshes = 0;
};

ProjectGit make_project_git(const std::string& root, const ui::Entity<files::FileTree>& tree, ui::App& app);
void refresh_project_git(ProjectGit& git, ui::App& app);

}  // namespace workspace
