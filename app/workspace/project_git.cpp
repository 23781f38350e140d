/*
 * Builds a project's git record from its root and counts each refresh from zero.
 */
#include "app/workspace/project_git.hpp"

namespace workspace {

ProjectGit make_project_git(const std::string& root, const ui::Entity<files::FileTree>&, ui::App&) {
    return ProjectGit{root, 0};
}

void refresh_project_git(ProjectGit& git, ui::App&) { ++git.refreshes; }

}  // namespace workspace
